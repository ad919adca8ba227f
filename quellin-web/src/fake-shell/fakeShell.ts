// The one fake desktop program for every test and for `npm run dev`: it
// answers the page's ten commands and the version query over a FakeService,
// records every call, and lets a test make any command or service method
// fail in one of the ways the real bridge can.

import type { QuellinShell } from "@/api/bridge";
import type { UpdateStatus } from "@/api/types";
import { emptyServiceSeed, FakeService, signedIn, type ServiceSeed } from "./fakeService";

/**
 * How a call fails. The key it is set under is a command name ("login",
 * "account_status", "update_status", "plugin:app|version", ...) or, for calls
 * through `ipc_request`, the service method ("status.get", "session.start").
 * - error: the service answers `ok` false with this code and message (no
 *   `error` at all when code is omitted); for other commands a rejection
 *   with the message.
 * - reject: the shell rejects with this text (e.g. the pipe is unreachable).
 * - hang: the call never settles.
 * - answer: the call resolves with exactly this value (e.g. a text that is not JSON).
 * `times` limits the failure to that many calls; without it, it stays until healed.
 */
export type Failure = (
  | { kind: "error"; code?: string; message?: string }
  | { kind: "reject"; text: string }
  | { kind: "hang" }
  | { kind: "answer"; value: unknown }
) & { times?: number };

export interface FakeSeed extends ServiceSeed {
  update: UpdateStatus;
  version: string;
  /** Every call that reaches the service is rejected as when it is stopped. */
  serviceDown: boolean;
  failures: Record<string, Failure>;
}

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  /** For `ipc_request`: the method and the parsed params (null when sent as null). */
  method?: string;
  params?: unknown;
}

export const UNREACHABLE =
  "quellin service unreachable: Connection refused (os error 111)";

export function defaultSeed(): FakeSeed {
  return {
    ...emptyServiceSeed(),
    update: { state: "idle", version: null, progress: null, early_updates: false, message: null },
    version: "0.1.2",
    serviceDown: false,
    failures: {},
  };
}

/** A seed with a signed-in account, for tests that want the main layout. */
export function signedInSeed(email = "ada@example.com"): Partial<FakeSeed> {
  return { account: signedIn(email) };
}

const HELP_PAGES = new Set(["updates", "instant-on"]);

type ArgType = "string" | "boolean" | "string|null";
const COMMAND_ARGS: Record<string, Record<string, ArgType>> = {
  ipc_request: { method: "string", params: "string|null" },
  account_status: {},
  logout: {},
  login: { email: "string", password: "string" },
  register: { name: "string", username: "string", email: "string", password: "string" },
  update_status: {},
  update_check_now: {},
  update_set_early: { on: "boolean" },
  update_install: {},
  open_help: { page: "string" },
  "plugin:app|version": {},
};

function argumentError(command: string, args: Record<string, unknown>): string | null {
  for (const [key, type] of Object.entries(COMMAND_ARGS[command])) {
    const value = args[key];
    const ok =
      type === "string|null" ? value === undefined || value === null || typeof value === "string" : typeof value === type;
    if (!ok) return `invalid args \`${key}\` for command \`${command}\``;
  }
  return null;
}

export class FakeShell implements QuellinShell {
  readonly service: FakeService;
  update: UpdateStatus;
  version: string;
  serviceDown: boolean;
  readonly failures: Map<string, Failure>;
  readonly calls: RecordedCall[] = [];

  constructor(seed: Partial<FakeSeed> = {}, now?: () => number) {
    const full = { ...defaultSeed(), ...structuredClone(seed) };
    this.service = new FakeService(full, now);
    this.update = full.update;
    this.version = full.version;
    this.serviceDown = full.serviceDown;
    this.failures = new Map(Object.entries(full.failures));
  }

  fail(key: string, failure: Failure): void {
    this.failures.set(key, { ...failure });
  }

  /** Lifts the failure of one key, or of every key. */
  heal(key?: string): void {
    if (key === undefined) this.failures.clear();
    else this.failures.delete(key);
  }

  /** The recorded calls of one command or service method, oldest first. */
  callsOf(key: string): RecordedCall[] {
    return this.calls.filter((c) => c.command === key || c.method === key);
  }

  invoke = (command: string, args: Record<string, unknown>): Promise<unknown> => {
    const call: RecordedCall = { command, args: structuredClone(args ?? {}) };
    this.calls.push(call);
    if (!(command in COMMAND_ARGS)) return Promise.reject(`command ${command} not found`);
    const badArgs = argumentError(command, call.args);
    if (badArgs) return Promise.reject(badArgs);

    let params: unknown = null;
    if (command === "ipc_request") {
      call.method = String(call.args.method);
      try {
        params = call.args.params == null ? null : JSON.parse(String(call.args.params));
      } catch (e) {
        return Promise.reject(String((e as Error).message));
      }
      call.params = params;
    }

    const key = call.method ?? command;
    const failure = this.takeFailure(key);
    // Answer on a later microtask, as a real bridge never answers synchronously.
    return Promise.resolve().then(() => {
      if (failure) return this.failWith(failure, command);
      return this.answer(command, call.args, params);
    });
  };

  private takeFailure(key: string): Failure | undefined {
    const failure = this.failures.get(key);
    if (failure?.times !== undefined) {
      failure.times -= 1;
      if (failure.times <= 0) this.failures.delete(key);
    }
    return failure;
  }

  private failWith(failure: Failure, command: string): Promise<unknown> | unknown {
    switch (failure.kind) {
      case "hang":
        return new Promise(() => {});
      case "reject":
        return Promise.reject(failure.text);
      case "answer":
        return structuredClone(failure.value);
      case "error":
        if (command === "ipc_request" || command === "account_status") {
          const error = failure.code === undefined ? {} : { error: { code: failure.code, message: failure.message ?? "" } };
          return JSON.stringify({ ...error, id: 1, ok: false });
        }
        return Promise.reject(failure.message ?? failure.code ?? "failed");
    }
  }

  private viaService(method: string, params: unknown): Promise<unknown> | string {
    if (this.serviceDown) return Promise.reject(UNREACHABLE);
    return JSON.stringify(this.service.handle(method, params));
  }

  private answer(command: string, args: Record<string, unknown>, params: unknown): unknown {
    switch (command) {
      case "ipc_request":
        return this.viaService(String(args.method), params);
      case "account_status":
        return this.viaService("account.status", null);
      case "logout": {
        const reply = this.viaService("account.sign_out", { wipe: false });
        return typeof reply === "string" ? null : reply;
      }
      case "login":
      case "register": {
        if (this.serviceDown) return Promise.reject(UNREACHABLE);
        this.service.handle("account.set_session", {
          user_ulid: this.service.newId(),
          email: String(args.email).trim(),
          access_token: "access",
          refresh_token: "refresh",
        });
        return null;
      }
      case "update_status":
        return structuredClone(this.update);
      case "update_check_now":
        return null;
      case "update_set_early":
        this.update = { ...this.update, early_updates: args.on === true };
        return null;
      case "update_install":
        if (this.update.state !== "ready") return Promise.reject("No update is ready yet.");
        // The real program ends when the installer starts: no answer comes back.
        this.update = { ...this.update, state: "installing" };
        return new Promise(() => {});
      case "open_help":
        return HELP_PAGES.has(String(args.page)) ? null : Promise.reject("unknown help page");
      case "plugin:app|version":
        return this.version;
    }
    return Promise.reject(`command ${command} not found`);
  }
}
