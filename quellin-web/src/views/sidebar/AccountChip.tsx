import { Cloud, CloudOff, LoaderCircle, LogOut } from "lucide-react";
import { accountApi } from "@/api/calls";
import type { AccountStatusData } from "@/api/types";
import { dangerTextButton } from "@/ui/styles";
import { chipLook } from "./accountChip";

export interface AccountChipProps {
  account: AccountStatusData;
  /** The frame's main poll; its account answer brings the sign-in view. */
  onSignedOut: () => Promise<void>;
}

const ICONS = {
  CloudOff: <CloudOff size={13} className="shrink-0 text-danger" aria-label="Sync failed" />,
  LoaderCircle: <LoaderCircle size={13} className="shrink-0 animate-spin text-muted-foreground" aria-label="Syncing" />,
  Cloud: <Cloud size={13} className="shrink-0 text-primary" aria-label="Synced" />,
};

/** The signed-in account's sync state and the sign-out button. */
export function AccountChip({ account, onSignedOut }: AccountChipProps) {
  const look = chipLook(account);

  // A failed sign-out shows nothing and polls nothing extra: the next timed
  // poll shows the account as it is.
  const signOut = async () => {
    try {
      await accountApi.logout();
    } catch {
      return;
    }
    void onSignedOut();
  };

  return (
    <div className="flex items-center gap-2 rounded-xl bg-muted/50 px-3 py-2 text-[11px]">
      {ICONS[look.icon]}
      <span className="min-w-0 flex-1 truncate text-muted-foreground" title={account.email ?? ""}>
        {look.text}
      </span>
      <button type="button" title="Sign out" aria-label="Sign out" onClick={signOut} className={`shrink-0 ${dangerTextButton}`}>
        <LogOut size={13} aria-hidden="true" />
      </button>
    </div>
  );
}
