import { afterAll, beforeAll, expect, test } from "vitest";
import { demoSeed } from "@/fake-shell/demo";
import { updateRecord } from "@/test/updateRecord";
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
