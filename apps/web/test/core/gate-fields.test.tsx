// @vitest-environment jsdom
// What the person is typing when a project gives way, over the real fields, bridge and storage: a
// switch waits while keys keep coming, so all of them land in the person's project; past its bound
// (and at every kind of switch: an agent's create or open, the person's own, 退出项目) it commits
// what the field shows, as typed, when it is a whole value, and drops what is not (a hex colour half
// typed, a number field holding "-" or "1e", a blank name), the one notice of the switch naming the
// field and what became of it; keys that come after the field closed change nothing in any project,
// and run no shortcut until they pause; the selection goes with the project. A property scrub held
// while an agent writes lands too. An open that switches no project (of an id no project has, of the
// project already open) leaves the field, what is typed into it and the selection alone. A switch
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
import { SettingsView } from '@/ui/panels/assets/SettingsView';
import { EditableProjectName } from '@/ui/shell/editor/editable-project-name';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { TYPING_PAUSE_MS } from '@/editor/core/interaction';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { bindKeyboardListener, pageListenerDeps } from '@/ui/keybindings/listener';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { leaveEditor } from '@/ui/shell/editor/exit-project';
import { image, S, setTracks, text, track, VIDEO_ASSET } from './fixtures';
import { buildStoredEditor } from './stored-editor';
import { until } from '../wait';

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
  const savedTo = (project: string) => `的编辑已按输入保存到项目「${project}」`;
  const cases: Array<{ field: string; panel: ReactNode; label: string; start?: (input: HTMLInputElement) => void; typed: string; read(p: TProject | null | undefined): unknown; kept: unknown; notice: string }> = [
    { field: 'a colour half typed', panel: titleTab(['color']), label: '十六进制颜色', typed: 'FF00', read: titleParam('color'), kept: '#FFFFFF', notice: '「十六进制颜色」的编辑“FF00”不是完整的值，没有保存' },
    { field: 'a whole colour', panel: titleTab(['color']), label: '十六进制颜色', typed: 'FF0000', read: titleParam('color'), kept: '#FF0000', notice: `「十六进制颜色」${savedTo('我的项目')}` },
    { field: 'a property number holding "-"', panel: titleTab(['fontSize']), label: '字号', typed: '-', read: titleParam('fontSize'), kept: 15, notice: '「字号」的编辑“-”不是完整的值，没有保存' },
    { field: 'a property number holding "1e"', panel: titleTab(['fontSize']), label: '字号', typed: '1e', read: titleParam('fontSize'), kept: 15, notice: '「字号」的编辑“1e”不是完整的值，没有保存' },
    { field: 'a whole property number', panel: titleTab(['fontSize']), label: '字号', typed: '12', read: titleParam('fontSize'), kept: 12, notice: `「字号」${savedTo('我的项目')}` },
    { field: 'a mask number holding "-"', panel: maskTab, label: '旋转', typed: '-', read: maskRotation, kept: 0, notice: '「旋转」的编辑“-”不是完整的值，没有保存' },
    { field: 'a whole mask number', panel: maskTab, label: '旋转', typed: '12', read: maskRotation, kept: 12, notice: `「旋转」${savedTo('我的项目')}` },
    { field: 'a blank name', panel: <EditableProjectName />, label: '项目名称', start: name, typed: '   ', read: (p) => p?.metadata.name, kept: '我的项目', notice: '「项目名称」的编辑是空的，没有保存' },
    { field: 'a whole name', panel: <EditableProjectName />, label: '项目名称', start: name, typed: '新名字', read: (p) => p?.metadata.name, kept: '新名字', notice: `「项目名称」${savedTo('新名字')}` },
  ];

  it.each(cases)("$field: the person's project keeps $kept, and the notice of the switch names the field and what became of it", async ({ panel, label, start, typed, read, kept, notice }) => {
    const { editor, storage, id, info, bridge } = await personsProject();
    const input = focusField(editor, panel, label, start);
    type(input, typed);
    const made = await act(() => bridge.createProject({ name: AGENTS }));
    await editor.save.flush();
    await vi.waitFor(async () => expect(read(await storage.loadProject({ id }))).toEqual(kept));
    expect(info.mock.calls).toEqual([[`${OPENED}，${notice}`]]);
    expect([editor.project.getActive().metadata.id, editor.drafts.count()]).toEqual([made.id, 0]);
  });
});

describe('a custom canvas side being typed when an agent makes a project', () => {
  it.each([
    ['an even side in range is applied to the person\'s canvas', '720', 720, '「画布宽度」的编辑已按输入保存到项目「我的项目」'],
    ['an odd side is no side the canvas may take: dropped and named', '71', 1080, '「画布宽度」的编辑“71”不是完整的值，没有保存'],
  ])('%s', async (_name, typed, width, notice) => {
    const { editor, storage, id, info, bridge } = await personsProject();
    editor.project.updateSettings({ settings: { canvasSize: { width: 1080, height: 1920 }, canvasSizeMode: 'custom' } });
    await editor.save.flush();
    const input = focusField(editor, <SettingsView />, '画布宽度');
    type(input, typed);
    await act(() => bridge.createProject({ name: AGENTS }));
    expect((await storage.loadProject({ id }))?.settings.canvasSize.width).toBe(width);
    expect(info.mock.calls).toEqual([[`${OPENED}，${notice}`]]);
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

const content = titleParam('content');
const colour = titleParam('color');

describe('keys still coming into a field at every kind of switch', () => {
  afterEach(() => vi.useRealTimers());

  type Setup = Awaited<ReturnType<typeof personsProject>> & { copy: string; copyName: string };
  const switches: Array<{ kind: string; run(setup: Setup): Promise<unknown>; lead(setup: Setup): string; savedIn: boolean }> = [
    { kind: "an agent's create", run: ({ bridge }) => bridge.createProject({ name: AGENTS }), lead: () => OPENED, savedIn: true },
    { kind: "an agent's open", run: ({ bridge, copy }) => bridge.openProject({ id: copy }), lead: ({ copyName }) => `AI 代理已打开项目「${copyName}」`, savedIn: true },
    { kind: "the person's 新建项目", run: ({ lifecycle }) => lifecycle.createNewProject({ name: '新项目' }), lead: () => '正在打开另一个项目', savedIn: true },
    { kind: "the person's open", run: ({ lifecycle, copy }) => lifecycle.loadProject({ id: copy }), lead: () => '正在打开另一个项目', savedIn: true },
    { kind: '退出项目', run: ({ lifecycle }) => leaveEditor(lifecycle, () => {}), lead: () => '已退出项目「我的项目」', savedIn: false },
  ];
  const values = [
    { value: '内容 typed so far (a whole value)', panel: titleTab(['content']), label: '内容', typed: '新标题', read: content, before: '标题', kept: '新标题', notice: (savedIn: boolean) => `「内容」的编辑已按输入保存${savedIn ? '到项目「我的项目」' : ''}` },
    { value: 'a colour half typed', panel: titleTab(['color']), label: '十六进制颜色', typed: 'FF00', read: colour, before: '#FFFFFF', kept: '#FFFFFF', notice: () => '「十六进制颜色」的编辑“FF00”不是完整的值，没有保存' },
  ];
  const cases = switches.flatMap((s) => values.map((v) => ({ ...s, ...v })));

  it.each(cases)("$kind, $value: the person's project keeps $kept, the notice says so, and what reaches the closed field lands nowhere", async (c) => {
    const setup = await personsProject();
    const { editor, storage, lifecycle, id, info } = setup;
    const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
    const copyName = (await storage.loadProject({ id: copy }))!.metadata.name;
    // The switch passes the gate at once and no timer moves: the keys never pause.
    lifecycle.gestureWaitMs = 0;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const input = focusField(editor, c.panel, c.label);
    type(input, c.typed);
    expect(editor.interaction.inFlight().typing).toBe(true);
    await act(() => c.run({ ...setup, copy, copyName }));
    expect([editor.drafts.count(), document.activeElement === input]).toEqual([0, false]);
    expect(info.mock.calls).toEqual([[`${c.lead({ ...setup, copy, copyName })}，${c.notice(c.savedIn)}`]]);
    // Keys and a leave sent to the closed field write nothing, in the person's project or the one open now.
    const open = editor.project.getActiveOrNull();
    act(() => void fireEvent.keyDown(input, { key: 'Enter' }));
    act(() => void fireEvent.blur(input));
    if (open) await editor.save.flush();
    expect(c.read(await storage.loadProject({ id }))).toEqual(c.kept);
    expect(c.read(await storage.loadProject({ id: copy }))).toEqual(c.before);
    if (open) expect([open.metadata.id === id, editor.command.canUndo()]).toEqual([false, false]);
  });
});

describe('typing steadily past the gate\'s bound while an agent opens another project', () => {
  afterEach(() => vi.useRealTimers());

  it("what the field shows at the switch is stored in the person's project as typed, the notice says so, and the keys after it run no shortcut until they pause", async () => {
    const setup = await personsProject();
    const { editor, storage, lifecycle, id, info, bridge } = setup;
    // The agent's project: a copy of the person's (the same element ids), the title under the playhead.
    const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
    const unbind = [bindEditorActions(editor), bindKeyboardListener(document, pageListenerDeps({ getState: () => useKeybindingsStore.getState(), hasOpenOverlay, hasClipboardEntry: () => false, takesStrayKey: () => editor.drafts.takesStrayKey() }))];
    try {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
      const input = focusField(editor, titleTab(['content']), '内容');
      let shownAtClose: string | null = null;
      input.addEventListener('blur', () => (shownAtClose ??= input.value));
      let typed = '标题';
      let opening: Promise<{ id: string; name: string }> | null = null;
      const stray: string[] = [];
      // A key every 110 ms for 20 s; the agent's open comes 2 s in. Keys reach the field while it has focus, else the page.
      for (let at = 0; at < 20_000; at += 110) {
        if (at >= 2_000 && !opening) opening = bridge.openProject({ id: copy });
        // The agent's project shows its title under the playhead: an "s" there would split it.
        if (editor.project.getActiveOrNull()?.metadata.id === copy && editor.playback.getCurrentTime() !== S) editor.playback.seek({ time: S });
        const key = 's';
        if (document.activeElement === input) {
          act(() => void fireEvent.keyDown(input, { key: 'x', code: 'KeyX' }));
          typed += 'x';
          type(input, typed);
        } else {
          stray.push(key);
          act(() => void fireEvent.keyDown(document.body, { key, code: `Key${key.toUpperCase()}` }));
        }
        await act(() => vi.advanceTimersByTimeAsync(110));
      }
      const opened = await act(() => opening!);
      expect(opened.id).toBe(copy);
      // The switch came once the gate's bound had passed, with keys still coming.
      expect(shownAtClose!.length - '标题'.length).toBeGreaterThan(10_000 / 110 - 5);
      expect(stray.length).toBeGreaterThan(20);
      expect(info.mock.calls).toEqual([[`AI 代理已打开项目「${opened.name}」，「内容」的编辑已按输入保存到项目「我的项目」`]]);
      expect(content(await storage.loadProject({ id }))).toBe(shownAtClose);
      // The keys that came after the field closed (each a split) changed nothing in the project opened.
      expect([content(editor.project.getActive()), editor.scenes.getActiveScene().tracks.overlay[0].elements.length, editor.command.canUndo()]).toEqual(['标题', 1, false]);
      // Once the keys have paused, a key on the page is a shortcut again.
      await act(() => vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS));
      act(() => void fireEvent.keyDown(document.body, { key: 's', code: 'KeyS' }));
      expect([editor.scenes.getActiveScene().tracks.overlay[0].elements.length, editor.command.canUndo()]).toEqual([2, true]);
    } finally {
      for (const off of unbind) off();
    }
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
    // Refused before it stores anything of the agent's project.
    ['before it began', -1, false],
    ['while it stores the projects', 8_000, true],
  ])('%s is refused project_busy, and the field the person typed into stays theirs, with what it holds', async (_when, answerIn, stores) => {
    const { editor, storage, id, info, bridge, input, store } = await pausedTyping();
    let answered = false;
    const creating = bridge.createProject({ name: AGENTS }, { answerBy: Date.now() + answerIn }).then(
      () => null,
      (error: { code?: string }) => error.code,
    );
    void creating.then(() => (answered = true));
    await until(() => store.holding() || answered, "the store of the agent's project, or the answer", { step: () => vi.advanceTimersByTimeAsync(0) });
    expect(store.holding()).toBe(stores);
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

  it("while a medium's bytes of the person's project are still being written is refused project_busy, closing nothing", async () => {
    const { editor, id, bridge, input, store } = await pausedTyping();
    const creating = bridge.createProject({ name: AGENTS }, { answerBy: Date.now() + 8_000 }).then(
      () => null,
      (error: { code?: string }) => error.code,
    );
    await until(store.holding, "the store of the agent's project", { step: () => vi.advanceTimersByTimeAsync(0) });
    // An undo's deletion of a medium's bytes in the person's project begins meanwhile and outlasts the caller's wait:
    // the last save waits for it before it looks at the deadline and closes the fields.
    let written!: () => void;
    editor.interaction.mediaWrite(id, new Promise<void>((resolve) => (written = resolve)));
    const asked = vi.spyOn(editor.interaction, 'mediaStored');
    store.letGo();
    await until(() => asked.mock.calls.length > 0, "the last save's wait for the medium", { step: () => vi.advanceTimersByTimeAsync(0) });
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    written();
    expect(await act(() => creating)).toBe('project_busy');
    expect([editor.project.getActive().metadata.id, editor.drafts.count(), document.activeElement === input, input.value]).toEqual([id, 1, true, '新标题']);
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
    expect([content(await storage.loadProject({ id })), info.mock.calls]).toEqual(['新标题', [[`${OPENED}，「内容」的编辑已按输入保存到项目「我的项目」`]]]);
  });
});
