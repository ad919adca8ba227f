import { afterAll, beforeAll, expect, test } from "vitest";
import { demoSeed } from "@/fake-shell/demo";
import { signedInSeed } from "@/fake-shell/fakeShell";
import { Harness, START_TIME } from "./harness";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

test("history shows the ranking and the recent sessions with their end labels in capitals", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  await page.getByRole("button", { name: "History" }).click();
  await page.getByText("Recent sessions").waitFor();
  await page.getByText("Top blocked sites").waitFor();
  const labels = await page.locator("main li span.uppercase").evaluateAll((spans) =>
    spans.map((span) => (span as HTMLElement).innerText),
  );
  expect(labels.length).toBeGreaterThan(0);
  for (const label of labels) expect(["COMPLETED", "STOPPED", "CRASHED", "ENDED", "ACTIVE"]).toContain(label);
  await app.screenshot("history");
  await app.close();
});

test("an empty history says so and leaves the ranking out", async () => {
  const app = await harness.open({ seed: signedInSeed() });
  const { page } = app;
  await page.getByRole("button", { name: "History" }).click();
  await page.getByText("No sessions yet.").waitFor();
  expect(await page.getByText("Top blocked sites").count()).toBe(0);
  await app.screenshot("history-empty");
  await app.close();
});
