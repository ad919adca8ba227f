// What makes a dialog modal for the keyboard and for pointers alike: the
// dialog on top holds the focus and keeps Tab inside itself, everything else
// on the page (the layout and any dialog beneath) is inert, and when it goes
// the focus goes back to where it was before it came.

export interface ModalEntry {
  /** The overlay: everything outside it is inert while this dialog is on top. */
  overlay: HTMLElement;
  /** The card that takes the focus and keeps Tab inside itself. */
  card: HTMLElement;
  /** Higher layers stand above lower ones, whichever opened first. */
  layer: number;
  onEscape?: () => void;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

const open: ModalEntry[] = [];
/** Told after every dialog that opens or closes. */
const watchers = new Set<() => void>();
/** The elements this module made inert, to set live again when no dialog needs them inert. */
let madeInert: HTMLElement[] = [];

function top(): ModalEntry | undefined {
  let best: ModalEntry | undefined;
  for (const entry of open) if (best === undefined || entry.layer >= best.layer) best = entry;
  return best;
}

/** Every element beside the path from the top dialog's overlay up to the body becomes inert. */
function applyInert(): void {
  for (const element of madeInert) element.removeAttribute("inert");
  madeInert = [];
  const entry = top();
  if (entry === undefined) return;
  for (let node: HTMLElement = entry.overlay; node.parentElement !== null && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert")) continue;
      if (sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      sibling.setAttribute("inert", "");
      madeInert.push(sibling);
    }
  }
}

function focusables(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

function onKeyDown(event: KeyboardEvent): void {
  const entry = top();
  if (entry === undefined || event.defaultPrevented) return;
  if (event.key === "Escape" && entry.onEscape) {
    event.preventDefault();
    entry.onEscape();
    return;
  }
  if (event.key !== "Tab") return;
  const items = focusables(entry.card);
  const active = document.activeElement;
  const index = items.indexOf(active as HTMLElement);
  const inside = active instanceof Node && entry.card.contains(active);
  let next: HTMLElement | undefined;
  if (items.length === 0) next = entry.card;
  else if (event.shiftKey && (index <= 0 || !inside)) next = items[items.length - 1];
  else if (!event.shiftKey && (index === items.length - 1 || !inside)) next = items[0];
  if (next !== undefined) {
    event.preventDefault();
    next.focus();
  }
}

/** Calls `watcher` after every dialog that opens or closes; returns the function that stops it. */
export function watchDialogs(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}

function tellWatchers(): void {
  for (const watcher of [...watchers]) watcher();
}

/**
 * Whether the card of an open dialog stands over the whole of `element`, so
 * that nothing of it can be seen: each corner of its box meets that card,
 * and the card shows its backdrop image (without it, the card's colour lets
 * a little of what lies under it through).
 */
export function hiddenByDialog(element: Element): boolean {
  if (open.length === 0 || typeof document.elementFromPoint !== "function") return false;
  const box = element.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return false;
  const corners: Array<[number, number]> = [
    [box.left, box.top],
    [box.right - 1, box.top],
    [box.left, box.bottom - 1],
    [box.right - 1, box.bottom - 1],
  ];
  return open.some(
    ({ card }) =>
      corners.every(([x, y]) => {
        const hit = document.elementFromPoint(x, y);
        return hit !== null && card.contains(hit);
      }) && getComputedStyle(card).backgroundImage !== "none",
  );
}

/** Opens a modal dialog; the returned function closes it and hands the focus back. */
export function openModal(entry: ModalEntry): () => void {
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  if (open.length === 0) document.addEventListener("keydown", onKeyDown, true);
  open.push(entry);
  applyInert();
  if (top() === entry) entry.card.focus();
  tellWatchers();
  return () => {
    const at = open.indexOf(entry);
    if (at < 0) return;
    open.splice(at, 1);
    if (open.length === 0) document.removeEventListener("keydown", onKeyDown, true);
    applyInert();
    const now = top();
    if (before?.isConnected && !before.closest("[inert]")) before.focus();
    else if (now !== undefined && !now.card.contains(document.activeElement)) now.card.focus();
    tellWatchers();
  };
}
