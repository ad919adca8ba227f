import { beforeEach, describe, expect, test } from "vitest";
import { installFakeShell } from "@/fake-shell/install";
import type { FakeShell, Failure } from "@/fake-shell/fakeShell";
import { accountApi, getAppVersion, serviceApi, serviceRequest, updatesApi } from "./calls";
import { ServiceError } from "./serviceError";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

describe("serviceRequest", () => {
  test("methods without parameters send params null, never the text of an empty object", async () => {
    await serviceApi.status();
    await serviceApi.blocklists();
    await serviceApi.schedules();
    await serviceApi.presets();
    await serviceApi.syncNow();
    for (const call of shell.calls) {
      expect(call.command).toBe("ipc_request");
      expect(call.args).toEqual({ method: call.method, params: null });
    }
    expect(shell.calls.map((c) => c.method)).toEqual([
      "status.get",
      "blocklist.list",
      "schedule.list",
      "preset.list",
      "sync.now",
    ]);
  });

  test("parameters travel as the JSON text of the params object", async () => {
    await serviceApi.createBlocklist("Social");
    await serviceApi.history();
    await serviceApi.topBlocked(3);
    expect(shell.calls.map((c) => c.args.params)).toEqual([
      '{"name":"Social","color":null,"icon":null}',
      '{"limit":30}',
      '{"limit":3}',
    ]);
  });

  test("returns the reply's data", async () => {
    const { blocklist } = await serviceApi.createBlocklist("  Social ");
    expect(blocklist.name).toBe("Social");
    expect((await serviceApi.blocklists()).blocklists.map((l) => l.name)).toEqual(["Social"]);
  });

  test.each<[string, Failure, unknown]>([
    ["ok false raises the service's code and message", { kind: "error", code: "STRICT_LOCKED", message: "strict session cannot be stopped early" }, new ServiceError("STRICT_LOCKED", "strict session cannot be stopped early")],
    ["ok false without error raises INTERNAL / unknown error", { kind: "error" }, new ServiceError("INTERNAL", "unknown error")],
    ["a reply that is JSON but no envelope counts as ok false", { kind: "answer", value: "null" }, new ServiceError("INTERNAL", "unknown error")],
    ["the shell's rejection text passes unchanged", { kind: "reject", text: "quellin service unreachable: x" }, "quellin service unreachable: x"],
  ])("%s", async (_name, failure, expected) => {
    shell.fail("session.stop", failure);
    const outcome = await serviceApi.stopSession("01J").then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(outcome).toEqual(expected);
    if (expected instanceof ServiceError) {
      expect(outcome).toBeInstanceOf(ServiceError);
      expect(outcome).toBeInstanceOf(Error);
      expect((outcome as ServiceError).code).toBe(expected.code);
    }
  });

  test("a reply that is not JSON passes the parse failure unchanged", async () => {
    shell.fail("status.get", { kind: "answer", value: "<html>" });
    await expect(serviceRequest("status.get", null)).rejects.toBeInstanceOf(SyntaxError);
  });

  test("a real refusal of the service arrives as a ServiceError", async () => {
    await expect(serviceApi.createBlocklist("   ")).rejects.toEqual(new ServiceError("INVALID_ARGUMENT", "name is required"));
  });
});

describe("accountApi.status", () => {
  test.each<[string, Failure, unknown]>([
    ["ok false without error", { kind: "error" }, new ServiceError("INTERNAL", "account status failed")],
    ["ok false with error", { kind: "error", code: "INTERNAL", message: "database error: locked" }, new ServiceError("INTERNAL", "database error: locked")],
    ["a rejection", { kind: "reject", text: "quellin service unreachable: x" }, "quellin service unreachable: x"],
  ])("%s", async (_name, failure, expected) => {
    shell.fail("account_status", failure);
    await expect(accountApi.status()).rejects.toEqual(expected);
  });

  test("sends no arguments and returns the account record", async () => {
    await expect(accountApi.status()).resolves.toMatchObject({ signed_in: false, email: null, pending: 0 });
    expect(shell.calls).toEqual([{ command: "account_status", args: {} }]);
  });
});

test("the update and version calls send the documented commands and arguments", async () => {
  await updatesApi.status();
  await updatesApi.checkNow();
  await updatesApi.setEarly(true);
  await expect(updatesApi.install()).rejects.toBe("No update is ready yet.");
  await expect(getAppVersion()).resolves.toBe("0.1.2");
  await accountApi.login("ada@example.com", "secret12");
  await accountApi.logout();
  expect(shell.calls.map((c) => [c.command, c.args])).toEqual([
    ["update_status", {}],
    ["update_check_now", {}],
    ["update_set_early", { on: true }],
    ["update_install", {}],
    ["plugin:app|version", {}],
    ["login", { email: "ada@example.com", password: "secret12" }],
    ["logout", {}],
  ]);
});
