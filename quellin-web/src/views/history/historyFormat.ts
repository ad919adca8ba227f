// Pure rules of the History view: a session's length, its end label and the
// width of a ranking bar.

import type { Session } from "@/api/types";

/** The session's length as "25m" or "1h 35m": to its real end, or to its planned end while it runs. */
export function formatDuration(session: Pick<Session, "started_at" | "ends_at" | "ended_at">): string {
  const end = Date.parse(session.ended_at ?? session.ends_at);
  const start = Date.parse(session.started_at);
  const minutes = Math.max(0, Math.floor((end - start) / 60_000 + 0.5));
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

/** How a session ended, as the row shows it (in capitals through its style). */
export function endLabel(session: Pick<Session, "ended_at" | "end_reason">): string {
  if (session.ended_at === null) return "active";
  return session.end_reason ?? "ended";
}

/** A bar's filled share in percent, against the first (largest) count; a first count of 0 counts as 1. */
export function barPercent(count: number, firstCount: number): number {
  return (count / (firstCount === 0 ? 1 : firstCount)) * 100;
}

let startFormat: Intl.DateTimeFormat | null = null;

/**
 * A session's start in local time as the user's locale writes a date and
 * time by default (the same text as `toLocaleString`), with one formatter
 * for every row instead of one a row.
 */
export function formatStarted(startedAt: string): string {
  startFormat ??= new Intl.DateTimeFormat(undefined, {
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    second: "numeric",
  });
  return startFormat.format(new Date(startedAt));
}
