import { useEffect, useState } from "react";

/**
 * A clock for the countdown: one time stamp, read again every second while
 * `running` is true and left as it was while not. It is also read at once
 * when running starts, so a session never shows a countdown measured
 * against a stamp taken while the view was idle.
 */
export function useNow(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}
