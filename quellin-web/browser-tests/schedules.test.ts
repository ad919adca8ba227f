import { afterAll, beforeAll, expect, test } from "vitest";
import { demoSeed } from "@/fake-shell/demo";
import { Harness, START_TIME } from "./harness";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

test("a schedule created, edited, switched off and deleted", async () => {
  const app = await harness.open({ seed: { ...demoSeed(START_TIME), schedules: [] } });
  const { page } = app;
  await page.getByRole("button", { name: "Schedules" }).click();
  const empty = page.getByText(/^No schedules yet\./);
  await empty.waitFor();
  await app.screenshot("schedules-empty");

  await page.getByRole("button", { name: "New schedule" }).click();
  const editor = page.getByRole("region", { name: "Schedule editor" });
  await editor.getByText("Europe/Berlin").waitFor();
  expect(await empty.count()).toBe(0);
  await editor.getByPlaceholder("Schedule name, e.g. Work mornings").fill("Late nights without the endless feeds");
  await editor.getByRole("button", { name: "Save" }).click();
  await editor.getByText("pick at least one blocklist").waitFor();
  await app.screenshot("schedules-editor-error");

  await editor.getByRole("button", { name: "Social media" }).click();
  await editor.getByRole("button", { name: "Video" }).click();
  await editor.getByLabel("From", { exact: true }).fill("22:00");
  await editor.getByLabel("To", { exact: true }).fill("06:00");
  await editor.getByText("crosses midnight").waitFor();
  await editor.getByRole("checkbox").check();
  await app.screenshot("schedules-editor");
  await editor.getByRole("button", { name: "Save" }).click();

  const row = page.getByRole("region", { name: "Late nights without the endless feeds" });
  await row.getByText("Mon Tue Wed Thu Fri · 22:00–06:00 (+1d) · Social media, Video").waitFor();
  expect(await editor.count()).toBe(0);

  await row.getByRole("button", { name: "Edit Late nights without the endless feeds" }).click();
  await editor.getByRole("button", { name: "Sun" }).click();
  await editor.getByRole("button", { name: "Save" }).click();
  await row.getByText("Mon Tue Wed Thu Fri Sun · 22:00–06:00 (+1d) · Social media, Video").waitFor();

  await row.getByRole("switch").click();
  await row.locator('[title="Enable"]').waitFor();
  const sent = await app.fake((fake) => fake.callsOf("schedule.toggle").map((c) => c.params));
  expect(sent).toEqual([{ id: expect.any(String), enabled: false }]);
  await app.screenshot("schedules-off");

  await row.getByRole("button", { name: "Delete Late nights without the endless feeds" }).click();
  await empty.waitFor();
  await app.close();
});

test("the demo schedules, one of them locked by its strict session", async () => {
  const app = await harness.open({ seed: demoSeed(START_TIME) });
  const { page } = app;
  await page.getByRole("button", { name: "Schedules" }).click();
  await page.getByRole("button", { name: "New schedule" }).waitFor();
  const first = await app.fake((fake) => {
    const schedule = fake.service.data.schedules[0];
    schedule.strict = true;
    const session = fake.service.startSession(60, schedule.blocklist_ids, true);
    session.schedule_id = schedule.id;
    return schedule.name;
  });
  await app.tick(2000);
  const row = page.getByRole("region", { name: first });
  await row.getByRole("switch").click();
  await page.getByText("This schedule's strict session is running — it can't be changed until it ends.").waitFor();
  await app.screenshot("schedules-list");
  await app.close();
});
