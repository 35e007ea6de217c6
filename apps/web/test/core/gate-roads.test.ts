// The agents' roads at their commit points, over the real editor and storage: an import or music
// whose media were stored before its turn and whose project is then left, music refused by the
// room rule after its media were stored, and a road handed a call bound to a project no longer open.
import { File as NodeFile } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { AgentCall } from '@/editor/ai-editing/automation/agent-call';
import { applyBgm } from '@/editor/ai-editing/automation/bgm';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { importMedia } from '@/editor/ai-editing/automation/import-media';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import { buildElementFromMedia } from '@/model/timeline/builders';
import type { MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { mediaBase64 } from '../automation/helpers';
import { until } from '../wait';
import { audio, S, setTracks, track, tracksOf } from './fixtures';
import { personsProject } from './persons-project';

const SONG: MediaAsset = deepFreeze({ id: 'song', type: 'audio', name: 'song.mp3', duration: 12 });

/**
 * A processor that reads each file as a medium of its own kind (null for `bad.*`), holding every
 * read until `release` when `held` is set; `reading` tells that a read has begun.
 */
function heldReader(held: boolean) {
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  let reading = false;
  const processMedia: ZentuAiMediaProcessor = async ({ file }) => {
    reading = true;
    if (held) await released;
    const kind = file.type.split('/')[0];
    if (file.name.startsWith('bad.') || (kind !== 'video' && kind !== 'audio')) return null;
    return { name: file.name, type: kind, file: new NodeFile(['{}'], file.name, { type: file.type }) as unknown as File, url: `blob:${file.name}`, duration: 4 };
  };
  return { processMedia, release, reading: () => reading };
}

const one = (name: string) => ({ media: [{ id: 't', name, base64: mediaBase64({}) }] });
const namesIn = (assets: ReadonlyArray<{ name?: string }>) => assets.map((a) => a.name).sort();

describe('an import whose project is left while it reads', () => {
  it('keeps what it stored before its turn in its own project and says so; nothing reaches the project open now', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const reader = heldReader(true);
    const bridge = createZentuAiBridge({ editor, processMedia: reader.processMedia });
    const importing = bridge.importMedia(one('clip.mp4'));
    const answer = importing.then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    await until(reader.reading, 'clip.mp4 being read');
    const other = await lifecycle.createNewProject({ name: '另一个' });
    reader.release();

    const refused = await answer;
    const stored = await storage.loadAllMediaAssets({ projectId: id });
    expect(namesIn(stored)).toEqual(['clip.mp4']);
    expect(refused).toMatchObject({
      code: 'project_mismatch',
      message:
        `调用进行中当前项目被切换，没有放置任何片段：素材 clip.mp4（mediaId ${stored[0].id}）已存入项目「我的项目」（id ${id}）。` +
        `现在打开的是另一个项目；要继续，请先打开那个项目（projects/open），再带上 projectId ${id} 原样重试：已存入的素材会按来源找到，不会重复导入。`,
    });
    expect([editor.project.getActive().metadata.id, editor.media.getAssets()]).toEqual([other, []]);
    expect(await storage.loadAllMediaAssets({ projectId: other })).toEqual([]);
  });

  it('that stored nothing (every item unreadable) is refused as a call that changed nothing', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const reader = heldReader(true);
    const bridge = createZentuAiBridge({ editor, processMedia: reader.processMedia });
    const answer = bridge.importMedia(one('bad.mp4')).then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    await until(reader.reading, 'bad.mp4 being read');
    const other = await lifecycle.createNewProject({ name: '另一个' });
    reader.release();
    expect(await answer).toMatchObject({
      code: 'project_mismatch',
      message: `The open project changed while the call waited (expected ${id}, open ${other}); nothing was changed.`,
    });
    expect([await storage.loadAllMediaAssets({ projectId: id }), editor.media.getAssets()]).toEqual([[], []]);
  });

  it('called without a call, lands in the project open as it was called', async () => {
    const { editor, storage, id } = await personsProject();
    const reader = heldReader(false);
    await expect(importMedia(editor, one('clip.mp4'), { processMedia: reader.processMedia })).resolves.toMatchObject({ assets: [{ name: 'clip.mp4' }], failed: [] });
    expect(namesIn(editor.media.getAssets())).toEqual(['clip.mp4', 'v.mp4']);
    expect(namesIn(await storage.loadAllMediaAssets({ projectId: id }))).toEqual(['clip.mp4']);
  });
});

describe('music laid for a call', () => {
  /** The person's project with an empty music track and the song among its media. */
  async function musicProject() {
    const page = await personsProject({}, { audio: [track('au', 'audio', [])] });
    page.editor.media.setAssets({ assets: [...page.editor.media.getAssets(), SONG] });
    page.editor.command.clear();
    return page;
  }

  it('imported, and refused by the room rule at its turn, takes its media out again and deletes what it stored', async () => {
    const { editor, storage, id } = await musicProject();
    await editor.save.flush();
    const call = AgentCall.arriving(editor, 'applyBgm', {});
    // The person's clip lands on the music track after the call arrived, where the music goes.
    setTracks(editor, { audio: [track('au', 'audio', [audio('p', 0, 5)])] });
    const before = tracksOf(editor);
    const reader = heldReader(false);
    const refused = applyBgm(editor, { name: 'tune.mp3', base64: mediaBase64({}), duration: 6 }, { processMedia: reader.processMedia }, call);
    await expect(refused).rejects.toMatchObject({
      code: 'room_taken',
      message: expect.stringMatching(/^tune\.mp3 would go at 0–4 s on track "au" \(au\), but the person's edit since the call arrived put element "p" \(p\) there/),
    });
    expect(tracksOf(editor)).toEqual(before);
    expect(namesIn(editor.media.getAssets())).toEqual(['song.mp3', 'v.mp4']);
    await editor.save.flush();
    expect(namesIn(await storage.loadAllMediaAssets({ projectId: id }))).toEqual([]);
  });

  it('of a medium the project holds, replaces the copy of itself under it and, with ripple editing on, moves nothing else', async () => {
    const { editor, id, storage } = await musicProject();
    // An earlier copy of the song at 3–7 s and the person's clip p at 8–10 s.
    const copy = { ...buildElementFromMedia({ mediaId: SONG.id, mediaType: 'audio', name: 'copy', duration: 4 * S, startTime: 3 * S }), id: 'copy' } as TimelineElement;
    setTracks(editor, { audio: [track('au', 'audio', [copy, audio('p', 8, 2)])] });
    editor.isRippleEnabled = true;
    const reader = heldReader(false);
    const laid = await applyBgm(editor, { mediaId: SONG.id, timelineStart: 2, duration: 3 }, { processMedia: reader.processMedia });
    expect(laid).toMatchObject({ insertedCount: 1, mediaId: SONG.id, trackId: 'au' });
    const music = (tracks: SceneTracks) => tracks.audio.map((t) => t.elements.map((e) => [e.name, e.startTime / S, e.duration / S]));
    expect(music(tracksOf(editor))).toEqual([[['AI BGM - song.mp3', 2, 3], ['p', 8, 2]]]);
    expect(music((await storage.loadProject({ id }))!.scenes[0].tracks)).toEqual(music(tracksOf(editor)));
  });

  it('for a project no longer open lands nowhere, not in the project open now, even one holding the same music', async () => {
    const { editor, lifecycle, storage, id } = await musicProject();
    const call = AgentCall.arriving(editor, 'applyBgm', {});
    const other = await lifecycle.createNewProject({ name: '另一个' });
    editor.media.setAssets({ assets: [SONG] });
    const reader = heldReader(false);
    await expect(applyBgm(editor, { mediaId: SONG.id, duration: 6 }, { processMedia: reader.processMedia }, call)).rejects.toMatchObject({
      code: 'project_mismatch',
      message: `The open project changed while the call waited (expected ${id}, open ${other}); nothing was changed.`,
    });
    expect([editor.project.getActive().metadata.id, tracksOf(editor).audio]).toEqual([other, []]);
    expect((await storage.loadProject({ id }))!.scenes[0].tracks.audio[0].elements).toEqual([]);
  });
});
