// A medium an agent asks to import that the project holds already, found by its source identity: an
// earlier call stored it and then failed to place its clips (the project was switched away under
// it, the page went down before it answered), and the agent sends the call again. Such an item is
// not imported a second time: the call uses the medium the project has.
import type { EditorCore } from '@/editor/core/editor-core';
import { presentString } from './input';
import { recordedSourcePath, sameSourceFile } from './source-identity';
import type { ZentuAiAsset, ZentuAiMediaInput } from './types';

/** The project's media an import compares its items with, as the call found them; empty when another project is open. */
export function twinCandidates(editor: EditorCore, projectId: string): ReadonlyArray<ZentuAiAsset> {
  if (editor.project.getActiveOrNull()?.metadata.id !== projectId) return [];
  return editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>;
}

/** The medium recorded from the same local path as the item's (a path import's), before anything is read. */
export function twinByPath(candidates: ReadonlyArray<ZentuAiAsset>, item: ZentuAiMediaInput): ZentuAiAsset | undefined {
  const path = presentString(item.tauriPath) ?? presentString(item.localPath);
  if (path === undefined) return undefined;
  return candidates.find((asset) => recordedSourcePath(asset) === path);
}

/**
 * The medium of the same name holding the same bytes as the item's file (same size, same content
 * digest), for an item whose source names no path (base64, an address, a file or blob). Media
 * imported by path do not count, so a file imported by path is not taken for one sent as bytes.
 */
export async function twinByContent(candidates: ReadonlyArray<ZentuAiAsset>, item: ZentuAiMediaInput, file: File): Promise<ZentuAiAsset | undefined> {
  const url = presentString(item.url);
  const name = presentString(item.name) ?? file.name;
  const probe = { id: '', file } as ZentuAiAsset;
  for (const asset of candidates) {
    if (!asset.file || asset.file.size !== file.size || asset.name !== name || recordedSourcePath(asset) !== undefined) continue;
    if (url !== undefined && asset.source?.type === 'url' && asset.source.url !== url) continue;
    if (await sameSourceFile(probe, asset)) return asset;
  }
  return undefined;
}
