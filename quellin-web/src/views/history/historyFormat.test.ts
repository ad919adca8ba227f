import { describe, expect, test } from "vitest";
import { barPercent, endLabel, formatDuration, formatStarted } from "./historyFormat";

const START = "2026-03-02T09:00:00Z";
const at = (seconds: number) => new Date(Date.parse(START) + seconds * 1000).toISOString();

describe("formatDuration", () => {
  test.each([
    ["95 minutes", at(95 * 60), null, "1h 35m"],
    ["two hours", at(120 * 60), null, "2h 0m"],
    ["25 minutes", at(25 * 60), null, "25m"],
    ["a half minute rounds up", at(29 * 60 + 30), null, "30m"],
    ["just under a half rounds down", at(29 * 60 + 29), null, "29m"],
    ["stopped after 12 min 20 s", at(90 * 60), at(12 * 60 + 20), "12m"],
    ["a full 90 minutes", at(90 * 60), at(90 * 60), "1h 30m"],
    ["an end before the start", at(60), at(-300), "0m"],
    ["no time at all", START, START, "0m"],
  ])("%s", (_name, endsAt, endedAt, expected) => {
    expect(formatDuration({ started_at: START, ends_at: endsAt, ended_at: endedAt })).toBe(expected);
  });
});

describe("endLabel", () => {
  test.each([
    [at(60), "completed", "completed"],
    [at(60), "stopped", "stopped"],
    [at(60), "crashed", "crashed"],
    [at(60), null, "ended"],
    [null, null, "active"],
  ] as const)("ended_at %s, end_reason %s", (endedAt, reason, expected) => {
    expect(endLabel({ ended_at: endedAt, end_reason: reason })).toBe(expected);
  });
});

describe("barPercent", () => {
  test.each([
    [40, 40, 100],
    [20, 40, 50],
    [10, 40, 25],
    [0, 0, 0],
    [3, 0, 300],
  ])("%i against %i", (count, first, expected) => {
    expect(barPercent(count, first)).toBe(expected);
  });
});

test.each(["2026-03-02T09:00:00Z", "2026-12-31T23:59:59.500Z", "2027-07-04T00:00:07Z"])(
  "formatStarted writes %s as the locale's default date and time",
  (startedAt) => {
    expect(formatStarted(startedAt)).toBe(new Date(startedAt).toLocaleString());
  },
);
