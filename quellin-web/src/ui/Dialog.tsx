import { useEffect, useRef, type ReactNode } from "react";
import { openModal } from "./modal";

interface DialogProps {
  /** Runs on a click on the overlay outside the card; clicks inside the card never reach it. */
  onOverlayClick?: () => void;
  /** Runs on Escape while this dialog is on top; without it Escape does nothing. */
  onEscape?: () => void;
  /** Stacking: dialogs that must stand above others pass a higher layer. */
  layer?: "z-40" | "z-50";
  label: string;
  children: ReactNode;
}

/**
 * An overlay over the whole window centring one dark `glass` card. While it
 * is on top it holds the focus, keeps Tab inside the card and leaves the
 * rest of the page inert; when it goes the focus returns to where it was.
 */
export function Dialog({ onOverlayClick, onEscape, layer = "z-40", label, children }: DialogProps) {
  const overlay = useRef<HTMLDivElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const closes = onEscape !== undefined;

  useEffect(
    () =>
      openModal({
        overlay: overlay.current!,
        card: card.current!,
        layer: layer === "z-50" ? 50 : 40,
        onEscape: closes ? () => escape.current?.() : undefined,
      }),
    [layer, closes],
  );

  return (
    <div
      ref={overlay}
      className={`fixed inset-0 ${layer} flex items-center justify-center bg-background/60 p-8`}
      onClick={(e) => {
        if (e.target === e.currentTarget) onOverlayClick?.();
      }}
    >
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className="glass glass-dialog flex w-full max-w-sm flex-col gap-4 bg-background/90 p-6 outline-none"
      >
        {children}
      </div>
    </div>
  );
}
