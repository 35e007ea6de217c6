// @vitest-environment jsdom
// The fields that keep what a person types (mask and effect numbers, colours, a title's 内容, a
// bookmark's duration) as
// open drafts: typed across an agent's switch to a project with the same element ids they land in
// their own project only; typed while an agent writes into the open project they land in their
// own element as a step of the person's before the agent's, and the agent's clips stand as asked.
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
import { BookmarkPopover } from '@/ui/timeline/bookmark-popover';
import { image, S, setTracks, text, track } from './fixtures';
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

interface FieldCase {
  name: string;
  /** The panel holding the field, for the element it edits. */
  panel: ReactNode;
  label: string;
  typed: string;
  /** The value of the project's element that the field edits. */
  read(project: TProject | null | undefined): unknown;
  /** What `read` gives before anything is typed, and once `typed` has landed. */
  before: unknown;
  after: unknown;
}

const maskRotation = (p: TProject | null | undefined) => (elementOf(tracksOf(p), 'pic') as { masks?: Array<{ params: Record<string, unknown> }> } | undefined)?.masks?.[0].params.rotation;
const blurIntensity = (p: TProject | null | undefined) => (elementOf(tracksOf(p), 'pic') as { effects?: Array<{ params: Record<string, unknown> }> } | undefined)?.effects?.[0].params.intensity;
const titleParam = (key: string) => (p: TProject | null | undefined) => elementOf(tracksOf(p), 'title')?.params[key];

const FIELDS: FieldCase[] = [
  {
    name: 'a mask number',
    panel: <Shown elementId="pic" panel={(trackId, element) => <MasksTab trackId={trackId} element={element} />} />,
    label: '旋转',
    typed: '45',
    read: maskRotation,
    before: 0,
    after: 45,
  },
  {
    name: 'an effect number',
    panel: <Shown elementId="pic" panel={(trackId, element) => <ClipEffectsTab trackId={trackId} elementId={element.id} onOpenEffects={() => {}} />} />,
    label: 'Intensity',
    typed: '40',
    read: blurIntensity,
    before: 15,
    after: 40,
  },
  {
    name: 'a colour',
    panel: <Shown elementId="title" panel={(trackId, element) => <ElementParamsTab element={element} trackId={trackId} paramKeys={['color']} sectionKey="text" title="文字" />} />,
    label: '十六进制颜色',
    typed: 'FF0000',
    read: (p) => String(titleParam('color')(p)).toUpperCase(),
    before: '#FFFFFF',
    after: '#FF0000',
  },
  {
    name: "a title's 内容",
    panel: <Shown elementId="title" panel={(trackId, element) => <ElementParamsTab element={element} trackId={trackId} paramKeys={['content']} sectionKey="text" title="文字" />} />,
    label: '内容',
    typed: '人写的字',
    read: titleParam('content'),
    before: '标题',
    after: '人写的字',
  },
  {
    name: "a bookmark's duration",
    panel: <ShownBookmark />,
    label: 'Duration',
    typed: '1.5',
    read: (p) => (p?.scenes[0].bookmarks.find((b) => b.time === S)?.duration ?? 0) / S,
    before: 0,
    after: 1.5,
  },
];

/**
 * The person's project (the page's own effects and masks): a picture with a rectangle mask and a
 * blur on the main track, and the title
 * "标题" above it, and a bookmark at 1 s; the clip an agent places is among its media, and ripple
 * editing is on.
 */
async function personsProject() {
  const setup = buildStoredEditor({ services: { registerDefaults: registerEditorFeatureKinds, toast: { error: vi.fn(), info: vi.fn() } } });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  const mask = { ...buildDefaultMaskInstance({ maskType: 'rectangle' }), id: 'mask' };
  const pic = { ...image('pic', 0, 4), masks: [mask], effects: [{ id: 'fx', type: 'blur', params: { intensity: 15 }, enabled: true }] } as TimelineElement;
  const title = { ...text('title', 0, 2), params: { ...text('title', 0, 2).params, content: '标题' } } as TimelineElement;
  setTracks(editor, { main: [pic], overlay: [track('t', 'text', [title])] });
  editor.scenes.toggleBookmark({ time: S });
  editor.media.setAssets({ assets: [CLIP] });
  editor.isRippleEnabled = true;
  await editor.save.flush();
  editor.command.clear();
  return { ...setup, id, bridge: createZentuAiBridge({ editor }) };
}

/** Mounts the field's panel and types into the field without leaving it. */
function typeInto(editor: EditorCore, field: FieldCase, value = field.typed): HTMLInputElement {
  render(<EditorContext.Provider value={editor}>{field.panel}</EditorContext.Provider>);
  const input = screen.getByLabelText(field.label) as HTMLInputElement;
  act(() => void fireEvent.focus(input));
  act(() => void fireEvent.change(input, { target: { value } }));
  return input;
}

const mainClips = (editor: EditorCore) => editor.scenes.getActiveScene().tracks.main.elements.map((e) => [e.id === 'pic' ? 'pic' : e.type, e.startTime / S, e.duration / S]);

describe('a field typed in across an agent opening another project with the same element ids', () => {
  it.each(FIELDS)('$name lands in the project it was typed in, never in the other', async (field) => {
    const { editor, lifecycle, storage, id, bridge } = await personsProject();
    const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
    const input = typeInto(editor, field);

    await act(() => bridge.openProject({ id: copy }));
    expect(field.read(await storage.loadProject({ id }))).toBe(field.after);

    // The field now stands over the copy's element of the same id: typing on and leaving write nothing into it.
    act(() => void fireEvent.change(input, { target: { value: field.typed.slice(0, 1) } }));
    act(() => void fireEvent.blur(input));
    expect(field.read(editor.project.getActive())).toBe(field.before);
    expect(editor.command.canUndo()).toBe(false);
    await editor.save.flush();
    expect(field.read(await storage.loadProject({ id: copy }))).toBe(field.before);
    expect(field.read(await storage.loadProject({ id }))).toBe(field.after);
    expect(editor.drafts.count()).toBe(0);
  });
});

describe('a field typed in while an agent writes into the open project', () => {
  const agentClip = { main: [{ mediaId: 'clip', timelineStart: 6, duration: 2 }] };

  it.each(FIELDS)("$name lands in its element before the agent's clips, which stand where asked; undo takes the agent's write back first", async (field) => {
    const { editor, storage, id, bridge } = await personsProject();
    const input = typeInto(editor, field);

    await act(() => bridge.applyTimeline({ timeline: agentClip }));
    expect(field.read(editor.project.getActive())).toBe(field.after);
    expect(mainClips(editor)).toEqual([['pic', 0, 4], ['video', 6, 2]]);
    expect(field.read(await storage.loadProject({ id }))).toBe(field.after);
    // The field is still being edited, showing what was typed; leaving it adds no step.
    expect(editor.drafts.count()).toBe(1);
    expect(input.value.toUpperCase()).toBe(field.typed.toUpperCase());
    act(() => void fireEvent.blur(input));

    act(() => editor.command.undo());
    expect(mainClips(editor)).toEqual([['pic', 0, 4]]);
    expect(field.read(editor.project.getActive())).toBe(field.after);
    act(() => editor.command.undo());
    expect(field.read(editor.project.getActive())).toBe(field.before);
    expect(editor.command.canUndo()).toBe(false);
  });

  it("内容 typed on while the agent's write is under way lands after it, one more step of the person's", async () => {
    const { editor, bridge } = await personsProject();
    const field = FIELDS[3];
    const input = typeInto(editor, field, '人写');
    await act(async () => {
      const writing = bridge.applyProject({ timeline: agentClip });
      // The person types on before the write has placed anything: the preview it clears holds this.
      fireEvent.change(input, { target: { value: '人写的字' } });
      await writing;
    });
    expect(mainClips(editor)).toEqual([['pic', 0, 4], ['video', 6, 2]]);
    act(() => void fireEvent.blur(input));
    expect(field.read(editor.project.getActive())).toBe('人写的字');

    const steps = [];
    while (editor.command.canUndo()) {
      act(() => editor.command.undo());
      steps.push([field.read(editor.project.getActive()), mainClips(editor).length]);
    }
    expect(steps).toEqual([
      ['人写', 2],
      ['人写', 1],
      ['标题', 1],
    ]);
  });

  it("where the agent's write removes the element being typed in, the typed words are the person's step before it and the field closes", async () => {
    const { editor, bridge } = await personsProject();
    const error = vi.spyOn(console, 'error');
    typeInto(editor, FIELDS[3]);

    await act(() => bridge.applyTimeline({ clearTimeline: true, timeline: agentClip }));
    expect(mainClips(editor)).toEqual([['video', 6, 2]]);
    expect(elementOf(editor.scenes.getActiveScene().tracks, 'title')).toBeUndefined();
    expect(screen.queryByLabelText('内容')).toBeNull();
    expect(editor.drafts.count()).toBe(0);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(error).not.toHaveBeenCalled();

    act(() => editor.command.undo());
    expect(titleParam('content')(editor.project.getActive())).toBe('人写的字');
    error.mockRestore();
  });
});
