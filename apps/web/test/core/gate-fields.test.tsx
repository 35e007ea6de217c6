// @vitest-environment jsdom
// What the person is typing when an agent makes or opens another project, over the real fields,
// bridge and storage: the switch waits while keys keep coming, so all of them land in the person's
// project; then it commits what is a whole value and drops what is not (a hex colour half typed, a
// number field holding "-" or "1e", a blank name), saying so in the one notice of the switch; and
// the selection goes with the project. A property scrub held while an agent writes lands too. An
// open that switches no project (of an id no project has, of the project already open) leaves the
// field, what is typed into it and the selection alone. A field typed into while the switch, past the
// gate, stores the projects is closed at the swap writing nothing, and the notice says so; a switch
// its caller stops waiting for before it has closed the fields is refused and leaves them the
// person's, and one that has closed them goes through.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { buildDefaultMaskInstance } from '@/model/masks/registry';
import type { TProject } from '@/model/project/types';
import type { TimelineElement } from '@/model/timeline/types';
import { ElementParamsTab } from '@/ui/panels/properties/ElementParamsTab';
import { MasksTab } from '@/ui/panels/properties/MasksTab';
import { EditableProjectName } from '@/ui/shell/editor/editable-project-name';
import { image, setTracks, text, track, VIDEO_ASSET } from './fixtures';
import { buildStoredEditor } from './stored-editor';
import { until } from '../wait';
import { TYPING_PAUSE_MS } from '@/editor/core/interaction';

afterEach(cleanup);

const AGENTS = '代理的项目';
const OPENED = `AI 代理已打开项目「${AGENTS}」`;

function Shown({ elementId, panel }: { elementId: string; panel: (trackId: string, element: TimelineElement) => ReactNode }) {
  const found = useEditor((e) => {
    const tracks = e.scenes.getActiveSceneOrNull()?.tracks;
    for (const t of tracks ? [tracks.main, ...tracks.overlay] : []) {
      const element = (t.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
      if (element) return [t.id, element] as const;
    }
    return null;
  });
  return found ? <>{panel(...found)}</> : null;
}

const titleTab = (keys: string[]) => <Shown elementId="title" panel={(trackId, element) => <ElementParamsTab element={element} trackId={trackId} paramKeys={keys} sectionKey="tab" title="属性" />} />;
const maskTab = <Shown elementId="pic" panel={(trackId, element) => <MasksTab trackId={trackId} element={element} />} />;

const elementOf = (p: TProject | null | undefined, id: string) =>
  p?.scenes[0].tracks.overlay.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === id);
const titleParam = (key: string) => (p: TProject | null | undefined) => elementOf(p, 'title')?.params[key];
const maskRotation = (p: TProject | null | undefined) => (elementOf(p, 'pic') as { masks?: Array<{ params: Record<string, unknown> }> } | undefined)?.masks?.[0].params.rotation;

/** The person's project: a title "标题" (white, size 15) over a picture with a rectangle mask, both selected. */
async function personsProject() {
  const info = vi.fn();
  const setup = buildStoredEditor({ services: { registerDefaults: registerEditorFeatureKinds, toast: { error: vi.fn(), info } } });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  const base = text('title', 0, 2);
  const title = { ...base, params: { ...base.params, content: '标题', color: '#FFFFFF', fontSize: 15 } } as TimelineElement;
  const pic = { ...image('pic', 0, 4), masks: [{ ...buildDefaultMaskInstance({ maskType: 'rectangle' }), id: 'mask' }] } as TimelineElement;
  setTracks(editor, { overlay: [track('t', 'text', [title]), track('v', 'video', [pic])] });
  editor.selection.setSelectedElements({ elements: [{ trackId: 't', elementId: 'title' }, { trackId: 'v', elementId: 'pic' }] });
  await editor.save.flush();
  info.mockClear();
  return { ...setup, id, info, bridge: createZentuAiBridge({ editor }) };
}

function focusField(editor: EditorCore, panel: ReactNode, label: string, start?: (input: HTMLInputElement) => void): HTMLInputElement {
  render(<EditorContext.Provider value={editor}>{panel}</EditorContext.Provider>);
  const input = screen.getByLabelText(label) as HTMLInputElement;
  act(() => input.focus());
  if (start) act(() => start(input));
  return input;
}

const type = (input: HTMLElement, value: string) => act(() => void fireEvent.change(input, { target: { value } }));

describe('keys still arriving when an agent makes a project', () => {
  it("all land in the person's project: the switch waits for the typing to pause", async () => {
    const { editor, storage, id, bridge } = await personsProject();
    const input = focusField(editor, titleTab(['content']), '内容');
    const typed = 'titleB2xyz';
    type(input, typed.slice(0, 4));
    const creating = bridge.createProject({ name: AGENTS });
    for (let n = 5; n <= typed.length; n += 1) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 60)));
      // The person's project is still the open one while keys come.
      expect(editor.project.getActive().metadata.id).toBe(id);
      type(input, typed.slice(0, n));
    }
    const made = await act(() => creating);
    expect(editor.project.getActive().metadata.id).toBe(made.id);
    expect(titleParam('content')(await storage.loadProject({ id }))).toBe(typed);
    expect(document.activeElement === input).toBe(false);
  });
});

describe('a field holding an unfinished value when an agent makes a project', () => {
  const name = (input: HTMLInputElement) => void fireEvent.click(input);
  const cases: Array<{ field: string; panel: ReactNode; label: string; start?: (input: HTMLInputElement) => void; typed: string; read(p: TProject | null | undefined): unknown; kept: unknown; dropped: boolean }> = [
    { field: 'a colour half typed', panel: titleTab(['color']), label: '十六进制颜色', typed: 'FF00', read: titleParam('color'), kept: '#FFFFFF', dropped: true },
    { field: 'a whole colour', panel: titleTab(['color']), label: '十六进制颜色', typed: 'FF0000', read: titleParam('color'), kept: '#FF0000', dropped: false },
    { field: 'a property number holding "-"', panel: titleTab(['fontSize']), label: '字号', typed: '-', read: titleParam('fontSize'), kept: 15, dropped: true },
    { field: 'a property number holding "1e"', panel: titleTab(['fontSize']), label: '字号', typed: '1e', read: titleParam('fontSize'), kept: 15, dropped: true },
    { field: 'a whole property number', panel: titleTab(['fontSize']), label: '字号', typed: '12', read: titleParam('fontSize'), kept: 12, dropped: false },
    { field: 'a mask number holding "-"', panel: maskTab, label: '旋转', typed: '-', read: maskRotation, kept: 0, dropped: true },
    { field: 'a whole mask number', panel: maskTab, label: '旋转', typed: '12', read: maskRotation, kept: 12, dropped: false },
    { field: 'a blank name', panel: <EditableProjectName />, label: '项目名称', start: name, typed: '   ', read: (p) => p?.metadata.name, kept: '我的项目', dropped: true },
    { field: 'a whole name', panel: <EditableProjectName />, label: '项目名称', start: name, typed: '新名字', read: (p) => p?.metadata.name, kept: '新名字', dropped: false },
  ];

  it.each(cases)("$field: the person's project keeps $kept, and the notice of the switch says whether an edit was dropped", async ({ panel, label, start, typed, read, kept, dropped }) => {
    const { editor, storage, id, info, bridge } = await personsProject();
    const input = focusField(editor, panel, label, start);
    type(input, typed);
    const made = await act(() => bridge.createProject({ name: AGENTS }));
    await editor.save.flush();
    await vi.waitFor(async () => expect(read(await storage.loadProject({ id }))).toEqual(kept));
    expect(info.mock.calls).toEqual([[dropped ? `${OPENED}，未完成的编辑没有保存` : OPENED]]);
    expect([editor.project.getActive().metadata.id, editor.drafts.count()]).toEqual([made.id, 0]);
  });
});

// jsdom has no PointerEvent; React reads pointer events from mouse events of the same type.
const pointer = (target: EventTarget, type: string, screenX: number) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, screenX })));

describe("a property scrub held while an agent writes", () => {
  it.each([
    ["through the bridge, the write waits for the release and lands after the person's step", true],
    ['a write landing under it (it had passed the gate before): the release writes the last value all the same', false],
  ])('%s', async (_name, gated) => {
    const { editor, bridge } = await personsProject();
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    render(<EditorContext.Provider value={editor}>{titleTab(['fontSize'])}</EditorContext.Provider>);
    // The size scrubs slowly: half a unit a pixel, from 15.
    pointer(screen.getByLabelText('拖动调整数值'), 'pointerdown', 100);
    pointer(document, 'pointermove', 120);
    const size = () => titleParam('fontSize')(editor.project.getActive());
    // A clip placed on the main track: a write of all the tracks, which lets every preview go.
    const clip = { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 10, duration: 1 }] } };
    const write = gated ? bridge.applyTimeline(clip) : applyTimeline(editor, clip);
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(editor.command.canUndo()).toBe(!gated);
    pointer(document, 'pointerup', 120);
    await act(async () => void (await write));
    const clips = () => editor.scenes.getActiveScene().tracks.main.elements.length;
    expect([size(), clips()]).toEqual([25, 1]);
    act(() => editor.command.undo());
    // The newest step is the agent's when it waited, else the person's.
    expect([size(), clips()]).toEqual(gated ? [25, 0] : [15, 1]);
  });
});

describe('the selection at a switch', () => {
  it('goes with the project the agent left: nothing is selected over its project', async () => {
    const { editor, bridge } = await personsProject();
    expect(editor.selection.getSelectedElements()).toHaveLength(2);
    await bridge.createProject({ name: AGENTS });
    expect(editor.selection.getSelectedElements()).toEqual([]);
  });
});

describe('an open that switches no project', () => {
  it.each([
    ['of an id no project has: refused before anything, it closes, waits for and ends nothing', 'no-such-project', 'refused'],
    ["of the project already open: the field, the selection and what is typed stay the person's", 'open', 'answered'],
  ])('%s', async (_name, target, answer) => {
    const { editor, storage, id, info, bridge } = await personsProject();
    const input = focusField(editor, titleTab(['fontSize']), '字号');
    type(input, '2');
    const opened = bridge.openProject({ id: target === 'open' ? id : target });
    const answered = await act(() =>
      opened.then(
        () => 'answered',
        () => 'refused',
      ),
    );
    expect([answered, editor.drafts.count(), editor.interaction.inFlight().typing]).toEqual([answer, 1, true]);
    type(input, '24');
    act(() => void fireEvent.keyDown(input, { key: 'Enter' }));
    await editor.save.flush();
    expect(titleParam('fontSize')(await storage.loadProject({ id }))).toBe(24);
    expect([info.mock.calls, editor.selection.getSelectedElements().length]).toEqual([[], 2]);
  });
});

/**
 * Holds the store of a project other than `personsId` (the agent's new one) until `letGo`: the
 * switch has then passed the gate and stored the open project, which is not yet replaced.
 */
function holdNewProjectStore(storage: ReturnType<typeof buildStoredEditor>['storage'], personsId: string) {
  const save = storage.saveProject.bind(storage);
  let letGo!: () => void;
  const held = new Promise<void>((resolve) => (letGo = resolve));
  let holding = false;
  vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
    if (args.project.metadata.id !== personsId && !holding) {
      holding = true;
      await held;
    }
    return save(args);
  });
  return { holding: () => holding, letGo };
}

const content = titleParam('content');

describe("a field begun while an agent's switch, past the gate, stores the projects", () => {
  afterEach(() => vi.useRealTimers());
  const name = (input: HTMLInputElement) => void fireEvent.click(input);
  const cases: Array<{ field: string; panel: ReactNode; label: string; start?: (input: HTMLInputElement) => void; read(p: TProject | null | undefined): unknown; kept: unknown }> = [
    { field: '内容', panel: titleTab(['content']), label: '内容', read: content, kept: '标题' },
    { field: 'the name', panel: <EditableProjectName />, label: '项目名称', start: name, read: (p) => p?.metadata.name, kept: '我的项目' },
  ];

  it.each(cases)('$field, keys still coming at the swap, is closed writing nothing, and the notice of the switch says the edit was not kept', async ({ panel, label, start, read, kept }) => {
    const { editor, storage, id, info, bridge } = await personsProject();
    const store = holdNewProjectStore(storage, id);
    // No timer moves: the keys never pause.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const creating = bridge.createProject({ name: AGENTS });
    await until(store.holding, "the store of the agent's project");
    const input = focusField(editor, panel, label, start);
    type(input, '半截');
    store.letGo();
    const made = await act(() => creating);
    expect([editor.project.getActive().metadata.id, editor.drafts.count(), document.activeElement === input]).toEqual([made.id, 0, false]);
    expect(info.mock.calls).toEqual([[`${OPENED}，未完成的编辑没有保存`]]);
    // What the closed field is sent after the swap writes nothing anywhere.
    act(() => void fireEvent.keyDown(input, { key: 'Enter' }));
    act(() => void fireEvent.blur(input));
    await editor.save.flush();
    expect([read(await storage.loadProject({ id })), editor.project.getActive().metadata.name]).toEqual([kept, AGENTS]);
  });
});

describe("an agent's switch whose caller stops waiting", () => {
  afterEach(() => vi.useRealTimers());

  /** The person's 内容 typed into and paused: the gate lets the switch by at once. */
  async function pausedTyping() {
    const setup = await personsProject();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const input = focusField(setup.editor, titleTab(['content']), '内容');
    type(input, '新标题');
    await act(() => vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS));
    return { ...setup, input, store: holdNewProjectStore(setup.storage, setup.id) };
  }

  it.each([
    ['before it began', -1],
    ['while it stores the projects', 8_000],
  ])('%s is refused project_busy, and the field the person typed into stays theirs, with what it holds', async (_when, answerIn) => {
    const { editor, storage, id, info, bridge, input, store } = await pausedTyping();
    const creating = bridge.createProject({ name: AGENTS }, { answerBy: Date.now() + answerIn }).then(
      () => null,
      (error: { code?: string }) => error.code,
    );
    await until(store.holding, "the store of the agent's project", { step: () => vi.advanceTimersByTimeAsync(0) });
    await act(() => vi.advanceTimersByTimeAsync(Math.max(0, answerIn)));
    store.letGo();
    expect(await act(() => creating)).toBe('project_busy');
    expect([editor.project.getActive().metadata.id, editor.drafts.count(), document.activeElement === input, input.value]).toEqual([id, 1, true, '新标题']);
    expect([content(editor.project.getActive()), info.mock.calls]).toEqual(['标题', []]);
    // Leaving the field commits it as one step of the person's.
    act(() => input.blur());
    await editor.save.flush();
    expect(content(await storage.loadProject({ id }))).toBe('新标题');
    act(() => editor.command.undo());
    expect(content(editor.project.getActive())).toBe('标题');
  });

  it('only once it has closed the fields goes through, storing what they held in the project it leaves', async () => {
    const { editor, storage, id, info, bridge, input } = await pausedTyping();
    vi.mocked(storage.saveProject).mockRestore();
    // The person's project is stored (what the field held committed to it) only after the caller stopped waiting.
    const save = storage.saveProject.bind(storage);
    let letGo!: () => void;
    const held = new Promise<void>((resolve) => (letGo = resolve));
    let holding = false;
    vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      if (args.project.metadata.id === id && !holding) {
        holding = true;
        await held;
      }
      return save(args);
    });
    const creating = bridge.createProject({ name: AGENTS }, { answerBy: Date.now() + 8_000 });
    await until(() => holding, "the store of the person's project", { step: () => vi.advanceTimersByTimeAsync(0) });
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    letGo();
    const made = await act(() => creating);
    expect([editor.project.getActive().metadata.id, editor.drafts.count(), document.activeElement === input]).toEqual([made.id, 0, false]);
    expect([content(await storage.loadProject({ id })), info.mock.calls]).toEqual(['新标题', [[OPENED]]]);
  });
});
