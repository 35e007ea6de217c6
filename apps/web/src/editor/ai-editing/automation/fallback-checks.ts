// What the engine's reduced bridge refuses of a timeline write before it writes anything: captions,
// which only the editor lays out, and a clip starting inside media whose length it has not read.
import { isBlankText } from '@/base/utils/blank-text';
import type { MediaAsset } from '@/model/timeline/types';
import { ZentuAiInputError, finiteNumber, isRecord, shown } from './input';
import { mediaLabel } from './source-range';
import { FALLBACK_MODE, given } from './fallback-records';

/**
 * Refuses an applyProject that asks for captions (a captions list with any item, or subtitle text
 * that shows something): their text elements are measured and laid out by the editor, which this
 * bridge runs without, and answering with no caption track would drop them silently.
 */
export function refuseCaptions(input: Record<string, unknown>): void {
  const captions = given(input.captions) && !(Array.isArray(input.captions) && input.captions.length === 0);
  const srtText = given(input.srtText) && !(typeof input.srtText === 'string' && isBlankText(input.srtText));
  const named = [captions ? 'captions' : '', srtText ? 'srtText' : ''].filter(Boolean).join(' and ');
  if (named === '') return;
  throw new ZentuAiInputError(
    `applyProject ${named} cannot be stored while the editor has not started (${FALLBACK_MODE} writes media and the timeline only); ` +
      `nothing was written: leave ${named} out, or call again once the editor has started`,
  );
}

/**
 * Refuses a clip whose `sourceStart` lies past 0 in sound or video whose length `lengthOf` does not
 * know (media imported here by reference, or known only from a clip): where that medium ends is not
 * known yet, so the start could lie past it. Clips the placement skips (unknown media, media on the
 * wrong track) and images are left to it.
 */
export function checkStartsWithoutLength(
  input: Record<string, unknown>,
  assetOf: (id: string) => MediaAsset | undefined,
  lengthOf: (asset: MediaAsset) => number | undefined,
): void {
  const timeline = isRecord(input.timeline) ? input.timeline : {};
  for (const track of ['main', 'audio'] as const) {
    const clips: unknown[] = Array.isArray(timeline[track]) ? timeline[track] : [];
    clips.forEach((clip, index) => {
      if (!isRecord(clip) || typeof clip.mediaId !== 'string') return;
      const asset = assetOf(clip.mediaId);
      if (!asset || asset.type === 'image' || (track === 'audio') !== (asset.type === 'audio')) return;
      const start = finiteNumber(clip.sourceStart);
      if (start === undefined || start <= 0 || lengthOf(asset) !== undefined) return;
      throw new ZentuAiInputError(
        `timeline.${track}[${index}].sourceStart must be 0 while the length of ${mediaLabel(asset)} is not known yet (got ${shown(clip.sourceStart)}): ` +
          `${FALLBACK_MODE} keeps media by reference and reads no lengths; start the clip at 0, give the media's durationSeconds when importing it, ` +
          'or call again once the editor has started and read the media',
      );
    });
  }
}
