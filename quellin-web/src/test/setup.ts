// Every unit test starts with a fresh fake desktop program behind
// `window.quellinShell`; a test that needs another seed installs its own.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { installFakeShell } from "@/fake-shell/install";

beforeEach(() => {
  installFakeShell();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
