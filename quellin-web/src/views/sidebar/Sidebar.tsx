import { CalendarClock, History, House, ListX } from "lucide-react";
import type { AccountStatusData, StatusData, UpdateStatus } from "@/api/types";
import type { ViewKey } from "@/frame/viewKey";
import { UpdatePill } from "@/views/updates/UpdatePill";
import { AccountChip } from "./AccountChip";

export interface SidebarProps {
  viewKey: ViewKey;
  onNavigate: (key: ViewKey) => void;
  status: StatusData | null;
  account: AccountStatusData | null;
  update: UpdateStatus | null;
  version: string | null;
  onInstall: () => Promise<void>;
  onOpenUpdates: () => void;
  /** The frame's main poll, run after signing out. */
  onSignedOut: () => Promise<void>;
}

const NAV: Array<{ key: ViewKey; label: string; Icon: typeof House }> = [
  { key: "home", label: "Home", Icon: House },
  { key: "blocklists", label: "Blocklists", Icon: ListX },
  { key: "schedules", label: "Schedules", Icon: CalendarClock },
  { key: "history", label: "History", Icon: History },
];

/** The left column: state, navigation, and at its foot updates, the enforced count and the account. */
export function Sidebar(props: SidebarProps) {
  const { viewKey, onNavigate, status, account, update, version, onInstall, onOpenUpdates, onSignedOut } = props;
  return (
    <aside className="flex w-52 shrink-0 flex-col gap-1 border-r border-border p-4">
      <div className="px-3 py-4">
        <div className="text-lg font-semibold tracking-tight">Orvane Quellin</div>
        <div className="text-xs text-muted-foreground">{status?.state === "quellining" ? "Quellining" : "Free"}</div>
      </div>
      <nav className="flex flex-col gap-1">
        {NAV.map(({ key, label, Icon }) => (
          <button
            key={key}
            type="button"
            aria-current={key === viewKey ? "page" : undefined}
            onClick={() => onNavigate(key)}
            className={`flex items-center gap-3 rounded-xl px-3 py-2 text-left text-sm transition ${
              key === viewKey ? "bg-primary-soft text-foreground" : "text-muted-foreground hover:bg-muted"
            }`}
          >
            <Icon size={16} aria-hidden="true" />
            {label}
          </button>
        ))}
      </nav>
      <div className="mt-auto flex flex-col gap-1">
        <div className="px-1 pb-1 empty:hidden">
          <UpdatePill status={update} onInstall={onInstall} />
        </div>
        <div className="px-3 text-[11px] text-muted-foreground tabular-nums">
          {status === null ? "…" : `${status.applied_hosts} sites enforced`}
        </div>
        {account?.signed_in === true && <AccountChip account={account} onSignedOut={onSignedOut} />}
        <button
          type="button"
          title="Updates"
          onClick={onOpenUpdates}
          className="w-full px-3 text-left text-[11px] text-muted-foreground transition hover:text-foreground"
        >
          {version === null ? "Updates" : `Version ${version}`}
        </button>
      </div>
    </aside>
  );
}
