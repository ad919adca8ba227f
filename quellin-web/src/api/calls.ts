// The call tables every view uses. Service methods go through the desktop
// program's `ipc_request`; the account and update tables call the program's
// own commands. Nothing else in the page talks to the shell, except the
// dialogs' `open_help`.

import { invoke } from "./bridge";
import { unwrapReply } from "./serviceError";
import type {
  AccountStatusData,
  Blocklist,
  BlocklistItem,
  PresetSummary,
  Schedule,
  Session,
  StatusData,
  TopDomain,
  UpdateStatus,
} from "./types";

/**
 * Sends one service method through the desktop program and returns the
 * reply's `data`. `params` is null for methods without parameters (never the
 * text of an empty object). A reply with `ok` false raises a `ServiceError`;
 * a rejection of the bridge (the shell's text) and a reply that is not JSON
 * reach the caller unchanged.
 */
export async function serviceRequest<T>(method: string, params: Record<string, unknown> | null): Promise<T> {
  const text = await invoke<string>("ipc_request", {
    method,
    params: params === null ? null : JSON.stringify(params),
  });
  return unwrapReply<T>(JSON.parse(text), "unknown error");
}

export const serviceApi = {
  status: () => serviceRequest<StatusData>("status.get", null),
  syncNow: () => serviceRequest<{ queued: boolean }>("sync.now", null),
  startSession: (minutes: number, blocklistIds: string[], strict: boolean) =>
    serviceRequest<{ session: Session }>("session.start", { minutes, blocklist_ids: blocklistIds, strict }),
  stopSession: (sessionId: string) => serviceRequest<Record<string, never>>("session.stop", { session_id: sessionId }),
  blocklists: () => serviceRequest<{ blocklists: Blocklist[] }>("blocklist.list", null),
  createBlocklist: (name: string) =>
    serviceRequest<{ blocklist: Blocklist }>("blocklist.create", { name, color: null, icon: null }),
  renameBlocklist: (id: string, name: string) =>
    serviceRequest<Record<string, never>>("blocklist.rename", { id, name }),
  deleteBlocklist: (id: string) => serviceRequest<Record<string, never>>("blocklist.delete", { id }),
  addItem: (blocklistId: string, pattern: string) =>
    serviceRequest<{ item: BlocklistItem }>("item.add", { blocklist_id: blocklistId, pattern, note: null }),
  removeItem: (blocklistId: string, itemId: string) =>
    serviceRequest<Record<string, never>>("item.remove", { blocklist_id: blocklistId, item_id: itemId }),
  schedules: () => serviceRequest<{ schedules: Schedule[] }>("schedule.list", null),
  upsertSchedule: (schedule: Schedule) => serviceRequest<{ schedule: Schedule }>("schedule.upsert", { schedule }),
  deleteSchedule: (id: string) => serviceRequest<Record<string, never>>("schedule.delete", { id }),
  toggleSchedule: (id: string, enabled: boolean) =>
    serviceRequest<Record<string, never>>("schedule.toggle", { id, enabled }),
  presets: () => serviceRequest<{ presets: PresetSummary[] }>("preset.list", null),
  importPreset: (key: string) => serviceRequest<{ blocklist: Blocklist }>("preset.import", { key }),
  history: (limit = 30) => serviceRequest<{ sessions: Session[] }>("history.list", { limit }),
  topBlocked: (limit = 10) => serviceRequest<{ top: TopDomain[] }>("block.top", { limit }),
};

export const accountApi = {
  /** Resolves once the account has been handed to the service; rejects with the shell's text. */
  login: (email: string, password: string) => invoke<unknown>("login", { email, password }).then(() => undefined),
  register: (name: string, username: string, email: string, password: string) =>
    invoke<unknown>("register", { name, username, email, password }).then(() => undefined),
  /** The service's reply to `account.status`, which the program hands over as JSON text. */
  status: async (): Promise<AccountStatusData> => {
    const text = await invoke<string>("account_status", {});
    return unwrapReply<AccountStatusData>(JSON.parse(text), "account status failed");
  },
  logout: () => invoke<unknown>("logout", {}).then(() => undefined),
};

export const updatesApi = {
  status: () => invoke<UpdateStatus>("update_status", {}),
  checkNow: () => invoke<unknown>("update_check_now", {}).then(() => undefined),
  setEarly: (on: boolean) => invoke<unknown>("update_set_early", { on }).then(() => undefined),
  /** The program ends when the installer starts; otherwise this rejects with a text. */
  install: () => invoke<unknown>("update_install", {}).then(() => undefined),
};

/** The application's configured version text, from the shell's built-in query. */
export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version", {});
}

/** Opens a help page ("updates" or "instant-on") in the user's browser. */
export function openHelp(page: string): Promise<void> {
  return invoke<unknown>("open_help", { page }).then(() => undefined);
}
