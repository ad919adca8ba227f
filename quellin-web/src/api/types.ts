// The records the page receives from the service (through `ipc_request`) and
// from the desktop program. Times are RFC 3339 texts in UTC; ids are ULIDs.

export type SessionSource = "quick" | "schedule";
export type EndReason = "completed" | "stopped" | "crashed";

export interface Session {
  id: string;
  source: SessionSource;
  started_at: string;
  ends_at: string;
  ended_at: string | null;
  end_reason: EndReason | null;
  strict: boolean;
  blocklist_ids: string[];
  schedule_id: string | null;
}

export interface StatusData {
  state: "free" | "quellining";
  sessions: Session[];
  ends_at: string | null;
  strict: boolean;
  applied_hosts: number;
  applied_at: string | null;
  next_scheduled: { at: string; name: string } | null;
  extension_connected: boolean;
}

export type ItemKind = "domain" | "host" | "url";

export interface BlocklistItem {
  id: string;
  pattern: string;
  kind: ItemKind;
  note: string | null;
}

export interface Blocklist {
  id: string;
  name: string;
  color: string | null;
  icon: string | null;
  sort_order: number;
  items: BlocklistItem[];
}

export interface Schedule {
  id: string;
  name: string;
  enabled: boolean;
  /** 1 = Monday to 7 = Sunday. */
  days_of_week: number[];
  /** "HH:MM"; an end not after the start crosses midnight. */
  start_time: string;
  end_time: string;
  timezone: string;
  strict: boolean;
  blocklist_ids: string[];
}

export interface AccountStatusData {
  signed_in: boolean;
  email: string | null;
  last_sync_at: string | null;
  last_sync_error: string | null;
  pending: number;
}

export interface PresetSummary {
  key: string;
  name: string;
  icon: string | null;
  color: string | null;
  pattern_count: number;
}

export interface TopDomain {
  domain: string;
  count: number;
}

export type UpdateState =
  | "idle"
  | "checking"
  | "downloading"
  | "ready"
  | "installing"
  | "up_to_date"
  | "failed";

/** What the desktop program's `update_status` command answers. */
export interface UpdateStatus {
  state: UpdateState;
  version: string | null;
  progress: number | null;
  early_updates: boolean;
  message: string | null;
}

/** The service's reply envelope, as `ipc_request` and `account_status` hand it over. */
export type ReplyEnvelope<T = unknown> =
  | { id: number; ok: true; data: T }
  | { id: number; ok: false; error?: { code: string; message: string } };
