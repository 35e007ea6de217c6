/** The keyboard shortcuts dialog: every action's keys by category, rebinding by recording a key press. */
'use client';

import { Fragment, useEffect, useMemo, useState } from 'react';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/ui/kit/dialog';
import { toast } from '@/ui/kit/toaster';
import type { TAction } from './actions';
import { useKeyboardShortcutsHelp, type ShortcutHelpEntry } from './help';
import { applyRecordedShortcut } from './recording';
import { currentPlatform, displayShortcutParts, getKeybindingString, isApplePlatform } from './shortcut';
import { useShortcutsDialog } from './shortcuts-dialog-state';
import { useKeybindingsStore } from './store';

function useRecording(): [TAction | null, (action: TAction | null) => void] {
  const [recording, setRecording] = useState<TAction | null>(null);
  const setIsRecording = useKeybindingsStore((state) => state.setIsRecording);
  const set = (action: TAction | null) => {
    setRecording(action);
    setIsRecording(action !== null);
  };

  useEffect(() => {
    if (!recording) return;
    const stop = () => {
      setRecording(null);
      useKeybindingsStore.getState().setIsRecording(false);
    };
    // On the window in the capture phase, ahead of the dialog's own Escape handling.
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      const key = getKeybindingString(event);
      if (!key) return;
      const outcome = applyRecordedShortcut(useKeybindingsStore.getState(), recording, key);
      if (outcome.kind === 'conflict') toast.error(outcome.message);
      stop();
    };
    const onClick = () => stop();
    window.addEventListener('keydown', onKey, { capture: true });
    window.addEventListener('click', onClick, { capture: true });
    return () => {
      window.removeEventListener('keydown', onKey, { capture: true });
      window.removeEventListener('click', onClick, { capture: true });
    };
  }, [recording]);

  useEffect(() => () => useKeybindingsStore.getState().setIsRecording(false), []);
  return [recording, set];
}

function ShortcutRow({ entry, apple, recording, onRecord }: { entry: ShortcutHelpEntry; apple: boolean; recording: boolean; onRecord(): void }) {
  const title = recording ? 'Press any key combination...' : 'Click to edit shortcut';
  return (
    <div className="flex items-center justify-between gap-4 py-1.5" data-shortcut-action={entry.action} data-recording={recording || undefined}>
      <span className="text-sm">{entry.description}</span>
      <div className="flex flex-wrap items-center justify-end gap-1">
        {entry.shortcuts.map((shortcut, i) => (
          <Fragment key={shortcut}>
            {i > 0 && <span className="px-1 text-xs text-muted-foreground">or</span>}
            {displayShortcutParts(shortcut, apple).map((part, j) => (
              <button
                key={j}
                type="button"
                title={title}
                data-shortcut-key={shortcut}
                onClick={(event) => {
                  event.stopPropagation();
                  onRecord();
                }}
                className={`min-w-7 rounded border px-1.5 py-0.5 font-mono text-xs ${recording ? 'border-primary bg-primary/10' : 'border-border bg-muted hover:bg-accent'}`}
              >
                {part}
              </button>
            ))}
          </Fragment>
        ))}
      </div>
    </div>
  );
}

export function ShortcutsDialog() {
  const { open, setOpen } = useShortcutsDialog();
  const entries = useKeyboardShortcutsHelp();
  const resetToDefaults = useKeybindingsStore((state) => state.resetToDefaults);
  const [recording, setRecording] = useRecording();
  const apple = isApplePlatform(currentPlatform());
  const sections = useMemo(() => {
    const groups: Array<{ category: string; entries: ShortcutHelpEntry[] }> = [];
    for (const entry of entries) {
      const last = groups[groups.length - 1];
      if (last && last.category === entry.category) last.entries.push(entry);
      else groups.push({ category: entry.category, entries: [entry] });
    }
    return groups;
  }, [entries]);

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) setRecording(null);
        setOpen(next);
      }}
    >
      <DialogContent className="flex max-h-[80vh] flex-col sm:max-w-xl" data-shortcuts-dialog>
        <DialogHeader>
          <DialogTitle>Keyboard shortcuts</DialogTitle>
        </DialogHeader>
        <div className="-mx-2 min-h-0 flex-1 overflow-y-auto px-2">
          {sections.map((section) => (
            <section key={section.category} className="py-2" data-shortcut-category={section.category}>
              <h3 className="mb-1 text-xs font-semibold tracking-wide text-muted-foreground">{section.category.toUpperCase()}</h3>
              {section.entries.map((entry) => (
                <ShortcutRow key={entry.id} entry={entry} apple={apple} recording={recording === entry.action} onRecord={() => setRecording(entry.action)} />
              ))}
            </section>
          ))}
        </div>
        <DialogFooter>
          <Button variant="destructive" onClick={() => resetToDefaults()}>
            Reset to default
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
