import { useCallback, useEffect, useRef, useState } from "react";
import { getAppVersion, updatesApi } from "@/api/calls";
import type { UpdateStatus } from "@/api/types";
import { BlocklistsView } from "@/views/blocklists/BlocklistsView";
import { HistoryView } from "@/views/history/HistoryView";
import { HomeView } from "@/views/home/HomeView";
import { SchedulesView } from "@/views/schedules/SchedulesView";
import { ReloadHint } from "@/views/sidebar/ReloadHint";
import { Sidebar } from "@/views/sidebar/Sidebar";
import { useReloadHint } from "@/views/sidebar/useReloadHint";
import { SignInView } from "@/views/signin/SignInView";
import { UpdatesDialog } from "@/views/updates/UpdatesDialog";
import { WhatsNewDialog } from "@/views/updates/WhatsNewDialog";
import { LoadingView } from "./LoadingView";
import { keepEqual } from "./keepEqual";
import { applyPoll, chooseScreen, initialPollState, pollOnce, POLL_INTERVAL_MS } from "./poll";
import { ServiceUnreachableView } from "./ServiceUnreachableView";
import { useInstall } from "./useInstall";
import type { ViewKey } from "./viewKey";

/**
 * The page's root. Everything here lives as long as the page and is never
 * stored: the view key, the updates dialog's flag and the install error
 * survive every change of screen, so after signing out and in again the same
 * view (and an open dialog) shows.
 */
export function App() {
  const [viewKey, setViewKey] = useState<ViewKey>("home");
  const [poll, setPoll] = useState(initialPollState);
  const [update, setUpdate] = useState<UpdateStatus | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [updatesOpen, setUpdatesOpen] = useState(false);
  const { install, installError } = useInstall();
  const reloadHint = useReloadHint();
  const trackReloadHint = useRef(reloadHint.track);
  trackReloadHint.current = reloadHint.track;

  // Each round applies its own results once all four calls have settled; a
  // slow round may land after a newer one, and that is fine: both are real
  // answers of the service.
  const refreshAll = useCallback(async () => {
    const results = await pollOnce();
    if (results.status.status === "fulfilled") trackReloadHint.current(results.status.value);
    setPoll((state) => applyPoll(state, results));
  }, []);

  useEffect(() => {
    void refreshAll();
    const timer = setInterval(() => void refreshAll(), POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [refreshAll]);

  useEffect(() => {
    const pollUpdates = () =>
      updatesApi.status().then(
        (record) => setUpdate((last) => keepEqual(last, record)),
        () => {},
      );
    void pollUpdates();
    const timer = setInterval(() => void pollUpdates(), POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    getAppVersion().then(setVersion, () => {});
  }, []);

  const openUpdates = useCallback(() => setUpdatesOpen(true), []);
  const closeUpdates = useCallback(() => setUpdatesOpen(false), []);

  switch (chooseScreen(poll)) {
    case "loading":
      return <LoadingView />;
    case "unreachable":
      return <ServiceUnreachableView />;
    case "signin":
      return <SignInView onSignedIn={refreshAll} />;
    case "main":
      break;
  }

  const { status, blocklists, schedules } = poll;
  return (
    <div className="flex h-full">
      <Sidebar
        viewKey={viewKey}
        onNavigate={setViewKey}
        status={status}
        account={poll.account}
        update={update}
        version={version}
        onInstall={install}
        onOpenUpdates={openUpdates}
        onSignedOut={refreshAll}
      />
      <main className="flex-1 overflow-y-auto p-8">
        {reloadHint.shown && <ReloadHint onDismiss={reloadHint.dismiss} />}
        {viewKey === "home" && (
          <HomeView key="home" status={status} lists={blocklists} listsRound={poll.listsRound} onChanged={refreshAll} />
        )}
        {viewKey === "blocklists" && (
          <BlocklistsView key="blocklists" lists={blocklists} status={status} onChanged={refreshAll} />
        )}
        {viewKey === "schedules" && (
          <SchedulesView key="schedules" lists={blocklists} schedules={schedules} onChanged={refreshAll} />
        )}
        {viewKey === "history" && <HistoryView key="history" />}
      </main>
      <WhatsNewDialog />
      {updatesOpen && (
        <UpdatesDialog
          status={update}
          onClose={closeUpdates}
          onInstall={install}
          installError={installError}
        />
      )}
    </div>
  );
}
