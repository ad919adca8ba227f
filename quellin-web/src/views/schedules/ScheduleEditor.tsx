import { memo, useCallback, useState } from "react";
import { serviceApi } from "@/api/calls";
import { failureText } from "@/api/serviceError";
import type { Blocklist, Schedule } from "@/api/types";
import { checkbox, errorText, outlinedButton, primaryButton, selectedChoice, textField, unselectedChoice } from "@/ui/styles";
import { crossesMidnight, DAY_LABELS, toggleDay, toggleListId } from "./scheduleRules";

export interface ScheduleEditorProps {
  initial: Schedule;
  lists: Blocklist[];
  onSaved: () => void;
  onCancel: () => void;
}

const timeField = "rounded-lg border border-border bg-muted px-2 py-1 text-foreground outline-none focus:border-primary [color-scheme:dark]";

/**
 * Creates or changes one schedule. It works on its own copy of `initial`
 * (mount it under a new key to start over) and sends the copy as it is: the
 * service says what is wrong with it, and that text is shown unchanged.
 */
export function ScheduleEditor({ initial, lists, onSaved, onCancel }: ScheduleEditorProps) {
  const [draft, setDraft] = useState<Schedule>(() => structuredClone(initial));
  const [error, setError] = useState<string | null>(null);
  const edit = (change: Partial<Schedule>) => setDraft((current) => ({ ...current, ...change }));
  const toggleList = useCallback(
    (id: string) => setDraft((current) => ({ ...current, blocklist_ids: toggleListId(current.blocklist_ids, id) })),
    [],
  );

  const save = async () => {
    setError(null);
    try {
      await serviceApi.upsertSchedule(draft);
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    onSaved();
  };

  return (
    <section aria-label="Schedule editor" className="glass flex flex-col gap-4 border-primary/40 p-5">
      <input
        type="text"
        value={draft.name}
        placeholder="Schedule name, e.g. Work mornings"
        onChange={(e) => edit({ name: e.target.value })}
        className={`${textField} w-full px-4 py-2 text-sm`}
      />

      <div className="flex gap-1.5">
        {DAY_LABELS.map((label, index) => {
          const day = index + 1;
          const chosen = draft.days_of_week.includes(day);
          return (
            <button
              key={label}
              type="button"
              aria-pressed={chosen}
              onClick={() => setDraft((current) => ({ ...current, days_of_week: toggleDay(current.days_of_week, day) }))}
              className={`w-11 rounded-lg py-1.5 text-xs ${chosen ? selectedChoice : `${unselectedChoice} text-muted-foreground`}`}
            >
              {label}
            </button>
          );
        })}
      </div>

      <div className="flex flex-wrap items-center gap-3 text-sm">
        <label className="flex items-center gap-2">
          From
          <input
            type="time"
            value={draft.start_time}
            onChange={(e) => edit({ start_time: e.target.value })}
            className={timeField}
          />
        </label>
        <label className="flex items-center gap-2">
          To
          <input
            type="time"
            value={draft.end_time}
            onChange={(e) => edit({ end_time: e.target.value })}
            className={timeField}
          />
        </label>
        <span className="text-xs text-muted-foreground">{draft.timezone}</span>
        {crossesMidnight(draft.start_time, draft.end_time) && (
          <span className="text-xs text-muted-foreground">crosses midnight</span>
        )}
      </div>

      <ListChips lists={lists} chosen={draft.blocklist_ids} onToggle={toggleList} />

      <label className="flex items-center gap-2 text-sm text-muted-foreground">
        <input
          type="checkbox"
          checked={draft.strict}
          onChange={(e) => edit({ strict: e.target.checked })}
          className={checkbox}
        />
        Strict (sessions from this schedule can't be stopped early)
      </label>

      {error !== null && <p className={errorText}>{error}</p>}

      <div className="flex justify-end gap-2">
        <button type="button" onClick={onCancel} className={`${outlinedButton} px-4 py-2 text-sm`}>
          Cancel
        </button>
        <button type="button" onClick={() => void save()} className={`${primaryButton} px-4 py-2 text-sm font-medium`}>
          Save
        </button>
      </div>
    </section>
  );
}

interface ListChipsProps {
  lists: Blocklist[];
  chosen: string[];
  onToggle: (id: string) => void;
}

/** One chip per list; drawn again only when the lists or the chosen ids change, not on each key in the name. */
const ListChips = memo(function ListChips({ lists, chosen, onToggle }: ListChipsProps) {
  if (lists.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2">
      {lists.map((list) => {
        const selected = chosen.includes(list.id);
        return (
          <button
            key={list.id}
            type="button"
            aria-pressed={selected}
            onClick={() => onToggle(list.id)}
            className={`max-w-full truncate rounded-full px-3 py-1 text-xs ${selected ? selectedChoice : `${unselectedChoice} text-muted-foreground`}`}
          >
            {list.name}
          </button>
        );
      })}
    </div>
  );
});
