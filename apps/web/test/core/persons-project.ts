// The person's stored project that an agent writes into over the bridge: the real editor over the
// page's storage layer, the person's clip a (0 to 2 s of a 30 s video, on an overlay track of its
// own) unless the test lays out its own tracks, and an agent's clip to write (main track, 10 to 11 s).
import { File as NodeFile } from 'node:buffer';
import { vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import type { EditorCore } from '@/editor/core/editor-core';
import type { EditorServices } from '@/editor/core/services';
import type { TProject } from '@/model/project/types';
import type { SceneTracks } from '@/model/timeline/types';
import { S, setTracks, track, video, VIDEO_ASSET } from './fixtures';
import { buildStoredEditor } from './stored-editor';

export const AGENTS_CLIP = { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 10, duration: 1 }] } };

/** The overlay and main tracks as [clip, start s, duration s]: the person's clip a, then the agent's clips (by type). */
export const clipsIn = ({ overlay, main }: SceneTracks) => [...overlay, main].flatMap((t) => t.elements.map((e) => [e.id === 'a' ? 'a' : e.type, e.startTime / S, e.duration / S]));
export const clipsOf = (editor: EditorCore) => clipsIn(editor.scenes.getActiveScene().tracks);
export const clipsOfProject = (project: TProject | null) => (project ? clipsIn(project.scenes[0].tracks) : null);

export async function personsProject(services: Partial<EditorServices> = {}, tracks: Parameters<typeof setTracks>[1] = { overlay: [track('ov', 'video', [video('a', 0, 2, { sourceDuration: 30 * S })])] }) {
  const setup = buildStoredEditor({ services });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  setTracks(editor, tracks);
  editor.command.clear();
  // Every video an agent imports reads as 4 s long (jsdom's files cannot be read back nor stored: node's can).
  const processMedia: ZentuAiMediaProcessor = async ({ file }) =>
    file.type.startsWith('video/') ? { name: file.name, type: 'video', file: new NodeFile(['{}'], file.name, { type: file.type }) as unknown as File, url: `blob:${file.name}`, duration: 4 } : null;
  return { ...setup, id, bridge: createZentuAiBridge({ editor, processMedia }) };
}

/** The person's project with a gesture held on it (a registered press, `cancelled` hearing its end) and a notice spy. */
export async function heldProject() {
  const info = vi.fn();
  const page = await personsProject({ toast: { error: vi.fn(), info } });
  const cancelled = vi.fn();
  page.editor.interaction.registerCanceller({ fn: cancelled });
  return { ...page, info, cancelled };
}
