// @vitest-environment jsdom
// The fields that keep what a person types (the header's name, mask and effect numbers, a colour, a
// title's 内容, a bookmark's duration) as open drafts, each half-typed when an agent acts:
// - an agent's write into the open project commits, cancels and replaces nothing: the field keeps its
//   text, Enter (or leaving) then applies the person's value as one step of theirs after the
//   agent's, and Escape shows the value again, committing nothing, the agent's write standing;
// - an agent opening or making another project commits what was typed into the person's own
//   project, says so naming the field and the project, and closes the field, so nothing that
//   reaches it afterwards lands anywhere.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { buildDefaultMaskInstance } from '@/model/masks/registry';
import type { TProject } from '@/model/project/types';
import type { MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import { ClipEffectsTab } from '@/ui/panels/effects/clip-effects-tab';
import { ElementParamsTab } from '@/ui/panels/properties/ElementParamsTab';
import { MasksTab } from '@/ui/panels/properties/MasksTab';
import { EditableProjectName } from '@/ui/shell/editor/editable-project-name';
import { BookmarkPopover } from '@/ui/timeline/bookmark-popover';
import { image, S, setTracks, text, track, video } from './fixtures';
import { buildStoredEditor } from './stored-editor';

afterEach(cleanup);

const CLIP: MediaAsset = { id: 'clip', type: 'video', name: 'clip.mp4', duration: 30, hasAudio: true };

/** The element of that id in the open project's active scene (as previewed), with its track's id. */
function useShown(elementId: string): [string, TimelineElement] | null {
  return useEditor((e) => {
    const tracks = e.timeline.getPreviewTracks();
    for (const t of tracks ? [tracks.main, ...tracks.overlay] : []) {
      const element = (t.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
      if (element) return [t.id, element] as [string, TimelineElement];
    }
    return null;
  });
}

/** A panel of the properties for the element of that id, wherever the open project holds it. */
function Shown({ elementId, panel }: { elementId: string; panel: (trackId: string, element: TimelineElement) => ReactNode }) {
  const found = useShown(elementId);
  return found ? <>{panel(...found)}</> : null;
}

const paramsTab = (elementId: string, paramKeys: string[]) => (
  <Shown elementId={elementId} panel={(trackId, element) => <ElementParamsTab element={element} trackId={trackId} paramKeys={paramKeys} sectionKey="tab" title="属性" />} />
);

/** The edit popover of the bookmark at 1 s of the open project's active scene, open. */
function ShownBookmark() {
  const bookmark = useEditor((e) => e.scenes.getActiveSceneOrNull()?.bookmarks.find((b) => b.time === S));
  return bookmark ? (
    <BookmarkPopover bookmark={bookmark} open onOpenChange={() => {}}>
      <span />
    </BookmarkPopover>
  ) : null;
}

const elementOf = (tracks: SceneTracks | undefined, id: string) =>
  [tracks?.main, ...(tracks?.overlay ?? [])].flatMap((t) => (t?.elements ?? []) as ReadonlyArray<TimelineElement>).find((e) => e.id === id);
const tracksOf = (project: TProject | null | undefined) => project?.scenes.find((s) => s.id === project.currentSceneId)?.tracks ?? project?.scenes[0].tracks;
const maskRotation = (p: TProject | null | undefined) => (elementOf(tracksOf(p), 'pic') as { masks?: Array<{ params: Record<string, unknown> }> } | undefined)?.masks?.[0].params.rotation;
const blurIntensity = (p: TProject | null | undefined) => (elementOf(tracksOf(p), 'pic') as { effects?: Array<{ params: Record<string, unknown> }> } | undefined)?.effects?.[0].params.intensity;
const param = (id: string, key: string) => (p: TProject | null | undefined) => elementOf(tracksOf(p), id)?.params[key];

interface FieldCase {
  name: string;
  /** The panel holding the field. */
  panel: ReactNode;
  label: string;
  /** How a notice names the field, when not by its label. */
  named?: string;
  /** Starts editing once the field has focus (the header's name takes a click). */
  start?(input: HTMLInputElement): void;
  /** What is typed before the agent acts, and all that is typed by the time the person is done. */
  partial: string;
  typed: string;
  /** The value of the project that the field edits, before anything is typed and once `typed` has landed. */
  read(project: TProject | null | undefined): unknown;
  before: unknown;
  after: unknown;
  /** Whether Enter leaves the field (a text box takes it as a new line: Tab or a click elsewhere leaves it). */
  enter: boolean;
  /** Whether the person's change is an undo step (a rename is not). */
  undoable: boolean;
  /** Whether the field previews what is typed on the timeline before it is committed. */
  previews: boolean;
}

const FIELDS: FieldCase[] = [
  {
    name: "the header's name",
    panel: <EditableProjectName />,
    label: '项目名称',
    start: (input) => void fireEvent.click(input),
    partial: '人起',
    typed: '人起的名',
    read: (p) => p?.metadata.name,
    before: '我的项目',
    after: '人起的名',
    enter: true,
    undoable: false,
    previews: false,
  },
  {
    name: 'a mask number',
    panel: <Shown elementId="pic" panel={(trackId, element) => <MasksTab trackId={trackId} element={element} />} />,
    label: '旋转',
    partial: '4',
    typed: '45',
    read: maskRotation,
    before: 0,
    after: 45,
    enter: true,
    undoable: true,
    previews: false,
  },
  {
    name: 'an effect number',
    panel: <Shown elementId="pic" panel={(trackId, element) => <ClipEffectsTab trackId={trackId} elementId={element.id} onOpenEffects={() => {}} />} />,
    label: 'Intensity',
    partial: '4',
    typed: '40',
    read: blurIntensity,
    before: 15,
    after: 40,
    enter: true,
    undoable: true,
    previews: true,
  },
  {
    name: 'a colour',
    panel: paramsTab('title', ['color']),
    label: '十六进制颜色',
    // Read as a short colour with alpha, "FF00" would make the title invisible.
    partial: 'FF00',
    typed: 'FF0000',
    read: (p) => String(param('title', 'color')(p)).toUpperCase(),
    before: '#FFFFFF',
    after: '#FF0000',
    enter: true,
    undoable: true,
    previews: false,
  },
  {
    name: "a title's 内容",
    panel: paramsTab('title', ['content']),
    label: '内容',
    partial: '人写',
    typed: '人写的字',
    read: param('title', 'content'),
    before: '标题',
    after: '人写的字',
    enter: false,
    undoable: true,
    previews: true,
  },
  {
    name: "a bookmark's duration",
    panel: <ShownBookmark />,
    label: 'Duration',
    named: '书签时长',
    partial: '1',
    typed: '1.5',
    read: (p) => (p?.scenes[0].bookmarks.find((b) => b.time === S)?.duration ?? 0) / S,
    before: 0,
    after: 1.5,
    enter: true,
    undoable: true,
    previews: false,
  },
];

/**
 * The person's project 我的项目 (the page's own effects and masks): a picture with a rectangle mask
 * and a blur and a clip on the main track, the title "标题" above them, and a bookmark at 1 s; the
 * clip an agent places is among its media, and ripple editing is on. The notices it shows are `info`.
 */
async function personsProject() {
  const info = vi.fn();
  const setup = buildStoredEditor({ services: { registerDefaults: registerEditorFeatureKinds, toast: { error: vi.fn(), info } } });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  const mask = { ...buildDefaultMaskInstance({ maskType: 'rectangle' }), id: 'mask' };
  const pic = { ...image('pic', 0, 4), masks: [mask], effects: [{ id: 'fx', type: 'blur', params: { intensity: 15 }, enabled: true }] } as TimelineElement;
  const vid = video('vid', 4, 4, { mediaId: 'clip' });
  const title = { ...text('title', 0, 2), params: { ...text('title', 0, 2).params, content: '标题' } } as TimelineElement;
  setTracks(editor, { main: [pic, vid], overlay: [track('t', 'text', [title])] });
  editor.scenes.toggleBookmark({ time: S });
  editor.media.setAssets({ assets: [CLIP] });
  editor.isRippleEnabled = true;
  await editor.save.flush();
  editor.command.clear();
  return { ...setup, id, info, bridge: createZentuAiBridge({ editor }) };
}

/** Mounts the field's panel, gives the field focus and types `text` into it without leaving it. */
function startTyping(editor: EditorCore, panel: ReactNode, field: Pick<FieldCase, 'label' | 'start'>, text: string): HTMLInputElement {
  render(<EditorContext.Provider value={editor}>{panel}</EditorContext.Provider>);
  const input = screen.getByLabelText(field.label) as HTMLInputElement;
  act(() => input.focus());
  if (field.start) act(() => field.start?.(input));
  act(() => void fireEvent.change(input, { target: { value: text } }));
  return input;
}

type Key = 'Enter' | 'Escape' | 'leave';
const KEYS: Key[] = ['Enter', 'Escape', 'leave'];

/** Enter or Escape pressed in the field, or the field left (Tab, a click elsewhere; a field without focus gets the event all the same). */
function press(input: HTMLElement, key: Key): void {
  if (key !== 'leave') act(() => void fireEvent.keyDown(input, { key }));
  else if (document.activeElement === input) act(() => input.blur());
  else act(() => void fireEvent.blur(input));
}

/** [main clip, start s, duration s]: the person's picture and clip by name, an agent's by its kind. */
const mainClips = (editor: EditorCore) =>
  editor.scenes.getActiveScene().tracks.main.elements.map((e) => [['pic', 'vid'].includes(e.id) ? e.id : e.type, e.startTime / S, e.duration / S]);
const PERSONS_CLIPS = [['pic', 0, 4], ['vid', 4, 4]];
const AGENTS_CLIP = { main: [{ mediaId: 'clip', timelineStart: 10, duration: 2 }] };
const WITH_AGENTS_CLIP = [...PERSONS_CLIPS, ['video', 10, 2]];

/** Undoes every step, noting after each what `read` gives and how many main clips there are. */
function undoAll(editor: EditorCore, read: (p: TProject | null | undefined) => unknown) {
  const steps = [];
  while (editor.command.canUndo()) {
    act(() => editor.command.undo());
    steps.push([read(editor.project.getActive()), mainClips(editor).length]);
  }
  return steps;
}

describe('a field half-typed while an agent writes into the open project', () => {
  const cases = FIELDS.flatMap((field) => KEYS.filter((key) => key !== 'Enter' || field.enter).map((key) => ({ ...field, key })));

  it.each(cases)("$name keeps what is typed; then $key", async (field) => {
    const { editor, storage, id, bridge } = await personsProject();
    const input = startTyping(editor, field.panel, field, field.partial);

    await act(() => bridge.applyTimeline({ timeline: AGENTS_CLIP }));
    // The agent's clip stands where asked; nothing of the person's is committed, cancelled or replaced.
    expect(mainClips(editor)).toEqual(WITH_AGENTS_CLIP);
    expect(field.read(editor.project.getActive())).toEqual(field.before);
    expect(field.read(await storage.loadProject({ id }))).toEqual(field.before);
    expect([input.value, document.activeElement === input, editor.drafts.count()]).toEqual([field.partial, true, 1]);
    if (field.previews) await vi.waitFor(() => expect(editor.timeline.isPreviewActive()).toBe(true));

    act(() => void fireEvent.change(input, { target: { value: field.typed } }));
    press(input, field.key);
    const landed = field.key === 'Escape' ? field.before : field.after;
    await vi.waitFor(() => expect(field.read(editor.project.getActive())).toEqual(landed));
    await editor.save.flush();
    expect(field.read(await storage.loadProject({ id }))).toEqual(landed);
    expect(mainClips(editor)).toEqual(WITH_AGENTS_CLIP);
    if (field.key === 'Escape') expect([editor.timeline.isPreviewActive(), editor.drafts.count()]).toEqual([false, 0]);

    // Undo takes back the person's step first, then the agent's.
    const personsStep = field.key !== 'Escape' && field.undoable;
    expect(undoAll(editor, field.read)).toEqual(personsStep ? [[field.before, 3], [field.before, 2]] : [[landed, 2]]);
  });

  it("内容 half-typed shows again over the title once the write is done, and typing on while a write is under way lands after it", async () => {
    const { editor, bridge } = await personsProject();
    const field = FIELDS.find((f) => f.label === '内容')!;
    const input = startTyping(editor, field.panel, field, '人');
    const shown = () => field.read({ ...editor.project.getActive(), scenes: [{ ...editor.scenes.getActiveScene(), tracks: editor.timeline.getPreviewTracks()! }] });
    await act(async () => {
      const writing = bridge.applyProject({ timeline: AGENTS_CLIP });
      // The person types on before the write has placed anything: the preview it lets go holds this.
      fireEvent.change(input, { target: { value: '人写' } });
      await writing;
    });
    await vi.waitFor(() => expect(shown()).toBe('人写'));
    expect(field.read(editor.project.getActive())).toBe('标题');

    act(() => void fireEvent.change(input, { target: { value: '人写的字' } }));
    act(() => input.blur());
    expect(field.read(editor.project.getActive())).toBe('人写的字');
    expect(undoAll(editor, field.read)).toEqual([
      ['标题', 3],
      ['标题', 2],
    ]);
  });

  it("a value typed for a clip the agent's write changed lands on the clip as the write left it, as the person's step after it", async () => {
    const { editor, bridge } = await personsProject();
    const volume = param('vid', 'volume');
    const muted = param('vid', 'muted');
    const input = startTyping(editor, paramsTab('vid', ['volume']), { label: '音量' }, '-6');

    await act(() => bridge.applyAudioMix({ updates: [{ elementId: 'vid', volumeDb: -20, muted: true }] }));
    expect([volume(editor.project.getActive()), muted(editor.project.getActive()), input.value]).toEqual([-20, true, '-6']);
    press(input, 'Enter');
    expect([volume(editor.project.getActive()), muted(editor.project.getActive())]).toEqual([-6, true]);

    act(() => editor.command.undo());
    expect([volume(editor.project.getActive()), muted(editor.project.getActive())]).toEqual([-20, true]);
    act(() => editor.command.undo());
    expect([volume(editor.project.getActive()), muted(editor.project.getActive())]).toEqual([0, false]);
  });

  it("where the agent's write removes the element being typed in, nothing lands and the field closes", async () => {
    const { editor, bridge } = await personsProject();
    const error = vi.spyOn(console, 'error');
    const field = FIELDS.find((f) => f.label === '内容')!;
    startTyping(editor, field.panel, field, field.typed);

    await act(() => bridge.applyTimeline({ clearTimeline: true, timeline: AGENTS_CLIP }));
    expect(mainClips(editor)).toEqual([['video', 10, 2]]);
    expect(elementOf(editor.scenes.getActiveScene().tracks, 'title')).toBeUndefined();
    expect(screen.queryByLabelText('内容')).toBeNull();
    expect([editor.drafts.count(), editor.timeline.isPreviewActive()]).toEqual([0, false]);
    expect(error).not.toHaveBeenCalled();
    // The one step is the agent's.
    act(() => editor.command.undo());
    expect([field.read(editor.project.getActive()), editor.command.canUndo()]).toEqual(['标题', false]);
    error.mockRestore();
  });
});

describe('a field typed in when an agent opens or makes another project', () => {
  const cases = FIELDS.flatMap((field) => (['openProject', 'createProject'] as const).flatMap((switchTo) => KEYS.map((key) => ({ ...field, switchTo, key }))));

  it.each(cases)("$name: what is typed lands in the person's project, the field closes ($switchTo), and a later $key reaches nothing", async (field) => {
    const { editor, lifecycle, storage, id, bridge, info } = await personsProject();
    // A copy keeps the element ids: only the project binding tells the two apart.
    const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
    const copied = field.read(await storage.loadProject({ id: copy }));
    const input = startTyping(editor, field.panel, field, field.typed);

    const other = await act(() => (field.switchTo === 'openProject' ? bridge.openProject({ id: copy }) : bridge.createProject({ name: '代理的项目' })));
    expect(editor.project.getActive().metadata.id).toBe(other.id);
    // The name's own commit renamed the project it was typed in.
    const savedIn = field.label === '项目名称' ? field.typed : '我的项目';
    expect(info.mock.calls).toEqual([[`AI 代理已打开项目「${other.name}」，「${field.named ?? field.label}」的编辑已按输入保存到项目「${savedIn}」`]]);
    await vi.waitFor(async () => expect(field.read(await storage.loadProject({ id }))).toEqual(field.after));
    expect([editor.drafts.count(), document.activeElement === input]).toEqual([0, false]);
    const shown = field.read(editor.project.getActive());
    if (field.switchTo === 'openProject') expect(shown).toEqual(copied);

    // Whatever reaches the closed field (a key, a leave) writes nothing into either project.
    if (input.isConnected) press(input, field.key);
    await editor.save.flush();
    expect(field.read(editor.project.getActive())).toEqual(shown);
    expect(field.read(await storage.loadProject({ id: other.id }))).toEqual(shown);
    expect(field.read(await storage.loadProject({ id }))).toEqual(field.after);
    expect(editor.command.canUndo()).toBe(false);
  });
});
