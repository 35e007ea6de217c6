// @vitest-environment jsdom
// Every gesture of the timeline and the preview panel, driven through its real controller, hook or
// component over a stored editor that an agent writes into over the bridge, with the page's key
// listener and actions bound: held while an agent writes, the write waits at the gate and the
// person's change stays one step beside the agent's; a write that had passed the gate lands under
// the gesture and its release still keeps the change; Escape leaves nothing; a lost window or the
// control going away frees the gate at once and undo works again; a preview-panel drag keeps its
// move across the person's own paste landing under it.
import { File as NodeFile } from 'node:buffer';
import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import type { EditorCore } from '@/editor/core/editor-core';
import { AGENT_WAIT_MS } from '@/editor/core/interaction';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { handleMediaPaste } from '@/editor/media/paste-media';
import type { MediaProcessingPlatform } from '@/editor/media/process-media';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { getKeyframeById } from '@/model/animation/queries';
import type { NormalizedCubicBezier } from '@/model/animation/types';
import { registerDefaultMasks } from '@/model/masks/registry';
import { textModuleMaskLayout } from '@/model/masks/text-module-layout';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { AudioElement, Mask, TimelineElement } from '@/model/timeline/types';
import { getRowRects } from '@/model/timeline/view/drop-target';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { bindKeyboardListener, pageListenerDeps } from '@/ui/keybindings/listener';
import { invokeAction } from '@/ui/keybindings/registry';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { TransformHandleController } from '@/ui/preview/interaction/handle-controller';
import { sceneElements, type PreviewInteractionHost } from '@/ui/preview/interaction/host';
import { MaskEditController, resolveMaskEditTarget } from '@/ui/preview/interaction/mask-controller';
import { PreviewInteractionController } from '@/ui/preview/interaction/selection-controller';
import { useGraphEditorController } from '@/ui/shell/graph-editor/use-graph-editor-controller';
import { useBookmarkDrag } from '@/ui/timeline/bookmarks/use-bookmark-drag';
import { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import { KeyframeDragController } from '@/ui/timeline/controllers/keyframe-drag';
import { ResizeController } from '@/ui/timeline/controllers/resize-controller';
import { ElementVolumeLine, volumeFromPointer } from '@/ui/timeline/element-volume-line';
import { audio, S, track, video } from './fixtures';
import { gestureContextOver, mouse } from './gesture-context';
import { AGENTS_CLIP, clipsIn, clipsOf, personsProject } from './persons-project';
import { until } from '../wait';

const AGENTS = ['video', 10, 1];
const K1 = { trackId: 'ov', elementId: 'a', propertyPath: 'opacity', keyframeId: 'k1' };
const RECT = { centerX: 0, centerY: 0, width: 0.3, height: 0.3, rotation: 0, scale: 1, feather: 0 };
const CURVE: NormalizedCubicBezier = [0.42, 0, 0.58, 1];

/**
 * Clip a (0 to 2 s on an overlay track of its own) with two opacity keys (0.5 s and 1.9 s) and a
 * rectangle mask, a bookmark at 1 s, and the sound s (0 to 4 s at 0 dB) on an audio track.
 */
async function project() {
  const a = video('a', 0, 2, {
    sourceDuration: 30 * S,
    animations: { opacity: { keys: [{ id: 'k1', time: 0.5 * S, value: 0.5, segmentToNext: 'linear' }, { id: 'k2', time: 1.9 * S, value: 1, segmentToNext: 'linear' }] } },
    masks: [{ id: 'r', type: 'rectangle', params: RECT }],
  });
  const setup = await personsProject({}, { overlay: [track('ov', 'video', [a])], audio: [track('au', 'audio', [audio('s', 0, 4)])] });
  setup.editor.scenes.toggleBookmark({ time: S });
  setup.editor.command.clear();
  return setup;
}

const tracksOf = (editor: EditorCore, shown = false) => (shown ? editor.timeline.getPreviewTracks()! : editor.scenes.getActiveScene().tracks);
const elementOf = (editor: EditorCore, id: string, shown = false) => getTracksInDisplayOrder(tracksOf(editor, shown)).flatMap((t) => t.elements as TimelineElement[]).find((e) => e.id === id)!;
const round = (n: unknown) => Math.round(Number(n ?? 0) * 1000) / 1000;

interface Held {
  /** Lets go where the pointer last was. */
  release(): void;
  /** The control goes away: its component unmounts, its controller is destroyed (once). */
  unmount(): void;
}

interface Kind {
  name: string;
  /** Whether it shows its change through its session (a ghost of its own otherwise). */
  previews: boolean;
  /** Pressed and moved, the button held. */
  hold(editor: EditorCore): Held;
  /** What the gesture changes, as committed or (`shown`) as the editor shows it. */
  read(editor: EditorCore, shown?: boolean): unknown;
  before: unknown;
  after: unknown;
}

const once = (fn: () => void) => {
  let done = false;
  return () => void (done || ((done = true), fn()));
};

/** The controller's own end, and the element a's start and length in seconds. */
function timeline(controller: { destroy(): void }, release: () => void): Held {
  return { release, unmount: once(() => controller.destroy()) };
}
const aSpan = (editor: EditorCore, shown?: boolean) => [elementOf(editor, 'a', shown).startTime / S, elementOf(editor, 'a', shown).duration / S];

/** A pointer event of pointer 1 (jsdom has no PointerEvent), dispatched on `target`. */
function pointer(target: Element, type: string, clientY = 0): void {
  const event = new MouseEvent(type, { bubbles: true, button: 0, clientY });
  Object.defineProperty(event, 'pointerId', { value: 1 });
  act(() => void target.dispatchEvent(event));
}

const wrapper = (editor: EditorCore) =>
  function Provider({ children }: { children: ReactNode }) {
    return <EditorContext.Provider value={editor}>{children}</EditorContext.Provider>;
  };

/** The volume line of s, drawn as the timeline draws it: from the element as shown, 100 px high. */
function ShownVolumeLine() {
  const element = useEditor((e) => getTracksInDisplayOrder(e.timeline.getPreviewTracks()!).flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === 's'));
  return element ? <ElementVolumeLine element={element as AudioElement} trackId="au" top={0} height={100} /> : null;
}

/** A host whose screen is the canvas itself (client coordinates are canvas pixels), Shift held: nothing snaps. */
function previewHost(editor: EditorCore): PreviewInteractionHost & { centre: { x: number; y: number } } {
  const { width, height } = editor.project.getActive().settings.canvasSize;
  return { editor, toCanvas: ({ clientX, clientY }) => ({ x: clientX, y: clientY }), isShiftHeld: () => true, snapThreshold: () => ({ x: 8, y: 8 }), displayScale: () => 1, setSnapLines: () => {}, centre: { x: width / 2, y: height / 2 } };
}
const at = (x: number, y: number) => ({ pointerId: 1, clientX: x, clientY: y, button: 0 });
const maskOf = (editor: EditorCore, shown?: boolean) => ((elementOf(editor, 'a', shown) as unknown as { masks: Mask[] }).masks[0].params as typeof RECT).width;

const KINDS: Kind[] = [
  {
    name: 'a trim of the end of a',
    previews: true,
    hold(editor) {
      const controller = new ResizeController(gestureContextOver(editor));
      controller.attach();
      controller.onResizeStart(new MouseEvent('mousedown', { clientX: 100, clientY: 5, button: 0 }), { trackId: 'ov', elementId: 'a' }, 'right');
      mouse('mousemove', 150, 5);
      return timeline(controller, () => mouse('mouseup', 150, 5));
    },
    read: aSpan,
    before: [0, 2],
    after: [0, 3],
  },
  {
    name: 'a drag of a along its track',
    previews: false,
    hold(editor) {
      const y = getRowRects(getTracksInDisplayOrder(tracksOf(editor)))[0]!.top + 5;
      const controller = new ElementInteractionController(gestureContextOver(editor));
      controller.attach();
      controller.onElementMouseDown(new MouseEvent('mousedown', { clientX: 10, clientY: y, button: 0 }), { trackId: 'ov', elementId: 'a' }, 0, 0);
      mouse('mousemove', 60, y);
      return timeline(controller, () => mouse('mouseup', 60, y));
    },
    read: aSpan,
    before: [0, 2],
    after: [1, 2],
  },
  {
    name: "a drag of a's first opacity key",
    previews: false,
    hold(editor) {
      const controller = new KeyframeDragController(gestureContextOver(editor));
      controller.onKeyframeMouseDown(new MouseEvent('mousedown', { clientX: 25, button: 0 }), { trackId: 'ov', element: elementOf(editor, 'a'), keyframes: [K1] });
      mouse('mousemove', 50, 0);
      return timeline(controller, () => mouse('mouseup', 50, 0));
    },
    read: (editor) => getKeyframeById(elementOf(editor, 'a').animations, 'opacity', 'k1')!.time / S,
    before: 0.5,
    after: 1,
  },
  {
    name: 'a drag of the bookmark',
    previews: false,
    hold(editor) {
      const area = { current: document.createElement('div') };
      const hook = renderHook(() => useBookmarkDrag({ editor, zoom: 1, scrollContainer: area, snappingEnabled: false, getSnapPoints: () => [] }));
      const press = { button: 0, clientX: 50, clientY: 0, shiftKey: false, stopPropagation: () => {} } as unknown as React.PointerEvent;
      act(() => hook.result.current.onMarkerPointerDown(press, S));
      act(() => void window.dispatchEvent(new MouseEvent('pointermove', { clientX: 150 })));
      return { release: () => act(() => void window.dispatchEvent(new MouseEvent('pointerup', { clientX: 150 }))), unmount: once(() => hook.unmount()) };
    },
    read: (editor) => editor.scenes.getActiveScene().bookmarks.map((b) => b.time / S),
    before: [1],
    after: [3],
  },
  {
    name: "a drag of s's volume line",
    previews: true,
    hold(editor) {
      const view = render(<ShownVolumeLine />, { wrapper: wrapper(editor) });
      const handle = () => view.container.querySelector('[data-volume-handle]');
      pointer(handle()!, 'pointerdown', 0);
      pointer(handle()!, 'pointermove', 50);
      // Gone with its line, the handle hears no release.
      return { release: () => void (handle() && pointer(handle()!, 'pointerup', 50)), unmount: once(() => view.unmount()) };
    },
    read: (editor, shown) => (elementOf(editor, 's', shown) as AudioElement).params.volume ?? 0,
    before: 0,
    after: volumeFromPointer(50, 100),
  },
  {
    name: "a drag of a curve handle in the graph editor, a's first key selected",
    previews: true,
    hold(editor) {
      editor.selection.setSelectedKeyframes({ keyframes: [K1], anchorKeyframe: K1 });
      const hook = renderHook(() => useGraphEditorController(), { wrapper: wrapper(editor) });
      act(() => hook.result.current.onDragStart());
      act(() => hook.result.current.onPreviewValue(CURVE));
      return { release: () => act(() => hook.result.current.onDragEnd(CURVE)), unmount: once(() => hook.unmount()) };
    },
    read: (editor, shown) => (elementOf(editor, 'a', shown).animations!.opacity as unknown as { keys: Array<{ id: string; segmentToNext: string }> }).keys.find((k) => k.id === 'k1')!.segmentToNext,
    before: 'linear',
    after: 'bezier',
  },
  {
    name: 'a move of a on the preview',
    previews: true,
    hold(editor) {
      const host = previewHost(editor);
      const controller = new PreviewInteractionController(host, { isMaskMode: () => false, isTextEditing: () => false, startTextEdit: () => {} });
      controller.pointerDown(at(host.centre.x, host.centre.y));
      controller.pointerMove(at(host.centre.x + 100, host.centre.y));
      return { release: () => controller.pointerUp(at(host.centre.x + 100, host.centre.y)), unmount: once(() => controller.dispose()) };
    },
    read: (editor, shown) => round(elementOf(editor, 'a', shown).params['transform.positionX']),
    before: 0,
    after: 100,
  },
  {
    name: "a turn of a by its rotation handle",
    previews: true,
    hold(editor) {
      const host = previewHost(editor);
      const { x, y } = host.centre;
      const controller = new TransformHandleController(host);
      controller.pointerDown({ kind: 'rotation' }, at(x, y - 300), sceneElements(editor).find((e) => e.elementId === 'a')!);
      controller.pointerMove(at(x + 300, y));
      return { release: () => controller.pointerUp(at(x + 300, y)), unmount: once(() => controller.dispose()) };
    },
    read: (editor, shown) => round(elementOf(editor, 'a', shown).params['transform.rotate']),
    before: 0,
    after: 90,
  },
  {
    name: "a drag of the right handle of a's mask",
    previews: true,
    hold(editor) {
      editor.selection.setSelectedElements({ elements: [{ trackId: 'ov', elementId: 'a' }] });
      const host = previewHost(editor);
      const target = () => resolveMaskEditTarget(editor, sceneElements(editor));
      const { definition, mask, bounds } = target()!;
      const right = definition.interaction.getInteraction({ params: mask.params, bounds, displayScale: 1 }).handles.find((h) => h.id === 'right')!;
      const controller = new MaskEditController(host, target);
      controller.pressHandle('right', at(right.x, right.y));
      controller.pointerMove(at(right.x + 0.1 * bounds.width, right.y));
      return { release: () => controller.pointerUp(at(right.x + 0.1 * bounds.width, right.y)), unmount: once(() => controller.dispose()) };
    },
    read: (editor, shown) => round(maskOf(editor, shown)),
    before: 0.3,
    after: 0.5,
  },
];

const PREVIEW_PANEL = KINDS.slice(-3);

let unbind: Array<() => void> = [];
beforeAll(() => {
  registerDefaultMasks({ textLayout: textModuleMaskLayout });
  // jsdom has no pointer capture.
  Element.prototype.setPointerCapture ??= () => {};
});
/** The page's actions and key listener, as the editor page binds them (Escape is the editor's cancel step there). */
function bindPage(editor: EditorCore): void {
  unbind = [
    bindEditorActions(editor),
    bindKeyboardListener(document, pageListenerDeps({ getState: () => useKeybindingsStore.getState(), hasOpenOverlay, hasClipboardEntry: () => editor.clipboard.hasEntry() })),
  ];
}
beforeEach(() => (unbind = []));
afterEach(() => unbind.forEach((fn) => fn()));

describe('a gesture held while an agent writes', () => {
  it.each(KINDS)("$name: the write waits for the release; the person's change is one step beside the agent's", async (kind) => {
    const { editor, bridge } = await project();
    const held = kind.hold(editor);
    const writing = bridge.applyTimeline(AGENTS_CLIP);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect([kind.read(editor), clipsOf(editor)]).toEqual([kind.before, [['a', 0, 2]]]);

    held.release();
    await act(() => writing);
    expect([kind.read(editor), clipsOf(editor).at(-1)]).toEqual([kind.after, AGENTS]);
    act(() => editor.command.undo());
    expect([kind.read(editor), clipsOf(editor)]).toEqual([kind.after, [clipsOf(editor)[0]]]);
    act(() => editor.command.undo());
    expect([kind.read(editor), editor.command.canUndo()]).toEqual([kind.before, false]);
    held.unmount();
  });

  it.each(KINDS)('$name: a write that had passed the gate shows under it, and the release still keeps the change', async (kind) => {
    const { editor } = await project();
    const held = kind.hold(editor);
    act(() => void applyTimeline(editor, AGENTS_CLIP));
    expect(clipsIn(tracksOf(editor, true))).toContainEqual(AGENTS);
    expect(kind.read(editor, true)).toEqual(kind.previews ? kind.after : kind.before);

    held.release();
    expect([kind.read(editor), clipsOf(editor)]).toContainEqual(kind.after);
    act(() => editor.command.undo());
    expect([kind.read(editor), clipsOf(editor).at(-1)]).toEqual([kind.before, AGENTS]);
    held.unmount();
  });
});

describe('a gesture ended before its release', () => {
  it.each(KINDS)('$name: Escape leaves nothing shown, nothing stored and no step', async (kind) => {
    const { editor } = await project();
    bindPage(editor);
    const held = kind.hold(editor);
    expect(kind.read(editor, true)).toEqual(kind.previews ? kind.after : kind.before);
    act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect([tracksOf(editor, true) === tracksOf(editor), editor.interaction.isActive()]).toEqual([true, false]);

    held.release();
    expect([kind.read(editor), editor.command.canUndo()]).toEqual([kind.before, false]);
    held.unmount();
  });

  const ENDS: Array<[string, (held: Held) => void]> = [
    ['the window losing focus', () => act(() => void window.dispatchEvent(new Event('blur')))],
    ['the control going away', (held) => act(() => held.unmount())],
  ];
  describe.each(ENDS)('%s', (_, end) => {
    it.each(KINDS)('$name: frees the gate at once, and undo works again', async (kind) => {
      const { editor, bridge } = await project();
      bindPage(editor);
      const held = kind.hold(editor);
      end(held);
      expect([tracksOf(editor, true) === tracksOf(editor), editor.interaction.isActive()]).toEqual([true, false]);
      // Well inside the bound the gate would hold it for.
      const placing = bridge.applyTimeline(AGENTS_CLIP);
      await until(() => clipsOf(editor).length === 2, "the agent's clip", { limitMs: AGENT_WAIT_MS / 2 });
      // An undo waits for the agent's change to be stored: the person undoes once it is answered.
      await placing;

      act(() => invokeAction('undo'));
      expect(clipsOf(editor)).toEqual([['a', 0, 2]]);
      // A release that comes after all writes nothing.
      held.release();
      expect([kind.read(editor), editor.command.canUndo()]).toEqual([kind.before, false]);
      held.unmount();
    });
  });
});

/** What the page's browser seam reads of a pasted video: 4 s long. */
const platform: MediaProcessingPlatform = {
  canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
  createObjectUrl: (file) => `blob:${(file as File).name}`,
  revokeObjectUrl: () => {},
  loadImage: async () => ({ width: 640, height: 360, image: {} as CanvasImageSource }),
  renderThumbnail: () => 'data:image/jpeg;t',
  readVideoFile: async () => ({ duration: 4, width: 640, height: 360, fps: 30, hasAudio: false, codec: 'avc1', canDecode: true, thumbnailUrl: 'data:image/jpeg;t' }),
  readMediaDuration: async () => 4,
  yieldToEventLoop: async () => {},
};

/** Ctrl+V of a video file, through the page's paste handler. */
async function pasteVideo(editor: EditorCore): Promise<void> {
  const file = new NodeFile(['{}'], 'pasted.mp4', { type: 'video/mp4' }) as unknown as File;
  const event = Object.assign(new Event('paste', { cancelable: true }), { clipboardData: { items: [{ kind: 'file', type: file.type, getAsFile: () => file }], files: [], types: ['Files'], getData: () => '' } });
  await act(() => handleMediaPaste(event as unknown as ClipboardEvent, { editor, platform, notify: { error: () => {} }, toast: { promise: () => undefined }, activeElement: () => document.body, waitForPaint: async () => {} }));
}

describe("a preview-panel drag across the person's own paste", () => {
  it.each(PREVIEW_PANEL)('$name: keeps its move, one step after the paste', async (kind) => {
    const { editor } = await project();
    const held = kind.hold(editor);
    await pasteVideo(editor);
    expect(clipsOf(editor)).toContainEqual(['video', 0, 4]);
    expect(kind.read(editor, true)).toEqual(kind.after);

    held.release();
    expect(kind.read(editor)).toEqual(kind.after);
    act(() => editor.command.undo());
    expect([kind.read(editor), clipsOf(editor)]).toEqual([kind.before, expect.arrayContaining([['video', 0, 4]])]);
    held.unmount();
  });
});
