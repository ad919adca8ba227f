import { RefreshCw, X } from "lucide-react";
import { useEffect, useState } from "react";
import { getAppVersion, openHelp, updatesApi } from "@/api/calls";
import type { UpdateStatus } from "@/api/types";
import { Dialog } from "@/ui/Dialog";
import { checkbox, primaryButton, secondaryButton, textButton } from "@/ui/styles";
import { UPDATE_NOTE, updateStatusText, updateWaiting } from "./updateText";

export interface UpdatesDialogProps {
  status: UpdateStatus | null;
  onClose: () => void;
  onInstall: () => Promise<void>;
  installError: string | null;
}

/** Where the updater stands, the early-updates switch and the one action that fits the moment. */
export function UpdatesDialog({ status, onClose, onInstall, installError }: UpdatesDialogProps) {
  const [version, setVersion] = useState<string | null>(null);
  const [early, setEarly] = useState(status?.early_updates ?? false);
  const recordEarly = status?.early_updates;

  useEffect(() => {
    getAppVersion().then(setVersion, () => {});
  }, []);

  useEffect(() => {
    if (recordEarly !== undefined) setEarly(recordEarly);
  }, [recordEarly]);

  const toggleEarly = (on: boolean) => {
    setEarly(on);
    updatesApi.setEarly(on).catch(() => setEarly(!on));
  };

  const waiting = updateWaiting(status);
  const busy = status?.state === "checking" || status?.state === "downloading";

  return (
    <Dialog label="Updates" onOverlayClick={onClose} onEscape={onClose}>
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold tracking-tight">Updates</h2>
          <p className="text-xs text-muted-foreground">Orvane Quellin {version ?? ""}</p>
        </div>
        <button type="button" title="Close" onClick={onClose} className={textButton}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>

      <div className="flex flex-col gap-1 text-sm">
        <p>{updateStatusText(status)}</p>
        {waiting && <p className="text-xs text-muted-foreground">{UPDATE_NOTE}</p>}
        {installError !== null && <p className="text-xs text-muted-foreground">{installError}</p>}
      </div>

      <label className="flex cursor-pointer items-start gap-3">
        <input
          type="checkbox"
          checked={early}
          onChange={(e) => toggleEarly(e.target.checked)}
          className={`mt-1 ${checkbox}`}
        />
        <span>
          <span className="block text-sm">Get early updates</span>
          <span className="block text-xs text-muted-foreground">
            Try new versions before everyone else. You still get every regular update.
          </span>
        </span>
      </label>

      <div className="flex items-center gap-2">
        {waiting ? (
          <button
            type="button"
            disabled={status?.state === "installing"}
            onClick={() => void onInstall()}
            className={`${primaryButton} flex-1 px-4 py-2 text-sm font-medium`}
          >
            Restart to update
          </button>
        ) : (
          <button
            type="button"
            disabled={busy}
            onClick={() => void updatesApi.checkNow().catch(() => {})}
            className={`${secondaryButton} flex-1 px-4 py-2 text-sm`}
          >
            <RefreshCw size={14} aria-hidden="true" className={busy ? "animate-spin" : undefined} /> Check now
          </button>
        )}
        <button type="button" onClick={() => void openHelp("updates").catch(() => {})} className={`${textButton} px-2 text-xs`}>
          Learn more
        </button>
      </div>
    </Dialog>
  );
}
