import { ShieldAlert } from "lucide-react";

/** Three account answers in a row failed; the polls go on and the next answer leaves this screen. */
export function ServiceUnreachableView() {
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="glass flex w-full max-w-md flex-col items-center gap-3 p-6 text-center">
        <ShieldAlert size={28} className="text-danger" aria-hidden="true" />
        <h1 className="font-medium">Quellin service unreachable</h1>
        <p className="text-sm text-muted-foreground">
          The background service isn't responding. It normally starts automatically — try reopening Orvane Quellin,
          or reinstall if this persists.
        </p>
      </div>
    </div>
  );
}
