import { expect, test } from "vitest";
import { ServiceError } from "@/api/serviceError";
import {
  checkStart,
  digitsOnly,
  fillSelection,
  nextQuellinLine,
  stopFailureText,
  toggleSelection,
  type DurationChoice,
  type StartCheck,
} from "./startForm";

test.each([
  ["1.5", "15"],
  ["45", "45"],
  ["-3", "3"],
  ["1e3", "13"],
  ["٣٠", ""],
  [" 2 0 ", "20"],
])("the custom field keeps %j as %j", (typed, kept) => {
  expect(digitsOnly(typed)).toBe(kept);
});

test.each<[string, string, DurationChoice, string[], StartCheck]>([
  ["the chosen button without a custom value", "", 50, ["A"], { minutes: 50 }],
  ["a custom value wins over the buttons", "45", 25, ["A"], { minutes: 45 }],
  ["leading zeros are read as decimal", "010", 25, ["A"], { minutes: 10 }],
  ["no upper limit in the page", "5000", 25, ["A"], { minutes: 5000 }],
  ["custom 0", "0", 50, ["A"], { error: "Enter a valid duration." }],
  ["custom 00", "00", 50, ["A"], { error: "Enter a valid duration." }],
  ["the duration is checked before the lists", "0", 50, [], { error: "Enter a valid duration." }],
  ["no list selected", "", 90, [], { error: "Pick at least one blocklist." }],
])("%s", (_name, custom, chosen, selection, expected) => {
  expect(checkStart(custom, chosen, selection)).toEqual(expected);
});

test.each<[string, string[], string[], string[]]>([
  ["an empty selection takes every list, in list order", [], ["B", "A", "C"], ["B", "A", "C"]],
  ["a selection with anything in it stays", ["C"], ["A", "B", "C"], ["C"]],
  ["ids of deleted lists stay", ["GONE", "A"], ["A"], ["GONE", "A"]],
  ["no lists leave it empty", [], [], []],
])("%s", (_name, selection, lists, expected) => {
  expect(fillSelection(selection, lists.map((id) => ({ id })))).toEqual(expected);
});

test("a chip click removes its id or adds it at the end", () => {
  expect(toggleSelection(["A", "B", "C"], "B")).toEqual(["A", "C"]);
  expect(toggleSelection(["A", "C"], "B")).toEqual(["A", "C", "B"]);
});

test.each<[string, unknown, string]>([
  ["STRICT_LOCKED", new ServiceError("STRICT_LOCKED", "strict session cannot be stopped early"), "Strict mode is on — this session runs until the timer ends."],
  ["another code", new ServiceError("NOT_FOUND", "not found"), "not found"],
  ["the shell's text", "quellin service unreachable: Connection refused (os error 111)", "quellin service unreachable: Connection refused (os error 111)"],
])("a stop refused with %s reads its sentence", (_name, failure, text) => {
  expect(stopFailureText(failure)).toBe(text);
});

test.each([
  ["en-US", "Next quellin: Deep work · Fri 10:00 AM"],
  ["en-GB", "Next quellin: Deep work · Fri 10:00"],
  ["de-DE", "Next quellin: Deep work · Fr., 10:00"],
])("the next window in %s", (locale, line) => {
  expect(nextQuellinLine({ at: "2026-03-13T10:00:00Z", name: "Deep work" }, locale, "UTC")).toBe(line);
});
