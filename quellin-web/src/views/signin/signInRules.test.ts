import { describe, expect, test } from "vitest";
import { canSubmit, EMPTY_FIELDS, fieldsToSend, filterUsername, signInFailureText, type SignInFields, type SignInMode } from "./signInRules";

test.each([
  ["a b.c@dé_-1", "abcd_-1"],
  ["Ada_Lovelace-1815", "Ada_Lovelace-1815"],
  ["  ada  ", "ada"],
  ["ädä", "d"],
  ["ａｄａ", ""],
  ["a\tb\nc", "abc"],
])("the username filter turns %j into %j", (typed, kept) => {
  expect(filterUsername(typed)).toBe(kept);
});

describe("the enable rule, on the values as typed", () => {
  const register: SignInFields = { name: "Ada", username: "ada", email: "a@b.c", password: "12345678" };
  test.each<[string, SignInMode, Partial<SignInFields>, boolean, boolean]>([
    ["login needs an e-mail", "login", { email: "", password: "x" }, false, false],
    ["login needs a password", "login", { email: "a@b.c", password: "" }, false, false],
    ["login with both", "login", { email: "a@b.c", password: "x" }, false, true],
    ["login with a password of one space", "login", { email: "a@b.c", password: " " }, false, true],
    ["login while busy", "login", { email: "a@b.c", password: "x" }, true, false],
    ["register with everything", "register", {}, false, true],
    ["register with a 2-character username", "register", { username: "ad" }, false, false],
    ["register with a 7-character password", "register", { password: "1234567" }, false, false],
    ["register with a password of 8 spaces", "register", { password: "        " }, false, true],
    ["register with a name of spaces", "register", { name: "   " }, false, true],
    ["register without a name", "register", { name: "" }, false, false],
    ["register without an e-mail", "register", { email: "" }, false, false],
    ["register while busy", "register", {}, true, false],
  ])("%s", (_name, mode, fields, busy, enabled) => {
    const base = mode === "register" ? register : EMPTY_FIELDS;
    expect(canSubmit(mode, { ...base, ...fields }, busy)).toBe(enabled);
  });
});

test.each<[unknown, string]>([
  ["Wrong email or password.", "Wrong email or password."],
  [new Error("boom"), "boom"],
  [{ message: "not an error object" }, "Something went wrong"],
  [undefined, "Something went wrong"],
])("a rejection with %j shows %j", (failure, text) => {
  expect(signInFailureText(failure)).toBe(text);
});

test("name, username and e-mail are sent trimmed, the password exactly as typed", () => {
  expect(fieldsToSend({ name: "  Ada Lovelace\t", username: " ada ", email: "\n ada@example.com  ", password: "  pass word \t" })).toEqual({
    name: "Ada Lovelace",
    username: "ada",
    email: "ada@example.com",
    password: "  pass word \t",
  });
  expect(fieldsToSend({ name: "   ", username: "", email: "", password: "" }).name).toBe("");
});
