import { afterAll, beforeAll, expect, test } from "vitest";
import { demoSeed } from "@/fake-shell/demo";
import { signedInSeed } from "@/fake-shell/fakeShell";
import { Harness, START_TIME } from "./harness";
import type { Page } from "playwright-core";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

test("the main layout renders in the dark theme", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  await page.getByText("Orvane Quellin", { exact: true }).waitFor();
  await page.getByText("Version 0.1.2").waitFor();

  const look = await page.evaluate(() => {
    const body = getComputedStyle(document.body);
    const panel = getComputedStyle(document.querySelector("main .glass")!);
    return {
      background: body.backgroundColor,
      color: body.color,
      gradients: body.backgroundImage,
      selection: body.userSelect,
      panelRadius: panel.borderRadius,
      panelBorder: panel.borderTopColor,
    };
  });
  expect(look).toEqual({
    background: "rgb(13, 11, 20)",
    color: "rgb(244, 242, 250)",
    gradients:
      "radial-gradient(960px 640px at 120% -10%, rgba(142, 107, 245, 0.18), rgba(0, 0, 0, 0)), " +
      "radial-gradient(800px 480px at -20% 110%, rgba(107, 168, 245, 0.12), rgba(0, 0, 0, 0))",
    selection: "none",
    panelRadius: "16px",
    panelBorder: "rgba(255, 255, 255, 0.16)",
  });
  await app.screenshot("main-layout");

  // The panel shows what a live 8px blur of the backdrop under the card
  // colour shows (within rounding and the live filter's own handling of the
  // panel's edges), without blurring again on every frame.
  const panel = page.locator("main .glass").first();
  expect(await panel.evaluate((el) => getComputedStyle(el).backdropFilter)).toBe("none");
  const made = await panel.screenshot();
  await panel.evaluate((el) => el.classList.add("glass-live"));
  const live = await panel.screenshot();
  expect(await largestDifference(page, made, live)).toBeLessThanOrEqual(12);

  // A dialog card the same, over its overlay and the page's own panel. The
  // page's own texts show through the overlay and the card at 4% in the live
  // blur and not in the made image: a few levels of a channel at most.
  await page.getByText("Version 0.1.2").click();
  const card = page.getByRole("dialog", { name: "Updates" });
  await card.getByText("Check now").waitFor();
  expect(await card.evaluate((el) => getComputedStyle(el).backdropFilter)).toBe("none");
  const madeCard = await card.screenshot();
  await card.evaluate((el) => el.classList.replace("glass-dialog", "glass-live"));
  const liveCard = await card.screenshot();
  expect(await largestDifference(page, madeCard, liveCard)).toBeLessThanOrEqual(16);
  await app.close();
});

/** The largest difference of one colour channel between two screenshots of the same size. */
function largestDifference(page: Page, a: Buffer, b: Buffer): Promise<number> {
  return page.evaluate(
    async ([first, second]) => {
      const pixels = async (base64: string) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d")!;
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [x, y] = await Promise.all([pixels(first), pixels(second)]);
      if (x.length !== y.length) return Infinity;
      let largest = 0;
      for (let i = 0; i < x.length; i++) largest = Math.max(largest, Math.abs(x[i] - y[i]));
      return largest;
    },
    [a.toString("base64"), b.toString("base64")] as const,
  );
}

test("the loading spinner gives way to the unreachable screen at the third failed poll, and back", async () => {
  const app = await harness.open({ seed: { ...signedInSeed(), serviceDown: true } });
  const { page } = app;
  const spinner = page.getByRole("status", { name: "Loading" });
  await spinner.waitFor();
  await app.screenshot("loading");

  await app.tick(2000);
  expect(await spinner.isVisible()).toBe(true);
  await app.tick(2000);
  await page.getByText("Quellin service unreachable").waitFor();
  await app.screenshot("service-unreachable");

  await app.fake((fake) => {
    fake.serviceDown = false;
  });
  await app.tick(2000);
  await page.getByText("Orvane Quellin", { exact: true }).waitFor();
  await app.close();
});

test("a signed-out account shows the sign-in screen", async () => {
  const app = await harness.open();
  await app.page.getByText("Sign in to Orvane Quellin").waitFor();
  await app.screenshot("sign-in");
  await app.close();
});

test("the 2-second poll shows a session started behind the page's back", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  await page.getByText("Free", { exact: true }).waitFor();

  await app.fake((fake) => {
    fake.service.startSession(25, [fake.service.data.blocklists[0].id]);
  });
  await app.tick(1999);
  expect(await page.getByText("Free", { exact: true }).isVisible()).toBe(true);
  await app.tick(1);
  await page.getByText("Quellining", { exact: true }).waitFor();
  await app.close();
});

test("a dialog darkens the whole window and closes on a click beside its card", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  await page.getByText("Version 0.1.2").click();
  const card = page.getByRole("dialog");
  await card.waitFor();
  const look = await card.evaluate((el) => {
    const overlay = getComputedStyle(el.parentElement!);
    const box = el.getBoundingClientRect();
    return {
      overlay: overlay.backgroundColor,
      overlayPadding: overlay.padding,
      card: getComputedStyle(el).backgroundColor,
      width: box.width,
      centred: Math.abs(box.left + box.width / 2 - innerWidth / 2) < 1,
    };
  });
  expect(look).toEqual({
    // The background colour mixed down to 60% and 90% opacity.
    overlay: expect.stringMatching(/^oklab\(0\.15\d* .* \/ 0\.6\)$/),
    overlayPadding: "32px",
    card: expect.stringMatching(/^oklab\(0\.15\d* .* \/ 0\.9\)$/),
    width: 384,
    centred: true,
  });
  await app.screenshot("dialog");
  await page.mouse.click(20, 20);
  await card.waitFor({ state: "detached" });
  await app.close();
});

test("a name of 300 characters without a space is cut with an ellipsis in every view", async () => {
  const long = "n".repeat(300);
  const seed = demoSeed(START_TIME);
  seed.blocklists![0].name = long;
  seed.schedules![0].name = long;
  seed.nextScheduled = { at: seed.nextScheduled!.at, name: long };
  seed.blockCounts = { [`${long}.com`]: 50 };
  const app = await harness.open({ seed });
  const { page } = app;

  /** Every element showing the long name: whether it stays inside its panel and ends in an ellipsis. */
  const shown = () =>
    page.evaluate((name) => {
      const holders = [...document.querySelectorAll<HTMLElement>("main *")].filter(
        (el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? "").includes(name.slice(0, 250))),
      );
      return holders.map((el) => {
        const panel = (el.closest(".glass") ?? el.closest("main"))!.getBoundingClientRect();
        const box = el.getBoundingClientRect();
        const style = getComputedStyle(el);
        return {
          inside: box.right <= panel.right + 0.5 && box.left >= panel.left - 0.5,
          cut: style.textOverflow === "ellipsis" && el.scrollWidth > el.clientWidth,
        };
      });
    }, long);

  const views: Array<[string, () => Promise<void>, number]> = [
    ["Home", () => page.getByText("You're free right now").waitFor(), 2],
    ["Blocklists", () => page.getByPlaceholder("New list name…").waitFor(), 1],
    [
      "Schedules",
      async () => {
        await page.getByRole("button", { name: `Edit ${long}` }).click();
        await page.getByRole("region", { name: "Schedule editor" }).waitFor();
      },
      3,
    ],
    ["History", () => page.getByText("Top blocked sites").waitFor(), 1],
  ];
  for (const [view, ready, count] of views) {
    await page.getByRole("button", { name: view, exact: true }).click();
    await ready();
    const holders = await shown();
    expect({ view, holders }).toEqual({ view, holders: Array(count).fill({ inside: true, cut: true }) });
    await app.screenshot(`long-name-${view.toLowerCase()}`);
  }
  await app.close();
});
