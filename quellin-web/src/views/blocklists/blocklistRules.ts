// Pure rules of the Blocklists view.

import { failureText, ServiceError } from "@/api/serviceError";
import type { ItemKind, StatusData } from "@/api/types";

export const LIST_LOCKED = "That list is locked by an active strict session.";

export const ADD_PLACEHOLDER = "Add website, e.g. youtube.com or reddit.com/r/all";

/** What the user reads beside a pattern about how far it blocks. */
export function kindLabel(kind: ItemKind | string): string {
  if (kind === "domain") return "all subdomains";
  if (kind === "url") return "browser-only (path)";
  return "exact host";
}

/** The ids of the lists that a running strict session uses. */
export function lockedListIds(status: StatusData | null): Set<string> {
  const locked = new Set<string>();
  for (const session of status?.sessions ?? []) {
    if (session.strict) for (const id of session.blocklist_ids) locked.add(id);
  }
  return locked;
}

/** The error line for a failed change: the strict-lock codes read one sentence, the rest their own text. */
export function changeFailureText(failure: unknown): string {
  if (failure instanceof ServiceError && (failure.code === "STRICT_LOCKED" || failure.code === "LIST_IN_USE")) {
    return LIST_LOCKED;
  }
  return failureText(failure);
}

/**
 * The height in pixels of a list's card as the view draws it: its border and
 * inner spacing, the header row, the add field and, with items, the gap and
 * one row per item with a divider between rows. Cards not yet drawn stand as
 * empty space of this height, so the page does not jump when they are drawn.
 */
export function cardHeight(itemCount: number): number {
  const frame = 2 + 2 * 20;
  const header = 24;
  const addField = 38;
  const gap = 12;
  const items = itemCount === 0 ? 0 : gap + itemCount * 36 + (itemCount - 1);
  return frame + header + gap + addField + items;
}
