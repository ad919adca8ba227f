// What the account chip shows. The icon puts a sync error first, the text
// puts pending changes first, so an account with both reads "Syncing…"
// beside the CloudOff icon.

import type { AccountStatusData } from "@/api/types";

export type ChipIcon = "CloudOff" | "LoaderCircle" | "Cloud";

export interface ChipLook {
  icon: ChipIcon;
  text: "Syncing…" | "Offline" | "Synced";
}

export function chipLook(account: Pick<AccountStatusData, "last_sync_error" | "pending">): ChipLook {
  const syncError = typeof account.last_sync_error === "string" && account.last_sync_error !== "";
  const pending = account.pending > 0;
  return {
    icon: syncError ? "CloudOff" : pending ? "LoaderCircle" : "Cloud",
    text: pending ? "Syncing…" : syncError ? "Offline" : "Synced",
  };
}
