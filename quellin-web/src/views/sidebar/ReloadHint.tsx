import { RotateCw, X } from "lucide-react";

export interface ReloadHintProps {
  onDismiss: () => void;
}

/** The banner over the main area after a session starts or ends. */
export function ReloadHint({ onDismiss }: ReloadHintProps) {
  return (
    <div role="status" className="mb-6 flex items-center gap-3 rounded-xl bg-muted/60 px-4 py-2.5 text-sm text-muted-foreground">
      <RotateCw size={14} className="shrink-0" aria-hidden="true" />
      <span className="flex-1">Sites already open may need a reload.</span>
      <button type="button" title="Dismiss" aria-label="Dismiss" onClick={onDismiss} className="shrink-0 transition hover:text-foreground">
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
