// Debian's Chromium, headless, driven by playwright-core, against the built
// page served on 127.0.0.1. Each page gets the fake shell as its init script,
// a pinned locale and time zone, and a paused clock that only its driver
// moves. The browser tests and the benchmarks share it; it knows nothing of
// the test runner.
import { mkdirSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import type { FakeSeed, FakeShell } from "@/fake-shell/fakeShell";
import { build, type Rollup } from "vite";
import { distDir, screenshotDir, webRoot } from "./paths";

export const CHROMIUM = process.env.QUELLIN_CHROMIUM ?? "/usr/bin/chromium";
export const LOCALE = "en-US";
export const TIME_ZONE = "Europe/Berlin";
/** Every page starts at this instant (a Thursday afternoon in Berlin). */
export const START_TIME = Date.parse("2026-03-12T14:00:00Z");
/** The desktop window's inner size. */
export const WINDOW = { width: 980, height: 700 };

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

function serveDist(root: string): Promise<Server> {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export interface OpenOptions {
  seed?: Partial<FakeSeed>;
  /** The page's clock at start (milliseconds since the epoch). */
  time?: number;
  /**
   * The version whose what's-new notes count as dismissed when the page
   * first opens (null: none, as on a first start). Most tests are not about
   * the notes, so by default they were dismissed already.
   */
  whatsNewSeen?: string | null;
  /** Leave the page's clock running as a real one (for measurements) instead of paused at `time`. */
  realClock?: boolean;
}

export class AppPage {
  constructor(
    readonly page: Page,
    private readonly context: BrowserContext,
  ) {}

  /** Moves the page's clock forward, firing every timer that falls due. */
  async tick(ms: number): Promise<void> {
    await this.page.clock.runFor(ms);
  }

  /**
   * Runs a function against the page's fake shell (e.g. to change the service
   * behind the page's back, or to read the recorded calls). The function is
   * serialised: it may use only its arguments.
   */
  fake<R, A = undefined>(fn: (fake: FakeShell, arg: A) => R, arg?: A): Promise<Awaited<R>> {
    return this.page.evaluate(
      ([source, a]) => {
        const run = new Function(`return (${source})`)() as (f: unknown, x: unknown) => unknown;
        return run((window as unknown as { quellinFake: unknown }).quellinFake, a);
      },
      [fn.toString(), arg] as const,
    ) as Promise<Awaited<R>>;
  }

  /** Saves a screenshot of the whole window as `<name>.png` and returns its path. */
  async screenshot(name: string): Promise<string> {
    const dir = screenshotDir();
    mkdirSync(dir, { recursive: true });
    const path = join(dir, `${name}.png`);
    await this.page.screenshot({ path, animations: "disabled", caret: "hide" });
    return path;
  }

  close(): Promise<void> {
    return this.context.close();
  }
}

/** Bundles the fake shell into one classic script, to run before the page's own. */
export async function bundleFakeShell(): Promise<string> {
  const root = webRoot();
  const output = (await build({
    root,
    configFile: false,
    logLevel: "warn",
    resolve: { alias: { "@": join(root, "src") } },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(root, "src/fake-shell/browser.ts"), formats: ["iife"], name: "quellinFakeShell" },
    },
  })) as Rollup.RollupOutput[];
  return output[0].output[0].code;
}

export class PageHost {
  private constructor(
    readonly browser: Browser,
    private readonly server: Server,
    private readonly fakeShellScript: string,
  ) {}

  /** `args` are Chromium's switches beyond playwright's own. */
  static async start(
    fakeShellScript: string,
    args = ["--disable-gpu", "--font-render-hinting=none", "--force-color-profile=srgb"],
  ): Promise<PageHost> {
    const server = await serveDist(normalize(distDir()));
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
    return new PageHost(browser, server, fakeShellScript);
  }

  get url(): string {
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/index.html`;
  }

  /** Opens the page in a fresh context with the fake shell seeded and the clock paused at `time`. */
  async open({ seed = {}, time = START_TIME, whatsNewSeen = "0.1.2", realClock = false }: OpenOptions = {}): Promise<AppPage> {
    const context = await this.browser.newContext({
      locale: LOCALE,
      timezoneId: TIME_ZONE,
      viewport: WINDOW,
      deviceScaleFactor: 1,
      colorScheme: "dark",
    });
    if (!realClock) {
      await context.clock.install({ time });
      await context.clock.pauseAt(time);
    }
    await context.addInitScript((s) => {
      (window as unknown as { __quellinFakeSeed: unknown }).__quellinFakeSeed = s;
    }, seed);
    if (whatsNewSeen !== null) {
      await context.addInitScript((seen) => {
        if (localStorage.getItem("orvanequellin.whatsNew.seen") === null) {
          localStorage.setItem("orvanequellin.whatsNew.seen", seen);
        }
      }, whatsNewSeen);
    }
    await context.addInitScript({ content: this.fakeShellScript });
    const page = await context.newPage();
    await page.goto(this.url);
    return new AppPage(page, context);
  }

  async close(): Promise<void> {
    await this.browser.close();
    await new Promise((resolve) => this.server.close(resolve));
  }
}
