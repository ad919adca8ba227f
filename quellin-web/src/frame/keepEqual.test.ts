import { describe, expect, test } from "vitest";
import { keepEqual } from "./keepEqual";

const list = (id: string, patterns: string[]) => ({ id, name: id, items: patterns.map((p) => ({ id: `${id}-${p}`, pattern: p })) });

describe("keepEqual", () => {
  test("equal data throughout hands back the last objects", () => {
    const last = [list("A", ["a.com", "b.com"]), list("B", [])];
    expect(keepEqual(last, structuredClone(last))).toBe(last);
    const status = { state: "free", sessions: [], next_scheduled: null, applied_hosts: 0 };
    expect(keepEqual(status, structuredClone(status))).toBe(status);
  });

  test("a change makes new objects along its path only; equal siblings keep theirs", () => {
    const last = [list("A", ["a.com", "b.com"]), list("B", ["c.com"])];
    const next = structuredClone(last);
    next[1].items.push({ id: "B-d.com", pattern: "d.com" });
    const kept = keepEqual(last, next);
    expect(kept).toEqual(next);
    expect(kept).not.toBe(last);
    expect(kept[0]).toBe(last[0]);
    expect(kept[1]).not.toBe(last[1]);
    expect(kept[1].items[0]).toBe(last[1].items[0]);
  });

  test.each<[string, (lists: ReturnType<typeof list>[]) => ReturnType<typeof list>[]]>([
    ["a list inserted at the top", (l) => [list("N", ["n.com"]), ...l]],
    ["a list removed from the middle", (l) => [l[0], l[2]]],
    ["the lists in another order", (l) => [l[2], l[0], l[1]]],
  ])("records with an id are matched by it: %s", (_name, change) => {
    const last = [list("A", ["a.com"]), list("B", ["b.com"]), list("C", ["c.com"])];
    const kept = keepEqual(last, change(structuredClone(last)));
    expect(kept).toEqual(change(last));
    for (const element of kept) if (element.id !== "N") expect(element).toBe(last.find((l) => l.id === element.id));
  });

  test.each<[string, unknown, unknown]>([
    ["a number that changed", { pending: 0 }, { pending: 1 }],
    ["a field that came", { a: 1 }, { a: 1, b: null }],
    ["a field that went", { a: 1, b: null }, { a: 1 }],
    ["null that became an object", { next: null }, { next: { at: "x" } }],
    ["an array that became longer", [1, 2], [1, 2, 3]],
    ["an array that became shorter", [1, 2, 3], [1, 2]],
    ["nothing before", null, { a: 1 }],
  ])("different data is handed over as it came: %s", (_name, last, next) => {
    expect(keepEqual(last, next)).toBe(next);
  });
});
