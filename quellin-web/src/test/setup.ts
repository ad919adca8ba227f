// Every unit test starts with a fresh fake desktop program behind
// `window.quellinShell`; a test that needs another seed installs its own.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { installFakeShell } from "@/fake-shell/install";

beforeEach(() => {
  installFakeShell();
  // Tests start as a user who has dismissed this version's what's-new notes;
  // the notes' own tests clear it.
  window.localStorage.setItem("orvanequellin.whatsNew.seen", "0.1.2");
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
