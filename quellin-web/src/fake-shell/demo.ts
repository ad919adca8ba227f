// A lived-in service for `npm run dev` and for screenshots: a signed-in
// account, a few lists, schedules and some history.
import type { Blocklist, Schedule, Session } from "@/api/types";
import type { FakeSeed } from "./fakeShell";
import { rfc3339, signedIn } from "./fakeService";

function list(n: number, name: string, patterns: Array<[string, "domain" | "host" | "url"]>): Blocklist {
  return {
    id: `01JDEMOLIST${String(n).padStart(15, "0")}`,
    name,
    color: null,
    icon: null,
    sort_order: n,
    items: patterns.map(([pattern, kind], i) => ({
      id: `01JDEMOITEM${String(n * 100 + i).padStart(15, "0")}`,
      pattern,
      kind,
      note: null,
    })),
  };
}

export function demoSeed(now = Date.now()): Partial<FakeSeed> {
  const blocklists = [
    list(1, "Social media", [["instagram.com", "domain"], ["reddit.com", "domain"], ["x.com", "domain"]]),
    list(2, "Video", [["youtube.com", "domain"], ["twitch.tv", "domain"]]),
    list(3, "Work distractions", [["news.ycombinator.com", "host"], ["github.com/trending/rust", "url"]]),
  ];
  const schedules: Schedule[] = [
    {
      id: "01JDEMOSCHED00000000000001",
      name: "Deep work",
      enabled: true,
      days_of_week: [1, 2, 3, 4, 5],
      start_time: "09:00",
      end_time: "12:00",
      timezone: "Europe/Berlin",
      strict: false,
      blocklist_ids: [blocklists[0].id, blocklists[1].id],
    },
    {
      id: "01JDEMOSCHED00000000000002",
      name: "Wind down",
      enabled: false,
      days_of_week: [1, 2, 3, 4, 5, 6, 7],
      start_time: "22:30",
      end_time: "06:30",
      timezone: "Europe/Berlin",
      strict: true,
      blocklist_ids: [blocklists[1].id],
    },
  ];
  const hour = 3_600_000;
  const sessions: Session[] = [1, 2, 3].map((n) => ({
    id: `01JDEMOSESSION${String(n).padStart(12, "0")}`,
    source: n === 2 ? "schedule" : "quick",
    started_at: rfc3339(now - n * 26 * hour),
    ends_at: rfc3339(now - n * 26 * hour + 50 * 60_000),
    ended_at: rfc3339(now - n * 26 * hour + (n === 3 ? 20 : 50) * 60_000),
    end_reason: n === 3 ? "stopped" : "completed",
    strict: n === 1,
    blocklist_ids: [blocklists[0].id],
    schedule_id: n === 2 ? schedules[0].id : null,
  }));
  return {
    account: signedIn("ada@example.com", { last_sync_at: rfc3339(now - 60_000) }),
    blocklists,
    schedules,
    sessions,
    blockCounts: { "instagram.com": 41, "reddit.com": 17, "youtube.com": 9 },
    nextScheduled: { at: rfc3339(now + 20 * hour), name: "Deep work" },
  };
}
