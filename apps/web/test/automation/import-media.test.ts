import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { probeMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import type { ZentuAiImportProgress } from '@/editor/ai-editing/automation/types';
import { MemoryProjectStorage } from '@/editor/core/services';
import type { MediaAsset } from '@/model/timeline/types';
import { fixtureProcessor, installWindow, mediaBase64, setupBridgeEditor, until } from './helpers';

afterEach(() => vi.unstubAllGlobals());

const VIDEO = { duration: 10, width: 1920, height: 1080, hasAudio: true };

function setup(
  opts: { shell?: Parameters<typeof installWindow>[0]; storage?: MemoryProjectStorage; timeoutMs?: number; chunkBytes?: number } = {},
) {
  installWindow(opts.shell);
  const editor = setupBridgeEditor(opts.storage ? { storage: opts.storage } : {});
  const bridge = createZentuAiBridge({
    editor,
    processMedia: fixtureProcessor,
    processingTimeoutMs: opts.timeoutMs,
    shellReadChunkBytes: opts.chunkBytes,
  });
  return { editor, bridge };
}

describe('importMedia', () => {
  it('imports base64 items in one undo step, maps temporary ids and reports progress', async () => {
    const { editor, bridge } = setup();
    const progress: ZentuAiImportProgress[] = [];
    const result = await bridge.importMedia({
      media: [
        { id: 'tmp-v', name: 'clip.mp4', base64: mediaBase64(VIDEO) },
        { id: 'tmp-a', name: 'voice', base64: `data:audio/wav;base64,${mediaBase64({ duration: 3 })}` },
      ],
      options: { onProgress: (p: ZentuAiImportProgress) => progress.push(p) },
    });
    expect(result.failed).toEqual([]);
    expect(Object.keys(result.idMap)).toEqual(['tmp-v', 'tmp-a']);
    expect(result.imported.map((i) => [i.tempId, i.type, i.sourceType, i.durationSeconds])).toEqual([
      ['tmp-v', 'video', 'base64', 10],
      ['tmp-a', 'audio', 'base64', 3],
    ]);
    expect(result.assets.map((a) => [a.id, a.externalId, a.sourceType, a.source])).toEqual([
      [result.idMap['tmp-v'], 'tmp-v', 'file', { type: 'base64' }],
      [result.idMap['tmp-a'], 'tmp-a', 'file', { type: 'base64' }],
    ]);
    expect(editor.media.getAssets().map((a) => a.id)).toEqual(Object.values(result.idMap));
    expect(progress.filter((p) => p.stage === 'registered').map((p) => [p.index, p.total, p.mediaId])).toEqual([
      [0, 2, result.idMap['tmp-v']],
      [1, 2, result.idMap['tmp-a']],
    ]);
    editor.command.undo();
    expect(editor.media.getAssets()).toEqual([]);
  });

  it('decodes base64 ahead of tauriPath yet records the path as source; a bare list works; the later duplicate id wins', async () => {
    const { bridge } = setup();
    const result = await bridge.importMedia([
      { id: 'dup', name: 'a.mp4', base64: mediaBase64(VIDEO), tauriPath: '/media/a.mp4' },
      { id: 'dup', name: 'b.png', base64: mediaBase64({ width: 10, height: 10 }) },
    ]);
    expect(result.imported[0]).toMatchObject({ sourceType: 'base64', source: { type: 'tauriPath', path: '/media/a.mp4' } });
    expect(result.idMap).toEqual({ dup: result.imported[1].mediaId });
    expect(result.assets.map((a) => a.externalId)).toEqual([undefined, 'dup']);
  });

  it('takes a whole-file answer of the shell as it is, with the payload MIME type', async () => {
    const invoke = vi.fn(async (cmd: string, args?: unknown) => {
      // The stored copy is read back from disk through the shell too.
      if (cmd === 'stored_record_files') return null;
      expect(cmd).toBe('read_media_file_base64');
      expect(args).toMatchObject({ path: '/media/x', offset: 0 });
      return { path: '/media/x', name: 'x', mime_type: 'video/mp4', size: 42, base64: mediaBase64(VIDEO) };
    });
    const { bridge, editor } = setup({ shell: { invoke } });
    const result = await bridge.importMedia({ media: [{ id: 't', name: '', tauriPath: '/media/x' }] });
    expect(result.failed).toEqual([]);
    // A look at the file (a read of no bytes), then the read.
    expect(invoke.mock.calls.filter(([cmd]) => cmd === 'read_media_file_base64').map(([, args]) => args)).toEqual([
      { path: '/media/x', offset: 0, length: 0 },
      { path: '/media/x', offset: 0, length: 16 * 1024 * 1024 },
    ]);
    expect(editor.media.getAssets()[0]).toMatchObject({ type: 'video', name: 'x' });
  });

  it('reads a path in bounded chunks that arrive byte-identical, and fails cleanly when a chunk fails', async () => {
    const whole = Buffer.from(JSON.stringify({ ...VIDEO, padding: 'x'.repeat(40) }));
    const serve = (failAt?: number) =>
      vi.fn(async (cmd: string, args?: unknown) => {
        // The stored copy is read back from disk through the shell too.
        if (cmd === 'stored_record_files') return null;
        const { offset, length } = args as { offset: number; length: number };
        if (offset === failAt) throw 'Could not access file: disk went away';
        const part = whole.subarray(offset, offset + length);
        return { path: '/m/big.mp4', name: 'big.mp4', mime_type: 'video/mp4', size: whole.length, base64: part.toString('base64'), offset, length: part.length };
      });
    const invoke = serve();
    const { bridge, editor } = setup({ shell: { invoke }, chunkBytes: 16 });
    const progress: number[] = [];
    const result = await bridge.importMedia({
      media: [{ id: 'big', name: 'big.mp4', tauriPath: '/m/big.mp4' }],
      options: { onProgress: (p: ZentuAiImportProgress) => p.stage === 'fetching' && progress.push(p.bytesLoaded ?? -1) },
    });
    expect(result.failed).toEqual([]);
    // The look at the file reads no bytes; then the chunks.
    const reads = invoke.mock.calls
      .filter(([cmd]) => cmd === 'read_media_file_base64')
      .map(([, args]) => args as { offset: number; length: number })
      .filter((r) => r.length > 0);
    expect(reads.map((r) => r.offset)).toEqual(Array.from({ length: Math.ceil(whole.length / 16) }, (_, i) => i * 16));
    const file = editor.media.getAssets()[0].file!;
    expect(Buffer.from(await file.arrayBuffer()).equals(whole)).toBe(true);
    expect(file.type).toBe('video/mp4');
    expect(progress.at(-1)).toBe(whole.length);

    const failing = setup({ shell: { invoke: serve(32) }, chunkBytes: 16 });
    const failed = await failing.bridge.importMedia({ media: [{ name: 'big.mp4', tauriPath: '/m/big.mp4' }] });
    expect(failed.failed[0].reason).toMatch(/^Could not access file: disk went away sourceType=tauriPath stage=tauri_read/);
    expect(failing.editor.media.getAssets()).toEqual([]);
  });

  it.each([
    [
      'plain text',
      { name: 'notes.txt', base64: mediaBase64({}), mimeType: 'text/plain' },
      'unsupported_media',
      /^Media was read but ZenTu could not process it into an asset\. name=notes\.txt type=text\/plain size=\d+ source=base64 /,
    ],
    ['undecodable video', { name: 'bad.mp4', base64: Buffer.from('garbage').toString('base64') }, 'unsupported_codec', /type=video\/mp4/],
    ['undecodable image', { name: 'bad.png', base64: Buffer.from('garbage').toString('base64') }, 'import_failed', /type=image\/png/],
    ['no source', { name: 'empty' }, 'missing_media_source', /^Media item empty must provide file, blob, base64, url, localPath, or tauriPath\./],
    ['file url', { name: 'f', url: 'FILE:///tmp/a.mp4' }, 'local_path_not_supported_in_browser', /^file:\/\/ URLs cannot be fetched/],
    ['tauriPath outside the shell', { name: 'x.mp4', tauriPath: '/m/x.mp4' }, 'desktop_bridge_not_available', /^墨维AI剪辑桌面端本地素材桥接不可用。/],
    ['malformed base64', { name: 'x.mp4', base64: '@@@' }, 'import_failed', /sourceType=base64 stage=processing source=x\.mp4$/],
  ])('%s fails with its code and reason', async (_label, item, code, reason) => {
    const { bridge, editor } = setup();
    const result = await bridge.importMedia({ media: [{ id: 'i', ...item }] });
    expect(result.failed).toHaveLength(1);
    expect(result.failed[0].code).toBe(code);
    expect(result.failed[0].reason).toMatch(reason);
    expect(result.idMap).toEqual({});
    expect(editor.command.canUndo()).toBe(false);
  });

  it('an unauthorized tauriPath fails at the shell read with a hint', async () => {
    // The shell rejects with the command's plain text, not an error object.
    const invoke = () => Promise.reject('Path is outside the authorized media folders.');
    const { bridge } = setup({ shell: { invoke } });
    const { failed } = await bridge.importMedia({ media: [{ name: 'x.mp4', tauriPath: '/secret/x.mp4' }] });
    expect(failed[0]).toEqual({
      tempId: undefined,
      name: 'x.mp4',
      code: 'import_failed',
      reason:
        'Path is outside the authorized media folders. sourceType=tauriPath stage=tauri_read source=/secret/x.mp4 hint=Authorize the parent folder with localMedia.authorizeFolder before tauriPath import.',
    });
  });

  it('fetches url items in chunks with progress, and reports HTTP failures by status', async () => {
    const body = new TextEncoder().encode(JSON.stringify(VIDEO));
    vi.stubGlobal(
      'fetch',
      vi.fn(async (address: string, init: RequestInit) => {
        if (address.endsWith('/missing.mp4')) return new Response('no', { status: 404 });
        if (address.endsWith('/private.mp4')) return new Response('no', { status: 403 });
        expect((init.headers as Record<string, string>)['x-zentu-local-media-token']).toBe('tok');
        return new Response(body, { status: 200, headers: { 'content-length': String(body.byteLength) } });
      }),
    );
    const { bridge } = setup();
    const progress: ZentuAiImportProgress[] = [];
    const result = await bridge.importMedia({
      media: [
        { id: 'ok', name: 'ok.mp4', url: 'http://127.0.0.1:1/ok.mp4', localMediaToken: 'tok' },
        { id: 'gone', name: 'missing.mp4', url: 'http://127.0.0.1:1/missing.mp4' },
        { id: 'deny', name: 'private.mp4', url: 'http://127.0.0.1:1/private.mp4' },
      ],
      options: { onProgress: (p: ZentuAiImportProgress) => progress.push(p) },
    });
    expect(result.imported.map((i) => i.source)).toEqual([{ type: 'url', url: 'http://127.0.0.1:1/ok.mp4' }]);
    const fetched = progress.filter((p) => p.index === 0 && p.stage === 'fetching');
    expect(fetched.at(-1)).toMatchObject({ progress: 100, bytesLoaded: body.byteLength, bytesTotal: body.byteLength });
    expect(result.failed.map((f) => [f.code, f.reason])).toEqual([
      ['fetch_404', 'Could not fetch missing.mp4: 404 sourceType=url stage=processing source=http://127.0.0.1:1/missing.mp4'],
      ['fetch_403', 'Could not fetch private.mp4: 403 sourceType=url stage=processing source=http://127.0.0.1:1/private.mp4'],
    ]);
  });

  it('a storage quota failure refuses the whole import and leaves nothing of it, in the project or the store', async () => {
    const storage = new MemoryProjectStorage();
    const save = storage.saveMediaAsset.bind(storage);
    storage.saveMediaAsset = async (args: { projectId: string; asset: MediaAsset }) => {
      if (args.asset.name === 'big.mp4') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return save(args);
    };
    const { bridge, editor } = setup({ storage });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(
      bridge.importMedia({
        media: [
          { id: 'small', name: 'small.mp4', base64: mediaBase64(VIDEO) },
          { id: 'big', name: 'big.mp4', base64: mediaBase64(VIDEO) },
        ],
      }),
    ).rejects.toMatchObject({ code: 'storage_full' });
    expect(editor.media.getAssets()).toEqual([]);
    expect(storage.media.size).toBe(0);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('times out slow processing and honours an abort signal', async () => {
    installWindow();
    const editor = setupBridgeEditor();
    const slow = createZentuAiBridge({ editor, processMedia: () => new Promise(() => {}), processingTimeoutMs: 5 });
    const timedOut = await slow.importMedia({ media: [{ name: 'slow.mp4', base64: mediaBase64(VIDEO) }] });
    expect(timedOut.failed[0]).toMatchObject({ code: 'processing_timeout' });
    expect(timedOut.failed[0].reason).toMatch(/^Processing slow\.mp4 timed out after 0 seconds\./);

    const controller = new AbortController();
    controller.abort();
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    const aborted = await bridge.importMedia({ media: [{ name: 'a.mp4', base64: mediaBase64(VIDEO) }], options: { signal: controller.signal } });
    expect(aborted.failed).toEqual([{ tempId: undefined, name: 'a.mp4', reason: 'Import aborted.', code: 'aborted' }]);
  });

  it('stops at once when its caller gives up while a file is processed: nothing of it stays, in the project or the store', async () => {
    installWindow();
    const storage = new MemoryProjectStorage();
    const editor = setupBridgeEditor({ storage });
    let processing = 0;
    const bridge = createZentuAiBridge({
      editor,
      processMedia: (input) => (++processing === 1 ? fixtureProcessor(input) : new Promise(() => {})),
      // The second file's processing outlasts the test: only the caller's giving up ends the call.
      processingTimeoutMs: 3_600_000,
    });
    const stop = new AbortController();
    const answer = bridge.importMedia(
      { media: ['a.mp4', 'b.mp4'].map((name) => ({ name, base64: mediaBase64(VIDEO) })) },
      // The engine's road beside the arguments, as the scheduler passes it.
      { answerBy: Date.now() + 120_000, signal: stop.signal } as never,
    );
    await until(() => processing === 2 && storage.media.size === 1, 'the first file stored, the second processed');
    stop.abort();
    const refused = await answer.then(
      () => null,
      (error: Error & { code?: string }) => [error.code, error.message],
    );
    expect(refused).toEqual(['call_abandoned', 'importMedia: its caller stopped waiting for the answer, so the media it imported was not made; nothing of it lands later.']);
    expect(editor.media.getAssets()).toEqual([]);
    expect(storage.media.size).toBe(0);
  });

  // Only an AbortSignal beside the arguments says the caller gave up: anything else there is no signal.
  it.each([
    ['no signal', undefined],
    ['an object saying aborted', { aborted: true }],
    ['listeners with no aborted flag', { aborted: 'yes', addEventListener() {}, removeEventListener() {} }],
  ])('lands whole when the road beside it carries %s', async (_name, signal) => {
    installWindow();
    const storage = new MemoryProjectStorage();
    const editor = setupBridgeEditor({ storage });
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    const result = await bridge.importMedia({ media: [{ name: 'a.mp4', base64: mediaBase64(VIDEO) }] }, { answerBy: Date.now() + 120_000, signal } as never);
    expect(result.failed).toEqual([]);
    expect(editor.media.getAssets().map((a) => a.id)).toEqual([result.assets[0].id]);
    expect([...storage.media.keys()].some((key) => key.includes(result.assets[0].id))).toBe(true);
  });

  it('needs an active project', async () => {
    const { bridge, editor } = setup();
    editor.project.closeProject();
    await expect(bridge.importMedia({ media: [] })).rejects.toMatchObject({ code: 'no_current_project' });
  });

  it.each([
    [{ media: 'clip.mp4' }, 'importMedia media must be a list of media items (got "clip.mp4")'],
    [{ media: { name: 'a.mp4', base64: 'AAAA' } }, 'importMedia media must be a list of media items (got {"name":"a.mp4","base64":"AAAA"})'],
    ['clip.mp4', 'importMedia takes an object with a media list, or the list itself (got "clip.mp4")'],
  ])('refuses %j instead of answering an empty import', async (args, message) => {
    const { bridge, editor } = setup();
    await expect(bridge.importMedia(args as never)).rejects.toMatchObject({ message, code: 'invalid_argument' });
    expect(editor.media.getAssets()).toEqual([]);
    // Absent media imports nothing, as before.
    expect(await bridge.importMedia({ media: null } as never)).toMatchObject({ imported: [], failed: [] });
  });
});

function wav(seconds: number, sampleRate = 8000): Uint8Array {
  const samples = Math.round(seconds * sampleRate);
  const buffer = new ArrayBuffer(44 + samples * 2);
  const view = new DataView(buffer);
  const ascii = (offset: number, text: string) => [...text].forEach((c, i) => view.setUint8(offset + i, c.charCodeAt(0)));
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + samples * 2, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, samples * 2, true);
  return new Uint8Array(buffer);
}

describe('built-in media processor', () => {
  it('reads an audio file and rejects what it cannot decode', async () => {
    installWindow();
    const editor = setupBridgeEditor();
    const audio = await probeMediaProcessor({ file: new File([wav(0.5) as BlobPart], 'tone.wav', { type: 'audio/wav' }), editor });
    expect(audio).toMatchObject({ type: 'audio', name: 'tone.wav', hasAudio: true });
    expect(audio?.duration).toBeCloseTo(0.5, 3);
    expect(await probeMediaProcessor({ file: new File(['hello'], 'a.txt', { type: 'text/plain' }), editor })).toBeNull();
    expect(await probeMediaProcessor({ file: new File(['garbage'], 'a.mp4', { type: 'video/mp4' }), editor })).toBeNull();
  });
});

describe('path import through the shell streamed road', () => {
  async function streamedSetup(answer: (url: string) => Response) {
    const { IDBFactory } = await import('fake-indexeddb');
    const { createFakeOPFS } = await import('../storage/fake-opfs');
    const { StorageService } = await import('@/editor/storage/storage-service');
    const { EditorStorage } = await import('@/editor/storage/editor-storage');
    globalThis.indexedDB = new IDBFactory();
    const opfs = createFakeOPFS();
    const storage = new EditorStorage(new StorageService({ getOPFSRoot: async () => opfs.root, createObjectUrl: () => 'blob:x' }));
    const invoke = vi.fn(async (_cmd: string, _args?: unknown) => {
      throw 'the command road must not be taken';
    });
    const win = installWindow({ invoke });
    (win.__ZENTU_SHELL__ as { core: Record<string, unknown> }).core.localMediaUrl = (path: string) =>
      `zentu://localhost/local-media?token=t&path=${encodeURIComponent(path)}`;
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return answer(url);
    });
    const editor = setupBridgeEditor({ storage });
    const projectId = editor.project.getActive().metadata.id;
    const stored = () => opfs.dirs.get(`media-files-${projectId}`) ?? new Map<string, File>();
    return { editor, invoke, fetched, stored, storage };
  }

  function bodyOf(bytes: Uint8Array, pieces: number): ReadableStream<Uint8Array> {
    const step = Math.ceil(bytes.length / pieces);
    let at = 0;
    return new ReadableStream({
      pull(controller) {
        if (at >= bytes.length) return controller.close();
        controller.enqueue(bytes.slice(at, at + step));
        at += step;
      },
    });
  }

  it('streams the bytes into the asset place once; the asset keeps them through save, undo and redo', async () => {
    const whole = new Uint8Array(Buffer.from(JSON.stringify({ ...VIDEO, padding: 'y'.repeat(300) })));
    const { editor, invoke, fetched, stored } = await streamedSetup(
      () => new Response(bodyOf(whole, 7), { headers: { 'content-type': 'video/mp4', 'content-length': String(whole.length) } }),
    );
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    const loaded: number[] = [];
    const result = await bridge.importMedia({
      media: [{ id: 'p', name: '素材.mp4', tauriPath: '/m/素材 a.mp4' }],
      options: { onProgress: (p: ZentuAiImportProgress) => p.stage === 'fetching' && loaded.push(p.bytesLoaded ?? 0) },
    });
    expect(result.failed).toEqual([]);
    // Only the look at the file took the command road (refused here: it tells nothing).
    expect(invoke.mock.calls).toEqual([['read_media_file_base64', { path: '/m/素材 a.mp4', offset: 0, length: 0 }]]);
    expect(fetched).toEqual([`zentu://localhost/local-media?token=t&path=${encodeURIComponent('/m/素材 a.mp4')}`]);
    expect(loaded.at(-1)).toBe(whole.length);
    const mediaId = result.idMap.p;
    expect([...stored().keys()]).toEqual([mediaId]);
    expect(Buffer.from(await stored().get(mediaId)!.arrayBuffer()).equals(Buffer.from(whole))).toBe(true);
    const asset = editor.media.getAssets()[0];
    expect(asset).toMatchObject({ id: mediaId, name: '素材.mp4', source: { type: 'tauriPath', path: '/m/素材 a.mp4' } });
    expect(asset.file!.type).toBe('video/mp4');
    expect(Buffer.from(await asset.file!.arrayBuffer()).equals(Buffer.from(whole))).toBe(true);
    expect(result.imported[0]).toMatchObject({ sourceType: 'tauriPath', sizeBytes: whole.length });

    editor.command.undo();
    await new Promise((resolve) => setTimeout(resolve, 0));
    editor.command.redo();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(editor.media.getAssets().map((a) => a.id)).toEqual([mediaId]);
    expect(stored().get(mediaId)?.size).toBe(whole.length);
  });

  it('a call refused once the music or media it imports by path is read leaves no asset and no stored bytes', async () => {
    const song = new Uint8Array(Buffer.from(JSON.stringify({ duration: 10 })));
    const { editor, stored, storage } = await streamedSetup(
      () => new Response(bodyOf(song, 2), { headers: { 'content-type': 'audio/mpeg', 'content-length': String(song.length) } }),
    );
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    for (const [call, message] of [
      [() => bridge.applyBgm({ tauriPath: '/m/song.mp3', sourceStart: 1000 }), 'sourceStart must lie before the end of media "song.mp3" at 10 s (got 1000)'],
      [() => bridge.applyBgm({ tauriPath: '/m/song.mp3', sourceStart: 9.9995, duration: 5 }), 'BGM 没有可插入片段'],
      [() => bridge.applyBgm({ tauriPath: '/m/song.mp3', sourceStart: 9.99, duration: 86400 }), 'would lay 8640000 clips'],
      [
        () => bridge.applyProject({ media: [{ id: 's', name: 'song.mp3', tauriPath: '/m/song.mp3' }], timeline: { audio: [{ mediaId: 's', sourceStart: 12 }] } }),
        'applyProject timeline.audio[0].sourceStart must lie before the end of media "song.mp3" at 10 s (got 12)',
      ],
    ] as const) {
      await expect(call()).rejects.toMatchObject({ message: expect.stringContaining(message), code: 'invalid_argument' });
      expect(editor.media.getAssets()).toEqual([]);
      expect([...stored().keys()]).toEqual([]);
      expect(storage.heldFiles(editor.project.getActive().metadata.id)).toEqual([]);
    }
    expect(editor.command.canUndo()).toBe(false);
    // The same music in range is laid.
    expect((await bridge.applyBgm({ tauriPath: '/m/song.mp3', sourceStart: 2, duration: 5 })).insertedCount).toBe(1);
    expect([...stored().keys()]).toEqual([editor.media.getAssets()[0].id]);
  });

  it('a refused read fails with the shell text and a failed or broken stream leaves no bytes behind', async () => {
    const refused = await streamedSetup(() => new Response('Path is outside the authorized media folders.', { status: 403 }));
    const r1 = await createZentuAiBridge({ editor: refused.editor, processMedia: fixtureProcessor }).importMedia({
      media: [{ name: 'x.mp4', tauriPath: '/secret/x.mp4' }],
    });
    expect(r1.failed[0]).toMatchObject({ code: 'import_failed' });
    expect(r1.failed[0].reason).toBe(
      'Path is outside the authorized media folders. sourceType=tauriPath stage=tauri_read source=/secret/x.mp4 hint=Authorize the parent folder with localMedia.authorizeFolder before tauriPath import.',
    );
    expect([...refused.stored().keys()]).toEqual([]);

    const garbage = await streamedSetup(() => new Response(bodyOf(new Uint8Array(Buffer.from('not json')), 2), { headers: { 'content-type': 'video/mp4' } }));
    const r2 = await createZentuAiBridge({ editor: garbage.editor, processMedia: fixtureProcessor }).importMedia({
      media: [{ name: 'bad.mp4', tauriPath: '/m/bad.mp4' }],
    });
    expect(r2.failed[0].code).toBe('unsupported_codec');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([...garbage.stored().keys()]).toEqual([]);
    expect(garbage.storage.heldFiles(garbage.editor.project.getActive().metadata.id)).toEqual([]);

    let sent = 0;
    const broken = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent++ < 2) controller.enqueue(new Uint8Array(1000));
        else controller.error(new Error('Could not read file: disk went away'));
      },
    });
    const cut = await streamedSetup(() => new Response(broken, { headers: { 'content-type': 'video/mp4' } }));
    const r3 = await createZentuAiBridge({ editor: cut.editor, processMedia: fixtureProcessor }).importMedia({
      media: [{ name: 'cut.mp4', tauriPath: '/m/cut.mp4' }],
    });
    expect(r3.failed[0].reason).toMatch(/^Could not read file: disk went away sourceType=tauriPath stage=tauri_read/);
    expect([...cut.stored().keys()]).toEqual([]);
    expect(cut.editor.media.getAssets()).toEqual([]);
  });
});

describe('path import through the shell hand-over road', () => {
  async function handOverSetup(localMediaFile: (path: string) => Promise<unknown>) {
    const { IDBFactory } = await import('fake-indexeddb');
    const { createFakeOPFS } = await import('../storage/fake-opfs');
    const { StorageService } = await import('@/editor/storage/storage-service');
    const { EditorStorage } = await import('@/editor/storage/editor-storage');
    globalThis.indexedDB = new IDBFactory();
    const opfs = createFakeOPFS();
    const service = new StorageService({ getOPFSRoot: async () => opfs.root, createObjectUrl: () => 'blob:x' });
    const storage = new EditorStorage(service);
    const win = installWindow({ invoke: vi.fn(async () => Promise.reject('the command road must not be taken')) });
    const core = (win.__ZENTU_SHELL__ as { core: Record<string, unknown> }).core;
    core.localMediaUrl = (path: string) => `zentu://localhost/local-media?token=t&path=${encodeURIComponent(path)}`;
    core.localMediaFile = localMediaFile;
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response(JSON.stringify(VIDEO), { headers: { 'content-type': 'video/mp4' } });
    });
    const editor = setupBridgeEditor({ storage });
    const projectId = editor.project.getActive().metadata.id;
    const inDatabase = async () => service.mediaFiles(projectId).fallback.list();
    const inFileSystem = () => [...(opfs.dirs.get(`media-files-${projectId}`)?.keys() ?? [])];
    return { editor, fetched, inDatabase, inFileSystem, service, projectId };
  }

  it('stores the handed-over file in the database store under the asset id, through save, undo and redo', async () => {
    const whole = new Uint8Array(Buffer.from(JSON.stringify({ ...VIDEO, padding: 'z'.repeat(300) })));
    const { editor, fetched, inDatabase, inFileSystem, service, projectId } = await handOverSetup(async (path) => ({
      file: new File([whole], '17'),
      path,
      name: '素材 a.mp4',
      mime_type: 'video/mp4',
      size: whole.length,
    }));
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    const result = await bridge.importMedia({ media: [{ id: 'p', name: '素材.mp4', tauriPath: '/m/素材 a.mp4' }] });
    expect(result.failed).toEqual([]);
    expect(fetched).toEqual([]);
    const mediaId = result.idMap.p;
    expect(await inDatabase()).toEqual([mediaId]);
    expect(inFileSystem()).toEqual([]);
    const asset = editor.media.getAssets()[0];
    expect(asset).toMatchObject({ id: mediaId, name: '素材.mp4', source: { type: 'tauriPath', path: '/m/素材 a.mp4' } });
    expect(asset.file!.type).toBe('video/mp4');
    expect(Buffer.from(await asset.file!.arrayBuffer()).equals(Buffer.from(whole))).toBe(true);
    editor.command.undo();
    await new Promise((resolve) => setTimeout(resolve, 0));
    editor.command.redo();
    await new Promise((resolve) => setTimeout(resolve, 20));
    const kept = await service.mediaFiles(projectId).get(mediaId);
    expect(kept?.size).toBe(whole.length);
  });

  it('fails a refused path as a shell read with the hint and stores nothing; an unavailable hand-over streams instead', async () => {
    const refused = await handOverSetup(async () => Promise.reject('Path is outside the authorized media folders.'));
    const bridge = createZentuAiBridge({ editor: refused.editor, processMedia: fixtureProcessor });
    const result = await bridge.importMedia({ media: [{ id: 'p', name: 'x.mp4', tauriPath: '/elsewhere/x.mp4' }] });
    expect(result.imported).toEqual([]);
    expect(result.failed[0].reason).toContain('stage=tauri_read');
    expect(result.failed[0].reason).toContain('hint=Authorize the parent folder');
    expect(refused.fetched).toEqual([]);
    expect(await refused.inDatabase()).toEqual([]);
    expect(refused.inFileSystem()).toEqual([]);

    const unavailable = await handOverSetup(async () =>
      Promise.reject(Object.assign(new Error("the page's file input did not open"), { code: 'pick_unavailable' })),
    );
    const streamed = await createZentuAiBridge({ editor: unavailable.editor, processMedia: fixtureProcessor }).importMedia({
      media: [{ id: 'p', name: 'x.mp4', tauriPath: '/m/x.mp4' }],
    });
    expect(streamed.failed).toEqual([]);
    expect(unavailable.fetched).toHaveLength(1);
    expect(unavailable.inFileSystem()).toEqual([streamed.idMap.p]);
  });
});
