// The toolbar's scene selector: a split button naming the active scene ("无场景" without one); its
// right half opens the scenes sheet, where scenes are switched and deleted.
'use client';

import { ChevronDown, Clapperboard } from 'lucide-react';
import { useEditorShellStore } from '@/ui/shell/editor/editor-shell-store';
import { SplitButton } from '@/ui/kit/split-button';
import { useEditor } from '@/editor/core/use-editor';

// The timeline toolbar is dark in both themes: the halves take its light text, not the theme's.
const HALF = 'inline-flex h-7 items-center text-xs text-neutral-200 hover:bg-neutral-800 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-inset focus-visible:ring-primary';

export function SceneSelector() {
  const sceneName = useEditor((e) => e.scenes.getActiveSceneOrNull()?.name ?? '无场景');
  const setScenesOpen = useEditorShellStore((s) => s.setScenesOpen);
  return (
    <SplitButton
      className="mx-auto shrink-0"
      left={
        <button type="button" className={`${HALF} max-w-48 gap-1.5 px-2`} title={sceneName} onClick={() => setScenesOpen(true)} data-scene-name>
          <Clapperboard className="size-3.5 shrink-0" aria-hidden />
          <span className="truncate">{sceneName}</span>
        </button>
      }
      right={
        <button type="button" aria-label="场景" aria-haspopup="dialog" className={`${HALF} px-1`} onClick={() => setScenesOpen(true)}>
          <ChevronDown className="size-3.5" aria-hidden />
        </button>
      }
    />
  );
}
