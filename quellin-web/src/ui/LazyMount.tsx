import { useEffect, useRef, useState, type ReactNode } from "react";

// Views with hundreds of rows draw at first only what the window can show;
// the rest stands as empty space of the height it will take, and is drawn
// (once, and then kept) when it comes within a window's height of the
// visible part while scrolling.

interface Watcher {
  observer: IntersectionObserver;
  onNear: Map<Element, () => void>;
}

const byRoot = new WeakMap<Element, Watcher>();
let viewportWatcher: Watcher | null = null;

/** The nearest ancestor that scrolls vertically, or null for the window. */
function scrollRoot(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

function watcherFor(root: HTMLElement | null): Watcher {
  const known = root === null ? viewportWatcher : byRoot.get(root);
  if (known) return known;
  const onNear = new Map<Element, () => void>();
  const observer = new IntersectionObserver(
    (records) => {
      for (const record of records) {
        const run = onNear.get(record.target);
        if (!record.isIntersecting || run === undefined) continue;
        onNear.delete(record.target);
        observer.unobserve(record.target);
        run();
      }
    },
    { root, rootMargin: "100% 0px" },
  );
  const watcher = { observer, onNear };
  if (root === null) viewportWatcher = watcher;
  else byRoot.set(root, watcher);
  return watcher;
}

/** Calls `onNear` once when `element` comes within one scroll-area height of the visible part. */
function watchNear(element: HTMLElement, onNear: () => void): () => void {
  const watcher = watcherFor(scrollRoot(element));
  watcher.onNear.set(element, onNear);
  watcher.observer.observe(element);
  return () => {
    watcher.onNear.delete(element);
    watcher.observer.unobserve(element);
  };
}

export interface LazyMountProps {
  /** The height in pixels the children will take once drawn. */
  height: number;
  /** Draw at once (the rows the window shows first). */
  eager: boolean;
  children: ReactNode;
}

/** Draws `children` once they come near the visible part of their scroll area, and keeps them. */
export function LazyMount({ height, eager, children }: LazyMountProps) {
  const [near, setNear] = useState(() => eager || typeof IntersectionObserver === "undefined");
  const placeholder = useRef<HTMLDivElement>(null);
  useEffect(() => (near ? undefined : watchNear(placeholder.current!, () => setNear(true))), [near]);
  if (near) return <>{children}</>;
  return <div ref={placeholder} aria-hidden="true" style={{ height }} />;
}

/**
 * Which of the rows (given their heights, in order, with `gap` between them)
 * start within the first `within` pixels: those are drawn at once.
 */
export function eagerRows(heights: readonly number[], gap: number, within: number): boolean[] {
  let top = 0;
  return heights.map((height) => {
    const eager = top < within;
    top += height + gap;
    return eager;
  });
}
