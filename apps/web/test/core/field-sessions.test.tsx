// @vitest-environment jsdom
// A person's scrub or drag in a panel field while an agent writes, over the real fields, editor,
// page key listener, bridge and storage: the properties panel's number scrub (字号) and colour drag
// (the title's 颜色), and the settings view's background picker. Let go over an agent's write that
// landed under it, the person's value is one step of theirs beside the agent's change. Cancelled
// (Escape, the gate's bound under an agent's write, another project opening), the field shows the
// committed value again, the project holds it, no step of the person's is written, and the next
// gesture's step carries nothing of what was cancelled.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import { AGENT_WAIT_MS, AGENT_WRITE_CANCELLED_TEXT } from '@/editor/core/interaction';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import type { TProject } from '@/model/project/types';
import type { TimelineElement } from '@/model/timeline/types';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { bindKeyboardListener, pageListenerDeps } from '@/ui/keybindings/listener';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { SettingsView } from '@/ui/panels/assets/SettingsView';
import { ElementParamsTab } from '@/ui/panels/properties/ElementParamsTab';
import { setTracks, text, track, VIDEO_ASSET } from './fixtures';
import { buildStoredEditor } from './stored-editor';

const unbind: Array<() => void> = [];
afterEach(() => {
  cleanup();
  for (const off of unbind.splice(0)) off();
});

const AGENTS_CLIP = { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 10, duration: 1 }] } };

const titleOf = (p: TProject | null | undefined) => p?.scenes[0].tracks.overlay.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === 'title');
const agentsClips = (p: TProject | null | undefined) => p?.scenes[0].tracks.main.elements.length ?? 0;

/** The title's tab (字号, 颜色, 字间距) as the panel shows it, over the tracks as previewed. */
function TitleTab() {
  const found = useEditor((e) => {
    const t = e.timeline.getPreviewTracks()?.overlay.find((x) => x.elements.some((el) => el.id === 'title'));
    return t ? ([t.id, t.elements.find((el) => el.id === 'title') as TimelineElement] as const) : null;
  });
  return found ? <ElementParamsTab element={found[1]} trackId={found[0]} paramKeys={['fontSize', 'color', 'letterSpacing']} sectionKey="title" title="文字" /> : null;
}

/** The person's project: the title "标题" (white, size 15) over a black canvas, its copy, and the page around them. */
async function personsPage() {
  const info = vi.fn();
  const setup = buildStoredEditor({ services: { registerDefaults: registerEditorFeatureKinds, toast: { error: vi.fn(), info } } });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  const base = text('title', 0, 2);
  setTracks(editor, { overlay: [track('t', 'text', [{ ...base, params: { ...base.params, content: '标题', color: '#FFFFFF', fontSize: 15 } } as TimelineElement])] });
  editor.project.updateSettings({ settings: { background: { type: 'color', color: '#000000' } } });
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  await editor.save.flush();
  editor.command.clear();
  const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
  unbind.push(bindEditorActions(editor));
  unbind.push(bindKeyboardListener(document, pageListenerDeps({ getState: () => useKeybindingsStore.getState(), hasOpenOverlay, hasClipboardEntry: () => editor.clipboard.hasEntry() })));
  render(
    <EditorContext.Provider value={editor}>
      <TitleTab />
      <SettingsView />
    </EditorContext.Provider>,
  );
  act(() => void fireEvent.click(screen.getByRole('tab', { name: '背景' })));
  return { ...setup, id, copy, info, bridge: createZentuAiBridge({ editor }) };
}

// jsdom has no PointerEvent; React reads pointer events from mouse events of the same type.
const pointer = (target: EventTarget, type: string, at: { screenX?: number; clientX?: number; clientY?: number }) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...at })));

const field = (key: string) => within(document.querySelector(`[data-param="${key}"]`) as HTMLElement);

/** Scrubs a number field of the title by `px` (half a unit a pixel) and holds it; answers its release. */
function scrub(key: string, px: number): () => void {
  pointer(field(key).getByLabelText('拖动调整数值'), 'pointerdown', { screenX: 100 });
  pointer(document, 'pointermove', { screenX: 100 + px });
  return () => pointer(document, 'pointerup', { screenX: 100 + px });
}

/** Drags in a colour panel's square (100 px a side, jsdom lays nothing out) to its top right, red, and holds it. */
function dragToRed(open: () => void): () => void {
  if (!document.querySelector('[data-color-panel]')) act(open);
  const square = screen.getByTestId('color-square');
  square.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
  pointer(square, 'pointerdown', { clientX: 50, clientY: 50 });
  pointer(square, 'pointermove', { clientX: 100, clientY: 0 });
  return () => pointer(square, 'pointerup', { clientX: 100, clientY: 0 });
}

interface Control {
  name: string;
  /** Starts the gesture and holds it where it previews `held`; answers its release. */
  hold(): () => void;
  read(project: TProject | null | undefined): unknown;
  /** What the control shows of the value. */
  shown(): unknown;
  before: unknown;
  held: unknown;
  shownBefore: unknown;
}

const CONTROLS: Control[] = [
  {
    name: "the properties panel's number scrub",
    hold: () => scrub('fontSize', 20),
    read: (p) => titleOf(p)?.params.fontSize,
    shown: () => (field('fontSize').getByLabelText('字号') as HTMLInputElement).value,
    before: 15,
    held: 25,
    shownBefore: '15',
  },
  {
    name: "the properties panel's colour drag",
    hold: () => dragToRed(() => void fireEvent.click(screen.getByLabelText('打开取色器'))),
    read: (p) => titleOf(p)?.params.color,
    shown: () => (screen.getByLabelText('十六进制颜色') as HTMLInputElement).value,
    before: '#FFFFFF',
    held: '#FF0000',
    shownBefore: 'FFFFFF',
  },
  {
    name: 'the background picker',
    hold: () => dragToRed(() => void fireEvent.click(screen.getByLabelText('选择自定义背景颜色'))),
    read: (p) => p?.settings.background,
    // The custom swatch's corner shows the colour.
    shown: () => (screen.getByLabelText('选择自定义背景颜色').querySelector('span') as HTMLElement).style.background,
    before: { type: 'color', color: '#000000' },
    held: { type: 'color', color: '#ff0000' },
    shownBefore: 'rgb(0, 0, 0)',
  },
];

/** The value, the agent's clips and the person's 字间距, as shown (previewed) and as committed. */
const state = (editor: EditorCore, control: Control) => {
  const shownProject = { ...editor.project.getActive(), settings: editor.project.getPreviewSettings()!, scenes: [{ ...editor.scenes.getActiveScene(), tracks: editor.timeline.getPreviewTracks()! }] };
  return { shown: control.read(shownProject), committed: control.read(editor.project.getActive()), clips: agentsClips(editor.project.getActive()) };
};

describe('a held scrub or drag that an agent writes under', () => {
  it.each(CONTROLS)('$name, let go, is one step of the person’s beside the agent’s', async (control) => {
    const { editor } = await personsPage();
    const release = control.hold();
    // A write that had passed the gate before the press lands under the gesture and shows under it.
    await act(() => applyTimeline(editor, AGENTS_CLIP));
    expect(state(editor, control)).toEqual({ shown: control.held, committed: control.before, clips: 1 });
    release();
    expect(state(editor, control)).toEqual({ shown: control.held, committed: control.held, clips: 1 });
    act(() => editor.command.undo());
    expect(state(editor, control)).toEqual({ shown: control.before, committed: control.before, clips: 1 });
    act(() => editor.command.undo());
    expect([agentsClips(editor.project.getActive()), editor.command.canUndo()]).toEqual([0, false]);
  });
});

type Cancel = 'Escape' | "the gate's bound" | 'a switch';

/** Cancels the held gesture; answers the undo steps the agent left (its write past the bound). */
async function cancelBy(how: Cancel, setup: Awaited<ReturnType<typeof personsPage>>): Promise<number> {
  const { editor, bridge, lifecycle, copy, info } = setup;
  if (how === 'Escape') {
    act(() => void fireEvent.keyDown(document.body, { key: 'Escape' }));
    return 0;
  }
  if (how === 'a switch') {
    lifecycle.gestureWaitMs = 20;
    await act(() => bridge.openProject({ id: copy }));
    expect(editor.project.getActive().metadata.id).toBe(copy);
    return 0;
  }
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    const written = bridge.applyTimeline(AGENTS_CLIP);
    await act(() => vi.advanceTimersByTimeAsync(AGENT_WAIT_MS));
    await act(() => written);
  } finally {
    vi.useRealTimers();
  }
  expect(info.mock.calls).toEqual([[AGENT_WRITE_CANCELLED_TEXT]]);
  return 1;
}

describe('a held scrub or drag cancelled', () => {
  const cases = CONTROLS.flatMap((control) => (['Escape', "the gate's bound", 'a switch'] as Cancel[]).map((how) => ({ ...control, how })));

  it.each(cases)('$name, by $how, leaves the committed value shown and stored, and nothing of it in the next step', async (control) => {
    const setup = await personsPage();
    const { editor, storage, id } = setup;
    const release = control.hold();
    expect(state(editor, control).shown).toEqual(control.held);
    const agentsSteps = await cancelBy(control.how, setup);
    const clips = agentsSteps;
    expect(state(editor, control)).toEqual({ shown: control.before, committed: control.before, clips });
    expect(control.shown()).toBe(control.shownBefore);
    expect(editor.interaction.isPreviewing()).toBe(false);
    // The release that comes after writes nothing.
    release();
    expect(state(editor, control)).toEqual({ shown: control.before, committed: control.before, clips });
    await editor.save.flush();
    expect(control.read(await storage.loadProject({ id }))).toEqual(control.before);

    // The next gesture, on another field, writes its own change alone.
    scrub('letterSpacing', 20)();
    const spacing = () => titleOf(editor.project.getActive())?.params.letterSpacing;
    expect([spacing(), state(editor, control).committed]).toEqual([10, control.before]);
    act(() => editor.command.undo());
    expect([spacing() ?? 0, state(editor, control).committed]).toEqual([0, control.before]);
    for (let n = 0; n < agentsSteps; n += 1) act(() => editor.command.undo());
    expect([editor.command.canUndo(), control.read(editor.project.getActive())]).toEqual([false, control.before]);
  });
});
