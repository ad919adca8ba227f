import { Import, Lock, Plus, Trash2 } from "lucide-react";
import { memo, useMemo, useState } from "react";
import { serviceApi } from "@/api/calls";
import type { Blocklist, BlocklistItem, PresetSummary, StatusData } from "@/api/types";
import { eagerRows, LazyMount } from "@/ui/LazyMount";
import { useChange, type Change } from "@/ui/useChange";
import { dangerTextButton, errorText, outlinedButton, primaryButton, textField } from "@/ui/styles";
import { ADD_PLACEHOLDER, cardHeight, changeFailureText, kindLabel, lockedListIds } from "./blocklistRules";

export interface BlocklistsViewProps {
  lists: Blocklist[];
  status: StatusData | null;
  onChanged: () => Promise<void>;
}

/** The space between cards (1.5rem), and how far down the cards are drawn at once. */
const CARD_GAP = 24;
const DRAWN_AT_ONCE = 1600;

/**
 * Where the user keeps the blocklists. Every change is one service call; on
 * success the frame refreshes, on failure the error line says why. The
 * service decides what a pattern is and what a strict session locks.
 *
 * Each card draws again only when its own list changed, and each add field
 * keeps its own text, so a poll that brings the same lists draws nothing and
 * a key typed into one field draws only that field.
 */
export const BlocklistsView = memo(function BlocklistsView({ lists, status, onChanged }: BlocklistsViewProps) {
  const [presets, setPresets] = useState<PresetSummary[] | null>(null);
  const [newName, setNewName] = useState("");
  const { error, change } = useChange(onChanged, changeFailureText);
  const locked = useMemo(() => lockedListIds(status), [status]);
  const eager = useMemo(() => eagerRows(lists.map((l) => cardHeight(l.items.length)), CARD_GAP, DRAWN_AT_ONCE), [lists]);

  const create = () => {
    const name = newName.trim();
    if (name === "") return;
    void change(async () => {
      await serviceApi.createBlocklist(name);
      setNewName("");
    });
  };

  const openPresets = () => {
    serviceApi.presets().then(
      (data) => setPresets(data.presets),
      () => {},
    );
  };

  const importPreset = async (key: string) => {
    await change(() => serviceApi.importPreset(key));
    setPresets(null);
  };

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-6">
      <div className="flex items-center gap-3">
        <input
          type="text"
          value={newName}
          placeholder="New list name…"
          onChange={(e) => setNewName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && create()}
          className={`${textField} min-w-0 flex-1 px-4 py-2 text-sm`}
        />
        <button type="button" onClick={create} className={`${primaryButton} px-4 py-2 text-sm font-medium`}>
          <Plus size={15} aria-hidden="true" />
          New list
        </button>
        <button type="button" onClick={openPresets} className={`${outlinedButton} px-4 py-2 text-sm`}>
          <Import size={15} aria-hidden="true" />
          Presets
        </button>
      </div>

      {presets !== null && (
        <div className="glass flex flex-wrap gap-2 p-4" aria-label="Presets">
          {presets.map((preset) => (
            <button
              key={preset.key}
              type="button"
              onClick={() => void importPreset(preset.key)}
              className="max-w-full truncate rounded-full border border-border px-3 py-1 text-xs transition hover:bg-primary-soft"
            >
              {preset.name} · {preset.pattern_count} sites
            </button>
          ))}
        </div>
      )}

      {error !== null && <p className={errorText}>{error}</p>}

      {lists.map((list, index) => (
        <LazyMount key={list.id} height={cardHeight(list.items.length)} eager={eager[index]}>
          <ListCard list={list} locked={locked.has(list.id)} change={change} />
        </LazyMount>
      ))}
    </div>
  );
});

interface ListCardProps {
  list: Blocklist;
  locked: boolean;
  change: Change;
}

const ListCard = memo(function ListCard({ list, locked, change }: ListCardProps) {
  return (
    <section className="glass flex flex-col gap-3 p-5" aria-label={list.name}>
      <div className="flex items-center gap-2">
        <h2 className="truncate font-medium">{list.name}</h2>
        <span className="shrink-0 text-xs text-muted-foreground">{list.items.length} sites</span>
        {locked && <Lock size={13} aria-label="Locked" className="shrink-0 text-muted-foreground" />}
        <button
          type="button"
          title="Delete list"
          onClick={() => void change(() => serviceApi.deleteBlocklist(list.id))}
          className={`${dangerTextButton} ml-auto`}
        >
          <Trash2 size={15} aria-hidden="true" />
        </button>
      </div>
      <AddField listId={list.id} change={change} />
      {list.items.length > 0 && (
        <ul className="divide-y divide-border">
          {list.items.map((item) => (
            <ItemRow key={item.id} item={item} listId={list.id} change={change} />
          ))}
        </ul>
      )}
    </section>
  );
});

/** A list's add field; its text lives here, so typing draws only this field. */
function AddField({ listId, change }: { listId: string; change: Change }) {
  const [text, setText] = useState("");
  const add = async () => {
    const pattern = text.trim();
    if (pattern === "") return;
    await change(() => serviceApi.addItem(listId, pattern));
    setText("");
  };
  return (
    <input
      type="text"
      value={text}
      placeholder={ADD_PLACEHOLDER}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => e.key === "Enter" && void add()}
      className={`${textField} w-full px-4 py-2 text-sm`}
    />
  );
}

const ItemRow = memo(function ItemRow({ item, listId, change }: { item: BlocklistItem; listId: string; change: Change }) {
  return (
    <li className="flex items-center gap-2 py-2">
      <span className="truncate text-sm">{item.pattern}</span>
      <span className="shrink-0 text-[11px] text-muted-foreground">{kindLabel(item.kind)}</span>
      <button
        type="button"
        aria-label={`Remove ${item.pattern}`}
        onClick={() => void change(() => serviceApi.removeItem(listId, item.id))}
        className={`${dangerTextButton} ml-auto`}
      >
        <Trash2 size={13} aria-hidden="true" />
      </button>
    </li>
  );
});
