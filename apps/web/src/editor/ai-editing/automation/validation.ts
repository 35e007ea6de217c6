import { isBlankText } from '@/base/utils/blank-text';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildProjectSnapshot } from './snapshot';
import { recordedSourcePath, sameSourceFile } from './source-identity';
import type { ZentuAiAsset, ZentuAiElementSnapshot, ZentuAiProjectSnapshot, ZentuAiValidationResult } from './types';

export type Range = [number, number];

export function isVisualElement(el: ZentuAiElementSnapshot): boolean {
  return el.type === 'video' || el.type === 'image';
}

export function isAudibleElement(el: ZentuAiElementSnapshot): boolean {
  if (el.muted === true) return false;
  return el.type === 'audio' || (el.type === 'video' && el.sourceAudioEnabled !== false);
}

const BGM_WORD = /(^|[\s_-])(ai\s*)?bgm($|[\s_-])/;

/** A label that mentions background music: the word "bgm" (optionally "ai bgm"), 配乐, 音乐 or 背景音乐. */
export function isBackgroundMusicLabel(text: string): boolean {
  const label = text.toLowerCase();
  return BGM_WORD.test(label) || label.includes('配乐') || label.includes('音乐') || label.includes('背景音乐');
}

/** Audio whose track name and element name mention background music. */
export function isBackgroundMusicElement(el: ZentuAiElementSnapshot): boolean {
  return el.type === 'audio' && isBackgroundMusicLabel(`${el.trackName ?? ''} ${el.name}`);
}

export function elementEnd(el: ZentuAiElementSnapshot): number {
  return Math.max(el.startSeconds, el.startSeconds + Math.max(0, el.durationSeconds));
}

function ranges(elements: ReadonlyArray<ZentuAiElementSnapshot>): Range[] {
  return elements.map((el) => [Math.max(0, el.startSeconds), Math.max(0, elementEnd(el))] as Range);
}

/** The ranges joined where they touch or overlap, sorted; empty ones dropped. */
export function merge(list: Range[]): Range[] {
  const sorted = list.filter(([s, e]) => e > s).sort((a, b) => a[0] - b[0]);
  const merged: Range[] = [];
  for (const [s, e] of sorted) {
    const last = merged.at(-1);
    if (last && s <= last[1]) last[1] = Math.max(last[1], e);
    else merged.push([s, e]);
  }
  return merged;
}

export function mergedDuration(elements: ReadonlyArray<ZentuAiElementSnapshot>): number {
  return merge(ranges(elements)).reduce((sum, [s, e]) => sum + (e - s), 0);
}

function roundHalfUp(value: number, digits: number): number {
  const factor = 10 ** digits;
  return Math.floor(value * factor + 0.5) / factor;
}

export function coverageRatio(elements: ReadonlyArray<ZentuAiElementSnapshot>, duration: number): number {
  if (duration <= 0) return 0;
  return roundHalfUp(Math.min(1, mergedDuration(elements) / duration), 3);
}

export function longestGap(elements: ReadonlyArray<ZentuAiElementSnapshot>, duration: number): number {
  if (duration <= 0) return 0;
  const clipped = ranges(elements)
    .map(([s, e]) => [Math.min(Math.max(s, 0), duration), Math.min(Math.max(e, 0), duration)] as Range)
    .filter(([s, e]) => e > s)
    .sort((a, b) => a[0] - b[0]);
  let cursor = 0;
  let longest = 0;
  for (const [s, e] of clipped) {
    longest = Math.max(longest, s - cursor);
    cursor = Math.max(cursor, e);
  }
  longest = Math.max(longest, duration - cursor);
  return roundHalfUp(longest, 1);
}

function overlaps(a: ZentuAiElementSnapshot, b: ZentuAiElementSnapshot): boolean {
  const later = Math.max(a.startSeconds, b.startSeconds);
  const earlierEnd = Math.min(elementEnd(a), elementEnd(b));
  return later < earlierEnd;
}

/** Whether the media of two ids is one source file. */
export type SameSource = (a: string, b: string) => boolean;

/** Within a snapshot: the same media id, or the same recorded local path. */
export function snapshotSameSource(snapshot: ZentuAiProjectSnapshot): SameSource {
  const paths = new Map(snapshot.media.map((m) => [m.id, recordedSourcePath(m)]));
  return (a, b) => a === b || (paths.get(a) !== undefined && paths.get(a) === paths.get(b));
}

/** Pairs of audible audio clips that play at the same time, each pair once. */
function simultaneousAudio(audio: ReadonlyArray<ZentuAiElementSnapshot>): Array<[ZentuAiElementSnapshot, ZentuAiElementSnapshot]> {
  const playing = audio.filter((el) => el.mediaId !== undefined && isAudibleElement(el));
  const pairs: Array<[ZentuAiElementSnapshot, ZentuAiElementSnapshot]> = [];
  playing.forEach((a, i) => {
    for (const b of playing.slice(i + 1)) if (overlaps(a, b)) pairs.push([a, b]);
  });
  return pairs;
}

/** Audio clips that play while another clip of the same source file plays. */
function doubledAudioCount(audio: ReadonlyArray<ZentuAiElementSnapshot>, sameSource: SameSource): number {
  const doubled = new Set<string>();
  for (const [a, b] of simultaneousAudio(audio)) {
    if (!sameSource(a.mediaId!, b.mediaId!)) continue;
    doubled.add(a.elementId);
    doubled.add(b.elementId);
  }
  return doubled.size;
}

export function validateSnapshot(snapshot: ZentuAiProjectSnapshot, sameSource: SameSource = snapshotSameSource(snapshot)): ZentuAiValidationResult {
  const { main, audio, overlay } = snapshot.timeline;
  const duration = snapshot.project.durationSeconds;
  const mediaById = new Map(snapshot.media.map((m) => [m.id, m]));
  const missing: string[] = [];
  let allMuted = true;
  let sourceOn = 0;
  let audibleSource = 0;
  let broll = 0;

  const walk = (list: ReadonlyArray<ZentuAiElementSnapshot>, isOverlay: boolean) => {
    for (const el of list) {
      if (el.mediaId !== undefined && !mediaById.has(el.mediaId) && !missing.includes(el.mediaId)) missing.push(el.mediaId);
      if (el.type === 'video' && el.sourceAudioEnabled !== false) {
        allMuted = false;
        sourceOn += 1;
        const media = el.mediaId === undefined ? undefined : mediaById.get(el.mediaId);
        if (!media || media.hasAudio !== false) {
          audibleSource += 1;
          if (isOverlay) broll += 1;
        }
      }
    }
  };
  walk(main, false);
  walk(audio, false);
  walk(overlay, true);

  const visual = main.filter(isVisualElement);
  const subtitles = overlay.filter((el) => el.type === 'text' && !isBlankText(el.text ?? ''));
  const bgm = audio.filter(isBackgroundMusicElement);
  const standalone = audio.filter((el) => !isBackgroundMusicElement(el));
  const audible = [...standalone.filter(isAudibleElement), ...main.filter(isAudibleElement), ...overlay.filter(isAudibleElement)];

  const audibleRatio = coverageRatio(audible, duration);
  const subtitleRatio = coverageRatio(subtitles, duration);
  const visualRatio = coverageRatio(visual, duration);
  const visualGap = longestGap(visual, duration);
  const subtitleGap = longestGap(subtitles, duration);
  const loud = bgm.filter((el) => (el.volumeDb ?? -18) > -14).length;
  const conflicts = bgm.filter((music) => audible.some((other) => overlaps(music, other))).length;

  const warnings: string[] = [];
  if (duration <= 0) warnings.push('Project duration is zero.');
  if (main.length === 0) warnings.push('No main video clips found.');
  if (audio.length === 0 && audibleSource === 0) warnings.push('No audio clips found and native video audio is muted.');
  if (!overlay.some((el) => el.type === 'text')) warnings.push('No subtitle clips found.');
  if (missing.length > 0) warnings.push(`Missing media: ${missing.join(', ')}`);
  if (sourceOn > 0 && audio.length > 0) warnings.push('Some video clips still have source audio enabled.');
  if (duration >= 6 && visualGap > 0.8) warnings.push(`Main visual track has a ${visualGap.toFixed(1)}s gap.`);
  if (duration >= 8 && subtitleRatio < 0.45) warnings.push(`Subtitle coverage is low (${Math.round(subtitleRatio * 100)}%).`);
  if (duration >= 8 && audibleRatio < 0.45) {
    warnings.push(`Audible narration/audio coverage is low (${Math.round(audibleRatio * 100)}%).`);
  }
  if (broll > 0 && audibleSource > 0) warnings.push(`${broll} B-roll video clip(s) still have source audio enabled.`);
  if (loud > 0) warnings.push(`${loud} BGM clip(s) are louder than -14 dB; lower them before export.`);
  if (bgm.length > 0 && conflicts > 0 && loud > 0) {
    warnings.push('BGM overlaps audible narration and may mask the voice; enable ducking or reduce volume.');
  }
  const doubled = doubledAudioCount(audio, sameSource);
  if (doubled > 0) {
    warnings.push(`${doubled} audio clips play the same source file at the same time; keep one copy of it.`);
  }

  return {
    durationSeconds: duration,
    mainTrackCount: main.length,
    audioTrackCount: audio.length,
    subtitleCount: subtitles.length,
    allVideoSourceAudioMuted: allMuted,
    videoSourceAudioEnabledCount: sourceOn,
    audibleVideoSourceAudioEnabledCount: audibleSource,
    audibleAudioCoverageRatio: audibleRatio,
    subtitleCoverageRatio: subtitleRatio,
    visualCoverageRatio: visualRatio,
    longestVisualGapSeconds: visualGap,
    longestSubtitleGapSeconds: subtitleGap,
    brollSourceAudioEnabledCount: broll,
    standaloneAudioClipCount: standalone.length,
    bgmClipCount: bgm.length,
    loudBgmClipCount: loud,
    possibleBgmVoiceConflictCount: conflicts,
    missingMedia: missing,
    warnings,
  };
}

/**
 * The active project's validation. Audio clips that play at once are compared by their files (the
 * same id, recorded path, or size and content), so two imports of one file count as one source.
 */
export async function validateProject(editor: EditorCore): Promise<ZentuAiValidationResult> {
  const snapshot = buildProjectSnapshot(editor);
  const assets = new Map((editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>).map((a) => [a.id, a]));
  const key = (a: string, b: string) => (a < b ? `${a}\n${b}` : `${b}\n${a}`);
  const same = new Set<string>();
  for (const [a, b] of simultaneousAudio(snapshot.timeline.audio)) {
    const first = assets.get(a.mediaId!);
    const second = assets.get(b.mediaId!);
    if (first && second && !same.has(key(first.id, second.id)) && (await sameSourceFile(first, second))) same.add(key(first.id, second.id));
  }
  return validateSnapshot(snapshot, (a, b) => a === b || same.has(key(a, b)));
}
