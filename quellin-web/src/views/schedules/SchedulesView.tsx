import { Lock, Pencil, Plus, Trash2 } from "lucide-react";
import { memo, useCallback, useState } from "react";
import { serviceApi } from "@/api/calls";
import type { Blocklist, Schedule } from "@/api/types";
import { LazyMount } from "@/ui/LazyMount";
import { useChange, type Change } from "@/ui/useChange";
import { dangerTextButton, errorText, primaryButton, textButton } from "@/ui/styles";
import { ScheduleEditor } from "./ScheduleEditor";
import { EMPTY_TEXT, newScheduleDraft, rowFailureText, scheduleSummary } from "./scheduleRules";

export interface SchedulesViewProps {
  lists: Blocklist[];
  schedules: Schedule[];
  onChanged: () => Promise<void>;
}

/** A row's height in pixels (its border, inner spacing and two lines) and the space between rows. */
const ROW_HEIGHT = 2 + 2 * 16 + 20 + 16;
const ROW_GAP = 16;
/** How far down the rows are drawn at once; the rest as they come near while scrolling. */
const DRAWN_AT_ONCE = 1600;

/** The record the editor starts from; `round` remounts it on every choice. */
interface Editing {
  record: Schedule;
  round: number;
}

/**
 * The weekly schedules that open sessions by themselves. Each switch, delete
 * or save is one service call followed by the frame's refresh; the rows show
 * what the service answers. A row draws again only when its schedule (or the
 * lists) changed, so a poll that brings the same schedules draws nothing.
 */
export const SchedulesView = memo(function SchedulesView({ lists, schedules, onChanged }: SchedulesViewProps) {
  const [editing, setEditing] = useState<Editing | null>(null);
  const { error, change } = useChange(onChanged, rowFailureText);

  // Choosing a record while the editor is open starts it over from that record.
  const openEditor = useCallback(
    (record: Schedule) => setEditing((current) => ({ record, round: (current?.round ?? 0) + 1 })),
    [],
  );

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4">
      <div className="flex justify-end">
        <button
          type="button"
          onClick={() => openEditor(newScheduleDraft())}
          className={`${primaryButton} px-4 py-2 text-sm font-medium`}
        >
          <Plus size={15} aria-hidden="true" />
          New schedule
        </button>
      </div>

      {editing !== null && (
        <ScheduleEditor
          key={editing.round}
          initial={editing.record}
          lists={lists}
          onCancel={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void onChanged();
          }}
        />
      )}

      {error !== null && <p className={errorText}>{error}</p>}

      {schedules.length === 0 && editing === null && (
        <p className="glass p-8 text-center text-sm text-muted-foreground">{EMPTY_TEXT}</p>
      )}

      {schedules.map((schedule, index) => (
        <LazyMount key={schedule.id} height={ROW_HEIGHT} eager={index * (ROW_HEIGHT + ROW_GAP) < DRAWN_AT_ONCE}>
          <ScheduleRow schedule={schedule} lists={lists} change={change} onEdit={openEditor} />
        </LazyMount>
      ))}
    </div>
  );
});

interface ScheduleRowProps {
  schedule: Schedule;
  lists: Blocklist[];
  change: Change;
  onEdit: (record: Schedule) => void;
}

const ScheduleRow = memo(function ScheduleRow({ schedule, lists, change, onEdit }: ScheduleRowProps) {
  return (
    <section
      aria-label={schedule.name}
      className={`glass flex items-center gap-4 p-4 ${schedule.enabled ? "" : "opacity-60"}`}
    >
      <button
        type="button"
        role="switch"
        aria-checked={schedule.enabled}
        title={schedule.enabled ? "Disable" : "Enable"}
        onClick={() => void change(() => serviceApi.toggleSchedule(schedule.id, !schedule.enabled))}
        className={`relative h-6 w-10 shrink-0 rounded-full transition ${
          schedule.enabled ? "bg-primary" : "border border-border bg-muted"
        }`}
      >
        <span
          aria-hidden="true"
          className={`absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all ${
            schedule.enabled ? "left-[18px]" : "left-0.5"
          }`}
        />
      </button>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5 text-sm font-medium">
          <span className="truncate">{schedule.name}</span>
          {schedule.strict && <Lock size={12} aria-label="Strict" className="shrink-0 text-muted-foreground" />}
        </div>
        <p className="truncate text-xs text-muted-foreground">{scheduleSummary(schedule, lists)}</p>
      </div>
      <button
        type="button"
        aria-label={`Edit ${schedule.name}`}
        onClick={() => onEdit(schedule)}
        className={`${textButton} shrink-0`}
      >
        <Pencil size={15} aria-hidden="true" />
      </button>
      <button
        type="button"
        aria-label={`Delete ${schedule.name}`}
        onClick={() => void change(() => serviceApi.deleteSchedule(schedule.id))}
        className={`${dangerTextButton} shrink-0`}
      >
        <Trash2 size={15} aria-hidden="true" />
      </button>
    </section>
  );
});
