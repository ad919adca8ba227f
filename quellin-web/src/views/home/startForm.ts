// The free face's form rules: duration, list selection, and the texts of a
// refused start or stop.

import { failureText, ServiceError } from "@/api/serviceError";
import type { Blocklist, StatusData } from "@/api/types";

export const DURATION_CHOICES = [25, 50, 90] as const;
export type DurationChoice = (typeof DURATION_CHOICES)[number];
export const DEFAULT_DURATION: DurationChoice = 50;

/** The custom field keeps only ASCII digits: typing 1.5 leaves 15. */
export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

/** A non-empty custom field wins over the duration buttons. */
export function chosenMinutes(custom: string, chosen: DurationChoice): number {
  return custom === "" ? chosen : Number.parseInt(custom, 10);
}

export type StartCheck = { minutes: number; error?: undefined } | { error: string };

/** What the start button may send, or the sentence that says why not. The page sets no upper limit. */
export function checkStart(custom: string, chosen: DurationChoice, selection: readonly string[]): StartCheck {
  const minutes = chosenMinutes(custom, chosen);
  if (!(minutes > 0)) return { error: "Enter a valid duration." };
  if (selection.length === 0) return { error: "Pick at least one blocklist." };
  return { minutes };
}

/**
 * An empty selection becomes every list that arrived, in list order; a
 * selection with anything in it stays as it is, also ids of lists deleted
 * meanwhile (they are sent with the next start). Without lists the very
 * selection given is handed back, so that an answer with no lists changes
 * nothing.
 */
export function fillSelection(selection: string[], lists: readonly Pick<Blocklist, "id">[]): string[] {
  return selection.length === 0 && lists.length > 0 ? lists.map((l) => l.id) : selection;
}

/** A chip click removes the id, or adds it at the end. */
export function toggleSelection(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((x) => x !== id) : [...selection, id];
}

export const STRICT_STOP_REFUSED = "Strict mode is on — this session runs until the timer ends.";

export function stopFailureText(failure: unknown): string {
  if (failure instanceof ServiceError && failure.code === "STRICT_LOCKED") return STRICT_STOP_REFUSED;
  return failureText(failure);
}

/**
 * "Next quellin: {name} · {when}", {when} a short weekday with hour and
 * minutes as the locale writes them (the user's locale and zone unless given).
 */
export function nextQuellinLine(
  next: NonNullable<StatusData["next_scheduled"]>,
  locale?: string,
  timeZone?: string,
): string {
  const when = new Intl.DateTimeFormat(locale, { weekday: "short", hour: "2-digit", minute: "2-digit", timeZone }).format(
    new Date(next.at),
  );
  return `Next quellin: ${next.name} · ${when}`;
}
