import { describe, expect, test } from "vitest";
import { ServiceError } from "@/api/serviceError";
import type { Session, StatusData } from "@/api/types";
import { changeFailureText, kindLabel, LIST_LOCKED, lockedListIds } from "./blocklistRules";

test.each([
  ["domain", "all subdomains"],
  ["url", "browser-only (path)"],
  ["host", "exact host"],
  ["something new", "exact host"],
])("kind %s reads %s", (kind, label) => {
  expect(kindLabel(kind)).toBe(label);
});

describe("changeFailureText", () => {
  test.each<[string, unknown, string]>([
    ["STRICT_LOCKED", new ServiceError("STRICT_LOCKED", "list is locked by an active strict session"), LIST_LOCKED],
    ["LIST_IN_USE", new ServiceError("LIST_IN_USE", "list is used by an active strict session"), LIST_LOCKED],
    ["a refused pattern", new ServiceError("INVALID_PATTERN", "invalid host name"), "invalid host name"],
    ["the shell's text", "quellin service unreachable: x", "quellin service unreachable: x"],
  ])("%s", (_name, failure, text) => {
    expect(changeFailureText(failure)).toBe(text);
  });
});

test("only strict running sessions lock their lists", () => {
  const session = (strict: boolean, ids: string[]) => ({ strict, blocklist_ids: ids }) as Session;
  const status = { sessions: [session(true, ["a", "b"]), session(false, ["c"])] } as StatusData;
  expect([...lockedListIds(status)].sort()).toEqual(["a", "b"]);
  expect(lockedListIds(null).size).toBe(0);
});
