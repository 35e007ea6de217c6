// One run's editor, assembled as the page assembles it: the real EditorCore over the real storage
// layer (fake-indexeddb, a fake origin-private file system), three stored projects holding the
// same fixture (the same element ids, so an edit that lands in the wrong one shows), the real
// fields rendered in jsdom, the real timeline controllers, the page's paste and drop wiring, the
// editor's actions with the page's key listener (Escape runs the editor's cancel step there), and
// the agent's bridge behind the engine's call scheduler.
import { File as NodeFile } from 'node:buffer';
import { cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { createZentuAiBridge, resetZentuAiBridgeModuleState } from '@/editor/ai-editing/automation/bridge';
import { createCallScheduler, type TakenCall } from '@/editor/ai-editing/automation/call-scheduler';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { createBrowserMediaPlatform } from '@/editor/media/process-media';
import { useClipboardEvents } from '@/editor/media/use-clipboard-events';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import type { TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { ElementParamsTab } from '@/ui/panels/properties/ElementParamsTab';
import { EditableProjectName } from '@/ui/shell/editor/editable-project-name';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { bindKeyboardListener, pageListenerDeps } from '@/ui/keybindings/listener';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { DragDropController } from '@/ui/timeline/controllers/drag-drop';
import { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import { KeyframeDragController } from '@/ui/timeline/controllers/keyframe-drag';
import { ResizeController } from '@/ui/timeline/controllers/resize-controller';
import { defaultFileDrop } from '@/ui/timeline/use-timeline-controllers';
import { fixtureProcessor } from '../automation/helpers';
import { setTracks, text, track, video } from '../core/fixtures';
import { gestureContextOver } from '../core/gesture-context';
import { buildStoredEditor } from '../core/stored-editor';
import { installClock, type VirtualClock } from './clock';
import { editorToast, notices } from './notices';
import { mediaTiming } from './media-platform';
import type { ProjectKey } from './schedule';
import { S } from './view';

export const PROJECT_NAMES: Record<ProjectKey, string> = { A: '项目甲', B: '项目乙', C: '项目丙' };

const clip = (id: string, start: number, length: number, trimStart: number, extra: Record<string, unknown> = {}) =>
  deepFreeze({ ...video(id, start, length, { mediaId: 'mv', sourceDuration: 30 * S, trimStart: trimStart * S, trimEnd: (30 - trimStart - length) * S }), ...extra }) as TimelineElement;

/**
 * Main track: M1 0–10 s, M2 12–20 s. Above it a title 0–5 s ("标题", white, 字号 40) and a video
 * track with X 2–10 s and Y 20–28 s, Y with one opacity keyframe 2 s into it. Every clip has
 * source to spare at both ends.
 */
function fixtureTracks(): Parameters<typeof setTracks>[1] {
  const title = text('title', 0, 5);
  return {
    main: [clip('M1', 0, 10, 5), clip('M2', 12, 8, 4)],
    overlay: [
      track('tt', 'text', [deepFreeze({ ...title, params: { ...title.params, content: '标题', color: '#FFFFFF', fontSize: 40 } }) as TimelineElement]),
      track('ov', 'video', [
        clip('X', 2, 8, 6),
        clip('Y', 20, 8, 6, { animations: { opacity: { keys: [{ id: 'k1', time: 2 * S, value: 0.5, segmentToNext: 'linear' }] } } }),
      ]),
    ],
  };
}

const FIXTURE_MEDIA = [
  { id: 'mv', type: 'video' as const, name: 'person.mp4', duration: 30, width: 640, height: 360, fps: 30, hasAudio: true },
  { id: 'am', type: 'video' as const, name: 'agent.mp4', duration: 60, width: 640, height: 360, fps: 30, hasAudio: true },
];

/** The element of that id as the open project shows it (previewed), with its track. */
function Shown({ elementId, panel }: { elementId: string; panel: (trackId: string, element: TimelineElement) => ReactNode }) {
  const found = useEditor((e) => {
    const tracks = e.timeline.getPreviewTracks();
    for (const t of tracks ? [tracks.main, ...tracks.overlay] : []) {
      const element = (t.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
      if (element) return [t.id, element] as [string, TimelineElement];
    }
    return null;
  });
  return found ? <>{panel(...found)}</> : null;
}

/** The header's name, the title's text tab (内容, 字号, 颜色) and the page's paste handler. */
function Page({ paste }: { paste: Parameters<typeof useClipboardEvents>[0] }) {
  useClipboardEvents(paste);
  return (
    <>
      <EditableProjectName />
      <Shown
        elementId="title"
        panel={(trackId, element) => <ElementParamsTab element={element} trackId={trackId} paramKeys={['content', 'fontSize', 'color']} sectionKey="text" title="文字" />}
      />
    </>
  );
}

export interface AgentAnswer {
  ok: boolean;
  value: unknown;
  /** The project open when the answer was given. */
  openId: string | null;
}

export type World = Awaited<ReturnType<typeof buildWorld>>;

export async function buildWorld() {
  // The editor logs what it refuses (a project that is not stored, an open edit it closed): expected here, and many.
  const quiet = [vi.spyOn(console, 'error').mockImplementation(() => {}), vi.spyOn(console, 'warn').mockImplementation(() => {})];
  notices.reset();
  mediaTiming.reset();
  resetZentuAiBridgeModuleState();
  const clock: VirtualClock = installClock();
  const setup = buildStoredEditor({ services: { registerDefaults: registerEditorFeatureKinds, toast: editorToast } });
  const { editor, storage, lifecycle } = setup;

  const ids = {} as Record<ProjectKey, string>;
  for (const key of ['A', 'B', 'C'] as const) {
    const id = await lifecycle.createNewProject({ name: PROJECT_NAMES[key] });
    for (const asset of FIXTURE_MEDIA) {
      await storage.saveMediaAsset({ projectId: id, mediaAsset: { ...asset, file: new NodeFile(['{}'], asset.name, { type: 'video/mp4' }) } as never });
    }
    editor.media.setAssets({ assets: FIXTURE_MEDIA });
    setTracks(editor, fixtureTracks());
    await editor.save.flush();
    ids[key] = id;
  }
  await lifecycle.loadProject({ id: ids.A });
  await clock.settle();

  const ctx = gestureContextOver(editor);
  const controllers = {
    resize: new ResizeController(ctx),
    element: new ElementInteractionController(ctx),
    keyframes: new KeyframeDragController(ctx),
    drop: new DragDropController(ctx, defaultFileDrop(editor)),
  };
  controllers.resize.attach();
  controllers.element.attach();
  controllers.drop.attach();
  const unbindActions = bindEditorActions(editor);
  // As the editor page mounts it (EditorKeybindings).
  const unbindKeys = bindKeyboardListener(
    document,
    pageListenerDeps({ getState: () => useKeybindingsStore.getState(), hasOpenOverlay, hasClipboardEntry: () => editor.clipboard.hasEntry() }),
  );

  const paste = { editor, platform: createBrowserMediaPlatform(async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }) as never), notify: editor.services.toast, toast: { promise: () => undefined } };
  render(
    <EditorContext.Provider value={editor}>
      <Page paste={paste} />
    </EditorContext.Provider>,
  );

  const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
  const answers = new Map<string, AgentAnswer>();
  const openId = () => editor.project.getActiveOrNull()?.metadata.id ?? null;
  // Told of each answer as it is given (the runner sees what only that moment shows).
  const hooks: { answered?: (callId: string) => void } = {};
  const record = (call: TakenCall, answer: AgentAnswer) => {
    answers.set(call.call_id, answer);
    hooks.answered?.(call.call_id);
  };
  const scheduler = createCallScheduler({
    waitForBridge: async () => bridge as unknown as Record<string, unknown>,
    front: () => null,
    limit: (running) => Promise.resolve(running),
    waiting: () => {},
    running: () => {},
    answer: async (call: TakenCall, value: unknown) => record(call, { ok: true, value, openId: openId() }),
    fail: async (call: TakenCall, error: unknown) => record(call, { ok: false, value: error, openId: openId() }),
    answerItself: async () => {},
    warn: () => {},
  });

  return {
    editor,
    storage,
    lifecycle,
    clock,
    ids,
    ctx,
    controllers,
    scheduler,
    answers,
    hooks,
    async dispose() {
      cleanup();
      for (const c of Object.values(controllers)) c.destroy();
      unbindActions();
      unbindKeys();
      editor.save.pause();
      editor.save.stop();
      editor.save.discardPending();
      await clock.settle();
      editor.dispose();
      clock.uninstall();
      for (const spy of quiet) spy.mockRestore();
    },
  };
}
