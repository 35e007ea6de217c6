// Small shared readings of the AI tools: the project's own assets, image data URLs and tenths.
import type { EditorCore } from '@/editor/core/editor-core';
import type { ZentuAiAsset } from './automation/types';

/** The open project's assets an AI step works on: every asset that is not ephemeral. */
export function projectAssets(editor: EditorCore): ZentuAiAsset[] {
  return (editor.media.getAssets() as ZentuAiAsset[]).filter((asset) => !(asset as { ephemeral?: boolean }).ephemeral);
}

export const isImageDataUrl = (value: string | undefined): value is string => !!value && value.startsWith('data:image/');

/** Seconds rounded to a tenth; the small epsilon keeps a value such as 4.85, stored just under itself, rounding up as written. */
export const roundToTenth = (value: number) => Math.round(value * 10 + 1e-9) / 10;
