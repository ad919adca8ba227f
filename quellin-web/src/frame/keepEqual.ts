// Structural sharing for the polls: an answer that brings the same data as
// the last one hands back the last one's objects, so that nothing the views
// drew from it (memoised rows, effects on it) runs again. Only what changed
// gets new objects; everything equal beside it keeps its identity.

type Plain = Record<string, unknown>;

const isPlain = (value: unknown): value is Plain =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The element's `id` when it has a text one (records of the service do). */
const idOf = (value: unknown): string | undefined =>
  isPlain(value) && typeof value.id === "string" ? value.id : undefined;

/**
 * `next`, with every part that equals the same part of `last` replaced by
 * that part of `last`; `last` itself when the two are equal throughout.
 * Array elements with an `id` are matched by it (a list inserted at the top
 * leaves the others as they were), others by position.
 */
export function keepEqual<T>(last: T, next: T): T {
  if (Object.is(last, next)) return last;
  if (Array.isArray(last) && Array.isArray(next)) return keepEqualArray(last, next) as T;
  if (isPlain(last) && isPlain(next)) return keepEqualObject(last, next) as T;
  return next;
}

function keepEqualArray(last: unknown[], next: unknown[]): unknown[] {
  const lastById = new Map<string, unknown>();
  for (const element of last) {
    const id = idOf(element);
    if (id !== undefined) lastById.set(id, element);
  }
  let same = last.length === next.length;
  let shared = false;
  const result = next.map((element, index) => {
    const id = idOf(element);
    const kept = keepEqual(id !== undefined && lastById.has(id) ? lastById.get(id) : last[index], element);
    if (kept !== last[index]) same = false;
    if (kept !== element) shared = true;
    return kept;
  });
  return same ? last : shared ? result : next;
}

function keepEqualObject(last: Plain, next: Plain): Plain {
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(last).length;
  let shared = false;
  const result: Plain = {};
  for (const key of keys) {
    const kept = key in last ? keepEqual(last[key], next[key]) : next[key];
    if (kept !== last[key] || !(key in last)) same = false;
    if (kept !== next[key]) shared = true;
    result[key] = kept;
  }
  return same ? last : shared ? result : next;
}
