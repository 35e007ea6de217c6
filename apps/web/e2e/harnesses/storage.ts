// Loaded into a page of the served editor origin by the browser journeys: exposes the storage
// service and media processing to the test driver.
import { createBrowserMediaPlatform, processMediaAssets } from '@/editor/media/process-media';
import { buildNewProject } from '@/model/project/scenes';
import { EditorStorage } from '@/editor/storage/editor-storage';
import { StorageService } from '@/editor/storage/storage-service';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

async function ready(): Promise<void> {
  const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
}

async function fetchFile(name: string, type: string): Promise<File> {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  return new File([blob], name, { type });
}

const storage = new StorageService({ migrationDisplayMs: 0 });

const api = {
  ready,
  async importMedia(files: Array<{ name: string; type: string }>) {
    const errors: Array<{ message: string; description?: string }> = [];
    const loaded = await Promise.all(files.map((f) => fetchFile(f.name, f.type)));
    const assets = await processMediaAssets(loaded, {
      platform: createBrowserMediaPlatform((size) => storage.canStoreFile({ size })),
      notify: { error: (message, options) => errors.push({ message, description: options?.description }) },
    });
    const thumbnails = await Promise.all(
      assets.map(
        (a) =>
          new Promise<{ width: number; height: number } | null>((resolve) => {
            if (!a.thumbnailUrl) return resolve(null);
            const image = new Image();
            image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
            image.onerror = () => resolve(null);
            image.src = a.thumbnailUrl;
          }),
      ),
    );
    return {
      errors,
      assets: assets.map((a, i) => ({
        name: a.name,
        type: a.type,
        duration: a.duration ?? null,
        fps: a.fps ?? null,
        width: a.width ?? null,
        height: a.height ?? null,
        hasAudio: a.hasAudio ?? null,
        thumbnailPrefix: a.thumbnailUrl?.slice(0, 23) ?? null,
        thumbnail: thumbnails[i],
      })),
    };
  },
  async saveProjectWithMedia() {
    const project = buildNewProject({ name: '浏览器项目' });
    await storage.saveProject({ project });
    const file = await fetchFile('clip.webm', 'video/webm');
    await storage.saveMediaAsset({ projectId: project.metadata.id, mediaAsset: { id: 'asset-1', name: file.name, type: 'video', file, duration: 2 } });
    return { projectId: project.metadata.id, size: file.size };
  },
  async inspect(projectId: string) {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle(`media-files-${projectId}`);
    const stored = await (await dir.getFileHandle('asset-1')).getFile();
    const fallbackKeys = await storage.mediaFiles(projectId).fallback.list();
    const project = await storage.loadProject({ id: projectId });
    const asset = await storage.loadMediaAsset({ projectId, id: 'asset-1' });
    return {
      opfsBytes: stored.size,
      fallbackKeys,
      projectName: project?.metadata.name ?? null,
      assetBytes: asset?.file?.size ?? null,
      assetName: asset?.name ?? null,
      persisted: await storage.isFullySupported(),
    };
  },
  /** Removal then undo through the editor's storage, with the asset loaded from storage as after opening. */
  async removeAndUndo(projectId: string) {
    const editorStorage = new EditorStorage(storage);
    const file = await fetchFile('clip.webm', 'video/webm');
    await storage.saveMediaAsset({ projectId, mediaAsset: { id: 'undo-1', name: 'u.webm', type: 'video', file } });
    const loaded = (await storage.loadMediaAsset({ projectId, id: 'undo-1' }))!;
    await editorStorage.deleteMediaAsset({ projectId, id: 'undo-1' });
    const readableWhileHeld = (await loaded.file!.arrayBuffer()).byteLength;
    await editorStorage.saveMediaAsset({ projectId, asset: loaded });
    const restored = await storage.loadMediaAsset({ projectId, id: 'undo-1' });
    const restoredBytes = restored ? (await restored.file!.arrayBuffer()).byteLength : null;
    // Deleting the bytes outright makes the loaded file unreadable: what undo would have to restore from.
    await storage.deleteMediaAsset({ projectId, id: 'undo-1' });
    let readableAfterDelete = true;
    try {
      await loaded.file!.arrayBuffer();
    } catch {
      readableAfterDelete = false;
    }
    return { size: file.size, readableWhileHeld, restoredBytes, readableAfterDelete };
  },
  async removeAsset(projectId: string) {
    await storage.deleteMediaAsset({ projectId, id: 'asset-1' });
    return storage.mediaFiles(projectId).list();
  },
};

(window as unknown as { __storageE2E: typeof api }).__storageE2E = api;
