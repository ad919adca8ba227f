// An update status record as the shell's `update_status` answers it: by
// default idle, with no version, no progress, early updates off and no
// message; `fields` changes what a test is about.
import type { UpdateStatus } from "@/api/types";

export function updateRecord(fields: Partial<UpdateStatus> = {}): UpdateStatus {
  return { state: "idle", version: null, progress: null, early_updates: false, message: null, ...fields };
}
