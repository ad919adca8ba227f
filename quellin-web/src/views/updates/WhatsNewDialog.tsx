import { Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { getAppVersion, openHelp } from "@/api/calls";
import { Dialog } from "@/ui/Dialog";
import { primaryButton, textButton } from "@/ui/styles";
import { readSeenVersion, WHATS_NEW_NOTES, type WhatsNewNote, writeSeenVersion } from "./updateText";

/**
 * The running version's notes, once per version: decided anew each time the
 * main layout is shown, until "Got it" records the version as seen. It
 * stands above every other dialog and only "Got it" closes it.
 */
export function WhatsNewDialog() {
  const [version, setVersion] = useState<string | null>(null);
  const [notes, setNotes] = useState<readonly WhatsNewNote[]>([]);

  useEffect(() => {
    let shown = true;
    getAppVersion().then(
      (running) => {
        if (!shown) return;
        setVersion(running);
        if (readSeenVersion() === running) return;
        const ours = WHATS_NEW_NOTES.filter((note) => note.version === running);
        if (ours.length === 0) writeSeenVersion(running);
        else setNotes(ours);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  if (version === null || notes.length === 0) return null;

  const gotIt = () => {
    writeSeenVersion(version);
    setNotes([]);
  };

  return (
    <Dialog label="What's new" layer="z-50">
      <div className="flex flex-col items-center gap-5 text-center">
        <Sparkles size={24} aria-hidden="true" className="text-primary" />
        <p className="-mt-3 text-xs text-muted-foreground">What's new in {version}</p>
        {notes.map((note) => (
          <div key={note.title} className="flex flex-col items-center gap-1.5">
            <h3 className="text-lg font-semibold tracking-tight">{note.title}</h3>
            <p className="text-sm leading-relaxed text-muted-foreground">{note.body}</p>
            {note.help !== null && (
              <button
                type="button"
                onClick={() => void openHelp(note.help!).catch(() => {})}
                className={`${textButton} text-xs`}
              >
                Learn more
              </button>
            )}
          </div>
        ))}
        <button type="button" onClick={gotIt} className={`${primaryButton} w-full px-4 py-2 text-sm font-medium`}>
          Got it
        </button>
      </div>
    </Dialog>
  );
}
