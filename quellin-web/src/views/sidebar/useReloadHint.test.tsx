import { act, renderHook } from "@testing-library/react";
import { beforeEach, expect, test, vi } from "vitest";
import type { Session, StatusData } from "@/api/types";
import { useReloadHint } from "./useReloadHint";

const START = Date.parse("2026-03-12T14:00:00Z");

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});

function runningWith(ids: string[], extension_connected = false): StatusData {
  const sessions = ids.map(
    (id): Session => ({
      id,
      source: "quick",
      started_at: new Date(Date.now() - 1000).toISOString(),
      ends_at: new Date(Date.now() + 60_000).toISOString(),
      ended_at: null,
      end_reason: null,
      strict: false,
      blocklist_ids: [],
      schedule_id: null,
    }),
  );
  return { state: "quellining", sessions, ends_at: null, strict: false, applied_hosts: 1, applied_at: null, next_scheduled: null, extension_connected };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

test("a trigger shows the hint for 12 s; a second one 5 s later restarts the timer", () => {
  const { result } = renderHook(() => useReloadHint());
  expect(result.current.shown).toBe(false);
  act(() => result.current.track(runningWith(["A"])));
  expect(result.current.shown).toBe(true);
  advance(5000);
  act(() => result.current.track(runningWith(["A", "B"])));
  advance(11_999);
  expect(result.current.shown).toBe(true);
  advance(1);
  expect(result.current.shown).toBe(false);
});

test("dismiss hides at once and the old timer cannot hide a later trigger early", () => {
  const { result } = renderHook(() => useReloadHint());
  act(() => result.current.track(runningWith(["A"])));
  act(() => result.current.dismiss());
  expect(result.current.shown).toBe(false);
  advance(6000);
  act(() => result.current.track(runningWith(["A", "B"])));
  advance(6000);
  expect(result.current.shown).toBe(true);
  advance(6000);
  expect(result.current.shown).toBe(false);
});

test("silent while the extension is connected, and that session stays silent after it drops", () => {
  const { result } = renderHook(() => useReloadHint());
  act(() => result.current.track(runningWith(["A"], true)));
  expect(result.current.shown).toBe(false);
  advance(2000);
  act(() => result.current.track(runningWith(["A"], false)));
  expect(result.current.shown).toBe(false);
});
