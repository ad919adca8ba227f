import type { ReactNode } from "react";

interface DialogProps {
  /** Runs on a click on the overlay outside the card; clicks inside the card never reach it. */
  onOverlayClick?: () => void;
  /** Stacking: dialogs that must stand above others pass a higher layer. */
  layer?: "z-40" | "z-50";
  label: string;
  children: ReactNode;
}

/** An overlay over the whole window centring one dark `glass` card. */
export function Dialog({ onOverlayClick, layer = "z-40", label, children }: DialogProps) {
  return (
    <div
      className={`fixed inset-0 ${layer} flex items-center justify-center bg-background/60 p-8`}
      onClick={(e) => {
        if (e.target === e.currentTarget) onOverlayClick?.();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={label} className="glass flex w-full max-w-sm flex-col gap-4 bg-background/90 p-6">
        {children}
      </div>
    </div>
  );
}
