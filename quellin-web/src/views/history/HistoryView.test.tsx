import { act, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { Session } from "@/api/types";
import { installFakeShell } from "@/fake-shell/install";
import { HistoryView } from "./HistoryView";

function session(id: string, fields: Partial<Session>): Session {
  return {
    id,
    source: "quick",
    started_at: "2026-03-02T09:00:00Z",
    ends_at: "2026-03-02T10:30:00Z",
    ended_at: null,
    end_reason: null,
    strict: false,
    blocklist_ids: [],
    schedule_id: null,
    ...fields,
  };
}

async function show(seed: Parameters<typeof installFakeShell>[0]) {
  vi.useFakeTimers();
  // Inside the newest session, so the fake service keeps it running.
  vi.setSystemTime(new Date("2026-03-02T12:10:00Z"));
  const shell = installFakeShell(seed);
  const view = render(<HistoryView />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  return { shell, view };
}

describe("HistoryView", () => {
  test("asks once for 50 sessions and 8 sites, and never again while shown", async () => {
    const { shell } = await show({});
    expect(shell.callsOf("history.list").map((c) => c.params)).toEqual([{ limit: 50 }]);
    expect(shell.callsOf("block.top").map((c) => c.params)).toEqual([{ limit: 8 }]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(shell.calls).toHaveLength(2);
  });

  test("bars are measured against the first count", async () => {
    await show({ blockCounts: { "a.example": 40, "b.example": 20, "c.example": 10 } });
    expect(screen.getByText("Top blocked sites")).toBeTruthy();
    expect(screen.getAllByTestId("bar").map((bar) => bar.style.width)).toEqual(["100%", "50%", "25%"]);
  });

  test("a first count of 0 gives empty bars", async () => {
    await show({ blockCounts: { "a.example": 0 } });
    expect(screen.getAllByTestId("bar").map((bar) => bar.style.width)).toEqual(["0%"]);
  });

  test("without counts the ranking is left out, and without sessions the list says so", async () => {
    await show({});
    expect(screen.queryByText("Top blocked sites")).toBeNull();
    expect(screen.getByText("No sessions yet.")).toBeTruthy();
  });

  test("failed calls leave both panels empty without a word", async () => {
    await show({
      blockCounts: { "a.example": 3 },
      sessions: [session("01J00000000000000000000001", {})],
      failures: {
        "history.list": { kind: "error", code: "INTERNAL", message: "database error: x" },
        "block.top": { kind: "reject", text: "quellin service unreachable: x" },
      },
    });
    expect(screen.queryByText("Top blocked sites")).toBeNull();
    expect(screen.getByText("No sessions yet.")).toBeTruthy();
    expect(screen.queryByText(/database error|unreachable/)).toBeNull();
  });

  test("rows show the length, the end label and the strict mark", async () => {
    await show({
      sessions: [
        session("01J00000000000000000000003", { started_at: "2026-03-02T12:00:00Z", ends_at: "2026-03-02T12:25:00Z" }),
        session("01J00000000000000000000002", {
          started_at: "2026-03-02T11:00:00Z",
          ended_at: "2026-03-02T11:12:20Z",
          end_reason: "stopped",
          strict: true,
        }),
        session("01J00000000000000000000001", { ended_at: "2026-03-02T10:30:00Z", end_reason: "completed" }),
      ],
    });
    const rows = screen.getAllByRole("listitem");
    expect(rows).toHaveLength(3);
    expect(within(rows[0]).getByText("25m")).toBeTruthy();
    expect(within(rows[0]).getByText("active")).toBeTruthy();
    expect(within(rows[1]).getByText("12m")).toBeTruthy();
    expect(within(rows[1]).getByText("stopped").className).toContain("uppercase");
    expect(within(rows[1]).getByText("strict")).toBeTruthy();
    expect(within(rows[2]).getByText("1h 30m")).toBeTruthy();
    expect(within(rows[2]).queryByText("strict")).toBeNull();
  });
});
