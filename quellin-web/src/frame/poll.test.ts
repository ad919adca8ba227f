import { describe, expect, test } from "vitest";
import type { AccountStatusData, StatusData } from "@/api/types";
import { applyPoll, chooseScreen, initialPollState, type PollResults, type PollState } from "./poll";

const ok = <T>(value: T): PromiseFulfilledResult<T> => ({ status: "fulfilled", value });
const failed: PromiseRejectedResult = { status: "rejected", reason: "quellin service unreachable: x" };

const account = (signed_in: boolean): AccountStatusData => ({
  signed_in,
  email: signed_in ? "ada@example.com" : null,
  last_sync_at: null,
  last_sync_error: null,
  pending: 0,
});
const status = { state: "free", sessions: [], applied_hosts: 3 } as unknown as StatusData;

function round(accountOk: boolean, rest: Partial<PollResults> = {}): PollResults {
  return {
    status: failed,
    blocklists: failed,
    schedules: failed,
    account: accountOk ? ok(account(true)) : failed,
    ...rest,
  };
}

const run = (rounds: PollResults[], from: PollState = initialPollState) => rounds.reduce(applyPoll, from);

describe("the account failure counter", () => {
  test.each<[string, boolean[], { screen: string; failures: number }]>([
    ["one failure at start keeps loading", [false], { screen: "loading", failures: 1 }],
    ["two failures at start keep loading", [false, false], { screen: "loading", failures: 2 }],
    ["the third failure shows unreachable", [false, false, false], { screen: "unreachable", failures: 3 }],
    ["further failures stay unreachable", [false, false, false, false], { screen: "unreachable", failures: 4 }],
    ["one success leaves unreachable", [false, false, false, true], { screen: "main", failures: 0 }],
    ["a success resets the count", [false, false, true, false, false], { screen: "main", failures: 2 }],
    ["two failures over the main layout change nothing", [true, false, false], { screen: "main", failures: 2 }],
    ["the third one replaces the main layout", [true, false, false, false], { screen: "unreachable", failures: 3 }],
  ])("%s", (_name, answers, expected) => {
    const state = run(answers.map((a) => round(a)));
    expect({ screen: chooseScreen(state), failures: state.accountFailures }).toEqual(expected);
  });

  test("the third failure shows unreachable over the sign-in screen too", () => {
    const signedOut = run([{ ...round(false), account: ok(account(false)) }]);
    expect(chooseScreen(signedOut)).toBe("signin");
    expect(chooseScreen(run([round(false), round(false)], signedOut))).toBe("signin");
    expect(chooseScreen(run([round(false), round(false), round(false)], signedOut))).toBe("unreachable");
  });

  test("failing status, list and schedule calls neither count nor reset", () => {
    const state = run([round(false), round(true, {}), round(false), round(false)]);
    expect(state.accountFailures).toBe(2);
    const allElseFails = run([round(true), round(true), round(true), round(true)]);
    expect(chooseScreen(allElseFails)).toBe("main");
    expect(allElseFails.accountFailures).toBe(0);
  });
});

test("a failed call keeps the last value; a successful one replaces it", () => {
  const lists = [{ id: "L1", name: "Social" }] as never;
  const first = run([
    round(true, { status: ok(status), blocklists: ok({ blocklists: lists }), schedules: ok({ schedules: [] }) }),
  ]);
  const after = run([round(false)], first);
  expect(after.status).toBe(status);
  expect(after.blocklists).toBe(lists);
  expect(after.account).toEqual(account(true));
  const replaced = run([round(true, { blocklists: ok({ blocklists: [] }) })], after);
  expect(replaced.blocklists).toEqual([]);
  expect(replaced.status).toBe(status);
});

test("loading never comes back once left", () => {
  const left = run([round(true)]);
  const state = run([round(false), round(false), round(false), round(true), round(false)], left);
  expect(state.ready).toBe(true);
  expect(chooseScreen(state)).toBe("main");
});

test("a successful account answer that is signed out shows sign-in", () => {
  expect(chooseScreen(run([{ ...round(true), account: ok(account(false)) }]))).toBe("signin");
});

test("a round that brings the same data keeps the last objects, and still counts as a list answer", () => {
  const lists = [{ id: "L1", name: "Social", items: [{ id: "I1", pattern: "x.com" }] }] as never;
  const answer = () =>
    round(true, {
      status: ok(structuredClone(status)),
      blocklists: ok({ blocklists: structuredClone(lists) }),
      schedules: ok({ schedules: [] }),
    });
  const first = run([answer()]);
  const second = run([answer()], first);
  expect(second.status).toBe(first.status);
  expect(second.blocklists).toBe(first.blocklists);
  expect(second.schedules).toBe(first.schedules);
  expect(second.account).toBe(first.account);
  expect([first.listsRound, second.listsRound, run([round(true)], second).listsRound]).toEqual([1, 2, 2]);
});
