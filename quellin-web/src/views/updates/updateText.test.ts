import { describe, expect, test } from "vitest";
import type { UpdateStatus } from "@/api/types";
import { updateRecord } from "@/test/updateRecord";
import { updateStatusText } from "./updateText";

describe("updateStatusText", () => {
  test.each<[string, UpdateStatus | null, string]>([
    ["no record", null, ""],
    ["idle", updateRecord(), "Updates are checked automatically."],
    ["checking", updateRecord({ state: "checking" }), "Checking for updates…"],
    ["downloading at 0", updateRecord({ state: "downloading", version: "0.2.0", progress: 0 }), "Downloading version 0.2.0 · 0%"],
    ["downloading at 42", updateRecord({ state: "downloading", version: "0.2.0", progress: 42 }), "Downloading version 0.2.0 · 42%"],
    ["downloading, no size", updateRecord({ state: "downloading", version: "0.2.0" }), "Downloading version 0.2.0…"],
    ["ready", updateRecord({ state: "ready", version: "0.2.0" }), "Version 0.2.0 is ready."],
    ["installing", updateRecord({ state: "installing", version: "0.2.0" }), "Starting the update…"],
    ["up to date", updateRecord({ state: "up_to_date" }), "Orvane Quellin is up to date."],
    ["failed, no message", updateRecord({ state: "failed" }), "It will try again later."],
    ["failed with a message", updateRecord({ state: "failed", message: "signature check failed" }), "signature check failed"],
  ])("%s", (_name, status, expected) => {
    expect(updateStatusText(status)).toBe(expected);
  });
});
