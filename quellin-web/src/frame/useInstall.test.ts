import { act, renderHook } from "@testing-library/react";
import { expect, test } from "vitest";
import { installFakeShell } from "@/fake-shell/install";
import type { Failure } from "@/fake-shell/fakeShell";
import { useInstall } from "./useInstall";

test.each<[string, Failure | null, string | null]>([
  ["a rejection text is kept as it is", { kind: "reject", text: "No update is ready yet." }, "No update is ready yet."],
  ["a refusal with a message is kept as its message", { kind: "error", message: "Windows didn't start the update." }, "Windows didn't start the update."],
  ["an answer clears the error", { kind: "answer", value: null }, null],
])("%s", async (_name, failure, expected) => {
  const shell = installFakeShell();
  const { result } = renderHook(() => useInstall());
  await act(() => result.current.install());
  expect(result.current.installError).toBe("No update is ready yet.");

  if (failure) shell.fail("update_install", failure);
  await act(() => result.current.install());
  expect(result.current.installError).toBe(expected);
});

test("an error object thrown by the bridge shows its message", async () => {
  const shell = installFakeShell();
  shell.invoke = () => Promise.reject(new Error("bridge gone"));
  const { result } = renderHook(() => useInstall());
  await act(() => result.current.install());
  expect(result.current.installError).toBe("bridge gone");
});
