import { useCallback, useEffect, useRef, useState } from "react";
import type { StatusData } from "@/api/types";
import { HINT_SHOWN_MS, initialReloadHintState, trackReloadHint } from "./reloadHint";

export interface ReloadHint {
  /** Whether the banner shows. */
  shown: boolean;
  /** Called by the main poll with every service status it stores. */
  track: (status: StatusData) => void;
  /** Hides the banner at once; a pending hide timer is left to run out. */
  dismiss: () => void;
}

/**
 * The reload hint's state and hide timer, kept by `App` for the page's
 * lifetime (across sign-out and the unreachable screen). Each trigger shows
 * the banner and restarts the 12-second timer.
 */
export function useReloadHint(): ReloadHint {
  const [shown, setShown] = useState(false);
  const state = useRef(initialReloadHintState);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const track = useCallback((status: StatusData) => {
    const step = trackReloadHint(state.current, status, Date.now());
    state.current = step.state;
    if (!step.show) return;
    setShown(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setShown(false);
    }, HINT_SHOWN_MS);
  }, []);

  const dismiss = useCallback(() => setShown(false), []);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  return { shown, track, dismiss };
}
