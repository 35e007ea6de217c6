/** What applyProject reads of its input and checks before it changes anything: its captions, its media list and its timeline. */
import { remapTimeline } from './apply-timeline';
import { mergeCaptionStyle, parseSubtitleText, type CaptionCue, type CaptionStyle } from './captions';
import { NO_SUBTITLE_CUE } from './native-captions';
import { ZentuAiInputError, errorMessage, parsedInput, finiteNumber, isRecord, optionalBoolean, optionalString, presentString, shown } from './input';
import { checkCaptionCues, checkCueTimes, checkTimelineInput, checkTimelineSeconds } from './input-limits';
import type { Span } from './list-bounds';
import { isBlankText } from '@/base/utils/blank-text';

/** A refusal of applyProject's input, naming the method. */
function fail(message: string): never {
  throw new ZentuAiInputError(`applyProject ${message}`);
}

/**
 * Reads the captions of an applyProject call: the direct captions, then the cues of the SRT text.
 * Every caption and the subtitle file's name are checked here, before the call changes anything;
 * the stacking bound counts `existing`, the captions the new track will be drawn with.
 */
export function captionCuesFrom(input: Record<string, unknown>, existing: ReadonlyArray<Span> = []): CaptionCue[] {
  if (input.subtitleStyle !== undefined && input.subtitleStyle !== null && !isRecord(input.subtitleStyle)) fail('subtitleStyle must be an object');
  const baseStyle = isRecord(input.subtitleStyle) ? (input.subtitleStyle as CaptionStyle) : undefined;
  const cues: CaptionCue[] = [];
  if (input.captions !== undefined && input.captions !== null && !Array.isArray(input.captions)) fail('captions must be a list');
  if (Array.isArray(input.captions)) {
    input.captions.forEach((raw: unknown, index: number) => {
      const at = `captions[${index}]`;
      if (!isRecord(raw)) fail(`${at} must be an object`);
      if (typeof raw.text !== 'string') fail(`${at}.text must be a string`);
      // A caption that shows nothing (white space, zero-width characters) is refused, as an SRT cue
      // without text is left out.
      if (isBlankText(raw.text)) fail(`${at}.text must not be blank (got ${shown(raw.text)})`);
      for (const key of ['startTime', 'start', 'duration'] as const) {
        if (raw[key] !== undefined && finiteNumber(raw[key]) === undefined) fail(`${at}.${key} must be a finite number`);
        checkTimelineSeconds(`applyProject ${at}.${key}`, raw[key]);
      }
      if (raw.duration === undefined) fail(`${at}.duration must be a finite number`);
      if (raw.style !== undefined && raw.style !== null && !isRecord(raw.style)) fail(`${at}.style must be an object`);
      const cue: CaptionCue = {
        text: raw.text,
        startTime: finiteNumber(raw.startTime) ?? finiteNumber(raw.start) ?? 0,
        duration: finiteNumber(raw.duration) ?? 0,
      };
      const role = optionalString(raw.role);
      const source = optionalString(raw.source);
      const isSpeech = optionalBoolean(raw.isSpeech);
      if (role !== undefined) cue.role = role;
      if (source !== undefined) cue.source = source;
      if (isSpeech !== undefined) cue.isSpeech = isSpeech;
      const style = mergeCaptionStyle(baseStyle, isRecord(raw.style) ? (raw.style as CaptionStyle) : undefined);
      if (style) cue.style = style;
      cues.push(cue);
    });
  }
  if (input.srtText !== undefined && input.srtText !== null && typeof input.srtText !== 'string') fail('srtText must be a string');
  if (input.srtFileName !== undefined && input.srtFileName !== null && typeof input.srtFileName !== 'string') fail('srtFileName must be a string');
  const srtText = optionalString(input.srtText);
  if (srtText !== undefined && !isBlankText(srtText)) {
    const fileName = presentString(input.srtFileName) ?? 'captions.srt';
    const parsed = parsedInput(() => parseSubtitleText(fileName, srtText));
    if (parsed.length === 0) fail(NO_SUBTITLE_CUE);
    try {
      checkCueTimes(parsed, (index) => `srtText cue ${index + 1}`);
    } catch (error) {
      fail(errorMessage(error));
    }
    for (const cue of parsed) {
      cues.push(baseStyle ? { ...cue, style: mergeCaptionStyle(baseStyle, cue.style) } : cue);
    }
  }
  // Given captions and subtitle cues go on one track: they are bounded together.
  const named = [Array.isArray(input.captions) && input.captions.length > 0 ? 'captions' : '', srtText !== undefined && !isBlankText(srtText) ? 'srtText' : ''].filter(Boolean);
  if (named.length > 0) checkCaptionCues(`applyProject ${named.join(' with ')}`, cues, existing);
  return cues;
}

/** The shapes applyProject needs of its other members, checked before anything changes. */
export function checkApplyProjectInput(input: Record<string, unknown>): void {
  if (input.media !== undefined && input.media !== null && !Array.isArray(input.media)) fail(`media must be a list of media items (got ${shown(input.media)})`);
  refusedAs(() => checkTimelineInput(input));
}

/** Runs a check of applyProject's input; its refusal names the method. */
export function refusedAs<T>(check: () => T): T {
  try {
    return check();
  } catch (error) {
    if (error instanceof ZentuAiInputError) fail(error.message);
    throw error;
  }
}

/** The timeline members of an applyProject input, its clips naming media through `idMap`. */
export function projectTimelineInput(input: Record<string, unknown>, idMap: Record<string, string>): Record<string, unknown> {
  return {
    canvasSize: input.canvasSize,
    timeline: remapTimeline(input.timeline, idMap),
    clearTimeline: input.clearTimeline,
    muteAllVideoSourceAudio: input.muteAllVideoSourceAudio,
  };
}
