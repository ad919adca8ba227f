// Init script of the browser tests: runs before the page's own script and
// installs the fake shell with the seed the test put into the page first.
import type { FakeSeed } from "./fakeShell";
import { installFakeShell } from "./install";

declare global {
  interface Window {
    __quellinFakeSeed?: Partial<FakeSeed>;
  }
}

installFakeShell(window.__quellinFakeSeed ?? {});
