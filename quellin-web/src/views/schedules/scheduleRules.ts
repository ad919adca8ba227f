// Pure rules of the Schedules view and its editor. The page checks nothing
// in a schedule: the service validates it and says what is wrong.

import { failureText, ServiceError } from "@/api/serviceError";
import type { Blocklist, Schedule } from "@/api/types";

/** The labels of the ISO weekdays 1 (Monday) to 7 (Sunday). */
export const DAY_LABELS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;

export const SCHEDULE_LOCKED = "This schedule's strict session is running — it can't be changed until it ends.";

export const EMPTY_TEXT =
  "No schedules yet. Create one and quellin time starts automatically — even when this window is closed.";

/** The IANA zone the page's default formatter resolves, or "UTC" when it resolves none. */
export function systemTimeZone(format: Pick<Intl.DateTimeFormat, "resolvedOptions"> = new Intl.DateTimeFormat()): string {
  return format.resolvedOptions().timeZone || "UTC";
}

/** A fresh record for a new schedule; the empty id lets the service pick one. */
export function newScheduleDraft(timeZone: string = systemTimeZone()): Schedule {
  return {
    id: "",
    name: "",
    enabled: true,
    days_of_week: [1, 2, 3, 4, 5],
    start_time: "09:00",
    end_time: "17:00",
    timezone: timeZone,
    strict: false,
    blocklist_ids: [],
  };
}

/**
 * Whether the window ends on the next day. "HH:MM" with leading zeros
 * compares as text like the times themselves; an end that is not after the
 * start (equal included, an empty end too) runs into the next day.
 */
export function crossesMidnight(startTime: string, endTime: string): boolean {
  return endTime <= startTime;
}

/** Removes a chosen day (the rest keep their order) or adds it and sorts the week. */
export function toggleDay(days: readonly number[], day: number): number[] {
  if (days.includes(day)) return days.filter((d) => d !== day);
  return [...days, day].sort((a, b) => a - b);
}

/** Removes a chosen list id, or appends it at the end. */
export function toggleListId(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}

/** A row's second line: days · times (+1d) · lists, in the stored orders. */
export function scheduleSummary(schedule: Schedule, lists: readonly Blocklist[]): string {
  const days = schedule.days_of_week.map((day) => DAY_LABELS[day - 1] ?? "?").join(" ");
  const nextDay = crossesMidnight(schedule.start_time, schedule.end_time) ? " (+1d)" : "";
  const names = schedule.blocklist_ids.map((id) => lists.find((list) => list.id === id)?.name ?? "?").join(", ");
  return `${days} · ${schedule.start_time}–${schedule.end_time}${nextDay} · ${names}`;
}

/** The view's error line for a failed switch or delete. */
export function rowFailureText(failure: unknown): string {
  if (failure instanceof ServiceError && failure.code === "STRICT_LOCKED") return SCHEDULE_LOCKED;
  return failureText(failure);
}
