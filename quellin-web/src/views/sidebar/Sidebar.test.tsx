import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { AccountStatusData, StatusData } from "@/api/types";
import { signedIn } from "@/fake-shell/fakeService";
import type { FakeShell } from "@/fake-shell/fakeShell";
import { installFakeShell } from "@/fake-shell/install";
import { Sidebar, type SidebarProps } from "./Sidebar";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({ account: signedIn("ada@example.com") });
});

const status = (over: Partial<StatusData> = {}): StatusData => ({
  state: "free",
  sessions: [],
  ends_at: null,
  strict: false,
  applied_hosts: 0,
  applied_at: null,
  next_scheduled: null,
  extension_connected: false,
  ...over,
});

function renderSidebar(over: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    viewKey: "home",
    onNavigate: vi.fn(),
    status: null,
    account: signedIn("ada@example.com"),
    update: null,
    version: "0.1.2",
    onInstall: vi.fn(() => Promise.resolve()),
    onOpenUpdates: vi.fn(),
    onSignedOut: vi.fn(() => Promise.resolve()),
    ...over,
  };
  const view = render(<Sidebar {...props} />);
  return { props, rerender: (more: Partial<SidebarProps>) => view.rerender(<Sidebar {...props} {...more} />) };
}

test("before the first status: Free and … ; then the state and the count, plural even for 1", () => {
  const { rerender } = renderSidebar();
  expect(screen.getByText("Free")).toBeTruthy();
  expect(screen.getByText("…")).toBeTruthy();
  rerender({ status: status({ state: "quellining", applied_hosts: 1 }) });
  expect(screen.getByText("Quellining")).toBeTruthy();
  expect(screen.getByText("1 sites enforced")).toBeTruthy();
});

test("the navigation marks the current view and sets the key on a click", () => {
  const { props } = renderSidebar({ viewKey: "schedules" });
  expect(screen.getByRole("button", { name: "Schedules" }).getAttribute("aria-current")).toBe("page");
  expect(screen.getByRole("button", { name: "Home" }).getAttribute("aria-current")).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "History" }));
  expect(props.onNavigate).toHaveBeenCalledWith("history");
});

test("the version link reads the version, or Updates before it is known, and opens the dialog", () => {
  const { props, rerender } = renderSidebar();
  fireEvent.click(screen.getByText("Version 0.1.2"));
  expect(props.onOpenUpdates).toHaveBeenCalledOnce();
  rerender({ version: null });
  expect(screen.getByTitle("Updates").textContent).toBe("Updates");
});

describe("the account chip", () => {
  test.each<[string, Partial<AccountStatusData>, string, string]>([
    ["in sync", { pending: 0, last_sync_error: null }, "lucide-cloud", "Synced"],
    ["with changes pending", { pending: 2 }, "lucide-loader-circle", "Syncing…"],
    ["after a sync error", { last_sync_error: "timed out" }, "lucide-cloud-off", "Offline"],
    ["with both", { pending: 2, last_sync_error: "timed out" }, "lucide-cloud-off", "Syncing…"],
  ])("%s", (_name, account, iconClass, text) => {
    renderSidebar({ account: signedIn("ada@example.com", account) });
    const label = screen.getByText(text);
    expect(label.getAttribute("title")).toBe("ada@example.com");
    const icon = label.parentElement!.querySelector("svg")!;
    expect(icon.classList.contains(iconClass)).toBe(true);
    expect(icon.classList.contains("animate-spin")).toBe(iconClass === "lucide-loader-circle");
  });

  test("an account without e-mail has an empty tooltip; a signed-out one has no chip", () => {
    const { rerender } = renderSidebar({ account: signedIn("x", { email: null }) });
    expect(screen.getByText("Synced").getAttribute("title")).toBe("");
    rerender({ account: { ...signedIn("x"), signed_in: false } });
    expect(screen.queryByText("Synced")).toBeNull();
  });

  test("sign-out waits for logout, then polls", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const invoke = shell.invoke;
    shell.invoke = async (command, args) => {
      if (command === "logout") await gate;
      return invoke(command, args);
    };
    const { props } = renderSidebar();

    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await act(async () => {});
    expect(props.onSignedOut).not.toHaveBeenCalled();
    release();
    await act(async () => {});
    expect(props.onSignedOut).toHaveBeenCalledOnce();
    expect(shell.service.data.account.signed_in).toBe(false);
  });

  test("a failed sign-out shows nothing and polls nothing extra", async () => {
    shell.fail("logout", { kind: "reject", text: "quellin service unreachable: x" });
    const { props } = renderSidebar();
    const before = document.body.textContent;
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await act(async () => {});
    expect(props.onSignedOut).not.toHaveBeenCalled();
    expect(document.body.textContent).toBe(before);
  });
});
