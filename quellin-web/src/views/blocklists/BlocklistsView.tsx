import { Import, Lock, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { serviceApi } from "@/api/calls";
import type { Blocklist, PresetSummary, StatusData } from "@/api/types";
import { dangerTextButton, errorText, outlinedButton, primaryButton, textField } from "@/ui/styles";
import { ADD_PLACEHOLDER, changeFailureText, kindLabel, lockedListIds } from "./blocklistRules";

export interface BlocklistsViewProps {
  lists: Blocklist[];
  status: StatusData | null;
  onChanged: () => Promise<void>;
}

/**
 * Where the user keeps the blocklists. Every change is one service call; on
 * success the frame refreshes, on failure the error line says why. The
 * service decides what a pattern is and what a strict session locks.
 */
export function BlocklistsView({ lists, status, onChanged }: BlocklistsViewProps) {
  const [presets, setPresets] = useState<PresetSummary[] | null>(null);
  const [newName, setNewName] = useState("");
  const [addText, setAddText] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const locked = lockedListIds(status);

  /** Runs one change; never fails. Resolves whether it succeeded. */
  const change = async (call: () => Promise<unknown>): Promise<boolean> => {
    setError(null);
    try {
      await call();
    } catch (failure) {
      setError(changeFailureText(failure));
      return false;
    }
    void onChanged();
    return true;
  };

  const create = () => {
    const name = newName.trim();
    if (name === "") return;
    void change(async () => {
      await serviceApi.createBlocklist(name);
      setNewName("");
    });
  };

  const add = async (listId: string) => {
    const pattern = (addText[listId] ?? "").trim();
    if (pattern === "") return;
    await change(() => serviceApi.addItem(listId, pattern));
    setAddText((fields) => ({ ...fields, [listId]: "" }));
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
              className="rounded-full border border-border px-3 py-1 text-xs transition hover:bg-primary-soft"
            >
              {preset.name} · {preset.pattern_count} sites
            </button>
          ))}
        </div>
      )}

      {error !== null && <p className={errorText}>{error}</p>}

      {lists.map((list) => (
        <section key={list.id} className="glass flex flex-col gap-3 p-5" aria-label={list.name}>
          <div className="flex items-center gap-2">
            <h2 className="truncate font-medium">{list.name}</h2>
            <span className="shrink-0 text-xs text-muted-foreground">{list.items.length} sites</span>
            {locked.has(list.id) && (
              <Lock size={13} aria-label="Locked" className="shrink-0 text-muted-foreground" />
            )}
            <button
              type="button"
              title="Delete list"
              onClick={() => void change(() => serviceApi.deleteBlocklist(list.id))}
              className={`${dangerTextButton} ml-auto`}
            >
              <Trash2 size={15} aria-hidden="true" />
            </button>
          </div>
          <input
            type="text"
            value={addText[list.id] ?? ""}
            placeholder={ADD_PLACEHOLDER}
            onChange={(e) => setAddText((fields) => ({ ...fields, [list.id]: e.target.value }))}
            onKeyDown={(e) => e.key === "Enter" && void add(list.id)}
            className={`${textField} w-full px-4 py-2 text-sm`}
          />
          {list.items.length > 0 && (
            <ul className="divide-y divide-border">
              {list.items.map((item) => (
                <li key={item.id} className="flex items-center gap-2 py-2">
                  <span className="truncate text-sm">{item.pattern}</span>
                  <span className="shrink-0 text-[11px] text-muted-foreground">{kindLabel(item.kind)}</span>
                  <button
                    type="button"
                    aria-label={`Remove ${item.pattern}`}
                    onClick={() => void change(() => serviceApi.removeItem(list.id, item.id))}
                    className={`${dangerTextButton} ml-auto`}
                  >
                    <Trash2 size={13} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}
