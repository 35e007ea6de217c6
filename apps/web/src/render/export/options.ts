/** Export formats, quality presets and the checks an export request passes before any work starts. */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import type { FrameRate } from '@/base/fps/utils';

export const EXPORT_FORMAT_VALUES = ['mp4', 'webm'] as const;
export type ExportFormat = (typeof EXPORT_FORMAT_VALUES)[number];

export const EXPORT_QUALITY_VALUES = ['low', 'medium', 'high', 'very_high'] as const;
export type ExportQuality = (typeof EXPORT_QUALITY_VALUES)[number];

export interface ExportSettings {
  readonly format: ExportFormat;
  readonly quality: ExportQuality;
  readonly fps?: FrameRate;
  readonly includeAudio?: boolean;
}

export const DEFAULT_EXPORT_OPTIONS: Readonly<Required<Omit<ExportSettings, 'fps'>>> = Object.freeze({
  format: 'mp4',
  quality: 'high',
  includeAudio: true,
});

/** Timeline ticks per second. */

export function getExportMimeType({ format }: { format: ExportFormat }): string {
  return format === 'webm' ? 'video/webm' : 'video/mp4';
}

export function getExportFileExtension({ format }: { format: ExportFormat }): string {
  return `.${format}`;
}

function pick<T extends string>(what: 'format' | 'quality', values: ReadonlyArray<T>, raw: unknown, fallback: T): T {
  if (raw === undefined || raw === null) return fallback;
  const text = typeof raw === 'string' ? raw.trim().toLowerCase() : null;
  const found = values.find((v) => v === text);
  if (!found) throw new Error(`Unsupported export ${what}: ${String(raw)} (allowed: ${values.join(', ')})`);
  return found;
}

/** The export's format and quality, any letter case; anything outside the lists is refused. */
export function normalizeExportChoice(options: { format?: unknown; quality?: unknown }): { format: ExportFormat; quality: ExportQuality } {
  return {
    format: pick('format', EXPORT_FORMAT_VALUES, options.format, DEFAULT_EXPORT_OPTIONS.format),
    quality: pick('quality', EXPORT_QUALITY_VALUES, options.quality, DEFAULT_EXPORT_OPTIONS.quality),
  };
}

/**
 * Ticks per frame of `fps`; refuses a rate that is not finite, not positive or so high that a
 * frame would last less than one tick (such a rate would never advance, or write no frame).
 */
export function ticksPerFrameOf(fps: FrameRate): number {
  const { numerator, denominator } = fps ?? ({} as FrameRate);
  const rate = numerator / denominator;
  const shown = `${String(numerator)}/${String(denominator)}`;
  if (typeof numerator !== 'number' || typeof denominator !== 'number' || !Number.isFinite(rate) || !(rate > 0)) {
    throw new Error(`Unsupported export frame rate: ${shown}`);
  }
  const exact = (TICKS_PER_SECOND * denominator) / numerator;
  if (!(exact >= 1)) throw new Error(`Unsupported export frame rate: ${shown} (more than ${TICKS_PER_SECOND} frames per second)`);
  return Math.round(exact);
}

/** The frames an export of `durationTicks` writes; a trailing part-frame is not rendered. */
export function exportFrameCount({ durationTicks, ticksPerFrame }: { durationTicks: number; ticksPerFrame: number }): number {
  return Math.max(0, Math.floor(durationTicks / ticksPerFrame));
}
