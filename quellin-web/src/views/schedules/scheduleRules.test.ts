import { describe, expect, test } from "vitest";
import { ServiceError } from "@/api/serviceError";
import type { Blocklist, Schedule } from "@/api/types";
import {
  crossesMidnight,
  newScheduleDraft,
  rowFailureText,
  scheduleSummary,
  systemTimeZone,
  toggleDay,
  toggleListId,
} from "./scheduleRules";

describe("crossesMidnight", () => {
  test.each([
    ["22:00", "06:00", true],
    ["09:00", "09:00", true],
    ["09:00", "17:00", false],
    ["00:00", "23:59", false],
    ["09:00", "", true],
    ["", "06:00", false],
    ["", "", true],
  ])("%s to %s: %s", (start, end, crosses) => {
    expect(crossesMidnight(start, end)).toBe(crosses);
  });
});

test.each([
  ["adds a day and sorts the week", [5, 1], 3, [1, 3, 5]],
  ["adds to an empty week", [], 7, [7]],
  ["removes a day, the rest keep their order", [5, 1, 3], 1, [5, 3]],
  ["removes the last day", [2], 2, []],
])("toggleDay %s", (_name, days, day, expected) => {
  expect(toggleDay(days, day)).toEqual(expected);
});

test.each([
  ["appends at the end, unsorted", ["b"], "a", ["b", "a"]],
  ["removes a chosen id", ["b", "a", "c"], "a", ["b", "c"]],
])("toggleListId %s", (_name, ids, id, expected) => {
  expect(toggleListId(ids, id)).toEqual(expected);
});

describe("newScheduleDraft", () => {
  test("weekdays nine to five, on, not strict, no lists, a fresh record each time", () => {
    const first = newScheduleDraft("Asia/Tokyo");
    expect(first).toEqual({
      id: "",
      name: "",
      enabled: true,
      days_of_week: [1, 2, 3, 4, 5],
      start_time: "09:00",
      end_time: "17:00",
      timezone: "Asia/Tokyo",
      strict: false,
      blocklist_ids: [],
    });
    first.days_of_week.push(6);
    first.blocklist_ids.push("x");
    expect(newScheduleDraft("Asia/Tokyo").days_of_week).toEqual([1, 2, 3, 4, 5]);
    expect(newScheduleDraft("Asia/Tokyo").blocklist_ids).toEqual([]);
  });

  test.each([
    ["a pinned zone", "America/Sao_Paulo", "America/Sao_Paulo"],
    ["no zone", undefined, "UTC"],
    ["an empty zone", "", "UTC"],
  ])("the zone under %s", (_name, resolved, expected) => {
    const format = { resolvedOptions: () => ({ timeZone: resolved }) as Intl.ResolvedDateTimeFormatOptions };
    expect(systemTimeZone(format)).toBe(expected);
  });

  test("by default the zone of the page's formatter", () => {
    expect(newScheduleDraft().timezone).toBe(new Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC");
  });
});

describe("scheduleSummary", () => {
  const lists = [
    { id: "L1", name: "Social" },
    { id: "L2", name: "Video" },
  ] as Blocklist[];
  const schedule = (change: Partial<Schedule>): Schedule => ({ ...newScheduleDraft("UTC"), ...change });

  test.each([
    ["days and lists in stored order", { days_of_week: [5, 1], blocklist_ids: ["L2", "L1"] }, "Fri Mon · 09:00–17:00 · Video, Social"],
    ["a window into the next day", { days_of_week: [6], start_time: "22:00", end_time: "06:00", blocklist_ids: ["L1"] }, "Sat · 22:00–06:00 (+1d) · Social"],
    ["equal times cross too", { days_of_week: [7], start_time: "09:00", end_time: "09:00", blocklist_ids: ["L1"] }, "Sun · 09:00–09:00 (+1d) · Social"],
    ["a deleted list reads ?", { days_of_week: [1, 2], blocklist_ids: ["L1", "gone"] }, "Mon Tue · 09:00–17:00 · Social, ?"],
  ])("%s", (_name, change, expected) => {
    expect(scheduleSummary(schedule(change), lists)).toBe(expected);
  });
});

test.each([
  ["a strict lock reads the row sentence", new ServiceError("STRICT_LOCKED", "this schedule's strict session is running"), "This schedule's strict session is running — it can't be changed until it ends."],
  ["other codes their own text", new ServiceError("NOT_FOUND", "schedule not found"), "schedule not found"],
  ["a shell rejection its text", "quellin service unreachable: gone", "quellin service unreachable: gone"],
])("rowFailureText: %s", (_name, failure, expected) => {
  expect(rowFailureText(failure)).toBe(expected);
});
