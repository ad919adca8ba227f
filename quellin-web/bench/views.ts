// How the views with many rows hold up, in Chromium against the built page
// and the fake shell, with the page's clock running as a real one. Prints
// each figure beside its floor:
//   - first render of the view (from the navigation click to the painted
//     view) with many rows against the same with a few;
//   - the renderer's CPU per minute while the view stays open (the frame polls
//     every 2 s) against Home's with the same store;
//   - the time from a key typed into the view's text field to the painted
//     frame, with many rows against a few.
// Usage: npm run bench:views [-- seconds-per-cpu-window]
import type { Blocklist, Schedule, Session } from "@/api/types";
import { rfc3339, signedIn } from "@/fake-shell/fakeService";
import type { FakeSeed } from "@/fake-shell/fakeShell";
import { bundleFakeShell, PageHost, START_TIME, type AppPage } from "../browser-tests/pageHost";

const CPU_SECONDS = Number(process.argv[2] ?? 30);
const RUNS = 5;
const KEYS = "quellinbenchmarkkeys";
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const ulid = (prefix: string, n: number) => `${prefix}${String(n).padStart(26 - prefix.length, "0")}`;

function lists(count: number, items: number): Blocklist[] {
  return Array.from({ length: count }, (_, l) => ({
    id: ulid("01JBLIST", l),
    name: `List ${l + 1}`,
    color: null,
    icon: null,
    sort_order: l,
    items: Array.from({ length: items }, (_, i) => ({
      id: ulid("01JBITEM", l * items + i),
      pattern: `site${i}-of-list${l}.example.com`,
      kind: "domain" as const,
      note: null,
    })),
  }));
}

function schedules(count: number, from: Blocklist[]): Schedule[] {
  return Array.from({ length: count }, (_, s) => ({
    id: ulid("01JBSCHED", s),
    name: `Schedule ${s + 1}`,
    enabled: s % 3 !== 0,
    days_of_week: [1, 2, 3, 4, 5],
    start_time: `${String(s % 24).padStart(2, "0")}:00`,
    end_time: "17:00",
    timezone: "Europe/Berlin",
    strict: s % 5 === 0,
    blocklist_ids: [from[s % from.length].id],
  }));
}

function sessions(count: number): Session[] {
  return Array.from({ length: count }, (_, s) => ({
    id: ulid("01JBSESSION", s),
    source: "quick" as const,
    started_at: rfc3339(START_TIME - (s + 1) * 3_600_000),
    ends_at: rfc3339(START_TIME - (s + 1) * 3_600_000 + 50 * 60_000),
    ended_at: rfc3339(START_TIME - (s + 1) * 3_600_000 + 25 * 60_000),
    end_reason: "stopped" as const,
    strict: s % 2 === 0,
    blocklist_ids: [],
    schedule_id: null,
  }));
}

function store(listCount: number, scheduleCount: number, sessionCount: number): Partial<FakeSeed> {
  const all = lists(listCount, 10);
  const counts: Record<string, number> = {};
  for (let i = 0; i < 8; i++) counts[`top${i}.example.com`] = 100 - i;
  return {
    account: signedIn("ada@example.com"),
    blocklists: all,
    schedules: schedules(scheduleCount, all),
    sessions: sessions(sessionCount),
    blockCounts: counts,
  };
}

interface ViewCase {
  nav: string;
  /** A CSS selector that, once it matches `rows` elements, shows the view is drawn. */
  row: string;
  rows: number;
  seed: Partial<FakeSeed>;
  /** Opens the text field whose key latency counts (null: the view has none). */
  field: ((app: AppPage) => Promise<void>) | null;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(1)} ms`;

const host = await PageHost.start(await bundleFakeShell(), FLAGS);
const cdp = await host.browser.newBrowserCDPSession();

async function open(seed: Partial<FakeSeed>): Promise<AppPage> {
  const app = await host.open({ seed, realClock: true });
  await app.page.getByText("sites enforced").waitFor();
  return app;
}

/** Home, then the view: the time from the click on its navigation button to the frame after it is drawn. */
async function firstRender(view: ViewCase): Promise<number> {
  const app = await open(view.seed);
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await app.page.getByRole("button", { name: "Home", exact: true }).click();
    await app.page.waitForTimeout(300);
    times.push(
      await app.page.evaluate(
        async ({ nav, row, rows }) => {
          const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
          const button = [...document.querySelectorAll("nav button")].find((b) => b.textContent?.trim() === nav);
          const start = performance.now();
          (button as HTMLButtonElement).click();
          while (document.querySelectorAll(row).length < rows) await frame();
          await frame();
          await new Promise((resolve) => setTimeout(resolve, 0));
          return performance.now() - start;
        },
        { nav: view.nav, row: view.row, rows: view.rows },
      ),
    );
  }
  await app.close();
  return median(times);
}

async function rendererCpuSeconds(): Promise<number> {
  const { processInfo } = (await cdp.send("SystemInfo.getProcessInfo")) as {
    processInfo: Array<{ type: string; cpuTime: number }>;
  };
  return processInfo.filter((p) => p.type === "renderer").reduce((sum, p) => sum + p.cpuTime, 0);
}

/** The renderer's CPU seconds per minute while `nav` stays open. */
async function cpuPerMinute(seed: Partial<FakeSeed>, nav: string): Promise<number> {
  const app = await open(seed);
  await app.page.getByRole("button", { name: nav, exact: true }).click();
  await app.page.waitForTimeout(3000);
  const before = await rendererCpuSeconds();
  await app.page.waitForTimeout(CPU_SECONDS * 1000);
  const spent = (await rendererCpuSeconds()) - before;
  await app.close();
  return (spent * 60) / CPU_SECONDS;
}

/** From a key typed into the view's field to the frame after its change is drawn. */
async function keyLatency(view: ViewCase): Promise<number> {
  const app = await open(view.seed);
  await app.page.getByRole("button", { name: view.nav, exact: true }).click();
  await view.field!(app);
  await app.page.evaluate(() => {
    const w = window as unknown as { keyTimes: number[] };
    w.keyTimes = [];
    document.addEventListener(
      "keydown",
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => w.keyTimes.push(performance.now() - start), 0));
      },
      true,
    );
  });
  await app.page.keyboard.type(KEYS, { delay: 60 });
  await app.page.waitForTimeout(500);
  const times = await app.page.evaluate(() => (window as unknown as { keyTimes: number[] }).keyTimes);
  await app.close();
  return median(times);
}

const addField = async (app: AppPage) => {
  const field = app.page.getByRole("region", { name: "List 1", exact: true }).getByRole("textbox");
  await field.click();
};
const editorName = async (app: AppPage) => {
  await app.page.getByRole("button", { name: "New schedule" }).click();
  await app.page.getByPlaceholder("Schedule name, e.g. Work mornings").click();
};

const VIEWS: Array<{ name: string; few: ViewCase; many: ViewCase; manyLabel: string; fewLabel: string }> = [
  {
    name: "Blocklists",
    manyLabel: "500 lists x 10 items",
    fewLabel: "5 lists x 10 items",
    few: { nav: "Blocklists", row: "main section", rows: 1, seed: store(5, 5, 5), field: addField },
    many: { nav: "Blocklists", row: "main section", rows: 1, seed: store(500, 5, 5), field: addField },
  },
  {
    name: "Schedules",
    manyLabel: "500 schedules",
    fewLabel: "5 schedules",
    few: { nav: "Schedules", row: "main section", rows: 1, seed: store(5, 5, 5), field: editorName },
    many: { nav: "Schedules", row: "main section", rows: 1, seed: store(5, 500, 5), field: editorName },
  },
  {
    name: "History",
    manyLabel: "50 sessions (the most it shows)",
    fewLabel: "5 sessions",
    few: { nav: "History", row: "main li", rows: 8 + 5, seed: store(5, 5, 5), field: null },
    many: { nav: "History", row: "main li", rows: 8 + 50, seed: store(5, 5, 50), field: null },
  },
];

let failed = 0;
function line(what: string, value: string, floor: string, ok: boolean) {
  if (!ok) failed++;
  console.log(`${ok ? "ok  " : "OVER"}  ${what}: ${value}   floor: ${floor}`);
}

for (const view of VIEWS) {
  const few = await firstRender(view.few);
  const many = await firstRender(view.many);
  line(`${view.name} first render, ${view.fewLabel}`, ms(few), "(reference)", true);
  line(
    `${view.name} first render, ${view.manyLabel}`,
    ms(many),
    `<= 300 ms and <= 5 x ${ms(few)} = ${ms(5 * few)}`,
    many <= 300 && many <= 5 * few,
  );

  const home = await cpuPerMinute(view.many.seed, "Home");
  const open = await cpuPerMinute(view.many.seed, view.many.nav);
  line(`renderer CPU, Home open, ${view.manyLabel}`, `${home.toFixed(2)} s/min`, "(reference)", true);
  line(
    `renderer CPU, ${view.name} open, ${view.manyLabel}`,
    `${open.toFixed(2)} s/min`,
    `<= 2 x ${home.toFixed(2)} = ${(2 * home).toFixed(2)} s/min`,
    open <= 2 * home,
  );

  if (view.few.field === null) {
    console.log(`      ${view.name} key latency: the view has no text field`);
    continue;
  }
  const keyFew = await keyLatency(view.few);
  const keyMany = await keyLatency(view.many);
  line(`${view.name} key to frame, ${view.fewLabel}`, ms(keyFew), "(reference)", true);
  line(`${view.name} key to frame, ${view.manyLabel}`, ms(keyMany), `<= 3 x ${ms(keyFew)} = ${ms(3 * keyFew)}`, keyMany <= 3 * keyFew);
}

await host.close();
console.log(failed === 0 ? "every figure within its floor" : `${failed} figure(s) over their floor`);
process.exitCode = failed === 0 ? 0 : 1;
