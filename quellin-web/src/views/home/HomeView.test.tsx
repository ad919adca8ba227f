import { act, fireEvent, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { serviceApi } from "@/api/calls";
import type { Blocklist, StatusData } from "@/api/types";
import { rfc3339, signedIn } from "@/fake-shell/fakeService";
import type { FakeShell } from "@/fake-shell/fakeShell";
import { installFakeShell } from "@/fake-shell/install";
import { Dialog } from "@/ui/Dialog";
import { HomeView } from "./HomeView";

const START = Date.parse("2026-03-12T14:00:00Z");

const list = (id: string, name: string, items = 2): Blocklist => ({
  id,
  name,
  color: null,
  icon: null,
  sort_order: 0,
  items: Array.from({ length: items }, (_, i) => ({ id: `${id}-${i}`, pattern: `x${i}.com`, kind: "domain", note: null })),
});
const LISTS = [list("L1", "Social", 3), list("L2", "Video", 2), list("L3", "News", 4)];

let shell: FakeShell;
let onChanged: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  vi.useFakeTimers({ now: START, toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
  shell = installFakeShell({ account: signedIn("ada@example.com"), blocklists: structuredClone(LISTS) });
  onChanged = vi.fn(() => Promise.resolve());
});

function show(status: StatusData | null, lists: Blocklist[] = LISTS) {
  const view = render(<HomeView status={status} lists={lists} onChanged={onChanged} />);
  return (next: StatusData | null, nextLists: Blocklist[] = lists) =>
    view.rerender(<HomeView status={next} lists={nextLists} onChanged={onChanged} />);
}

const freshStatus = () => serviceApi.status();
const settle = () => act(async () => {});
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const chip = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name} · `) });
const startCall = () => shell.callsOf("session.start").map((c) => c.params);

describe("the free face", () => {
  test("every list is selected when lists arrive and the selection is empty; start sends them in order", async () => {
    show(null);
    for (const name of ["Social", "Video", "News"]) expect(chip(name).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("Social · 3")).toBeTruthy();
    fireEvent.click(button("Start quellin"));
    await settle();
    expect(startCall()).toEqual([{ minutes: 50, blocklist_ids: ["L1", "L2", "L3"], strict: false }]);
    expect(onChanged).toHaveBeenCalledOnce();
  });

  test("a chip click adds at the end; the strict box and a duration button travel with the start", async () => {
    show(null);
    fireEvent.click(chip("Social"));
    fireEvent.click(chip("Social"));
    fireEvent.click(screen.getByRole("checkbox", { name: "Strict mode (can't stop early)" }));
    fireEvent.click(button("25 min"));
    fireEvent.click(button("Start quellin"));
    await settle();
    expect(startCall()).toEqual([{ minutes: 25, blocklist_ids: ["L2", "L3", "L1"], strict: true }]);
  });

  test("an emptied selection gives its sentence until the next lists arrive, then every list again", async () => {
    const update = show(null);
    for (const name of ["Social", "Video", "News"]) fireEvent.click(chip(name));
    fireEvent.click(button("Start quellin"));
    expect(screen.getByText("Pick at least one blocklist.")).toBeTruthy();
    expect(startCall()).toEqual([]);

    update(null, structuredClone(LISTS));
    expect(chip("Video").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("Start quellin"));
    await settle();
    expect(screen.queryByText("Pick at least one blocklist.")).toBeNull();
    expect(startCall()).toHaveLength(1);
  });

  test.each([
    ["with lists", LISTS],
    ["without lists", []],
  ])("a list answer that changes nothing leaves every element as it is (%s)", async (_name, lists) => {
    const view = render(<HomeView status={null} lists={lists} listsRound={1} onChanged={onChanged} />);
    await settle();
    const changes: string[] = [];
    const observer = new MutationObserver((records) =>
      changes.push(...records.map((r) => `${r.type} ${r.attributeName ?? ""} ${r.target.nodeName}`)),
    );
    observer.observe(view.container, { subtree: true, childList: true, attributes: true, characterData: true });
    for (const round of [2, 3]) view.rerender(<HomeView status={null} lists={lists} listsRound={round} onChanged={onChanged} />);
    await settle();
    observer.disconnect();
    expect(changes).toEqual([]);
  });

  test("a list deleted elsewhere keeps its id in the selection", async () => {
    const update = show(null);
    update(null, [LISTS[1], LISTS[2]]);
    fireEvent.click(button("Start quellin"));
    await settle();
    expect(startCall()[0]).toMatchObject({ blocklist_ids: ["L1", "L2", "L3"] });
  });

  test("custom minutes: only digits, they win over the buttons, and 0 is refused", async () => {
    show(null);
    const custom = screen.getByPlaceholderText("Custom") as HTMLInputElement;
    fireEvent.change(custom, { target: { value: "1.5" } });
    expect(custom.value).toBe("15");
    expect(button("50 min").getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(button("Start quellin"));
    await settle();
    expect(startCall()[0]).toMatchObject({ minutes: 15 });

    fireEvent.change(custom, { target: { value: "00" } });
    fireEvent.click(button("Start quellin"));
    expect(screen.getByText("Enter a valid duration.")).toBeTruthy();

    fireEvent.click(button("90 min"));
    expect(custom.value).toBe("");
    expect(button("90 min").getAttribute("aria-pressed")).toBe("true");
  });

  test("with no blocklists the hint replaces the chips and start is disabled", () => {
    show(null, []);
    expect(screen.getByText("No blocklists yet — create one or import a preset from the Blocklists page.")).toBeTruthy();
    expect(button("Start quellin").disabled).toBe(true);
  });

  test("a refused start shows the service's text and polls nothing", async () => {
    shell.fail("session.start", { kind: "error", code: "INVALID_ARGUMENT", message: "minutes must be <= 1440" });
    show(null);
    fireEvent.click(button("Start quellin"));
    await settle();
    expect(screen.getByText("minutes must be <= 1440")).toBeTruthy();
    expect(onChanged).not.toHaveBeenCalled();
    expect(button("Start quellin").disabled).toBe(false);
  });

  test("the next window's line shows only when one is scheduled", async () => {
    const update = show(await freshStatus());
    expect(screen.queryByText(/^Next quellin/)).toBeNull();
    update({ ...(await freshStatus()), next_scheduled: { at: "2026-03-13T10:00:00Z", name: "Deep work" } });
    expect(screen.getByText(/^Next quellin: Deep work · /)).toBeTruthy();
  });
});

describe("the running face", () => {
  async function running(minutes: number, startedAgoMin: number, strict = false) {
    vi.setSystemTime(START - startedAgoMin * 60_000);
    shell.service.startSession(minutes, ["L1"], strict);
    vi.setSystemTime(START);
    return freshStatus();
  }
  const dashOffset = () => Number(screen.getByTestId("ring-progress").getAttribute("stroke-dashoffset"));

  test("90 minutes started 30 ago read 1:00:00 with the ring one third full, then tick every second", async () => {
    const status = await running(90, 30);
    show(status);
    expect(screen.getByText("1:00:00")).toBeTruthy();
    expect(screen.getByText(`blocking ${status.applied_hosts} sites`)).toBeTruthy();
    expect(dashOffset()).toBeCloseTo(2 * Math.PI * 88 * (2 / 3), 6);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.getByText("59:59")).toBeTruthy();
  });

  test("the clock renders nothing again; a status with a new end shows it at once, then ticks on", async () => {
    const status = await running(90, 30);
    let renders = 0;
    const view = render(
      <Profiler id="home" onRender={() => renders++}>
        <HomeView status={status} lists={LISTS} onChanged={onChanged} />
      </Profiler>,
    );
    const mounted = renders;
    await act(async () => vi.advanceTimersByTime(5000));
    expect(screen.getByText("59:55")).toBeTruthy();
    expect(renders).toBe(mounted);
    const later = { ...status, ends_at: rfc3339(START + 70 * 60_000) };
    view.rerender(
      <Profiler id="home" onRender={() => renders++}>
        <HomeView status={later} lists={LISTS} onChanged={onChanged} />
      </Profiler>,
    );
    // Against the time last read (5 s in), without waiting for the next second.
    expect(screen.getByText("1:09:55")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.getByText("1:09:54")).toBeTruthy();
  });

  describe("under a dialog", () => {
    // jsdom lays nothing out: the countdown's box, and what stands at a point, are given here.
    const COUNTDOWN = { left: 100, top: 100, right: 180, bottom: 140 };
    type Box = typeof COUNTDOWN;
    const inside = (x: number, y: number, box: Box) => x >= box.left && x < box.right && y >= box.top && y < box.bottom;
    let cardBox: Box | null = null;

    beforeEach(() => {
      cardBox = null;
      Object.defineProperty(document, "elementFromPoint", {
        configurable: true,
        value: (x: number, y: number) => {
          const card = document.querySelector('[role="dialog"]');
          return card !== null && cardBox !== null && inside(x, y, cardBox) ? card.firstElementChild : document.body;
        },
      });
      return () => {
        delete (document as { elementFromPoint?: unknown }).elementFromPoint;
      };
    });

    async function underDialog(box: Box, image: string) {
      const status = await running(90, 30);
      const face = <HomeView status={status} lists={LISTS} onChanged={onChanged} />;
      const view = render(
        <>
          {face}
          <Dialog label="Notes">
            <p>Notes</p>
          </Dialog>
        </>,
      );
      const countdown = screen.getByText("1:00:00");
      countdown.getBoundingClientRect = () =>
        DOMRect.fromRect({
          x: COUNTDOWN.left,
          y: COUNTDOWN.top,
          width: COUNTDOWN.right - COUNTDOWN.left,
          height: COUNTDOWN.bottom - COUNTDOWN.top,
        });
      screen.getByRole("dialog").style.backgroundImage = image;
      cardBox = box;
      return { close: () => view.rerender(face) };
    }

    const WHOLE = { left: 50, top: 50, right: 300, bottom: 300 };
    const IMAGE = 'url("data:,")';
    test.each([
      { name: "a card showing its image over the whole countdown", box: WHOLE, image: IMAGE, after: "1:00:00" },
      { name: "the card's colour alone, which lets a little through", box: WHOLE, image: "none", after: "59:57" },
      { name: "a card over part of it", box: { ...WHOLE, right: 150 }, image: IMAGE, after: "59:57" },
    ])("$name: the countdown reads $after three seconds later", async ({ box, image, after }) => {
      await underDialog(box, image);
      await act(async () => vi.advanceTimersByTime(3000));
      expect(screen.getByText(after)).toBeTruthy();
    });

    test("the countdown left under the card is shown at once when the dialog closes, and ticks on", async () => {
      const { close } = await underDialog(WHOLE, IMAGE);
      await act(async () => vi.advanceTimersByTime(3000));
      expect(screen.getByText("1:00:00")).toBeTruthy();
      close();
      expect(screen.getByText("59:57")).toBeTruthy();
      await act(async () => vi.advanceTimersByTime(1000));
      expect(screen.getByText("59:56")).toBeTruthy();
    });
  });

  test("each second's move of the ring is animated over that second along the theme's curve", async () => {
    show(await running(1, 0.5));
    const C = 2 * Math.PI * 88;
    expect(dashOffset()).toBeCloseTo(C * 0.5, 6);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.getByText("0:29")).toBeTruthy();
    expect(dashOffset()).toBeCloseTo(C * 0.5, 6);
    await act(async () => vi.advanceTimersByTime(350));
    // Half of the way after 0.35 s, within one drawn frame's step.
    expect(dashOffset()).toBeCloseTo(C * (0.5 - 0.5 / 60), 0);
    expect(dashOffset()).toBeLessThan(C * 0.5);
    expect(dashOffset()).toBeGreaterThan(C * (0.5 - 1 / 60));
    await act(async () => vi.advanceTimersByTime(650));
    // Drawn within half a pixel (here one unit of the ring's box) of its end.
    expect(Math.abs(dashOffset() - C * (0.5 - 1 / 60))).toBeLessThan(0.5);
  });

  test("a slow ring is drawn again only when its end has gone half a pixel, with a countdown, and keeps up", async () => {
    // 90 minutes: the end moves about 0.1 px a second.
    show(await running(90, 30));
    const C = 2 * Math.PI * 88;
    let afterTick = dashOffset();
    let steps = 0;
    for (let second = 0; second < 20; second++) {
      await act(async () => vi.advanceTimersByTime(999));
      // No frame of its own between two countdowns.
      expect(dashOffset()).toBe(afterTick);
      await act(async () => vi.advanceTimersByTime(1));
      if (dashOffset() !== afterTick) steps++;
      afterTick = dashOffset();
    }
    expect(screen.getByText("59:40")).toBeTruthy();
    expect(steps).toBeGreaterThanOrEqual(3);
    expect(steps).toBeLessThanOrEqual(5);
    // Within half a pixel of where the second's move, just begun, comes from.
    expect(Math.abs(dashOffset() - C * (1 - (30 * 60 + 19) / (90 * 60)))).toBeLessThan(0.5);
  });

  test("with two sessions: counts to the later end, rings the first's span, stops the first only", async () => {
    await running(25, 1);
    const status = await running(90, 30);
    expect(status.sessions.map((s) => s.ends_at)).toEqual([rfc3339(START + 24 * 60_000), rfc3339(START + 60 * 60_000)]);
    show(status);
    expect(screen.getByText("1:00:00")).toBeTruthy();
    expect(dashOffset()).toBeCloseTo(2 * Math.PI * 88, 6);
    fireEvent.click(button("Stop quellin"));
    await settle();
    expect(shell.callsOf("session.stop").map((c) => c.params)).toEqual([{ session_id: status.sessions[0].id }]);
    expect(onChanged).toHaveBeenCalledOnce();
  });

  test("a strict session shows the notice and disables stop, even when it is not the first", async () => {
    await running(90, 30);
    show(await running(25, 1, true));
    expect(screen.getByText("Strict mode — can't stop early")).toBeTruthy();
    expect(button("Stop quellin").disabled).toBe(true);
  });

  test("STRICT_LOCKED from the service reads its own sentence; other failures their text", async () => {
    show(await running(25, 1));
    shell.fail("session.stop", { kind: "error", code: "STRICT_LOCKED", message: "strict session cannot be stopped early", times: 1 });
    fireEvent.click(button("Stop quellin"));
    await settle();
    expect(screen.getByText("Strict mode is on — this session runs until the timer ends.")).toBeTruthy();
    expect(onChanged).not.toHaveBeenCalled();

    shell.fail("session.stop", { kind: "reject", text: "quellin service unreachable: x", times: 1 });
    fireEvent.click(button("Stop quellin"));
    await settle();
    expect(screen.queryByText("Strict mode is on — this session runs until the timer ends.")).toBeNull();
    expect(screen.getByText("quellin service unreachable: x")).toBeTruthy();
  });

  test("the error line stays across a change of face, and the form keeps its values", async () => {
    const update = show(null);
    fireEvent.click(button("90 min"));
    fireEvent.click(chip("Video"));
    shell.fail("session.start", { kind: "reject", text: "quellin service unreachable: x", times: 1 });
    fireEvent.click(button("Start quellin"));
    await settle();
    update(await running(25, 1));
    expect(screen.getByText("quellin service unreachable: x")).toBeTruthy();
    update(await freshStatus().then((s) => ({ ...s, state: "free" as const, sessions: [], ends_at: null })));
    expect(button("90 min").getAttribute("aria-pressed")).toBe("true");
    expect(chip("Video").getAttribute("aria-pressed")).toBe("false");
  });

  test("an end that has passed reads 0:00 with the ring full", async () => {
    const status = await running(25, 1);
    show({ ...status, ends_at: rfc3339(START - 5000) });
    expect(screen.getByText("0:00")).toBeTruthy();
    expect(dashOffset()).toBe(0);
  });
});
