import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { signedInSeed, type FakeSeed } from "@/fake-shell/fakeShell";
import { installFakeShell } from "@/fake-shell/install";
import { App } from "@/frame/App";

// Counts the item rows drawn: each row asks for its kind label once a draw.
const drawn = vi.hoisted(() => ({ rows: 0 }));
vi.mock("./blocklistRules", async (importOriginal) => {
  const rules = await importOriginal<typeof import("./blocklistRules")>();
  return {
    ...rules,
    kindLabel: (kind: string) => {
      drawn.rows += 1;
      return rules.kindLabel(kind);
    },
  };
});

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** The whole page on the Blocklists view, over a fake service holding `seed`. */
async function showBlocklists(seed: Partial<FakeSeed> = {}) {
  vi.useFakeTimers();
  const shell = installFakeShell({ ...signedInSeed(), ...seed });
  render(<App />);
  await advance();
  fireEvent.click(screen.getByRole("button", { name: "Blocklists" }));
  await advance();
  return shell;
}

const nameField = () => screen.getByPlaceholderText("New list name…") as HTMLInputElement;
const card = (name: string) => screen.getByRole("region", { name });
const addField = (name: string) => within(card(name)).getByRole("textbox") as HTMLInputElement;
const errorLine = () => screen.queryByText((_, el) => el?.tagName === "P" && el.className.includes("text-danger"));

async function typeAndEnter(field: HTMLInputElement, text: string) {
  fireEvent.change(field, { target: { value: text } });
  fireEvent.keyDown(field, { key: "Enter" });
  await advance();
}

describe("creating a list", () => {
  test("blank names send nothing; a name is sent trimmed and the field empties once the list exists", async () => {
    const shell = await showBlocklists();
    await typeAndEnter(nameField(), "   ");
    fireEvent.click(screen.getByRole("button", { name: "New list" }));
    await advance();
    expect(shell.callsOf("blocklist.create")).toHaveLength(0);
    expect(errorLine()).toBeNull();

    await typeAndEnter(nameField(), "  Deep work  ");
    expect(shell.callsOf("blocklist.create").map((c) => c.params)).toEqual([{ name: "Deep work", color: null, icon: null }]);
    expect(nameField().value).toBe("");
    await advance(0);
    expect(card("Deep work")).toBeTruthy();
    expect(within(card("Deep work")).getByText("0 sites")).toBeTruthy();
  });

  test("a refused create keeps the name and shows the shell's text", async () => {
    const shell = await showBlocklists();
    shell.fail("blocklist.create", { kind: "reject", text: "quellin service unreachable: gone", times: 1 });
    await typeAndEnter(nameField(), "Deep work");
    expect(nameField().value).toBe("Deep work");
    expect(errorLine()!.textContent).toBe("quellin service unreachable: gone");
  });
});

describe("patterns", () => {
  const seed: Partial<FakeSeed> = {
    blocklists: [
      {
        id: "01J0000000000000000000000A",
        name: "Social",
        color: null,
        icon: null,
        sort_order: 0,
        items: [
          { id: "01J0000000000000000000000B", pattern: "reddit.com", kind: "domain", note: null },
          { id: "01J0000000000000000000000C", pattern: "news.ycombinator.com", kind: "host", note: null },
          { id: "01J0000000000000000000000D", pattern: "youtube.com/shorts", kind: "url", note: null },
        ],
      },
    ],
  };

  test("each kind has its label", async () => {
    await showBlocklists(seed);
    const rows = within(card("Social")).getAllByRole("listitem").map((row) => row.textContent);
    expect(rows).toEqual([
      "news.ycombinator.comexact host",
      "reddit.comall subdomains",
      "youtube.com/shortsbrowser-only (path)",
    ]);
    expect(within(card("Social")).getByText("3 sites")).toBeTruthy();
  });

  test("a blank pattern sends nothing; a refused one shows the service's text and the field empties all the same", async () => {
    const shell = await showBlocklists(seed);
    await typeAndEnter(addField("Social"), "  ");
    expect(shell.callsOf("item.add")).toHaveLength(0);

    shell.fail("item.add", { kind: "error", code: "INVALID_PATTERN", message: "invalid host name", times: 1 });
    await typeAndEnter(addField("Social"), " bad host ");
    expect(shell.callsOf("item.add").map((c) => c.params)).toEqual([
      { blocklist_id: "01J0000000000000000000000A", pattern: "bad host", note: null },
    ]);
    expect(errorLine()!.textContent).toBe("invalid host name");
    expect(addField("Social").value).toBe("");

    await typeAndEnter(addField("Social"), "twitch.tv");
    expect(errorLine()).toBeNull();
    await advance(0);
    expect(within(card("Social")).getByText("twitch.tv")).toBeTruthy();
  });

  test.each([
    ["removing an item", "Remove reddit.com"],
    ["deleting the list", "Delete list"],
  ])("%s of a list a strict session uses reads the lock sentence", async (_name, button) => {
    const shell = await showBlocklists(seed);
    await act(async () => {
      shell.service.startSession(25, ["01J0000000000000000000000A"], true);
    });
    await advance(2000);
    expect(within(card("Social")).getByLabelText("Locked")).toBeTruthy();
    const control = within(card("Social")).queryByRole("button", { name: button }) ?? within(card("Social")).getByTitle(button);
    fireEvent.click(control);
    await advance();
    expect(errorLine()!.textContent).toBe("That list is locked by an active strict session.");
    expect(card("Social")).toBeTruthy();
    expect(within(card("Social")).getByText("reddit.com")).toBeTruthy();
  });
});

describe("drawing", () => {
  const list = (n: number, patterns: string[]) => ({
    id: `01J000000000000000000LIST${n}`,
    name: `List ${n}`,
    color: null,
    icon: null,
    sort_order: n,
    items: patterns.map((pattern, i) => ({ id: `01J00000000000000000ITEM${n}${i}`, pattern, kind: "domain" as const, note: null })),
  });

  test("a poll with the same lists draws no row again; a key draws none; a new item draws only itself", async () => {
    const shell = await showBlocklists({ blocklists: [list(1, ["a.com", "b.com"]), list(2, ["c.com", "d.com", "e.com"])] });
    expect(within(card("List 2")).getAllByRole("listitem")).toHaveLength(3);
    drawn.rows = 0;
    await advance(2000);
    await advance(2000);
    expect(drawn.rows).toBe(0);

    fireEvent.change(addField("List 1"), { target: { value: "half-typed" } });
    expect(drawn.rows).toBe(0);

    await act(async () => {
      shell.service.handle("item.add", { blocklist_id: list(2, []).id, pattern: "f.com", note: null });
    });
    await advance(2000);
    expect(within(card("List 2")).getAllByRole("listitem")).toHaveLength(4);
    expect(drawn.rows).toBe(1);
    expect(addField("List 1").value).toBe("half-typed");
  });
});

describe("presets", () => {
  test("an import closes the panel, also when it fails; a failed list is silent", async () => {
    const shell = await showBlocklists();
    fireEvent.click(screen.getByRole("button", { name: "Presets" }));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Video · 3 sites" }));
    await advance();
    expect(screen.queryByRole("button", { name: "Video · 3 sites" })).toBeNull();
    await advance(0);
    expect(within(card("Video")).getByText("3 sites")).toBeTruthy();

    shell.fail("preset.import", { kind: "error", code: "INTERNAL", message: "unknown preset: video", times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Presets" }));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Video · 3 sites" }));
    await advance();
    expect(screen.queryByRole("button", { name: "Video · 3 sites" })).toBeNull();
    expect(errorLine()!.textContent).toBe("unknown preset: video");

    shell.fail("preset.list", { kind: "reject", text: "quellin service unreachable: x", times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Presets" }));
    await advance();
    expect(screen.queryByLabelText("Presets")).toBeNull();
    expect(errorLine()!.textContent).toBe("unknown preset: video");
  });
});
