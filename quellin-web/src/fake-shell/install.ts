import { FakeShell, type FakeSeed } from "./fakeShell";

declare global {
  interface Window {
    /** The fake behind `window.quellinShell`, for tests and the dev server's console. */
    quellinFake?: FakeShell;
  }
}

/** Puts a fresh fake shell in place of the desktop program's bridge and returns it. */
export function installFakeShell(seed: Partial<FakeSeed> = {}, now?: () => number): FakeShell {
  const shell = new FakeShell(seed, now);
  window.quellinShell = shell;
  window.quellinFake = shell;
  return shell;
}
