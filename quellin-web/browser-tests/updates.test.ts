import { afterAll, beforeAll, expect, test } from "vitest";
import { demoSeed } from "@/fake-shell/demo";
import { updateRecord } from "@/test/updateRecord";
import type { Page } from "playwright-core";
import { Harness, START_TIME } from "./harness";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

test("the what's-new notes show on a first start above everything and stay dismissed after Got it", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME), whatsNewSeen: null });
  const { page } = app;
  await page.getByText("What's new in 0.1.2").waitFor();
  await app.screenshot("whats-new");
  await page.getByRole("button", { name: "Got it" }).click();
  expect(await page.evaluate(() => localStorage.getItem("orvanequellin.whatsNew.seen"))).toBe("0.1.2");
  await page.reload();
  await page.getByText("Orvane Quellin", { exact: true }).waitFor();
  await app.tick(2000);
  expect(await page.getByText("What's new in 0.1.2").count()).toBe(0);
  await app.close();
});

test("a ready update shows the pill, and the dialog offers Restart to update", async () => {
  const app = await harness.open({
    seed: { ...demoSeed(START_TIME), update: updateRecord({ state: "ready", version: "0.2.0", early_updates: true }) },
  });
  const { page } = app;
  await page.getByRole("button", { name: "Restart to update" }).waitFor();
  await page.getByText("Version 0.1.2").click();
  const dialog = page.getByRole("dialog", { name: "Updates" });
  await dialog.getByText("Version 0.2.0 is ready.").waitFor();
  expect(await dialog.getByRole("checkbox").isChecked()).toBe(true);
  await app.screenshot("updates-ready");
  await app.fake(
    (fake, update) => {
      fake.update = update;
    },
    updateRecord({ state: "downloading", version: "0.2.1", progress: 37, early_updates: true }),
  );
  await app.tick(2000);
  await dialog.getByText("Downloading version 0.2.1 · 37%").waitFor();
  expect(await page.getByRole("button", { name: "Restart to update" }).count()).toBe(0);
  expect(await dialog.getByRole("button", { name: "Check now" }).isDisabled()).toBe(true);
  await app.screenshot("updates-downloading");
  await app.close();
});

/** What has the keyboard focus: its accessible label, or its text, and the dialog it is in. */
function focused(page: Page) {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return {
      what:
        el instanceof HTMLInputElement
          ? el.type
          : (el?.getAttribute("aria-label") ?? el?.getAttribute("title") ?? el?.textContent?.trim() ?? ""),
      dialog: el?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null,
    };
  });
}

test("the updates dialog holds the keyboard and hands it back; the layout behind it is inert", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  const link = page.getByRole("button", { name: "Version 0.1.2" });
  await link.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Updates" });
  await dialog.waitFor();
  expect(await focused(page)).toEqual({ what: "Updates", dialog: "Updates" });
  expect(await page.evaluate(() => ["aside", "main"].map((s) => document.querySelector(s)!.closest("[inert]") !== null))).toEqual([
    true,
    true,
  ]);

  const forward: string[] = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press("Tab");
    const now = await focused(page);
    expect(now.dialog).toBe("Updates");
    forward.push(now.what);
  }
  expect(forward).toEqual(["Close", "checkbox", "Check now", "Learn more", "Close"]);
  await page.keyboard.press("Shift+Tab");
  expect(await focused(page)).toEqual({ what: "Learn more", dialog: "Updates" });

  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(await focused(page)).toEqual({ what: "Updates", dialog: null });
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Version 0.1.2");
  expect(await page.evaluate(() => document.querySelector("[inert]"))).toBeNull();
  await page.getByRole("button", { name: "Blocklists" }).click();
  await page.getByPlaceholder("New list name…").waitFor();
  await app.close();
});

test("with both dialogs open the what's-new notes stand on top and only Got it closes them", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  await page.getByText("Version 0.1.2").click();
  const updates = page.getByRole("dialog", { name: "Updates" });
  await updates.waitFor();
  // Signed out and in again with the notes not yet dismissed: the updates
  // dialog stays open and the notes show as the main layout returns.
  await app.fake((fake) => {
    fake.service.data.account = { ...fake.service.data.account, signed_in: false };
  });
  await app.tick(2000);
  await page.getByText("Sign in to Orvane Quellin").waitFor();
  await page.evaluate(() => localStorage.removeItem("orvanequellin.whatsNew.seen"));
  await app.fake((fake) => {
    fake.service.data.account = { ...fake.service.data.account, signed_in: true };
  });
  await app.tick(2000);
  const notes = page.getByRole("dialog", { name: "What's new" });
  await notes.waitFor();
  await updates.waitFor();

  const onTop = await notes.evaluate((card) => {
    const box = card.getBoundingClientRect();
    return document.elementFromPoint(box.left + box.width / 2, box.top + 20)?.closest("[role=dialog]")?.getAttribute("aria-label");
  });
  expect(onTop).toBe("What's new");
  expect(await updates.evaluate((card) => card.closest("[inert]") !== null)).toBe(true);
  expect((await focused(page)).dialog).toBe("What's new");
  await page.keyboard.press("Escape");
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Tab");
    expect((await focused(page)).dialog).toBe("What's new");
  }
  expect(await notes.isVisible()).toBe(true);
  expect(await updates.isVisible()).toBe(true);
  await app.screenshot("whats-new-over-updates");

  await notes.getByRole("button", { name: "Got it" }).click();
  await notes.waitFor({ state: "detached" });
  expect(await updates.evaluate((card) => card.closest("[inert]") !== null)).toBe(false);
  expect((await focused(page)).dialog).toBe("Updates");
  await page.keyboard.press("Escape");
  await updates.waitFor({ state: "detached" });
  await app.close();
});
