// @vitest-environment jsdom
// The fields that keep what a person types (mask and effect numbers, colours, a title's 内容) as
// open drafts: typed across an agent's switch to a project with the same element ids they land in
// their own project only.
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
import { image, setTracks, text, track } from './fixtures';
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
    label: 'Hex colour',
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
];

/**
 * The person's project (the page's own effects and masks): a picture with a rectangle mask and a
 * blur on the main track, and the title
 * "标题" above it; the clip an agent places is among its media, and ripple editing is on.
 */
async function personsProject() {
  const setup = buildStoredEditor({ services: { registerDefaults: registerEditorFeatureKinds, toast: { error: vi.fn(), info: vi.fn() } } });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  const mask = { ...buildDefaultMaskInstance({ maskType: 'rectangle' }), id: 'mask' };
  const pic = { ...image('pic', 0, 4), masks: [mask], effects: [{ id: 'fx', type: 'blur', params: { intensity: 15 }, enabled: true }] } as TimelineElement;
  const title = { ...text('title', 0, 2), params: { ...text('title', 0, 2).params, content: '标题' } } as TimelineElement;
  setTracks(editor, { main: [pic], overlay: [track('t', 'text', [title])] });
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
