import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { UpdateStatus } from "@/api/types";
import { updateRecord } from "@/test/updateRecord";
import { installFakeShell } from "@/fake-shell/install";
import { useInstall } from "@/frame/useInstall";
import { UpdatePill } from "./UpdatePill";
import { UpdatesDialog } from "./UpdatesDialog";
import { SEEN_KEY } from "./updateText";
import { WhatsNewDialog } from "./WhatsNewDialog";

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("UpdatePill", () => {
  test.each(["idle", "checking", "downloading", "up_to_date", "failed"] as const)("hidden while %s", (state) => {
    const { container } = render(<UpdatePill status={updateRecord({ state })} onInstall={vi.fn()} />);
    expect(container.innerHTML).toBe("");
  });

  test("ready: a click installs; installing: disabled and spinning", () => {
    const onInstall = vi.fn(async () => {});
    const view = render(<UpdatePill status={updateRecord({ state: "ready", version: "0.2.0" })} onInstall={onInstall} />);
    const pill = screen.getByRole("button", { name: "Restart to update" });
    expect(pill.title).toMatch(/^Orvane Quellin 0\.2\.0 is ready\. Windows asks for permission once/);
    fireEvent.click(pill);
    expect(onInstall).toHaveBeenCalledTimes(1);

    view.rerender(<UpdatePill status={updateRecord({ state: "installing", version: "0.2.0" })} onInstall={onInstall} />);
    const busy = screen.getByRole("button", { name: "Updating…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(busy.querySelector("svg")!.getAttribute("class")).toContain("animate-spin");
  });
});

describe("UpdatesDialog", () => {
  const open = (status: UpdateStatus | null, extra: { installError?: string | null; onClose?: () => void } = {}) =>
    render(
      <UpdatesDialog
        status={status}
        onClose={extra.onClose ?? vi.fn()}
        onInstall={vi.fn(async () => {})}
        installError={extra.installError ?? null}
      />,
    );

  test.each(["checking", "downloading"] as const)("Check now spins and is disabled while %s", async (state) => {
    open(updateRecord({ state, version: "0.2.0", progress: 5 }));
    await settle();
    const button = screen.getByRole("button", { name: "Check now" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.querySelector("svg")!.getAttribute("class")).toContain("animate-spin");
  });

  test("idle: Check now asks once and a refusal is ignored", async () => {
    const shell = installFakeShell({ failures: { update_check_now: { kind: "reject", text: "no" } } });
    open(updateRecord());
    await settle();
    expect(screen.getByText("Updates are checked automatically.")).toBeTruthy();
    expect(screen.getByText("Orvane Quellin 0.1.2")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Check now" }));
    await settle();
    expect(shell.callsOf("update_check_now")).toHaveLength(1);
    expect(screen.getByText("Updates are checked automatically.")).toBeTruthy();
  });

  test("ready shows the note, the install error and Restart to update", async () => {
    open(updateRecord({ state: "ready", version: "0.2.0" }), { installError: "No update is ready yet." });
    await settle();
    expect(screen.getByText("Version 0.2.0 is ready.")).toBeTruthy();
    expect(screen.getByText(/^Windows asks for permission once/)).toBeTruthy();
    expect(screen.getByText("No update is ready yet.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Check now" })).toBeNull();
    expect((screen.getByRole("button", { name: "Restart to update" }) as HTMLButtonElement).disabled).toBe(false);
  });

  test("Restart to update is disabled while installing, and a second press before that sends nothing", async () => {
    const shell = installFakeShell({ update: updateRecord({ state: "ready", version: "0.2.0" }) });
    const { result } = renderHook(() => useInstall());
    const show = (status: UpdateStatus) =>
      render(<UpdatesDialog status={status} onClose={vi.fn()} onInstall={result.current.install} installError={null} />);
    const view = show(updateRecord({ state: "ready", version: "0.2.0" }));
    await settle();
    const restart = () => screen.getByRole("button", { name: "Restart to update" }) as HTMLButtonElement;
    fireEvent.click(restart());
    fireEvent.click(restart());
    await settle();
    expect(shell.callsOf("update_install")).toHaveLength(1);

    view.unmount();
    show(updateRecord({ state: "installing", version: "0.2.0" }));
    await settle();
    expect(restart().disabled).toBe(true);
    fireEvent.click(restart());
    await settle();
    expect(shell.callsOf("update_install")).toHaveLength(1);
  });

  test("a refused early-updates change unticks the box; an accepted one stays", async () => {
    const shell = installFakeShell({ failures: { update_set_early: { kind: "reject", text: "no", times: 1 } } });
    open(updateRecord());
    const box = () => screen.getByRole("checkbox") as HTMLInputElement;
    fireEvent.click(box());
    expect(box().checked).toBe(true);
    await settle();
    expect(box().checked).toBe(false);

    fireEvent.click(screen.getByText("Get early updates"));
    await settle();
    expect(box().checked).toBe(true);
    expect(shell.callsOf("update_set_early").map((c) => c.args)).toEqual([{ on: true }, { on: true }]);
  });

  test("the overlay closes it, a click inside does not; a failed version read leaves the name alone", async () => {
    installFakeShell({ failures: { "plugin:app|version": { kind: "reject", text: "no" } } });
    const onClose = vi.fn();
    open(null, { onClose });
    await settle();
    const card = screen.getByRole("dialog");
    expect(card.textContent).toContain("Orvane Quellin");
    expect(screen.getByText((_, el) => el?.tagName === "P" && el.textContent === "Orvane Quellin ")).toBeTruthy();
    fireEvent.click(card);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(card.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("WhatsNewDialog", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  test("first run shows both notes; Got it stores the version and they never show again", async () => {
    window.localStorage.removeItem(SEEN_KEY);
    const first = render(<WhatsNewDialog />);
    await settle();
    const titles = screen.getAllByRole("heading").map((h) => h.textContent);
    expect(titles).toEqual(["No more browser restarts", "Updates install themselves"]);
    expect(screen.getByText(/^New versions now download quietly/).textContent).toContain(
      'a small "Restart to update" button appears — or it installs',
    );
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(screen.queryByRole("dialog")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.localStorage.getItem(SEEN_KEY)).toBe("0.1.2");
    first.unmount();

    render(<WhatsNewDialog />);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("Learn more opens its help page and leaves the notes open", async () => {
    window.localStorage.removeItem(SEEN_KEY);
    const shell = installFakeShell();
    render(<WhatsNewDialog />);
    await settle();
    const [instantOn] = screen.getAllByRole("button", { name: "Learn more" });
    fireEvent.click(instantOn);
    await settle();
    expect(shell.callsOf("open_help").map((c) => c.args)).toEqual([{ page: "instant-on" }]);
    expect(screen.queryByRole("dialog")).not.toBeNull();
  });

  test("a version without notes shows nothing and is stored at once; a failed read shows nothing", async () => {
    window.localStorage.removeItem(SEEN_KEY);
    installFakeShell({ version: "0.1.3" });
    const view = render(<WhatsNewDialog />);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.localStorage.getItem(SEEN_KEY)).toBe("0.1.3");
    view.unmount();

    window.localStorage.removeItem(SEEN_KEY);
    installFakeShell({ failures: { "plugin:app|version": { kind: "reject", text: "no" } } });
    render(<WhatsNewDialog />);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.localStorage.getItem(SEEN_KEY)).toBeNull();
  });

  test("when storage throws the notes show every time", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const first = render(<WhatsNewDialog />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    first.unmount();
    render(<WhatsNewDialog />);
    await settle();
    expect(screen.queryByRole("dialog")).not.toBeNull();
  });
});
