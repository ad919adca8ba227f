import { describe, expect, test } from "vitest";
import type { UpdateStatus } from "@/api/types";
import { updateStatusText } from "./updateText";

const record = (fields: Partial<UpdateStatus>): UpdateStatus => ({
  state: "idle",
  version: null,
  progress: null,
  early_updates: false,
  message: null,
  ...fields,
});

describe("updateStatusText", () => {
  test.each<[string, UpdateStatus | null, string]>([
    ["no record", null, ""],
    ["idle", record({}), "Updates are checked automatically."],
    ["checking", record({ state: "checking" }), "Checking for updates…"],
    ["downloading at 0", record({ state: "downloading", version: "0.2.0", progress: 0 }), "Downloading version 0.2.0 · 0%"],
    ["downloading at 42", record({ state: "downloading", version: "0.2.0", progress: 42 }), "Downloading version 0.2.0 · 42%"],
    ["downloading, no size", record({ state: "downloading", version: "0.2.0" }), "Downloading version 0.2.0…"],
    ["ready", record({ state: "ready", version: "0.2.0" }), "Version 0.2.0 is ready."],
    ["installing", record({ state: "installing", version: "0.2.0" }), "Starting the update…"],
    ["up to date", record({ state: "up_to_date" }), "Orvane Quellin is up to date."],
    ["failed, no message", record({ state: "failed" }), "It will try again later."],
    ["failed with a message", record({ state: "failed", message: "signature check failed" }), "signature check failed"],
  ])("%s", (_name, status, expected) => {
    expect(updateStatusText(status)).toBe(expected);
  });
});
