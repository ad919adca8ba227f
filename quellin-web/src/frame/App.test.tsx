import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { SIGNED_OUT, signedIn } from "@/fake-shell/fakeService";
import { signedInSeed, type FakeSeed, type Failure } from "@/fake-shell/fakeShell";
import { installFakeShell } from "@/fake-shell/install";
import { App } from "./App";

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Renders the page over a fresh fake shell, with the page's clock under the test's control. */
async function start(seed: Partial<FakeSeed> = signedInSeed()) {
  vi.useFakeTimers();
  const shell = installFakeShell(seed);
  render(<App />);
  await advance(0);
  return shell;
}

const spinner = () => screen.queryByRole("status", { name: "Loading" });
const unreachable = () => screen.queryByText("Quellin service unreachable");
const mainLayout = () => screen.queryByText("Orvane Quellin", { selector: "aside *" });
const signIn = () => screen.queryByText("Sign in to Orvane Quellin");

describe("with the service down at start", () => {
  test("the spinner stays until the third failed poll, 4 s after start, and never comes back", async () => {
    const shell = await start({ ...signedInSeed(), serviceDown: true });
    expect(spinner()).not.toBeNull();
    await advance(3999);
    expect(spinner()).not.toBeNull();
    expect(shell.callsOf("account_status")).toHaveLength(2);
    await advance(1);
    expect(unreachable()).not.toBeNull();
    expect(unreachable()!.nextElementSibling?.textContent).toBe(
      "The background service isn't responding. It normally starts automatically — try reopening Orvane Quellin, or reinstall if this persists.",
    );

    shell.serviceDown = false;
    await advance(2000);
    expect(mainLayout()).not.toBeNull();

    shell.serviceDown = true;
    await advance(2000);
    expect(spinner()).toBeNull();
    expect(mainLayout()).not.toBeNull();
    await advance(4000);
    expect(unreachable()).not.toBeNull();
    expect(spinner()).toBeNull();
  });

  test("a failing status.get alone never shows the unreachable screen", async () => {
    await start({ ...signedInSeed(), failures: { "status.get": { kind: "reject", text: "quellin service unreachable: x" } } });
    await advance(10_000);
    expect(mainLayout()).not.toBeNull();
    expect(unreachable()).toBeNull();
  });
});

describe("account failures over the main layout", () => {
  test.each<[string, Failure]>([
    ["a rejected call", { kind: "reject", text: "quellin service unreachable: Connection refused (os error 111)" }],
    ["a reply with ok false", { kind: "error", code: "INTERNAL", message: "database error: locked" }],
    ["a text that is not JSON", { kind: "answer", value: "not json" }],
  ])("%s counts: two change nothing, the third shows unreachable, one success leaves it", async (_name, failure) => {
    const shell = await start();
    expect(mainLayout()).not.toBeNull();
    shell.fail("account_status", failure);
    await advance(4000);
    expect(mainLayout()).not.toBeNull();
    await advance(2000);
    expect(unreachable()).not.toBeNull();
    expect(mainLayout()).toBeNull();
    shell.heal();
    await advance(2000);
    expect(mainLayout()).not.toBeNull();
  });

  test("the third failure shows unreachable over the sign-in screen too", async () => {
    const shell = await start({});
    expect(signIn()).not.toBeNull();
    shell.serviceDown = true;
    await advance(4000);
    expect(signIn()).not.toBeNull();
    await advance(2000);
    expect(unreachable()).not.toBeNull();
  });
});

test("a poll applies nothing until all four of its calls have settled", async () => {
  await start({ ...signedInSeed(), failures: { "blocklist.list": { kind: "hang", times: 1 } } });
  expect(spinner()).not.toBeNull();
  await advance(2000);
  expect(mainLayout()).not.toBeNull();
});

test("a failed poll keeps the last values on screen", async () => {
  const shell = await start({
    ...signedInSeed(),
    blocklists: [{ id: "L1", name: "Social", color: null, icon: null, sort_order: 0, items: [] }],
  });
  shell.service.startSession(25, ["L1"]);
  await advance(2000);
  expect(screen.getByText("Quellining")).toBeTruthy();

  shell.fail("status.get", { kind: "reject", text: "quellin service unreachable: x" });
  shell.service.data.sessions[0].ended_at = shell.service.data.sessions[0].started_at;
  await advance(4000);
  expect(screen.getByText("Quellining")).toBeTruthy();

  shell.heal();
  await advance(2000);
  expect(screen.getByText("Free")).toBeTruthy();
});

test("the view key and the updates dialog survive signing out and in again", async () => {
  const shell = await start();
  fireEvent.click(screen.getByRole("button", { name: "Blocklists" }));
  fireEvent.click(screen.getByText("Version 0.1.2"));
  expect(screen.getByRole("dialog")).toBeTruthy();

  shell.service.data.account = { ...SIGNED_OUT };
  await advance(2000);
  expect(signIn()).not.toBeNull();
  expect(screen.queryByRole("dialog")).toBeNull();

  shell.service.data.account = signedIn("ada@example.com");
  await advance(2000);
  expect(screen.getByRole("dialog")).toBeTruthy();
  expect(screen.getByPlaceholderText("New list name…")).toBeTruthy();
});

test("the update poll runs every 2 s beside the main poll, the version is read once (and once by the what's-new notes), and failures are ignored", async () => {
  const shell = await start({ ...signedInSeed(), failures: { update_status: { kind: "reject", text: "x", times: 1 } } });
  await advance(4000);
  expect(shell.callsOf("update_status")).toHaveLength(3);
  expect(shell.callsOf("plugin:app|version")).toHaveLength(2);
  expect(shell.callsOf("account_status")).toHaveLength(3);
  expect(mainLayout()).not.toBeNull();
});
