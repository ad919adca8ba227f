import { afterAll, beforeAll, expect, test } from "vitest";
import { signedInSeed } from "@/fake-shell/fakeShell";
import { Harness } from "./harness";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

test("a list made from a preset, a pattern added and removed", async () => {
  const app = await harness.open({ seed: signedInSeed() });
  const { page } = app;
  await page.getByRole("button", { name: "Blocklists" }).click();
  await page.getByPlaceholder("New list name…").waitFor();
  await app.screenshot("blocklists-empty");

  await page.getByRole("button", { name: "Presets" }).click();
  await page.getByRole("button", { name: "Social media · 5 sites" }).waitFor();
  await app.screenshot("blocklists-presets");
  await page.getByRole("button", { name: "Social media · 5 sites" }).click();
  const social = page.getByRole("region", { name: "Social media" });
  await social.getByText("5 sites").waitFor();

  const add = social.getByRole("textbox");
  await add.fill("youtube.com/shorts/today");
  await add.press("Enter");
  await social.getByText("browser-only (path)").waitFor();
  await add.fill("not a host");
  await add.press("Enter");
  await page.getByText("invalid host name").waitFor();
  expect(await add.inputValue()).toBe("");
  await app.screenshot("blocklists-list");

  await social.getByRole("button", { name: "Remove youtube.com/shorts/today" }).click();
  await social.getByText("5 sites").waitFor();
  expect(await social.getByText("browser-only (path)").count()).toBe(0);
  await app.close();
});
