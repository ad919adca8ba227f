// Views with hundreds of rows draw at first only what the window shows; the
// rest stands as space of the height it will take. Scrolling through draws
// every row without the page changing its height (nothing jumps).
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Blocklist, Schedule } from "@/api/types";
import { signedIn } from "@/fake-shell/fakeService";
import { Harness, type AppPage } from "./harness";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

const id = (prefix: string, n: number) => `${prefix}${String(n).padStart(26 - prefix.length, "0")}`;

const lists: Blocklist[] = Array.from({ length: 60 }, (_, l) => ({
  id: id("01JLIST", l),
  name: l % 7 === 0 ? "w".repeat(200) : `List ${l}`,
  color: null,
  icon: null,
  sort_order: l,
  items: Array.from({ length: l % 13 }, (_, i) => ({
    id: id("01JITEM", l * 100 + i),
    pattern: i % 4 === 0 ? `${"p".repeat(120)}${i}.example.com/a/b` : `site${i}.example.com`,
    kind: i % 4 === 0 ? ("url" as const) : ("domain" as const),
    note: null,
  })),
}));

const schedules: Schedule[] = Array.from({ length: 60 }, (_, s) => ({
  id: id("01JSCHED", s),
  name: s % 5 === 0 ? "s".repeat(200) : `Schedule ${s}`,
  enabled: s % 3 !== 0,
  days_of_week: [1, 2, 3, 4, 5, 6, 7],
  start_time: "09:00",
  end_time: "08:00",
  timezone: "Europe/Berlin",
  strict: s % 2 === 0,
  blocklist_ids: [lists[s].id, lists[(s + 1) % lists.length].id],
}));

/** Scrolls the main area down to its end a window at a time; the page's height before and after, and the rows drawn. */
async function scrollThrough(app: AppPage) {
  const main = app.page.locator("main");
  const heightAtFirst = await main.evaluate((el) => el.scrollHeight);
  const drawnAtFirst = await app.page.locator("main section").count();
  for (let step = 0; step < 200; step++) {
    const end = await main.evaluate((el) => {
      el.scrollTop += el.clientHeight;
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
    });
    // The page's clock is paused: frames and observers run, timers wait for the test.
    await app.tick(100);
    await app.page.waitForTimeout(50);
    if (end) break;
  }
  return {
    heightAtFirst,
    heightAtEnd: await main.evaluate((el) => el.scrollHeight),
    drawnAtFirst,
    drawnAtEnd: await app.page.locator("main section").count(),
  };
}

test.each([
  ["Blocklists", "New list name…"],
  ["Schedules", null],
])("%s: the first window draws a few rows, scrolling draws them all and nothing jumps", async (view, placeholder) => {
  const app = await harness.open({ seed: { account: signedIn("ada@example.com"), blocklists: lists, schedules } });
  await app.page.getByRole("button", { name: view, exact: true }).click();
  if (placeholder) await app.page.getByPlaceholder(placeholder).waitFor();
  await app.page.locator("main section").first().waitFor();
  const seen = await scrollThrough(app);
  expect(seen.drawnAtFirst).toBeGreaterThan(0);
  expect(seen.drawnAtFirst).toBeLessThan(30);
  expect(seen.drawnAtEnd).toBe(60);
  expect(seen.heightAtEnd).toBe(seen.heightAtFirst);
  await app.close();
});
