// A medium an agent asks to import that the project holds already, found by its source identity: an
// earlier call stored it and then failed to place its clips (the project was switched away under
// it, the page went down before it answered), and the agent sends the call again. Such an item is
// not imported a second time: the call uses the medium the project has, but only while the file is
// the one that medium was read from. A path is what is on disk now: a file written again since
// (a voice-over rendered again to the same path) is read and imported as what it now is.
import type { EditorCore } from '@/editor/core/editor-core';
import { presentString } from './input';
import { recordedSourcePath, sameSourceFile } from './source-identity';
import type { ZentuAiAsset, ZentuAiMediaInput, ZentuAiSourceFacts } from './types';

/** The project's media an import compares its items with, as the call found them; empty when another project is open. */
export function twinCandidates(editor: EditorCore, projectId: string): ReadonlyArray<ZentuAiAsset> {
  if (editor.project.getActiveOrNull()?.metadata.id !== projectId) return [];
  return editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>;
}

/** Whether a medium's recorded source names the file the shell finds now: same size, same modification time. */
function sameFacts(asset: ZentuAiAsset, facts: ZentuAiSourceFacts): boolean {
  const source = asset.source;
  return source?.type === 'tauriPath' && source.size === facts.size && source.modifiedMs === facts.modifiedMs;
}

/**
 * The medium read from the item's path (`tauriPath`) while the file there had the size and
 * modification time the shell finds now (`facts`), before anything is read. None when the facts
 * are not known, or a medium recorded them not (an earlier build's): the file is read again.
 */
export function twinByPath(candidates: ReadonlyArray<ZentuAiAsset>, item: ZentuAiMediaInput, facts: ZentuAiSourceFacts | null): ZentuAiAsset | undefined {
  const path = presentString(item.tauriPath);
  if (path === undefined || facts === null) return undefined;
  return candidates.find((asset) => recordedSourcePath(asset) === path && sameFacts(asset, facts));
}

/**
 * The medium holding the same bytes as the item's file, read whole (same size, same content
 * digest): for an item naming a path, one recorded from that path; for one naming none (base64,
 * an address, a file or blob), one of the same name recorded from no path, so that a file imported
 * by path is not taken for one sent as bytes.
 */
export async function twinByContent(candidates: ReadonlyArray<ZentuAiAsset>, item: ZentuAiMediaInput, file: File): Promise<ZentuAiAsset | undefined> {
  const path = presentString(item.tauriPath) ?? presentString(item.localPath);
  const url = presentString(item.url);
  const name = presentString(item.name) ?? file.name;
  const probe = { id: '', file } as ZentuAiAsset;
  for (const asset of candidates) {
    if (!asset.file || asset.file.size !== file.size) continue;
    if (path !== undefined) {
      if (recordedSourcePath(asset) !== path) continue;
    } else {
      if (asset.name !== name || recordedSourcePath(asset) !== undefined) continue;
      if (url !== undefined && asset.source?.type === 'url' && asset.source.url !== url) continue;
    }
    if (await sameSourceFile(probe, asset)) return asset;
  }
  return undefined;
}
