import { RotateCw } from "lucide-react";
import type { UpdateStatus } from "@/api/types";
import { UPDATE_NOTE, updateWaiting } from "./updateText";

export interface UpdatePillProps {
  status: UpdateStatus | null;
  onInstall: () => Promise<void>;
}

/** The sidebar's "Restart to update" pill, shown only while an update is ready or installing. */
export function UpdatePill({ status, onInstall }: UpdatePillProps) {
  if (status === null || !updateWaiting(status)) return null;
  const installing = status.state === "installing";
  return (
    <button
      type="button"
      disabled={installing}
      title={`Orvane Quellin ${status.version ?? ""} is ready. ${UPDATE_NOTE}`}
      onClick={() => void onInstall()}
      className="flex w-full items-center justify-center gap-1.5 rounded-full bg-primary-soft px-3 py-1.5 text-[11px] font-medium text-foreground transition hover:opacity-90 disabled:opacity-60 disabled:hover:opacity-60"
    >
      <RotateCw size={12} aria-hidden="true" className={installing ? "animate-spin" : undefined} />
      {installing ? "Updating…" : "Restart to update"}
    </button>
  );
}
