// A small in-memory stand-in for the service, answering the pipe methods the
// page uses with the same envelopes, checks, error codes and texts as the real
// one. It keeps everything in plain arrays so tests can read and change it
// directly ("behind the page's back").

import type {
  AccountStatusData,
  Blocklist,
  BlocklistItem,
  ItemKind,
  PresetSummary,
  Schedule,
  Session,
  StatusData,
  TopDomain,
} from "@/api/types";

export interface FakePreset {
  key: string;
  name: string;
  icon: string | null;
  color: string | null;
  patterns: string[];
}

export interface ServiceSeed {
  account: AccountStatusData;
  blocklists: Blocklist[];
  schedules: Schedule[];
  /** Every session, running and ended (the history). */
  sessions: Session[];
  presets: FakePreset[];
  /** Blocked-page counts by domain, summed over all days. */
  blockCounts: Record<string, number>;
  extensionConnected: boolean;
  nextScheduled: StatusData["next_scheduled"];
  appliedAt: string | null;
}

export type Reply =
  | { data: unknown; id: number; ok: true }
  | { error?: { code: string; message: string }; id: number; ok: false };

class Refusal {
  constructor(readonly code: string, readonly message: string) {}
}

const refuse = (code: string, message: string): never => {
  throw new Refusal(code, message);
};

export const SIGNED_OUT: AccountStatusData = {
  signed_in: false,
  email: null,
  last_sync_at: null,
  last_sync_error: null,
  pending: 0,
};

export function signedIn(email: string, extra: Partial<AccountStatusData> = {}): AccountStatusData {
  return { ...SIGNED_OUT, signed_in: true, email, last_sync_at: null, ...extra };
}

export const BUILT_IN_PRESETS: FakePreset[] = [
  { key: "social", name: "Social media", icon: "users", color: "#8e6bf5", patterns: ["facebook.com", "instagram.com", "x.com", "tiktok.com", "reddit.com"] },
  { key: "video", name: "Video", icon: "play", color: "#f56b7a", patterns: ["youtube.com", "twitch.tv", "netflix.com"] },
  { key: "news", name: "News", icon: "newspaper", color: "#6ba8f5", patterns: ["cnn.com", "bbc.com", "nytimes.com", "theguardian.com"] },
  { key: "shopping", name: "Shopping", icon: "shopping-cart", color: "#f5c16b", patterns: ["amazon.com", "ebay.com", "etsy.com"] },
  { key: "gaming", name: "Gaming", icon: "gamepad-2", color: "#6bf5a8", patterns: ["store.steampowered.com", "epicgames.com", "roblox.com"] },
];

export function emptyServiceSeed(): ServiceSeed {
  return {
    account: { ...SIGNED_OUT },
    blocklists: [],
    schedules: [],
    sessions: [],
    presets: structuredClone(BUILT_IN_PRESETS),
    blockCounts: {},
    extensionConnected: false,
    nextScheduled: null,
    appliedAt: null,
  };
}

/** RFC 3339 in UTC with a fraction only when the milliseconds are not zero. */
export function rfc3339(ms: number): string {
  return new Date(ms).toISOString().replace(".000Z", "Z");
}

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

function isKnownTimeZone(name: string): boolean {
  try {
    new Intl.DateTimeFormat("en", { timeZone: name });
    return name.includes("/") || name === "UTC";
  } catch {
    return false;
  }
}

/** The service's pattern rule, reduced to what the page can observe. */
function normalisePattern(raw: string): { pattern: string; kind: ItemKind } {
  let text = raw.trim().toLowerCase().replace(/^[a-z]+:\/\//, "");
  if (text === "") refuse("INVALID_PATTERN", "pattern is empty");
  let kind: ItemKind = "domain";
  if (text.startsWith(".")) {
    kind = "host";
    text = text.slice(1);
  }
  const slash = text.indexOf("/");
  const host = slash < 0 ? text : text.slice(0, slash);
  if (slash >= 0 && slash < text.length - 1) kind = "url";
  else text = host;
  if (host.length > 253) refuse("INVALID_PATTERN", "pattern is too long (max 253 characters for the host part)");
  if (!/^[a-z0-9-]+(\.[a-z0-9-]+)*$/.test(host)) refuse("INVALID_PATTERN", "invalid host name");
  if (!host.includes(".")) refuse("INVALID_PATTERN", "bare top-level domains cannot be blocked");
  return { pattern: text, kind };
}

export class FakeService {
  readonly data: ServiceSeed;
  private nextId = 1;

  constructor(seed: ServiceSeed, private readonly now: () => number = () => Date.now()) {
    this.data = structuredClone(seed);
  }

  /** Answers one request as the service would, with the envelope's id 1. */
  handle(method: string, params: unknown): Reply {
    this.endFinishedSessions();
    const p = (params ?? {}) as Record<string, unknown>;
    try {
      return { data: this.dispatch(method, p), id: 1, ok: true };
    } catch (e) {
      if (!(e instanceof Refusal)) throw e;
      return { error: { code: e.code, message: e.message }, id: e.code === "BAD_REQUEST" ? 0 : 1, ok: false };
    }
  }

  newId(): string {
    return "01JFAKE" + String(this.nextId++).padStart(19, "0");
  }

  running(): Session[] {
    const now = this.now();
    return this.data.sessions.filter((s) => s.ended_at === null && Date.parse(s.ends_at) > now);
  }

  /** Starts a quick session the way the tray or a schedule would, outside the page. */
  startSession(minutes: number, blocklistIds: string[], strict = false): Session {
    return (this.handle("session.start", { minutes, blocklist_ids: blocklistIds, strict }) as { data: { session: Session } })
      .data.session;
  }

  private endFinishedSessions(): void {
    const now = this.now();
    for (const s of this.data.sessions) {
      if (s.ended_at === null && Date.parse(s.ends_at) <= now) {
        s.ended_at = s.ends_at;
        s.end_reason = "completed";
      }
    }
  }

  private lockedListIds(): Set<string> {
    return new Set(this.running().filter((s) => s.strict).flatMap((s) => s.blocklist_ids));
  }

  private list(id: unknown): Blocklist {
    return this.data.blocklists.find((l) => l.id === id) ?? refuse("NOT_FOUND", "not found");
  }

  private dispatch(method: string, p: Record<string, unknown>): unknown {
    const d = this.data;
    switch (method) {
      case "status.get":
        return this.status();
      case "sync.now":
        return { queued: true };
      case "session.start": {
        const minutes = Number(p.minutes);
        const ids = (p.blocklist_ids ?? []) as string[];
        if (!(minutes > 0)) refuse("INVALID_ARGUMENT", "minutes must be > 0");
        if (ids.length === 0) refuse("INVALID_ARGUMENT", "pick at least one blocklist");
        const now = this.now();
        const session: Session = {
          id: this.newId(),
          source: "quick",
          started_at: rfc3339(now),
          ends_at: rfc3339(now + Math.min(minutes, 1440) * 60_000),
          ended_at: null,
          end_reason: null,
          strict: p.strict === true,
          blocklist_ids: [...ids],
          schedule_id: null,
        };
        d.sessions.push(session);
        d.appliedAt = rfc3339(now);
        return { session };
      }
      case "session.stop": {
        const session = d.sessions.find((s) => s.id === p.session_id) ?? refuse("NOT_FOUND", "not found");
        const running = this.running().includes(session);
        if (running && session.strict) refuse("STRICT_LOCKED", "strict session cannot be stopped early");
        if (!running) refuse("NOT_FOUND", "not found");
        session.ended_at = rfc3339(this.now());
        session.end_reason = "stopped";
        return {};
      }
      case "blocklist.list": {
        const lists = [...d.blocklists].sort((a, b) => a.sort_order - b.sort_order || a.name.localeCompare(b.name));
        return {
          blocklists: lists.map((l) => ({ ...l, items: [...l.items].sort((a, b) => a.pattern.localeCompare(b.pattern)) })),
        };
      }
      case "blocklist.create": {
        const name = String(p.name ?? "").trim();
        if (name === "") refuse("INVALID_ARGUMENT", "name is required");
        const blocklist: Blocklist = {
          id: this.newId(),
          name,
          color: (p.color as string | null) ?? null,
          icon: (p.icon as string | null) ?? null,
          sort_order: d.blocklists.reduce((max, l) => Math.max(max, l.sort_order + 1), 0),
          items: [],
        };
        d.blocklists.push(blocklist);
        return { blocklist };
      }
      case "blocklist.rename":
        this.list(p.id).name = String(p.name ?? "").trim();
        return {};
      case "blocklist.delete": {
        if (this.lockedListIds().has(p.id as string)) refuse("LIST_IN_USE", "list is used by an active strict session");
        const list = this.list(p.id);
        d.blocklists = d.blocklists.filter((l) => l !== list);
        return {};
      }
      case "item.add": {
        const { pattern, kind } = normalisePattern(String(p.pattern ?? ""));
        const list = this.list(p.blocklist_id);
        const existing = list.items.find((i) => i.pattern === pattern);
        if (existing) return { item: existing };
        const item: BlocklistItem = { id: this.newId(), pattern, kind, note: (p.note as string | null) ?? null };
        list.items.push(item);
        return { item };
      }
      case "item.remove": {
        if (this.lockedListIds().has(p.blocklist_id as string)) {
          refuse("STRICT_LOCKED", "list is locked by an active strict session");
        }
        const list = this.list(p.blocklist_id);
        if (!list.items.some((i) => i.id === p.item_id)) refuse("NOT_FOUND", "not found");
        list.items = list.items.filter((i) => i.id !== p.item_id);
        return {};
      }
      case "schedule.list":
        return {
          schedules: [...d.schedules].sort(
            (a, b) => a.start_time.localeCompare(b.start_time) || a.name.localeCompare(b.name),
          ),
        };
      case "schedule.upsert":
        return { schedule: this.upsertSchedule(p.schedule as Schedule) };
      case "schedule.delete": {
        this.refuseWhileStrictRuns(p.id as string);
        const schedule = d.schedules.find((s) => s.id === p.id) ?? refuse("NOT_FOUND", "not found");
        this.stopSessionsOf(schedule.id);
        d.schedules = d.schedules.filter((s) => s !== schedule);
        return {};
      }
      case "schedule.toggle": {
        if (p.enabled !== true) this.refuseWhileStrictRuns(p.id as string);
        const schedule = d.schedules.find((s) => s.id === p.id) ?? refuse("NOT_FOUND", "schedule not found");
        if (p.enabled !== true) this.stopSessionsOf(schedule.id);
        schedule.enabled = p.enabled === true;
        return {};
      }
      case "preset.list":
        return {
          presets: d.presets.map(
            (x): PresetSummary => ({ key: x.key, name: x.name, icon: x.icon, color: x.color, pattern_count: x.patterns.length }),
          ),
        };
      case "preset.import": {
        const preset = d.presets.find((x) => x.key === p.key) ?? refuse("INTERNAL", `unknown preset: ${String(p.key)}`);
        const { blocklist } = this.dispatch("blocklist.create", { name: preset.name, color: preset.color, icon: preset.icon }) as {
          blocklist: Blocklist;
        };
        for (const pattern of preset.patterns) this.dispatch("item.add", { blocklist_id: blocklist.id, pattern });
        return { blocklist };
      }
      case "history.list": {
        const limit = Math.min(typeof p.limit === "number" ? p.limit : 50, 500);
        const sessions = [...d.sessions].sort((a, b) => b.started_at.localeCompare(a.started_at));
        return { sessions: sessions.slice(0, limit) };
      }
      case "block.top": {
        const limit = Math.min(typeof p.limit === "number" ? p.limit : 10, 100);
        const top: TopDomain[] = Object.entries(d.blockCounts)
          .map(([domain, count]) => ({ domain, count }))
          .sort((a, b) => b.count - a.count || a.domain.localeCompare(b.domain));
        return { top: top.slice(0, limit) };
      }
      case "account.status":
        return { ...d.account };
      case "account.set_session":
        d.account = signedIn(String(p.email));
        return { ok: true };
      case "account.sign_out":
        d.account = { ...SIGNED_OUT };
        return { ok: true };
      default:
        return refuse("BAD_REQUEST", `unknown variant \`${method}\` at line 1 column 1`);
    }
  }

  private status(): StatusData {
    const running = this.running();
    const ends = running.map((s) => s.ends_at).sort();
    const lists = new Set(running.flatMap((s) => s.blocklist_ids));
    const hosts = new Set(
      this.data.blocklists
        .filter((l) => lists.has(l.id))
        .flatMap((l) => l.items.filter((i) => i.kind !== "url").map((i) => i.pattern)),
    );
    return {
      state: running.length > 0 ? "quellining" : "free",
      sessions: running,
      ends_at: ends.length > 0 ? ends[ends.length - 1] : null,
      strict: running.some((s) => s.strict),
      applied_hosts: hosts.size,
      applied_at: this.data.appliedAt,
      next_scheduled: this.data.nextScheduled,
      extension_connected: this.data.extensionConnected,
    };
  }

  private refuseWhileStrictRuns(scheduleId: string): void {
    if (this.running().some((s) => s.schedule_id === scheduleId && s.strict)) {
      refuse("STRICT_LOCKED", "this schedule's strict session is running");
    }
  }

  private stopSessionsOf(scheduleId: string): void {
    for (const s of this.running().filter((x) => x.schedule_id === scheduleId)) {
      s.ended_at = rfc3339(this.now());
      s.end_reason = "stopped";
    }
  }

  private upsertSchedule(s: Schedule): Schedule {
    if (s.name.trim() === "") refuse("INVALID_ARGUMENT", "name is required");
    if (s.days_of_week.length === 0 || s.days_of_week.some((day) => day < 1 || day > 7)) {
      refuse("INVALID_ARGUMENT", "pick at least one weekday");
    }
    if (!TIME.test(s.start_time) || !TIME.test(s.end_time)) refuse("INVALID_ARGUMENT", "times must be HH:MM");
    if (!isKnownTimeZone(s.timezone)) refuse("INVALID_ARGUMENT", "unknown timezone");
    if (s.blocklist_ids.length === 0) refuse("INVALID_ARGUMENT", "pick at least one blocklist");
    if (s.id !== "") {
      this.refuseWhileStrictRuns(s.id);
      this.stopSessionsOf(s.id);
    }
    const stored: Schedule = { ...structuredClone(s), id: s.id === "" ? this.newId() : s.id };
    this.data.schedules = [...this.data.schedules.filter((x) => x.id !== stored.id), stored];
    return stored;
  }
}
