// When the "Sites already open may need a reload." banner shows: a session
// seen starting (less than 30 s ago) or the running state ending. Kept free
// of React so the rule can be tested as a table; `useReloadHint` holds the
// state and the hide timer for the page's lifetime.

import type { StatusData } from "@/api/types";

/** A session first seen younger than this counts as just started. */
export const FRESH_SESSION_MS = 30_000;
/** How long the banner stays after its last trigger. */
export const HINT_SHOWN_MS = 12_000;

export interface ReloadHintState {
  /** Ids of every unended session seen so far; only ever added to. */
  seen: ReadonlySet<string>;
  /** Whether the last stored status was running; null before the first. */
  lastRunning: boolean | null;
}

export const initialReloadHintState: ReloadHintState = { seen: new Set(), lastRunning: null };

export interface ReloadHintStep {
  state: ReloadHintState;
  /** Show the banner (again) and restart its hide timer. */
  show: boolean;
}

export function trackReloadHint(
  state: ReloadHintState,
  status: Pick<StatusData, "state" | "sessions" | "extension_connected">,
  now: number,
): ReloadHintStep {
  const running = status.state === "quellining";
  let trigger = false;
  const seen = new Set(state.seen);
  for (const session of status.sessions) {
    if (session.ended_at || seen.has(session.id)) continue;
    // Remember every new id, even once a trigger is noted, so that each
    // session can set the hint off only once.
    seen.add(session.id);
    if (now - Date.parse(session.started_at) < FRESH_SESSION_MS) trigger = true;
  }
  if (state.lastRunning === true && !running) trigger = true;
  return {
    state: { seen, lastRunning: running },
    show: trigger && status.extension_connected !== true,
  };
}
