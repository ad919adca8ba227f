import { describe, expect, test } from "vitest";
import type { StatusData } from "@/api/types";
import {
  curveAt,
  curveTimeAt,
  firstSessionSpan,
  formatCountdown,
  RING_CIRCUMFERENCE,
  ringDashOffset,
  ringFraction,
  ringFrames,
  timeLeft,
} from "./countdown";

test.each([
  [3_723_000, "1:02:03"],
  [3_600_000, "1:00:00"],
  [3_599_000, "59:59"],
  [65_000, "1:05"],
  [59_999, "0:59"],
  [1_000, "0:01"],
  [999, "0:00"],
  [0, "0:00"],
  [-5_000, "0:00"],
  [36_000_000 + 61_000, "10:01:01"],
])("formatCountdown(%i) reads %s", (ms, text) => {
  expect(formatCountdown(ms)).toBe(text);
});

const NOW = Date.parse("2026-03-12T14:00:00Z");
const iso = (offsetMin: number) => new Date(NOW + offsetMin * 60_000).toISOString();
const span = (startMin: number, endMin: number) => ({ sessions: [{ started_at: iso(startMin), ends_at: iso(endMin) }] }) as unknown as StatusData;

test.each<[string, StatusData | null, number, number]>([
  ["no status", null, 0, 1],
  ["90 minutes started 30 ago", { ...span(-30, 60), ends_at: iso(60) }, 60 * 60_000, 90 * 60_000],
  ["an end that has passed", { ...span(-30, -1), ends_at: iso(-1) }, -60_000, 29 * 60_000],
  ["running without sessions listed", { sessions: [], ends_at: iso(5) } as unknown as StatusData, 5 * 60_000, 1],
])("%s: time left and span", (_name, status, left, total) => {
  expect(timeLeft(status, NOW)).toBe(left);
  expect(firstSessionSpan(status)).toBe(total);
});

test.each<[string, boolean, number, number, number]>([
  ["a third of 90 minutes passed", true, 60, 90, 1 / 3],
  ["just started", true, 90, 90, 0],
  ["the end has passed", true, -1, 90, 1],
  ["a later second session: more left than the first's span", true, 120, 90, 0],
  ["the free face", false, 60, 90, 0],
])("%s", (_name, running, leftMin, totalMin, fraction) => {
  expect(ringFraction(running, leftMin * 60_000, totalMin * 60_000)).toBeCloseTo(fraction, 10);
});

test("the ring's dash offset is C × (1 − fraction)", () => {
  expect(RING_CIRCUMFERENCE).toBeCloseTo(552.92, 2);
  expect(ringDashOffset(0)).toBeCloseTo(552.92, 2);
  expect(ringDashOffset(1 / 3)).toBeCloseTo(368.61, 2);
  expect(ringDashOffset(1)).toBe(0);
});

describe("the ring's moves", () => {
  test.each([
    [0, 0],
    [0.1, 0.18],
    [0.5, 0.35],
    [0.9, 0.63],
    [1, 1],
  ])("the theme's curve has gone %f of the way at %f of the second, and back", (progress, time) => {
    expect(curveTimeAt(progress)).toBeCloseTo(time, 1);
    expect(curveAt(curveTimeAt(progress))).toBeCloseTo(progress, 6);
  });

  test.each<[string, number, number, number, number]>([
    ["a 25-minute session's second (0.41 px) from where it is drawn draws nothing", 0.2, 0.2, 0.2 + 1 / 1500, 0],
    ["its next second passes the half pixel: drawn once, at once", 0.2, 0.2 + 1 / 1500, 0.2 + 2 / 1500, 1],
    ["a 10-minute session's second (1 px) in two frames", 0.2, 0.2, 0.2 + 1 / 600, 2],
    ["a 1-minute session's second (10 px) in twenty", 0.2, 0.2, 0.2 + 1 / 60, 20],
    ["a jump across the ring in at most sixty", 0, 0, 1, 60],
    ["a move backwards the same way", 0.5, 0.5, 0.5 - 1 / 600, 2],
  ])("%s", (_name, drawnAt, from, to, frames) => {
    const px = 619;
    const drawn = ringFrames(drawnAt, from, to, px);
    expect(drawn).toHaveLength(frames);
    if (frames === 0) return;
    // It ends within half a pixel of where the move goes, no later than the second.
    expect(Math.abs(drawn[drawn.length - 1].fraction - to) * px).toBeLessThan(0.5);
    expect(drawn[drawn.length - 1].at).toBeLessThanOrEqual(1000);
    for (let i = 0; i < drawn.length; i++) {
      const before = i === 0 ? { at: 0, fraction: drawnAt } : drawn[i - 1];
      expect(drawn[i].at).toBeGreaterThanOrEqual(before.at);
      const moved = Math.abs(drawn[i].fraction - before.fraction) * px;
      expect(moved).toBeGreaterThanOrEqual(0.5 - 1e-9);
      expect(moved).toBeLessThanOrEqual((Math.abs(to - from) * px) / 60 + 0.5 + 1e-9);
      // Each frame stands where the theme's curve has brought the move at its
      // moment; a single step is drawn at once, with the second's countdown.
      if (frames === 1) expect(drawn[i].at).toBe(0);
      else expect((drawn[i].fraction - from) / (to - from)).toBeCloseTo(curveAt(drawn[i].at / 1000), 2);
    }
  });
});
