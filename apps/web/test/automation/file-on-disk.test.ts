// A file named by path is what is on disk now, on every road that takes a path (media/import,
// bgm/apply, project/apply) and each way the shell hands the page a file: sent again unchanged, the
// project's medium of it is used; written again (a voice-over rendered to the same path, 2 s, then
// 5 s), it is read and imported as what it now is; deleted, the call is refused file_not_found and
// nothing changes.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { ZentuAiAsset } from '@/editor/ai-editing/automation/types';
import type { EditorCore } from '@/editor/core/editor-core';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { buildAssetSummariesWithAnalysis } from '@/editor/ai-editing/jobs/asset-summaries';
import { AnalysisCache } from '@/editor/ai-editing/video-analysis/analysis-cache';
import { fixtureProcessor, installWindow, setupBridgeEditor } from './helpers';

afterEach(() => vi.unstubAllGlobals());

const VOICE = '/m/配音/voice.wav';

/** A folder on disk as the shell sees it: each file's bytes and modification time. */
function fakeDisk() {
  const files = new Map<string, { bytes: Uint8Array; modifiedMs: number }>();
  let clock = 1_700_000_000_000;
  const write = (path: string, info: Record<string, unknown>) =>
    files.set(path, { bytes: new Uint8Array(Buffer.from(JSON.stringify(info))), modifiedMs: (clock += 1234.567) });
  const at = (path: string) => {
    const file = files.get(path);
    if (!file) throw 'Path does not exist.';
    return file;
  };
  // The page command: a byte range, or the whole file; a read of no bytes is a look at the file.
  const invoke = async (cmd: string, args?: unknown) => {
    if (cmd !== 'read_media_file_base64') throw `unknown command ${cmd}`;
    const { path, offset = 0, length } = args as { path: string; offset?: number; length?: number };
    const { bytes, modifiedMs } = at(path);
    const part = bytes.subarray(offset, length === undefined ? undefined : offset + length);
    return { path, name: path.split('/').pop(), mime_type: 'audio/wav', size: bytes.length, modified_ms: modifiedMs, base64: Buffer.from(part).toString('base64'), offset, length: part.length };
  };
  // The hand-over: a File the web view reads from disk itself.
  const localMediaFile = async (path: string) => {
    const { bytes } = at(path);
    return { file: new File([bytes as BlobPart], 'fd'), path, name: path.split('/').pop(), mime_type: 'audio/wav', size: bytes.length };
  };
  return { files, write, invoke, localMediaFile };
}

type Road = 'media/import' | 'bgm/apply' | 'project/apply';
type Bridge = ReturnType<typeof createZentuAiBridge>;

/** Sends the voice-over at VOICE by `road`; answers the id of the medium the call used. */
async function send(road: Road, bridge: Bridge): Promise<string> {
  if (road === 'media/import') return (await bridge.importMedia({ media: [{ id: 'vo', name: 'voice.wav', tauriPath: VOICE }] })).idMap.vo;
  // Up to 5 s of the sound, once: as long as the file is.
  if (road === 'bgm/apply') return (await bridge.applyBgm({ tauriPath: VOICE, duration: 5, loop: false, fadeInSeconds: 0, fadeOutSeconds: 0 })).mediaId;
  const applied = await bridge.applyProject({
    media: [{ id: 'vo', name: 'voice.wav', tauriPath: VOICE }],
    timeline: { audio: [{ mediaId: 'vo', start: 0 }] },
    clearTimeline: true,
  });
  return applied.media.idMap.vo;
}

/** The seconds of the clips laid of `mediaId` on the audio tracks. */
function laidSeconds(editor: EditorCore, mediaId: string): number[] {
  return editor.scenes
    .getActiveScene()
    .tracks.audio.flatMap((t) => t.elements)
    .filter((e) => 'mediaId' in e && e.mediaId === mediaId)
    .map((e) => e.duration / TICKS_PER_SECOND);
}

describe('a file named by path is what is on disk now', () => {
  it.each([
    ['media/import', 'read by command'],
    ['media/import', 'handed over'],
    ['bgm/apply', 'read by command'],
    ['bgm/apply', 'handed over'],
    ['project/apply', 'read by command'],
    ['project/apply', 'handed over'],
  ] as const)('%s (%s): unchanged it is the same medium, rewritten it is its new content, deleted it is refused', async (road, handed) => {
    const disk = fakeDisk();
    const win = installWindow({ invoke: disk.invoke });
    if (handed === 'handed over') (win.__ZENTU_SHELL__ as { core: Record<string, unknown> }).core.localMediaFile = disk.localMediaFile;
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    const asset = (id: string) => editor.media.getAssets().find((a) => a.id === id) as ZentuAiAsset;

    disk.write(VOICE, { duration: 2, take: 1 });
    const first = await send(road, bridge);
    expect(asset(first).duration).toBe(2);
    expect(asset(first).source).toEqual({ type: 'tauriPath', path: VOICE, size: disk.files.get(VOICE)!.bytes.length, modifiedMs: disk.files.get(VOICE)!.modifiedMs });

    // Sent again, the file as it was: the project's medium is used, nothing is read or stored again.
    expect(await send(road, bridge)).toBe(first);
    expect(editor.media.getAssets()).toHaveLength(1);

    // Rendered again to the same path: a new medium of 5 s holding the new bytes, laid where asked.
    disk.write(VOICE, { duration: 5, take: 2 });
    const second = await send(road, bridge);
    expect(second).not.toBe(first);
    expect(asset(second).duration).toBe(5);
    expect(Buffer.from(await asset(second).file!.arrayBuffer()).equals(Buffer.from(disk.files.get(VOICE)!.bytes))).toBe(true);
    if (road !== 'media/import') {
      expect(laidSeconds(editor, second)).toEqual([5]);
      expect(laidSeconds(editor, first)).toEqual([]);
    }

    // Deleted: refused naming the path, and the project is as it was.
    disk.files.delete(VOICE);
    const before = { media: editor.media.getAssets().map((a) => a.id), tracks: editor.scenes.getActiveScene().tracks };
    await expect(send(road, bridge)).rejects.toMatchObject({ code: 'file_not_found', message: expect.stringContaining(`media file not found: ${VOICE}`) });
    expect(editor.media.getAssets().map((a) => a.id)).toEqual(before.media);
    expect(editor.scenes.getActiveScene().tracks).toBe(before.tracks);
  });

  it('a medium recorded without the file facts (an earlier build) is read again, not taken for the file', async () => {
    const disk = fakeDisk();
    installWindow({ invoke: disk.invoke });
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    disk.write(VOICE, { duration: 2 });
    const first = await send('media/import', bridge);
    const [old] = editor.media.getAssets() as ZentuAiAsset[];
    editor.media.setAssets({ assets: [{ ...old, source: { type: 'tauriPath', path: VOICE } } as ZentuAiAsset] });
    disk.write(VOICE, { duration: 5 });
    const second = await send('media/import', bridge);
    expect(second).not.toBe(first);
    expect(editor.media.getAssets().map((a) => a.duration)).toEqual([2, 5]);
  });
});

describe('the analysis of a file', () => {
  it('is reused by the next workflow while the file is unchanged, and made again once it is rewritten', async () => {
    const disk = fakeDisk();
    installWindow({ invoke: disk.invoke });
    const cache = new AnalysisCache();
    const decodeAudio = vi.fn(async () => new Float32Array(16000));
    const analysisDeps = { decodeAudio, recognizer: { transcribe: async () => ({ text: '口播', segments: [] }), cancel: () => {}, terminate: () => {} } };
    // Each workflow takes the folder into a project of its own: a stored copy of its own, made later.
    let now = Date.parse('2026-12-18T08:00:00Z');
    const workflow = async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime((now += 60_000));
      const editor = setupBridgeEditor();
      try {
        await send('media/import', createZentuAiBridge({ editor, processMedia: fixtureProcessor }));
      } finally {
        vi.useRealTimers();
      }
      await buildAssetSummariesWithAnalysis({ assets: editor.media.getAssets(), analysisDeps, analysisCache: cache });
      return editor.media.getAssets()[0].file!.lastModified;
    };
    disk.write(VOICE, { duration: 2 });
    const stored = [await workflow(), await workflow()];
    expect(stored[0]).not.toBe(stored[1]);
    expect(decodeAudio).toHaveBeenCalledTimes(1);
    disk.write(VOICE, { duration: 5 });
    await workflow();
    expect(decodeAudio).toHaveBeenCalledTimes(2);
  });
});
