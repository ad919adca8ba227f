import { memo, useEffect, useState } from "react";
import { serviceApi } from "@/api/calls";
import type { Session, TopDomain } from "@/api/types";
import { barPercent, endLabel, formatDuration, formatStarted } from "./historyFormat";

const SESSION_LIMIT = 50;
const SITE_LIMIT = 8;

/**
 * What the blocking has done: the most blocked sites and the recent sessions.
 * It asks the service once each time it is shown and never again while it
 * stays, so it shows the moment it was opened; a failed call leaves its panel
 * empty (or out) without a word. The frame's polls never draw it again.
 */
export const HistoryView = memo(function HistoryView() {
  const [sessions, setSessions] = useState<Session[]>([]);
  const [top, setTop] = useState<TopDomain[]>([]);

  useEffect(() => {
    let shown = true;
    serviceApi.history(SESSION_LIMIT).then(
      (data) => shown && setSessions(data.sessions),
      () => {},
    );
    serviceApi.topBlocked(SITE_LIMIT).then(
      (data) => shown && setTop(data.top),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-6">
      {top.length > 0 && <TopSites top={top} />}
      <section className="glass p-5">
        <h2 className="mb-3 font-medium">Recent sessions</h2>
        {sessions.length === 0 ? (
          <p className="text-sm text-muted-foreground">No sessions yet.</p>
        ) : (
          <ul className="divide-y divide-border">
            {sessions.map((session) => (
              <SessionRow key={session.id} session={session} />
            ))}
          </ul>
        )}
      </section>
    </div>
  );
});

function TopSites({ top }: { top: TopDomain[] }) {
  const first = top[0].count;
  return (
    <section className="glass p-5">
      <h2 className="mb-3 font-medium">Top blocked sites</h2>
      <ul className="flex flex-col gap-2">
        {top.map((entry) => (
          <li key={entry.domain} className="flex items-center gap-3 text-sm">
            <span className="w-40 shrink-0 truncate text-muted-foreground" title={entry.domain}>
              {entry.domain}
            </span>
            <span className="h-2 flex-1 overflow-hidden rounded-full bg-muted">
              <span
                data-testid="bar"
                className="block h-full rounded-full bg-primary"
                style={{ width: `${barPercent(entry.count, first)}%` }}
              />
            </span>
            <span className="w-10 shrink-0 text-right tabular-nums">{entry.count}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function SessionRow({ session }: { session: Session }) {
  return (
    <li className="flex items-center justify-between gap-4 py-2 text-sm">
      <span>
        {formatStarted(session.started_at)}
        {session.strict && <span className="ml-2 text-[11px] text-muted-foreground">strict</span>}
      </span>
      <span className="flex shrink-0 items-center gap-4 text-muted-foreground">
        <span>{formatDuration(session)}</span>
        <span className="text-[11px] uppercase tracking-wide">{endLabel(session)}</span>
      </span>
    </li>
  );
}
