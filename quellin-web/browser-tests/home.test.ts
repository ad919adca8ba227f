// The main road through sign-in, Home and the sidebar in Chromium, with the
// screenshots of each state.
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoSeed } from "@/fake-shell/demo";
import { SIGNED_OUT } from "@/fake-shell/fakeService";
import { Harness, START_TIME, type AppPage } from "./harness";

let harness: Harness;
beforeAll(async () => {
  harness = await Harness.start();
});
afterAll(async () => {
  await harness?.close();
});

/** Everything the page writes to its console, and its uncaught errors. */
function recordConsole(app: AppPage): string[] {
  const lines: string[] = [];
  app.page.on("console", (message) => lines.push(message.text()));
  app.page.on("pageerror", (error) => lines.push(String(error)));
  return lines;
}

test("sign in, start 25 minutes over two lists, watch the countdown, stop", async () => {
  const password = "  correct horse 42 ";
  const app = await harness.open({ seed: { ...demoSeed(START_TIME), account: { ...SIGNED_OUT } } });
  const logged = recordConsole(app);
  const { page } = app;

  await page.getByText("Sign in to Orvane Quellin").waitFor();
  expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).placeholder)).toBe("Email");
  const signIn = page.getByRole("button", { name: "Sign in" });
  expect(await signIn.isDisabled()).toBe(true);
  await page.getByPlaceholder("Email").fill("ada@example.com");
  await page.getByPlaceholder("Password").fill(password);
  await app.screenshot("sign-in-filled");

  await app.fake((fake) => fake.fail("login", { kind: "reject", text: "Wrong email or password.", times: 1 }));
  await signIn.click();
  await page.getByText("Wrong email or password.").waitFor();
  expect(await signIn.isEnabled()).toBe(true);
  await app.screenshot("sign-in-refused");

  await page.getByPlaceholder("Password").press("Enter");
  await page.getByText("You're free right now").waitFor();
  const logins = await app.fake((fake) => fake.callsOf("login").map((c) => c.args));
  expect(logins).toEqual([
    { email: "ada@example.com", password },
    { email: "ada@example.com", password },
  ]);
  await page.getByText("Synced").waitFor();
  await page.getByText("0 sites enforced").waitFor();
  await page.getByText("Next quellin: Deep work · Fri 11:00 AM").waitFor();
  await app.screenshot("home-free");

  await page.getByRole("button", { name: /^Work distractions · / }).click();
  await page.getByRole("button", { name: "25 min" }).click();
  await app.screenshot("home-free-two-lists");
  await page.getByRole("button", { name: "Start quellin" }).click();
  await page.getByText("blocking 5 sites").waitFor();
  await page.getByText("25:00").waitFor();
  const start = await app.fake((fake) => fake.callsOf("session.start").map((c) => c.params));
  expect(start).toEqual([{ minutes: 25, blocklist_ids: ["01JDEMOLIST000000000000001", "01JDEMOLIST000000000000002"], strict: false }]);
  await page.getByText("Quellining", { exact: true }).waitFor();
  await page.getByText("5 sites enforced").waitFor();
  await page.getByText("Sites already open may need a reload.").waitFor();

  // Jump rather than run five minutes of polls; the next second's tick reads the clock.
  await page.clock.fastForward(5 * 60_000 - 1000);
  await app.tick(1000);
  await page.getByText("20:00").waitFor();
  // The ring's end moves there over the second after the tick: within half a unit, under a pixel.
  await app.tick(1000);
  const offset = Number(await page.getByTestId("ring-progress").getAttribute("stroke-dashoffset"));
  expect(offset).toBeCloseTo(2 * Math.PI * 88 * (20 / 25), 0);
  await app.screenshot("home-running");

  await page.getByRole("button", { name: "Stop quellin" }).click();
  await page.getByText("You're free right now").waitFor();
  await page.getByText("Free", { exact: true }).waitFor();
  const stops = await app.fake((fake) => [fake.callsOf("session.stop").map((c) => c.params), fake.service.data.sessions.map((s) => s.id)]);
  expect(stops[0]).toEqual([{ session_id: stops[1][stops[1].length - 1] }]);
  await page.getByText("Sites already open may need a reload.").waitFor();
  await app.screenshot("home-stopped-with-hint");
  await page.getByRole("button", { name: "Dismiss" }).click();
  expect(await page.getByText("Sites already open may need a reload.").count()).toBe(0);

  expect(logged.filter((line) => line.includes(password.trim()))).toEqual([]);
  await app.close();
}, 90_000);

test("registration, a strict session that cannot stop, and the account chip's states", async () => {
  const seed = demoSeed(START_TIME);
  const app = await harness.open({ seed: { ...seed, account: { ...SIGNED_OUT } } });
  const { page } = app;
  await page.getByRole("button", { name: "Create an account" }).click();
  await page.getByText("Create your Orvane account").waitFor();
  await page.getByPlaceholder("Username").pressSequentially("a b.c@dé_-1");
  expect(await page.getByPlaceholder("Username").inputValue()).toBe("abcd_-1");
  await page.getByPlaceholder("Full name").fill("Ada Lovelace");
  await page.getByPlaceholder("Email").fill("ada@example.com");
  await page.getByPlaceholder("Password (min 8 characters)").fill("1234567");
  expect(await page.getByRole("button", { name: "Create account" }).isDisabled()).toBe(true);
  await page.getByPlaceholder("Password (min 8 characters)").fill("12345678");
  await app.fake((fake) => fake.fail("register", { kind: "reject", text: "Please check your details.", times: 1 }));
  await page.getByRole("button", { name: "Create account" }).click();
  await page.getByText("Please check your details.").waitFor();
  await app.screenshot("register-refused");
  await page.getByRole("button", { name: "Create account" }).click();
  await page.getByText("You're free right now").waitFor();

  await app.fake((fake) => {
    fake.service.data.extensionConnected = true;
    fake.service.data.account = { ...fake.service.data.account, pending: 2, last_sync_error: "timed out" };
    fake.service.startSession(90, [fake.service.data.blocklists[0].id], true);
  });
  await app.tick(2000);
  await page.getByText("Strict mode — can't stop early").waitFor();
  await page.getByText("Syncing…").waitFor();
  expect(await page.getByRole("button", { name: "Stop quellin" }).isDisabled()).toBe(true);
  expect(await page.getByText("Sites already open may need a reload.").count()).toBe(0);
  await app.screenshot("home-running-strict");

  await app.fake((fake) => {
    fake.service.data.account = { ...fake.service.data.account, pending: 0 };
  });
  await app.tick(2000);
  await page.getByText("Offline").waitFor();
  await app.screenshot("chip-offline");

  await page.getByRole("button", { name: "Sign out" }).click();
  await page.getByText("Sign in to Orvane Quellin").waitFor();
  await app.close();
}, 90_000);
