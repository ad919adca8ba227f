import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { Blocklist, Schedule } from "@/api/types";
import { signedInSeed, type FakeSeed } from "@/fake-shell/fakeShell";
import { installFakeShell } from "@/fake-shell/install";
import { App } from "@/frame/App";

// Counts the schedule rows drawn: each row works out its summary once a draw.
const drawn = vi.hoisted(() => ({ rows: 0 }));
vi.mock("./scheduleRules", async (importOriginal) => {
  const rules = await importOriginal<typeof import("./scheduleRules")>();
  return {
    ...rules,
    scheduleSummary: (...args: Parameters<typeof rules.scheduleSummary>) => {
      drawn.rows += 1;
      return rules.scheduleSummary(...args);
    },
  };
});

// Each case drives the whole page through many clicks; a busy machine needs more than the default.
vi.setConfig({ testTimeout: 60_000 });

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const LIST: Blocklist = { id: "01J0000000000000000000000A", name: "Social", color: null, icon: null, sort_order: 0, items: [] };
const LIST2: Blocklist = { ...LIST, id: "01J0000000000000000000000B", name: "Video", sort_order: 1 };

const schedule = (change: Partial<Schedule>): Schedule => ({
  id: "01J00000000000000000000S01",
  name: "Mornings",
  enabled: true,
  days_of_week: [1, 2, 3],
  start_time: "08:00",
  end_time: "10:00",
  timezone: "Asia/Tokyo",
  strict: false,
  blocklist_ids: [LIST.id],
  ...change,
});

/** The whole page on the Schedules view, over a fake service holding `seed`. */
async function showSchedules(seed: Partial<FakeSeed> = {}) {
  vi.useFakeTimers();
  const shell = installFakeShell({ ...signedInSeed(), blocklists: [LIST, LIST2], ...seed });
  render(<App />);
  await advance();
  fireEvent.click(screen.getByRole("button", { name: "Schedules" }));
  await advance();
  return shell;
}

const editor = () => screen.getByRole("region", { name: "Schedule editor" });
const nameField = () => screen.getByPlaceholderText("Schedule name, e.g. Work mornings") as HTMLInputElement;
const errorLines = () =>
  screen.queryAllByText((_, el) => el?.tagName === "P" && el.className.includes("text-danger")).map((p) => p.textContent);
const pressed = (names: string[]) =>
  names.filter((name) => within(editor()).getByRole("button", { name }).getAttribute("aria-pressed") === "true");
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await advance();
};
const save = () => click(within(editor()).getByRole("button", { name: "Save" }));

describe("drawing", () => {
  test("a poll with the same schedules draws no row again, nor does typing in the editor; a change draws its own row", async () => {
    const other = schedule({ id: "01J00000000000000000000S02", name: "Evenings", start_time: "18:00" });
    const shell = await showSchedules({ schedules: [schedule({}), other] });
    await click(screen.getByRole("button", { name: "New schedule" }));
    drawn.rows = 0;
    await advance(2000);
    await advance(2000);
    fireEvent.change(nameField(), { target: { value: "Lunch" } });
    expect(drawn.rows).toBe(0);

    await act(async () => {
      shell.service.handle("schedule.toggle", { id: other.id, enabled: false });
    });
    await advance(2000);
    const row = screen.getByRole("region", { name: "Evenings" });
    expect(within(row).getByRole("switch").getAttribute("aria-checked")).toBe("false");
    expect(drawn.rows).toBe(1);
    expect(nameField().value).toBe("Lunch");
  });
});

describe("the editor", () => {
  test("a new schedule starts as the draft; an unnamed one gets the service's text and stays open", async () => {
    const shell = await showSchedules();
    expect(screen.getByText(/^No schedules yet\. Create one/)).toBeTruthy();
    await click(screen.getByRole("button", { name: "New schedule" }));
    expect(screen.queryByText(/^No schedules yet/)).toBeNull();
    expect(pressed(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"])).toEqual(["Mon", "Tue", "Wed", "Thu", "Fri"]);
    expect(pressed(["Social", "Video"])).toEqual([]);
    expect(within(editor()).getByLabelText("From")).toHaveProperty("value", "09:00");
    expect(within(editor()).getByLabelText("To")).toHaveProperty("value", "17:00");
    expect(within(editor()).getByRole("checkbox")).toHaveProperty("checked", false);
    expect(within(editor()).getByText(new Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC")).toBeTruthy();

    await save();
    expect(errorLines()).toEqual(["name is required"]);
    expect(editor()).toBeTruthy();
    expect(shell.callsOf("schedule.upsert")).toHaveLength(1);
  });

  test("days re-sort on add, lists append, times and the midnight mark follow, the whole record is sent", async () => {
    const shell = await showSchedules({ schedules: [schedule({ enabled: false })] });
    await click(screen.getByRole("button", { name: "Edit Mornings" }));
    fireEvent.change(nameField(), { target: { value: " Nights " } });
    await click(within(editor()).getByRole("button", { name: "Sun" }));
    await click(within(editor()).getByRole("button", { name: "Mon" }));
    await click(within(editor()).getByRole("button", { name: "Mon" }));
    await click(within(editor()).getByRole("button", { name: "Video" }));
    expect(within(editor()).queryByText("crosses midnight")).toBeNull();
    fireEvent.change(within(editor()).getByLabelText("From"), { target: { value: "22:00" } });
    fireEvent.change(within(editor()).getByLabelText("To"), { target: { value: "06:00" } });
    await advance();
    expect(within(editor()).getByText("crosses midnight")).toBeTruthy();
    fireEvent.click(within(editor()).getByRole("checkbox"));
    await save();

    const sent = shell.callsOf("schedule.upsert").map((c) => c.params);
    expect(sent).toEqual([
      {
        schedule: schedule({
          name: " Nights ",
          enabled: false,
          days_of_week: [1, 2, 3, 7],
          start_time: "22:00",
          end_time: "06:00",
          strict: true,
          blocklist_ids: [LIST.id, LIST2.id],
        }),
      },
    ]);
    expect(screen.queryByRole("region", { name: "Schedule editor" })).toBeNull();
    await advance(0);
    const row = screen.getByRole("region", { name: "Nights" });
    expect(within(row).getByText("Mon Tue Wed Sun · 22:00–06:00 (+1d) · Social, Video")).toBeTruthy();
    expect(within(row).getByLabelText("Strict")).toBeTruthy();
  });

  test.each([
    ["clearing To crosses midnight", "To", true],
    ["clearing From does not", "From", false],
  ])("%s, and the service refuses the empty time", async (_name, field, crosses) => {
    await showSchedules({ schedules: [schedule({})] });
    await click(screen.getByRole("button", { name: "Edit Mornings" }));
    fireEvent.change(within(editor()).getByLabelText(field), { target: { value: "" } });
    await advance();
    expect(within(editor()).queryByText("crosses midnight") !== null).toBe(crosses);
    await save();
    expect(errorLines()).toEqual(["times must be HH:MM"]);
  });

  test("choosing another record while editing starts over from it; Cancel sends nothing", async () => {
    const other = schedule({ id: "01J00000000000000000000S02", name: "Evenings", start_time: "18:00", end_time: "18:00" });
    const shell = await showSchedules({ schedules: [schedule({}), other] });
    await click(screen.getByRole("button", { name: "Edit Mornings" }));
    fireEvent.change(nameField(), { target: { value: "Changed" } });
    await click(within(editor()).getByRole("button", { name: "Sat" }));
    await click(screen.getByRole("button", { name: "Edit Evenings" }));
    expect(nameField().value).toBe("Evenings");
    expect(pressed(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"])).toEqual(["Mon", "Tue", "Wed"]);
    expect(within(editor()).getByText("crosses midnight")).toBeTruthy();

    fireEvent.change(nameField(), { target: { value: "Changed again" } });
    await click(screen.getByRole("button", { name: "Edit Evenings" }));
    expect(nameField().value).toBe("Evenings");

    await click(screen.getByRole("button", { name: "New schedule" }));
    expect(nameField().value).toBe("");
    await click(within(editor()).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("region", { name: "Schedule editor" })).toBeNull();
    expect(shell.callsOf("schedule.upsert")).toHaveLength(0);
  });
});

describe("rows", () => {
  test("the switch sends the opposite of the row and the row follows the refresh", async () => {
    const shell = await showSchedules({
      schedules: [schedule({}), schedule({ id: "01J00000000000000000000S02", name: "Off", enabled: false, blocklist_ids: ["gone"] })],
    });
    const off = screen.getByRole("region", { name: "Off" });
    expect(off.className).toContain("opacity-60");
    expect(within(off).getByText("Mon Tue Wed · 08:00–10:00 · ?")).toBeTruthy();
    expect(within(off).getByRole("switch").title).toBe("Enable");
    const on = screen.getByRole("region", { name: "Mornings" });
    expect(within(on).getByRole("switch").title).toBe("Disable");

    await click(within(on).getByRole("switch"));
    await click(within(off).getByRole("switch"));
    expect(shell.callsOf("schedule.toggle").map((c) => c.params)).toEqual([
      { id: "01J00000000000000000000S01", enabled: false },
      { id: "01J00000000000000000000S02", enabled: true },
    ]);
    await advance(0);
    expect(within(screen.getByRole("region", { name: "Mornings" })).getByRole("switch").title).toBe("Enable");
    expect(within(screen.getByRole("region", { name: "Off" })).getByRole("switch").title).toBe("Disable");
  });

  test("a running strict session: switch and delete read the row sentence, the editor the service's own text", async () => {
    const shell = await showSchedules({ schedules: [schedule({ strict: true })] });
    await act(async () => {
      const session = shell.service.startSession(60, [LIST.id], true);
      session.schedule_id = "01J00000000000000000000S01";
    });
    const sentence = "This schedule's strict session is running — it can't be changed until it ends.";
    const row = () => screen.getByRole("region", { name: "Mornings" });

    await click(within(row()).getByRole("switch"));
    expect(errorLines()).toEqual([sentence]);
    await click(within(row()).getByRole("button", { name: "Delete Mornings" }));
    expect(errorLines()).toEqual([sentence]);

    await click(within(row()).getByRole("button", { name: "Edit Mornings" }));
    await save();
    expect(errorLines()).toEqual(["this schedule's strict session is running", sentence]);
    expect(row()).toBeTruthy();
    expect(shell.service.data.schedules).toHaveLength(1);
  });

  test("delete goes at once; the empty text returns; another failure shows its text", async () => {
    const shell = await showSchedules({ schedules: [schedule({})] });
    shell.fail("schedule.delete", { kind: "reject", text: "quellin service unreachable: gone", times: 1 });
    await click(screen.getByRole("button", { name: "Delete Mornings" }));
    expect(errorLines()).toEqual(["quellin service unreachable: gone"]);
    await click(screen.getByRole("button", { name: "Delete Mornings" }));
    expect(errorLines()).toEqual([]);
    await advance(0);
    expect(screen.queryByRole("region", { name: "Mornings" })).toBeNull();
    expect(screen.getByText(/^No schedules yet\. Create one and quellin time starts automatically — even when this window is closed\.$/)).toBeTruthy();
  });
});
