// The toolbar's scene selector: a split button naming the active scene ("无场景" without one); its
// right half opens the scenes sheet, where scenes are switched and deleted.
'use client';

import { ChevronDown, Clapperboard } from 'lucide-react';
import { useEditorShellStore } from '@/app/editor/shell/editor-shell-store';
import { useEditor } from '@/core/use-editor';

export function SceneSelector() {
  const sceneName = useEditor((e) => e.scenes.getActiveSceneOrNull()?.name ?? '无场景');
  const openScenes = useEditorShellStore((s) => s.setScenesOpen);
  const half = 'inline-flex h-7 items-center text-xs text-foreground hover:bg-accent focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-primary';
  return (
    <div className="mx-auto inline-flex shrink-0 items-stretch overflow-hidden rounded-md border border-border" data-scene-selector>
      <button type="button" className={`${half} max-w-48 gap-1.5 px-2`} title={sceneName} onClick={() => openScenes(true)} data-scene-name>
        <Clapperboard className="size-3.5 shrink-0" aria-hidden />
        <span className="truncate">{sceneName}</span>
      </button>
      <button type="button" aria-label="场景" aria-haspopup="dialog" className={`${half} border-l border-border px-1`} onClick={() => openScenes(true)}>
        <ChevronDown className="size-3.5" aria-hidden />
      </button>
    </div>
  );
}
