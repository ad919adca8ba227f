// The main poll: what one round asks, and how its answers change the frame's
// state. Kept free of React so the rules can be tested as tables.

import { accountApi, serviceApi } from "@/api/calls";
import type { AccountStatusData, Blocklist, Schedule, StatusData } from "@/api/types";
import { keepEqual } from "./keepEqual";

export const POLL_INTERVAL_MS = 2000;

/** Failed account answers in a row after which the service counts as unreachable. */
export const UNREACHABLE_AFTER = 3;

export interface PollState {
  status: StatusData | null;
  blocklists: Blocklist[];
  /** How many list answers have arrived: each one counts, also when it brought the same lists. */
  listsRound: number;
  schedules: Schedule[];
  account: AccountStatusData | null;
  /** Set by the first account answer (or the third failure); never cleared. */
  ready: boolean;
  unreachable: boolean;
  accountFailures: number;
}

export const initialPollState: PollState = {
  status: null,
  blocklists: [],
  listsRound: 0,
  schedules: [],
  account: null,
  ready: false,
  unreachable: false,
  accountFailures: 0,
};

export interface PollResults {
  status: PromiseSettledResult<StatusData>;
  blocklists: PromiseSettledResult<{ blocklists: Blocklist[] }>;
  schedules: PromiseSettledResult<{ schedules: Schedule[] }>;
  account: PromiseSettledResult<AccountStatusData>;
}

/** Starts the four calls of one round at once and waits until all have settled. */
export async function pollOnce(): Promise<PollResults> {
  const [status, blocklists, schedules, account] = await Promise.allSettled([
    serviceApi.status(),
    serviceApi.blocklists(),
    serviceApi.schedules(),
    accountApi.status(),
  ]);
  return { status, blocklists, schedules, account };
}

/**
 * Applies one settled round. A failed status, list or schedule call keeps the
 * last value and says nothing about reachability; only the account call
 * counts, and only three failures in a row make the service unreachable.
 * An answer equal to the last keeps the last one's objects (and whatever
 * part of it stayed the same), so that views see no change.
 */
export function applyPoll(state: PollState, results: PollResults): PollState {
  const next = { ...state };
  if (results.status.status === "fulfilled") next.status = keepEqual(state.status, results.status.value);
  if (results.blocklists.status === "fulfilled") {
    next.blocklists = keepEqual(state.blocklists, results.blocklists.value.blocklists);
    next.listsRound = state.listsRound + 1;
  }
  if (results.schedules.status === "fulfilled") {
    next.schedules = keepEqual(state.schedules, results.schedules.value.schedules);
  }
  if (results.account.status === "fulfilled") {
    next.account = keepEqual(state.account, results.account.value);
    next.accountFailures = 0;
    next.unreachable = false;
    next.ready = true;
  } else {
    next.accountFailures = state.accountFailures + 1;
    if (next.accountFailures >= UNREACHABLE_AFTER) {
      next.unreachable = true;
      next.ready = true;
    }
  }
  return next;
}

export type Screen = "loading" | "unreachable" | "signin" | "main";

export function chooseScreen(state: PollState): Screen {
  if (!state.ready) return "loading";
  if (state.unreachable) return "unreachable";
  if (state.account?.signed_in !== true) return "signin";
  return "main";
}
