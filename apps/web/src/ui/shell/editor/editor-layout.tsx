// The editor's resizable layout: assets, preview and properties side by side over the timeline.
// Each group writes its sizes back into the panel store after a change; while it is shown, copies
// go to the editor's clipboard and media pasted onto the page is imported and placed at the playhead.
'use client';

import { useMemo, type ReactNode } from 'react';
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/ui/kit/resizable';
import { toast } from '@/ui/kit/toaster';
import { useEditor } from '@/editor/core/use-editor';
import { createBrowserMediaPlatform } from '@/editor/media/process-media';
import { desktopClipboardReader } from '@/editor/media/system-clipboard';
import { useClipboardEvents } from '@/editor/media/use-clipboard-events';
import { storageService } from '@/editor/storage/storage-service';
import { usePanelStore, type PanelName } from '@/editor/stores/panel-store';
import { HORIZONTAL_PANELS, PANEL_CONFIG, VERTICAL_PANELS, sizesFromLayout } from './panel-layout';

export type EditorPanelSlot = 'assets' | 'preview' | 'properties' | 'timeline';

const SLOT_LABELS: Record<EditorPanelSlot, string> = { assets: '素材', preview: '预览', properties: '属性', timeline: '时间线' };

/** An empty slot: the panel's name and nothing else until its panel is built in. */
function EmptySlot({ slot }: { slot: EditorPanelSlot }) {
  return (
    <div className="flex size-full items-center justify-center text-sm text-muted-foreground" data-empty-panel={slot}>
      {SLOT_LABELS[slot]}
    </div>
  );
}

function panelProps(name: PanelName) {
  const config = PANEL_CONFIG[name];
  return {
    id: name,
    minSize: String(config.minSize),
    ...(config.maxSize !== undefined ? { maxSize: String(config.maxSize) } : {}),
  };
}

/** The copy and paste-to-import handlers of the open editor. */
function useEditorClipboard() {
  const editor = useEditor();
  const deps = useMemo(
    () => ({
      editor,
      platform: createBrowserMediaPlatform((size) => storageService.canStoreFile({ size })),
      notify: editor.services.toast,
      toast,
      readSystemClipboard: desktopClipboardReader(),
    }),
    [editor],
  );
  useClipboardEvents(deps);
}

export function EditorLayout({ slots = {} }: { slots?: Partial<Record<EditorPanelSlot, ReactNode>> }) {
  useEditorClipboard();
  const panels = usePanelStore((s) => s.panels);
  const setPanels = usePanelStore((s) => s.setPanels);
  const write = (layout: Record<string, number>, names: readonly PanelName[]) =>
    setPanels(sizesFromLayout(usePanelStore.getState().panels, layout, names));
  const box = (slot: EditorPanelSlot) => <div className="size-full panel overflow-hidden bg-background text-foreground" data-panel-slot={slot}>{slots[slot] ?? <EmptySlot slot={slot} />}</div>;
  return (
    <ResizablePanelGroup
      orientation="vertical"
      className="min-h-0 flex-1"
      defaultLayout={{ mainContent: panels.mainContent, timeline: panels.timeline }}
      onLayoutChanged={(layout) => write(layout, VERTICAL_PANELS)}
    >
      <ResizablePanel {...panelProps('mainContent')}>
        <ResizablePanelGroup
          orientation="horizontal"
          defaultLayout={{ tools: panels.tools, preview: panels.preview, properties: panels.properties }}
          onLayoutChanged={(layout) => write(layout, HORIZONTAL_PANELS)}
        >
          <ResizablePanel {...panelProps('tools')}>{box('assets')}</ResizablePanel>
          <ResizableHandle withHandle />
          <ResizablePanel {...panelProps('preview')}>{box('preview')}</ResizablePanel>
          <ResizableHandle withHandle />
          <ResizablePanel {...panelProps('properties')}>{box('properties')}</ResizablePanel>
        </ResizablePanelGroup>
      </ResizablePanel>
      <ResizableHandle withHandle className="h-px w-full [&>div]:rotate-90" />
      <ResizablePanel {...panelProps('timeline')}>{box('timeline')}</ResizablePanel>
    </ResizablePanelGroup>
  );
}
