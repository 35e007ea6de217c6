import { describe, expect, it, vi } from 'vitest';
import type { ProcessedMediaAsset } from '@/editor/media/process-media';
import type { MediaAsset, MediaCloudUpload } from '@/model/timeline/types';
import { createMorviSessionStore } from '@/editor/morvi-account/session-store';
import { CLOUD_UPLOAD_FAILED, cloudUploadAllowed, importMediaFiles, type ImportMediaDeps } from './import-media';

const file = (name: string, type: string) => new File(['x'], name, { type });
const asset = (f: File): ProcessedMediaAsset => ({ name: f.name, type: f.type.startsWith('audio') ? 'audio' : 'video', file: f, url: `blob:${f.name}` });

function harness(files: File[], { failUploadOf = new Map<string, unknown>(), unsaved = new Set<string>(), allowed = true } = {}) {
  const records = new Map<string, MediaCloudUpload>();
  const toasts: Array<[string, string]> = [];
  const upload = vi.fn(async ({ file: f }: { file: File; projectId: string }) => {
    if (failUploadOf.has(f.name)) throw failUploadOf.get(f.name);
    return { full_url: `https://cdn.example/${f.name}`, path: `p/${f.name}`, att_id: 7 };
  });
  const deps: ImportMediaDeps = {
    process: async (list) => list.map(asset),
    addMediaAsset: async (a) => (unsaved.has(a.name) ? null : ({ ...a, id: `id-${a.name}` } as MediaAsset)),
    canUpload: async () => allowed,
    upload,
    recordCloudUpload: async (id, record) => void records.set(id, record),
    toastError: (title, description) => void toasts.push([title, description]),
    now: () => new Date('2026-01-02T03:04:05.000Z'),
  };
  return { run: () => importMediaFiles(files, 'proj', deps), records, toasts, upload };
}

describe('importing media with the cloud upload', () => {
  it('uploads the videos only and records a failure on its own asset without stopping the others', async () => {
    const files = [file('a.mp4', 'video/mp4'), file('b.mp4', 'video/mp4'), file('c.wav', 'audio/wav'), file('d.png', 'image/png')];
    const h = harness(files, { failUploadOf: new Map([['b.mp4', new Error('401 未登录')]]) });
    expect(await h.run()).toEqual({ uploadedCount: 4, assetNames: ['a.mp4', 'b.mp4', 'c.wav', 'd.png'] });
    expect(h.upload.mock.calls.map(([a]) => [a.file.name, a.projectId])).toEqual([['a.mp4', 'proj'], ['b.mp4', 'proj'], ['d.png', 'proj']]);
    expect(h.records.get('id-a.mp4')).toEqual({
      provider: 'morvi',
      status: 'uploaded',
      url: 'https://cdn.example/a.mp4',
      path: 'p/a.mp4',
      attId: 7,
      uploadedAt: '2026-01-02T03:04:05.000Z',
    });
    expect(h.records.get('id-b.mp4')).toEqual({ provider: 'morvi', status: 'failed', error: '401 未登录' });
    expect(h.records.has('id-c.wav')).toBe(false);
    expect(h.records.get('id-d.png')?.status).toBe('uploaded');
    expect(h.toasts).toEqual([['b.mp4 云端同步失败', '401 未登录']]);
  });

  it.each([
    ['a failure without a message', new Error(''), CLOUD_UPLOAD_FAILED],
    ['a thrown text', 'offline', 'offline'],
  ])('%s is recorded readably', async (_name, thrown, message) => {
    const h = harness([file('a.mp4', 'video/mp4')], { failUploadOf: new Map([['a.mp4', thrown]]) });
    await h.run();
    expect(h.records.get('id-a.mp4')).toEqual({ provider: 'morvi', status: 'failed', error: message });
  });

  it('without consent to upload, imports everything and leaves no record and no toast', async () => {
    const h = harness([file('a.mp4', 'video/mp4'), file('d.png', 'image/png')], { allowed: false });
    expect((await h.run()).uploadedCount).toBe(2);
    expect(h.upload).not.toHaveBeenCalled();
    expect(h.records.size).toBe(0);
    expect(h.toasts).toEqual([]);
  });

  it('uploads only with a cloud set up and a signed-in user, asking the session again when it says signed out', async () => {
    const user = { uid: 1, username: 'u' };
    const session = (reply: typeof user | null) => {
      const fetchSession = vi.fn(async () => ({ user: reply }));
      return { store: createMorviSessionStore({ fetchSession, signOut: async () => undefined }), fetchSession };
    };
    const signedOut = session(null);
    expect(await cloudUploadAllowed(signedOut.store, false)).toBe(false);
    expect(signedOut.fetchSession).not.toHaveBeenCalled();
    expect(await cloudUploadAllowed(signedOut.store, true)).toBe(false);
    const signedIn = session(user);
    signedIn.store.setUser(null);
    expect(await cloudUploadAllowed(signedIn.store, true)).toBe(true);
    expect(await cloudUploadAllowed(signedIn.store, true)).toBe(true);
    expect(signedIn.fetchSession).toHaveBeenCalledTimes(1);
  });

  it('neither uploads nor counts an asset that could not be stored: the toast counts what was stored', async () => {
    const h = harness([file('a.mp4', 'video/mp4'), file('b.mp4', 'video/mp4'), file('c.wav', 'audio/wav')], { unsaved: new Set(['a.mp4', 'c.wav']) });
    expect(await h.run()).toEqual({ uploadedCount: 1, assetNames: ['b.mp4'] });
    expect(h.upload.mock.calls.map(([a]) => a.file.name)).toEqual(['b.mp4']);
    expect([...h.records.keys()]).toEqual(['id-b.mp4']);
  });
});
