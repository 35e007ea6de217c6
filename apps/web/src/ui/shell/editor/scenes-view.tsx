// The scenes sheet: switch to a scene, or choose scenes and delete them after a confirmation.
'use client';

import { Check } from 'lucide-react';
import { useState } from 'react';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/ui/kit/dialog';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from '@/ui/kit/sheet';
import { toast } from '@/ui/kit/toaster';
import { useEditor } from '@/editor/core/use-editor';
import { cn } from '@/base/utils/text';
import { useEditorShellStore } from './editor-shell-store';
import { deleteChosenScenes, toggleChosen } from './scenes-actions';

export function ScenesView() {
  const editor = useEditor();
  const open = useEditorShellStore((s) => s.scenesOpen);
  const setOpen = useEditorShellStore((s) => s.setScenesOpen);
  const scenes = useEditor((e) => e.scenes.getScenes());
  const activeId = useEditor((e) => e.scenes.getActiveSceneOrNull()?.id ?? null);
  const [selecting, setSelecting] = useState(false);
  const [chosen, setChosen] = useState<string[]>([]);
  const [confirming, setConfirming] = useState(false);
  const mainChosen = scenes.some((s) => s.isMain && chosen.includes(s.id));

  const toggleMode = () => {
    setSelecting(!selecting);
    setChosen([]);
  };
  const pick = (sceneId: string) => {
    if (selecting) {
      setChosen(toggleChosen(chosen, sceneId));
      return;
    }
    try {
      editor.scenes.switchToScene({ sceneId });
    } catch (error) {
      console.error('Failed to switch scene:', error);
    }
  };
  const confirmDelete = () => {
    deleteChosenScenes(editor, chosen, (message) => toast.error(message));
    setChosen([]);
    setSelecting(false);
    setConfirming(false);
  };

  return (
    <>
      <Sheet open={open} onOpenChange={setOpen}>
        <SheetContent side="right" className="panel text-foreground">
          <div className="flex flex-col gap-1 pr-8">
            <SheetTitle className="text-lg font-semibold">{selecting ? `选择场景 (${chosen.length})` : '场景'}</SheetTitle>
            <SheetDescription className="text-sm text-muted-foreground">{selecting ? '选择要删除的场景' : '在项目中切换场景'}</SheetDescription>
          </div>
          <div className="flex gap-2">
            <Button variant="outline" size="sm" onClick={toggleMode}>
              {selecting ? '取消' : '选择'}
            </Button>
            {selecting && (
              <Button variant="destructive" size="sm" disabled={chosen.length === 0 || mainChosen} onClick={() => setConfirming(true)}>
                删除 ({chosen.length})
              </Button>
            )}
          </div>
          <div className="flex flex-col gap-1 overflow-y-auto">
            {scenes.length === 0 && <p className="text-sm text-muted-foreground">暂无场景</p>}
            {scenes.map((scene) => {
              const marked = selecting ? chosen.includes(scene.id) : scene.id === activeId;
              return (
                <Button
                  key={scene.id}
                  variant="ghost"
                  className={cn('w-full justify-between', marked && (selecting ? 'bg-primary/15' : 'text-primary'))}
                  aria-pressed={marked}
                  onClick={() => pick(scene.id)}
                >
                  <span className="truncate">{scene.name}</span>
                  {marked && <Check className="size-4" aria-hidden />}
                </Button>
              );
            })}
          </div>
        </SheetContent>
      </Sheet>
      <Dialog open={confirming} onOpenChange={setConfirming}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Delete Scenes</DialogTitle>
            <DialogDescription>
              Are you sure you want to delete {chosen.length} {chosen.length === 1 ? 'scene' : 'scenes'}? This action cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button variant="destructive" disabled={mainChosen} onClick={confirmDelete}>
              Delete
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
