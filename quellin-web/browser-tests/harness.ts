// The browser tests' harness: the shared page host with the fake shell that
// the global setup bundled once for the whole run.
import { inject } from "vitest";
import { PageHost } from "./pageHost";

export { AppPage, CHROMIUM, LOCALE, START_TIME, TIME_ZONE, WINDOW, type OpenOptions } from "./pageHost";

export type Harness = PageHost;
export const Harness = {
  start: (): Promise<PageHost> => PageHost.start(inject("fakeShellScript")),
};
