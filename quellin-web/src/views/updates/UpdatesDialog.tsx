import { X } from "lucide-react";
import type { UpdateStatus } from "@/api/types";
import { Dialog } from "@/ui/Dialog";
import { textButton } from "@/ui/styles";

export interface UpdatesDialogProps {
  status: UpdateStatus | null;
  onClose: () => void;
  onInstall: () => Promise<void>;
  installError: string | null;
}

// Placeholder until the updates dialog lands.
export function UpdatesDialog({ onClose, installError }: UpdatesDialogProps) {
  return (
    <Dialog label="Updates" onOverlayClick={onClose}>
      <div className="flex items-start justify-between">
        <h2 className="text-lg font-semibold tracking-tight">Updates</h2>
        <button type="button" title="Close" onClick={onClose} className={textButton}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      {installError !== null && <p className="text-xs text-muted-foreground">{installError}</p>}
    </Dialog>
  );
}
