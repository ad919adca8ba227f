import { expect, test } from "vitest";
import { chipLook } from "./accountChip";

test.each([
  [null, 0, { icon: "Cloud", text: "Synced" }],
  ["", 0, { icon: "Cloud", text: "Synced" }],
  [null, 2, { icon: "LoaderCircle", text: "Syncing…" }],
  ["network down", 0, { icon: "CloudOff", text: "Offline" }],
  ["network down", 2, { icon: "CloudOff", text: "Syncing…" }],
])("sync error %j with %i pending shows %j", (last_sync_error, pending, look) => {
  expect(chipLook({ last_sync_error, pending })).toEqual(look);
});
