// Caption styles: the "douyinSafe" preset, the member-wise merge of two style overrides, and the
// resolution of a cue's style into the values a caption element is built with.
import { DEFAULTS } from '@/model/params/defaults';
import type { SubtitleBackground, SubtitlePlacement, SubtitleStyleOverrides } from './types';

export const SUBTITLE_FONT_SIZE = 5;
export const SUBTITLE_MAX_LINES = 2;
export const SUBTITLE_MAX_WIDTH_RATIO = 0.8;
export const SUBTITLE_BOTTOM_MARGIN_RATIO = 0.05;

export const DOUYIN_SAFE_PRESET: Readonly<SubtitleStyleOverrides> = Object.freeze<SubtitleStyleOverrides>({
  fontFamily: 'Arial',
  fontSize: 4.2,
  color: '#ffffff',
  strokeColor: '#000000',
  strokeWidth: 0.55,
  textAlign: 'center',
  fontWeight: 'bold',
  lineHeight: 1.18,
  maxCharsPerLine: 18,
  maxLines: 2,
  placement: { verticalAlign: 'bottom', marginLeftRatio: 0.08, marginRightRatio: 0.08, marginVerticalRatio: 0.085 },
});

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function mergeBackground(base: unknown, override: unknown): SubtitleBackground | undefined {
  const b = isRecord(base) ? (base as SubtitleBackground) : undefined;
  const o = isRecord(override) ? (override as SubtitleBackground) : undefined;
  if (!b && !o) return undefined;
  const enabled = o?.enabled !== undefined ? o.enabled : b?.enabled;
  const color = o?.color !== undefined ? o.color : b?.color;
  if (enabled === undefined || color === undefined) return o ?? b;
  return { ...(b ?? {}), ...(o ?? {}), enabled, color };
}

/**
 * The base overlaid member by member with the override; the background merges its `enabled` and
 * `color` (kept as one of the two records when either is still missing), the placement member-wise.
 */
export function mergeSubtitleStyle(base?: SubtitleStyleOverrides, override?: SubtitleStyleOverrides): SubtitleStyleOverrides | undefined {
  if (!base && !override) return undefined;
  const background = mergeBackground(base?.background, override?.background);
  const placement: SubtitlePlacement = {
    ...(isRecord(base?.placement) ? base!.placement : {}),
    ...(isRecord(override?.placement) ? override!.placement : {}),
  };
  const merged: SubtitleStyleOverrides = { ...(base ?? {}), ...(override ?? {}), placement };
  if (background !== undefined) merged.background = background;
  else delete merged.background;
  return merged;
}

/** Every cue's style becomes the given style merged under the cue's own; without a style the cues stay. */
export function applyStyleToCues<T extends { style?: SubtitleStyleOverrides }>(cues: ReadonlyArray<T>, style?: SubtitleStyleOverrides): T[] {
  if (!style) return [...cues];
  return cues.map((cue) => ({ ...cue, style: mergeSubtitleStyle(style, cue.style) }));
}

export interface ResolvedSubtitleStyle {
  fontSize: number;
  fontFamily: string;
  color: string;
  strokeColor: string;
  strokeWidth: number;
  textAlign: 'left' | 'center' | 'right';
  fontWeight: string;
  fontStyle: string;
  textDecoration: string;
  letterSpacing: number;
  lineHeight: number;
  maxLines: number;
  maxCharsPerLine: number | null;
  background: Required<SubtitleBackground>;
  verticalAlign: 'top' | 'middle' | 'bottom';
  marginLeftRatio: number;
  marginRightRatio: number;
  marginVerticalRatio: number;
}

const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const oneOf = <T extends string>(v: unknown, options: ReadonlyArray<T>): T | undefined => (options.includes(v as T) ? (v as T) : undefined);

/** The preset (when named) overlaid by the cue's style, with every value the element needs filled in. */
export function resolveSubtitleStyle(style: SubtitleStyleOverrides | undefined): ResolvedSubtitleStyle {
  const s: SubtitleStyleOverrides = style?.preset === 'douyinSafe' ? mergeMemberwise(DOUYIN_SAFE_PRESET, style) : { ...(style ?? {}) };
  const ratio = num(s.fontSizeRatioOfPlayHeight);
  const textDefaults = DEFAULTS.text;
  const background = { ...textDefaults.background, enabled: false, ...(isRecord(s.background) ? stripUndefined(s.background) : {}) };
  const placement = isRecord(s.placement) ? s.placement : {};
  const maxChars = num(s.maxCharsPerLine);
  return {
    fontSize: ratio !== undefined ? ratio * 90 : (num(s.fontSize) ?? SUBTITLE_FONT_SIZE),
    fontFamily: str(s.fontFamily) ?? 'Arial',
    color: str(s.color) ?? '#ffffff',
    strokeColor: str(s.strokeColor) ?? '#000000',
    strokeWidth: num(s.strokeWidth) ?? 0,
    textAlign: oneOf(s.textAlign, ['left', 'center', 'right'] as const) ?? 'center',
    fontWeight: str(s.fontWeight) ?? 'bold',
    fontStyle: str(s.fontStyle) ?? 'normal',
    textDecoration: str(s.textDecoration) ?? 'none',
    letterSpacing: num(s.letterSpacing) ?? textDefaults.letterSpacing,
    lineHeight: num(s.lineHeight) ?? textDefaults.lineHeight,
    maxLines: num(s.maxLines) ?? SUBTITLE_MAX_LINES,
    maxCharsPerLine: maxChars !== undefined && maxChars > 0 ? maxChars : null,
    background: background as Required<SubtitleBackground>,
    verticalAlign: oneOf(placement.verticalAlign, ['top', 'middle', 'bottom'] as const) ?? 'bottom',
    marginLeftRatio: num(placement.marginLeftRatio) ?? 0,
    marginRightRatio: num(placement.marginRightRatio) ?? 0,
    marginVerticalRatio: num(placement.marginVerticalRatio) ?? SUBTITLE_BOTTOM_MARGIN_RATIO,
  };
}

function stripUndefined<T extends Record<string, unknown>>(record: T): Partial<T> {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as Partial<T>;
}

/** The preset overlaid by the style, with placement and background merged member-wise. */
function mergeMemberwise(preset: Readonly<SubtitleStyleOverrides>, style: SubtitleStyleOverrides): SubtitleStyleOverrides {
  const merged: SubtitleStyleOverrides = { ...preset, ...style };
  if (isRecord(preset.placement) || isRecord(style.placement)) merged.placement = { ...(preset.placement ?? {}), ...(isRecord(style.placement) ? style.placement : {}) };
  if (isRecord(preset.background) || isRecord(style.background)) merged.background = { ...(preset.background ?? {}), ...(isRecord(style.background) ? style.background : {}) };
  return merged;
}
