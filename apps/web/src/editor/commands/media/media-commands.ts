// The media commands: adding an asset, removing one with its clips, and removing an unsaved asset's clips.
import { getRaisedProjectFpsForImportedMedia } from '@/base/fps/utils';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { TScene } from '@/model/project/types';
import type { ElementRef, MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import type { FrameRate } from '@/base/wasm/media-time';
import { generateUUID } from '@/base/utils/uuid';
import { CLEAR_SELECTION_RESULT, Command, type CommandResult, type ScenesChange, type SettingsChange } from '../command';
import { mergedSettings } from '../project/update-project-settings';
import { removeElements } from '../timeline/element-commands';
import type { CommandEditor } from '../command-editor';

function elementsUsingAsset(tracks: SceneTracks, assetId: string): ElementRef[] {
  return elementsUsingAny(tracks, new Set([assetId]));
}

function elementsUsingAny(tracks: SceneTracks, assetIds: ReadonlySet<string>): ElementRef[] {
  const refs: ElementRef[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements as ReadonlyArray<TimelineElement>) {
      if ('mediaId' in element && assetIds.has(element.mediaId)) refs.push({ trackId: track.id, elementId: element.id });
    }
  }
  return refs;
}

/**
 * A command's change without the assets of `assetIds` and the elements that use them, in its tracks
 * and every scene it gives; the same object when it holds none of them.
 */
export function resultWithoutAssets(result: CommandResult, assetIds: ReadonlySet<string>): CommandResult {
  const without = (tracks: SceneTracks) => {
    const users = elementsUsingAny(tracks, assetIds);
    return users.length === 0 ? tracks : removeElements(tracks, users);
  };
  let next = result;
  if (result.assets?.some((a) => assetIds.has(a.id))) next = { ...next, assets: result.assets.filter((a) => !assetIds.has(a.id)) };
  if (result.tracks) {
    const tracks = without(result.tracks);
    if (tracks !== result.tracks) next = { ...next, tracks };
  }
  if (result.scenes) {
    let changed = false;
    const scenes = result.scenes.scenes.map((scene) => {
      const tracks = without(scene.tracks);
      if (tracks === scene.tracks) return scene;
      changed = true;
      return { ...scene, tracks };
    });
    if (changed) next = { ...next, scenes: { ...result.scenes, scenes } };
  }
  return next;
}

/** Every scene without the elements that use the asset; null when no scene has one. */
export function scenesWithoutAsset(scenes: ReadonlyArray<TScene>, assetId: string): TScene[] | null {
  let changed = false;
  const now = new Date();
  const next = scenes.map((scene) => {
    const users = elementsUsingAsset(scene.tracks, assetId);
    if (users.length === 0) return scene;
    changed = true;
    return { ...scene, tracks: removeElements(scene.tracks, users), updatedAt: now };
  });
  return changed ? next : null;
}

/**
 * Takes the elements that use an asset out of every scene, as one change. The active scene's
 * tracks come back as `tracks` (so they ripple like any deletion, and the selection in them is
 * cleared when it lost elements); the other scenes ride in the scene list.
 */
class AssetElementsRemoval {
  private saved: { scenes: ScenesChange; tracks: SceneTracks | undefined } | null = null;

  remove(editor: CommandEditor, assetId: string): CommandResult {
    const scenes = editor.scenes.getScenes();
    const active = editor.scenes.getActiveSceneOrNull();
    const next = scenesWithoutAsset(scenes, assetId);
    this.saved = next ? { scenes: { scenes, activeSceneId: active?.id }, tracks: active?.tracks } : null;
    if (!next) return {};
    const activeTracks = active ? next.find((s) => s.id === active.id)?.tracks : undefined;
    const activeChanged = activeTracks !== undefined && activeTracks !== active?.tracks;
    return {
      ...(activeChanged ? CLEAR_SELECTION_RESULT : {}),
      scenes: { scenes: next },
      ...(activeChanged ? { tracks: activeTracks } : {}),
    };
  }

  restore(): CommandResult {
    if (!this.saved) return {};
    const { scenes, tracks } = this.saved;
    return tracks ? { scenes, tracks } : { scenes };
  }
}

/**
 * Removes every element that uses the asset, in every scene, in one undo step: what is left of an
 * asset whose bytes could not be stored.
 */
export class RemoveAssetElementsCommand extends Command {
  private readonly removal = new AssetElementsRemoval();

  constructor(private readonly assetId: string) {
    super();
  }

  execute(editor: CommandEditor): CommandResult | void {
    const change = this.removal.remove(editor, this.assetId);
    if (Object.keys(change).length > 0) return change;
  }

  undo(): CommandResult | void {
    const change = this.removal.restore();
    if (Object.keys(change).length > 0) return change;
  }
}

export type SaveOutcome = { ok: true } | { ok: false; error: unknown };

/** The project's frame rate before an added asset raised it, and the rate it raised it to. */
export interface FrameRateRaise {
  readonly from: FrameRate;
  readonly to: FrameRate;
}

/**
 * Adds an asset and starts storing it. What to do when storing fails (take the asset back out, with
 * its clips and the rate it raised) is for whoever added it, once `savePromise` says so: a command
 * writes nothing after it has returned. The store's writes of the asset run one after another: an
 * undo's deletion waits for the save in flight (else the save would store the asset after it), and
 * a redo's save waits for that deletion.
 */
export class AddMediaAssetCommand extends Command {
  private readonly assetId: string;
  private savedAssets: ReadonlyArray<MediaAsset> | null = null;
  private raise: FrameRateRaise | null = null;
  /** The settings before the raise, for the add's withdrawal. */
  private settingsBefore: SettingsChange | null = null;
  savePromise: Promise<SaveOutcome> = Promise.resolve({ ok: true });
  /** The last write of the asset this command started (a save or an undo's deletion), until it settles; null when none is in flight. */
  private lastWrite: Promise<unknown> | null = null;

  /** `assetId` is given when the asset's bytes were stored under that id ahead of the command. */
  constructor(private readonly args: { projectId: string; asset: Omit<MediaAsset, 'id'>; assetId?: string }) {
    super();
    this.assetId = args.assetId ?? generateUUID();
  }

  getAssetId(): string {
    return this.assetId;
  }

  getProjectId(): string {
    return this.args.projectId;
  }

  /** The file the asset's bytes come from, by name and size (the asset's name and 0 when it has none). */
  getFile(): { name: string; size: number } {
    const { file, name } = this.args.asset;
    return { name: file?.name ?? name ?? '', size: file?.size ?? 0 };
  }

  /** The write of the asset's bytes this command last started (a save or an undo's deletion) while it is in flight (it never rejects); null when none is. */
  pendingWrite(): Promise<unknown> | null {
    return this.lastWrite;
  }

  /** The frame rate this command raised when it last ran, or null. */
  getFrameRateRaise(): FrameRateRaise | null {
    return this.raise;
  }

  /** Adds the asset and raises the frame rate for it; undo keeps the raised rate. */
  execute(editor: CommandEditor): CommandResult {
    const assets = editor.media.getAssets();
    this.savedAssets = assets;
    const asset = { ...this.args.asset, id: this.assetId } as MediaAsset;
    const project = editor.project.getActiveOrNull();
    const notedFps: FrameRate | null = project?.settings.fps ?? null;
    const raisedTo = notedFps ? getRaisedProjectFpsForImportedMedia({ currentFps: notedFps, importedAssets: [asset] }) : null;
    this.raise = notedFps && raisedTo ? { from: notedFps, to: raisedTo } : null;
    this.settingsBefore = project && raisedTo ? { settings: project.settings, updatedAt: project.metadata.updatedAt } : null;
    const save = () => editor.services.storage.saveMediaAsset({ projectId: this.args.projectId, asset });
    const before = this.lastWrite;
    this.savePromise = this.inTurn((before ? before.then(save) : save()).then(
      (): SaveOutcome => ({ ok: true }),
      (error: unknown): SaveOutcome => {
        console.error('Failed to save media item:', error);
        return { ok: false, error };
      },
    ));
    return { assets: [...assets, asset], ...(project && raisedTo ? { settings: mergedSettings(project, { fps: raisedTo }) } : {}) };
  }

  undo(editor: CommandEditor): CommandResult | void {
    const remove = () => editor.services.storage.deleteMediaAsset({ projectId: this.args.projectId, id: this.assetId });
    const before = this.lastWrite;
    void this.inTurn(
      (before ? before.then(remove) : remove()).catch((error: unknown) => console.error('Failed to delete media item on undo:', error)),
    );
    if (this.savedAssets) return { assets: this.savedAssets };
  }

  /** Withdrawn, the add gives back the frame rate it raised, too. */
  withdraw(editor: CommandEditor): CommandResult | void {
    const undone = this.undo(editor);
    return this.settingsBefore ? { ...undone, settings: this.settingsBefore } : undone;
  }

  /** Makes `write` (which never rejects) the last write of the asset until it settles. */
  private inTurn<T>(write: Promise<T>): Promise<T> {
    this.lastWrite = write;
    void write.then(() => {
      if (this.lastWrite === write) this.lastWrite = null;
    });
    return write;
  }
}

export class RemoveMediaAssetCommand extends Command {
  private savedAssets: ReadonlyArray<MediaAsset> | null = null;
  private readonly removal = new AssetElementsRemoval();
  private removed: MediaAsset | null = null;

  constructor(private readonly args: { projectId: string; assetId: string }) {
    super();
  }

  /** Removes the asset and, in the same step, every element of every scene that uses it. */
  execute(editor: CommandEditor): CommandResult | void {
    const assets = editor.media.getAssets();
    this.savedAssets = assets;
    const asset = assets.find((a) => a.id === this.args.assetId);
    this.removed = asset ?? null;
    if (!asset) {
      console.error('Media asset not found:', this.args.assetId);
      return;
    }
    if (asset.url) editor.services.media.revokeObjectUrl(asset.url);
    if (asset.thumbnailUrl) editor.services.media.revokeObjectUrl(asset.thumbnailUrl);
    editor.services.media.evictAsset({ assetId: asset.id });
    editor.services.storage
      .deleteMediaAsset({ projectId: this.args.projectId, id: asset.id })
      .catch((error: unknown) => console.error('Failed to delete media item:', error));
    return { ...this.removal.remove(editor, asset.id), assets: assets.filter((a) => a.id !== asset.id) };
  }

  undo(editor: CommandEditor): CommandResult | void {
    if (!this.savedAssets) return;
    const asset = this.removed;
    if (!asset) return { assets: this.savedAssets };
    const restored = asset.file ? { ...asset, url: editor.services.media.createObjectUrl(asset.file) } : asset;
    editor.services.storage
      .saveMediaAsset({ projectId: this.args.projectId, asset: restored })
      .catch((error: unknown) => console.error('Failed to restore media item on undo:', error));
    return { ...this.removal.restore(), assets: withAssetRestored(this.savedAssets, editor.media.getAssets(), restored) };
  }
}

/**
 * The media list with a removed asset back in the place it had: every other asset as it is now, not
 * as it was at the removal (inside a batch of removals an earlier one revoked the object URL the
 * later ones saw, and its own undo has just made a new one), and assets added since after them.
 */
function withAssetRestored(saved: ReadonlyArray<MediaAsset>, current: ReadonlyArray<MediaAsset>, restored: MediaAsset): MediaAsset[] {
  const now = new Map(current.map((a) => [a.id, a]));
  const list = saved.map((a) => (a.id === restored.id ? restored : (now.get(a.id) ?? a)));
  const listed = new Set(list.map((a) => a.id));
  return [...list, ...current.filter((a) => !listed.has(a.id))];
}
