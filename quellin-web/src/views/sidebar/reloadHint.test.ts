import { expect, test } from "vitest";
import type { Session, StatusData } from "@/api/types";
import { initialReloadHintState, trackReloadHint, type ReloadHintState } from "./reloadHint";

const NOW = Date.parse("2026-03-12T14:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

function session(id: string, startedAgoMs: number, ended = false): Session {
  return {
    id,
    source: "quick",
    started_at: ago(startedAgoMs),
    ends_at: ago(startedAgoMs - 25 * 60_000),
    ended_at: ended ? ago(0) : null,
    end_reason: ended ? "stopped" : null,
    strict: false,
    blocklist_ids: ["L1"],
    schedule_id: null,
  };
}

type Seen = Pick<StatusData, "state" | "sessions" | "extension_connected">;
const running = (sessions: Session[], extension = false): Seen => ({ state: "quellining", sessions, extension_connected: extension });
const free: Seen = { state: "free", sessions: [], extension_connected: false };

const state = (seen: string[], lastRunning: boolean | null): ReloadHintState => ({ seen: new Set(seen), lastRunning });

test.each<[string, ReloadHintState, Seen, boolean, ReloadHintState]>([
  ["a session seen 29.999 s after its start", initialReloadHintState, running([session("A", 29_999)]), true, state(["A"], true)],
  ["a session first seen 30 s after its start", initialReloadHintState, running([session("A", 30_000)]), false, state(["A"], true)],
  ["a session first seen 40 s late", initialReloadHintState, running([session("A", 40_000)]), false, state(["A"], true)],
  ["a session already seen", state(["A"], true), running([session("A", 1_000)]), false, state(["A"], true)],
  ["a listed session that has ended is never remembered", initialReloadHintState, running([session("A", 1_000, true)]), false, state([], true)],
  ["every new id is remembered after a trigger", initialReloadHintState, running([session("A", 1_000), session("B", 2_000)]), true, state(["A", "B"], true)],
  ["running ending", state(["A"], true), free, true, state(["A"], false)],
  ["free at the first status is no ending", initialReloadHintState, free, false, state([], false)],
  ["free after free", state([], false), free, false, state([], false)],
  ["the extension connected keeps it silent, the session still counts as seen", initialReloadHintState, running([session("A", 1_000)], true), false, state(["A"], true)],
  ["an ending while the extension is connected", state(["A"], true), { ...free, extension_connected: true }, false, state(["A"], false)],
])("%s", (_name, before, status, show, after) => {
  const step = trackReloadHint(before, status, NOW);
  expect(step.show).toBe(show);
  expect({ seen: [...step.state.seen].sort(), lastRunning: step.state.lastRunning }).toEqual({
    seen: [...after.seen].sort(),
    lastRunning: after.lastRunning,
  });
});

test("a session seen while the extension was connected never sets the hint off later", () => {
  const first = trackReloadHint(initialReloadHintState, running([session("A", 1_000)], true), NOW);
  const later = trackReloadHint(first.state, running([session("A", 3_000)]), NOW + 2_000);
  expect(later.show).toBe(false);
});
