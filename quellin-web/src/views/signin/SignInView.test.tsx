import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { FakeShell } from "@/fake-shell/fakeShell";
import { installFakeShell } from "@/fake-shell/install";
import { SignInView } from "./SignInView";

let shell: FakeShell;
let onSignedIn: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  shell = installFakeShell();
  onSignedIn = vi.fn(() => Promise.resolve());
  render(<SignInView onSignedIn={onSignedIn} />);
});

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const type = (placeholder: string, value: string) => fireEvent.change(field(placeholder), { target: { value } });
const settle = () => act(async () => {});

function fillRegistration() {
  fireEvent.click(button("Create an account"));
  type("Full name", "  Ada Lovelace ");
  type("Username", " ada_1815 ");
  type("Email", "ada@example.com");
  type("Password (min 8 characters)", "  s3cret pass  ");
}

test("the e-mail field has the cursor when the view shows, the name field when registration is entered", () => {
  expect(document.activeElement).toBe(field("Email"));
  fireEvent.click(button("Create an account"));
  expect(document.activeElement).toBe(field("Full name"));
});

// The example reads "abc_-1", but the rule keeps every ASCII letter,
// so the "d" before the accented letter stays.
test("the username field drops what is not a letter, digit, _ or - when typed key by key", () => {
  fireEvent.click(button("Create an account"));
  for (const key of "a b.c@dé_-1") type("Username", field("Username").value + key);
  expect(field("Username").value).toBe("abcd_-1");
});

test("the username field drops the same characters from pasted text", () => {
  fireEvent.click(button("Create an account"));
  type("Username", "ada");
  fireEvent.paste(field("Username"));
  type("Username", "ada" + "a b.c@dé_-1");
  expect(field("Username").value).toBe("adaabcd_-1");
});

describe("sending", () => {
  test("login sends the e-mail trimmed and the password exactly as typed, then polls", async () => {
    type("Email", "  ada@example.com ");
    type("Password", " pass word ");
    fireEvent.click(button("Sign in"));
    await settle();
    expect(shell.callsOf("login").map((c) => c.args)).toEqual([{ email: "ada@example.com", password: " pass word " }]);
    expect(onSignedIn).toHaveBeenCalledOnce();
  });

  test("register sends name, username and e-mail trimmed and the password as typed", async () => {
    fillRegistration();
    fireEvent.submit(field("Email"));
    await settle();
    expect(shell.callsOf("register").map((c) => c.args)).toEqual([
      { name: "Ada Lovelace", username: "ada_1815", email: "ada@example.com", password: "  s3cret pass  " },
    ]);
    expect(onSignedIn).toHaveBeenCalledOnce();
  });

  test("a full name of spaces enables the button and is sent empty", async () => {
    fillRegistration();
    type("Full name", "   ");
    expect(button("Create account").disabled).toBe(false);
    fireEvent.click(button("Create account"));
    await settle();
    expect(shell.callsOf("register")[0].args.name).toBe("");
  });

  test("while disabled, Enter in a field sends nothing", async () => {
    type("Email", "ada@example.com");
    expect(button("Sign in").disabled).toBe(true);
    fireEvent.submit(field("Email"));
    await settle();
    expect(shell.callsOf("login")).toEqual([]);
  });

  test("a rejection shows its text, keeps the fields and enables the button again", async () => {
    shell.fail("login", { kind: "reject", text: "Wrong email or password.", times: 1 });
    type("Email", "ada@example.com");
    type("Password", "wrong");
    fireEvent.click(button("Sign in"));
    expect(button("Sign in").disabled).toBe(true);
    await settle();
    expect(screen.getByText("Wrong email or password.")).toBeTruthy();
    expect(button("Sign in").disabled).toBe(false);
    expect(field("Email").value).toBe("ada@example.com");
    expect(field("Password").value).toBe("wrong");
    expect(onSignedIn).not.toHaveBeenCalled();

    fireEvent.click(button("Sign in"));
    expect(screen.queryByText("Wrong email or password.")).toBeNull();
    await settle();
    expect(onSignedIn).toHaveBeenCalledOnce();
  });

  test("busy shows a spinner in the button until the call settles", async () => {
    shell.fail("login", { kind: "hang" });
    type("Email", "ada@example.com");
    type("Password", "x");
    fireEvent.click(button("Sign in"));
    await settle();
    expect(button("Sign in").querySelector(".animate-spin")).not.toBeNull();
    expect(button("Sign in").disabled).toBe(true);
  });
});

test.each([
  ["login", "Sign in to Orvane Quellin", "One Orvane ID account for every Orvane app"],
  ["register", "Create your Orvane account", "Works across every Orvane app"],
])("mode %s has its title and subtitle", (mode, title, subtitle) => {
  if (mode === "register") fireEvent.click(button("Create an account"));
  const heading = screen.getByText(title);
  expect(heading.nextElementSibling?.textContent).toBe(subtitle);
});

test("switching mode keeps all four fields and clears the error", async () => {
  shell.fail("register", { kind: "reject", text: "Please check your details." });
  fillRegistration();
  fireEvent.click(button("Create account"));
  await settle();
  expect(screen.getByText("Please check your details.")).toBeTruthy();

  fireEvent.click(button("Sign in"));
  expect(screen.getByText("Sign in to Orvane Quellin")).toBeTruthy();
  expect(screen.queryByText("Please check your details.")).toBeNull();
  expect(field("Email").value).toBe("ada@example.com");
  expect(field("Password").value).toBe("  s3cret pass  ");

  fireEvent.click(button("Create an account"));
  expect(field("Full name").value).toBe("  Ada Lovelace ");
  expect(field("Username").value).toBe("ada_1815");
});

test("the password reaches only the login command: no log, no other call", async () => {
  const secret = "Tr0ub4dor&3-unique";
  const logged = (["log", "info", "warn", "error", "debug"] as const).map((m) => vi.spyOn(console, m));
  shell.fail("login", { kind: "reject", text: "Wrong email or password.", times: 1 });
  type("Email", "ada@example.com");
  type("Password", secret);
  fireEvent.click(button("Sign in"));
  await settle();
  fireEvent.click(button("Sign in"));
  await settle();

  for (const spy of logged) expect(JSON.stringify(spy.mock.calls)).not.toContain(secret);
  const elsewhere = shell.calls.filter((c) => c.command !== "login");
  expect(JSON.stringify(elsewhere)).not.toContain(secret);
  expect(JSON.stringify(shell.service.data)).not.toContain(secret);
  expect(shell.callsOf("login")).toHaveLength(2);
});
