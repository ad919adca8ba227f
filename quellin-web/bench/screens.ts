// Takes a screenshot of every screen and view of the page (the dark theme as
// the user meets it, with long names too) into one folder, for looking at a
// change before and after. Usage: npm run screens -- <folder>
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { demoSeed } from "@/fake-shell/demo";
import { rfc3339, SIGNED_OUT } from "@/fake-shell/fakeService";
import { updateRecord } from "@/test/updateRecord";
import { bundleFakeShell, PageHost, START_TIME, type AppPage, type OpenOptions } from "../browser-tests/pageHost";

const out = process.argv[2] ?? "screens";
mkdirSync(out, { recursive: true });
const LONG = "x".repeat(300);

const browser = await PageHost.start(await bundleFakeShell());
async function shoot(name: string, run: (app: AppPage) => Promise<void>, options: OpenOptions = {}) {
  const app = await browser.open(options);
  await run(app);
  await app.page.screenshot({ path: join(out, `${name}.png`), animations: "disabled", caret: "hide" });
  await app.close();
  console.log(name);
}

const demo = demoSeed(START_TIME);
const running = (strict: boolean) => ({
  ...demo,
  sessions: [
    ...(demo.sessions ?? []),
    {
      id: "01JRUNNING0000000000000001",
      source: "quick" as const,
      started_at: rfc3339(START_TIME - 30 * 60_000),
      ends_at: rfc3339(START_TIME + 60 * 60_000),
      ended_at: null,
      end_reason: null,
      strict,
      blocklist_ids: [demo.blocklists![0].id],
      schedule_id: null,
    },
  ],
});
const longSeed = {
  ...demo,
  account: { ...demo.account!, email: `${LONG}@example.com` },
  blocklists: demo.blocklists!.map((l, i) => (i === 0 ? { ...l, name: LONG } : l)),
  schedules: demo.schedules!.map((s, i) => (i === 0 ? { ...s, name: LONG } : s)),
  blockCounts: { [`${"y".repeat(200)}.com`]: 12, ...demo.blockCounts },
};

await shoot("loading", async () => {}, { seed: { serviceDown: true } });
await shoot("unreachable", async (app) => {
  await app.tick(6000);
  await app.page.getByText("Quellin service unreachable").waitFor();
}, { seed: { serviceDown: true } });
await shoot("signin-login", async (app) => {
  await app.page.getByText("Sign in to Orvane Quellin").waitFor();
}, { seed: { ...demo, account: { ...SIGNED_OUT } } });
await shoot("signin-register", async (app) => {
  await app.page.getByRole("button", { name: "Create an account" }).click();
  await app.page.getByText("Create your Orvane account").waitFor();
}, { seed: { ...demo, account: { ...SIGNED_OUT } } });
await shoot("home-free", async (app) => {
  await app.page.getByText("You're free right now").waitFor();
}, { seed: demo });
await shoot("home-running", async (app) => {
  await app.page.getByText("Stop quellin").waitFor();
  await app.tick(3000);
}, { seed: running(false) });
await shoot("home-strict", async (app) => {
  await app.page.getByText("Strict mode — can't stop early").waitFor();
  await app.tick(3000);
}, { seed: running(true) });
await shoot("home-long-name", async (app) => {
  await app.page.getByText("You're free right now").waitFor();
}, { seed: longSeed });
await shoot("blocklists", async (app) => {
  await app.page.getByRole("button", { name: "Blocklists" }).click();
  await app.page.getByRole("button", { name: "Presets" }).click();
  await app.page.getByRole("button", { name: "Social media · 5 sites" }).waitFor();
}, { seed: running(true) });
await shoot("blocklists-long-name", async (app) => {
  await app.page.getByRole("button", { name: "Blocklists" }).click();
  await app.page.getByText("Video").first().waitFor();
}, { seed: longSeed });
await shoot("schedules", async (app) => {
  await app.page.getByRole("button", { name: "Schedules" }).click();
  await app.page.getByRole("button", { name: "Edit Deep work" }).click();
  await app.page.getByText("Strict (sessions").waitFor();
}, { seed: demo });
await shoot("schedules-long-name", async (app) => {
  await app.page.getByRole("button", { name: "Schedules" }).click();
  await app.page.getByRole("button", { name: "New schedule" }).click();
  await app.page.getByText("Strict (sessions").waitFor();
}, { seed: longSeed });
await shoot("schedules-empty", async (app) => {
  await app.page.getByRole("button", { name: "Schedules" }).click();
  await app.page.getByText("No schedules yet.", { exact: false }).waitFor();
}, { seed: { ...demo, schedules: [] } });
await shoot("history", async (app) => {
  await app.page.getByRole("button", { name: "History" }).click();
  await app.page.getByText("Top blocked sites").waitFor();
}, { seed: running(true) });
await shoot("history-long-name", async (app) => {
  await app.page.getByRole("button", { name: "History" }).click();
  await app.page.getByText("Top blocked sites").waitFor();
}, { seed: longSeed });
await shoot("updates-ready", async (app) => {
  await app.page.getByRole("button", { name: "Restart to update" }).waitFor();
  await app.page.getByText("Version 0.1.2").click();
  await app.page.getByText("Version 0.2.0 is ready.").waitFor();
}, { seed: { ...demo, update: updateRecord({ state: "ready", version: "0.2.0", early_updates: true }) } });
await shoot("updates-idle", async (app) => {
  await app.page.getByText("Version 0.1.2").click();
  await app.page.getByText("Updates are checked automatically.").waitFor();
}, { seed: demo });
await shoot("whats-new", async (app) => {
  await app.page.getByText("What's new in 0.1.2").waitFor();
}, { seed: demo, whatsNewSeen: null });
await shoot("whats-new-over-updates", async (app) => {
  await app.page.getByText("What's new in 0.1.2").waitFor();
  await app.page.getByText("Version 0.1.2").dispatchEvent("click");
  await app.page.getByRole("dialog", { name: "Updates" }).waitFor();
}, { seed: demo, whatsNewSeen: null });

await browser.close();
