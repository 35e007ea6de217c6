import type { TProject } from '@/model/project/types';
import { buildWaveformSourceKey } from '@/editor/services/waveform-cache/summary';
import { waveformCache } from '@/editor/services/waveform-cache/waveform-cache';
import type { MediaAsset } from '@/model/timeline/types';

/** Where projects and media bytes are kept; the storage layer of the page implements it. */
export interface ProjectStorageService {
  saveProject(args: { project: TProject }): Promise<void>;
  loadProject(args: { id: string }): Promise<TProject | null>;
  saveMediaAsset(args: { projectId: string; asset: MediaAsset }): Promise<void>;
  deleteMediaAsset(args: { projectId: string; id: string }): Promise<void>;
  /** Streams an asset's bytes into storage ahead of its save; null where that is not possible. */
  storeMediaStream?(args: {
    projectId: string;
    id: string;
    stream: ReadableStream<Uint8Array>;
    onBytes?: (written: number) => void;
  }): Promise<File | null>;
  /**
   * Stores a file the page holds only by reference (a File the web view reads from disk) as an
   * asset's bytes ahead of its save, copied by the storage process; null where that is not possible.
   */
  storeMediaFile?(args: { projectId: string; id: string; file: File }): Promise<File | null>;
  /** Deletes bytes streamed ahead by `storeMediaStream` that no asset will claim. */
  discardMediaStream?(args: { projectId: string; id: string }): Promise<void>;
  /**
   * Stores an asset whole (bytes and record, checked) before it is added to the open project; its
   * save when added then writes nothing. Without it, the asset is stored by `saveMediaAsset`.
   */
  stageMediaAsset?(args: { projectId: string; asset: MediaAsset }): Promise<void>;
  /** Deletes what `stageMediaAsset` stored (or `storeMediaStream` put ahead) for an asset that is not kept. */
  discardStagedMedia?(args: { projectId: string; id: string }): Promise<void>;
  /** What `stageMediaAsset` stored stays the project's, though it was not added here: a later save of it writes it as usual. */
  keepStagedMedia?(args: { projectId: string; id: string }): void;
  /**
   * The media of a project stored by `stageMediaAsset` and neither added, kept nor discarded yet:
   * they are still their call's, so a project opened meanwhile does not load them (the call adds them).
   */
  stagedMedia?(args: { projectId: string }): ReadonlySet<string>;
  /** The ids of the project's media stored whole now (a record and its bytes), as a fresh start would find them. */
  storedMediaIds?(args: { projectId: string }): Promise<ReadonlySet<string>>;
}

/** Object URLs and the decoded-media caches that hold an asset's frames and waveform. */
export interface MediaResourceService {
  createObjectUrl(file: Blob): string;
  revokeObjectUrl(url: string): void;
  /** Drop the asset's video frames and its waveform (source key of kind "media"). */
  evictAsset(args: { assetId: string }): void;
}

/** The renderer's hooks the core calls; the render pipeline implements them. */
export interface RendererService {
  /** Called after the active scene's tracks changed, so the render tree can be rebuilt. */
  onTracksChanged?(): void;
}

export interface ToastService {
  error(message: string, options?: { description?: string }): void;
  /** News the person should see that is no failure (an agent opened another project); `duration` in ms. */
  info?(message: string, options?: { description?: string; duration?: number }): void;
}

export interface EditorServices {
  storage: ProjectStorageService;
  media: MediaResourceService;
  renderer: RendererService;
  toast: ToastService;
  /**
   * Registers the feature kinds (effects, masks, graphics) and hands the model their definitions
   * (`registerFeatureKinds`); run once when the core is built. The page's is `registerEditorFeatureKinds`.
   */
  registerDefaults(): void;
}

/** Keeps projects and media in memory (tests and tools; the page always uses its persistent storage). */
export class MemoryProjectStorage implements ProjectStorageService {
  readonly projects = new Map<string, TProject>();
  readonly media = new Map<string, MediaAsset>();

  async saveProject({ project }: { project: TProject }): Promise<void> {
    this.projects.set(project.metadata.id, project);
  }
  async loadProject({ id }: { id: string }): Promise<TProject | null> {
    return this.projects.get(id) ?? null;
  }
  async saveMediaAsset({ projectId, asset }: { projectId: string; asset: MediaAsset }): Promise<void> {
    this.media.set(`${projectId}/${asset.id}`, asset);
  }
  async deleteMediaAsset({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    this.media.delete(`${projectId}/${id}`);
  }
}

/** Every service but storage and the feature kinds' registration, which an editor is always built with. */
export function createDefaultServices(): Omit<EditorServices, 'storage' | 'registerDefaults'> {
  return {
    media: {
      createObjectUrl: (file) => (typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : ''),
      revokeObjectUrl: (url) => {
        if (url && typeof URL.revokeObjectURL === 'function') URL.revokeObjectURL(url);
      },
      evictAsset: ({ assetId }) => {
        waveformCache.clearSource({ sourceKey: buildWaveformSourceKey({ kind: 'media', id: assetId }) });
        // The frame cache comes with the render pipeline's code, which an editor loads at its first frame.
        void import('@/render/rendering/video-cache').then(({ videoCache }) => videoCache.clearVideo({ mediaId: assetId }));
      },
    },
    renderer: {},
    toast: { error: (message, options) => console.error(message, options?.description ?? '') },
  };
}
