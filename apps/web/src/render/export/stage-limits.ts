/**
 * The time limits of an export's stages. Each stage waits on the web view's media framework (its
 * sound decoder, the WebCodecs encoders, the muxer's flush), which can stop answering without an
 * error; a stage that outlasts its limit ends the export with a text that names it, so that the
 * caller hears why instead of waiting for its own limit.
 */
import { withTimeLimit } from '@/base/utils/time-limit';
import { SoundDecodeTimeout } from '@/render/audio/decode';

export type ExportStage = 'decodeSound' | 'mixSound' | 'checkAudioEncoder' | 'encodeSound' | 'startOutput' | 'renderFrame' | 'encodeFrame' | 'finishFile';
/** The stages timed here; a file's sound decode is timed by the decode road by the file's length (`soundDecodeLimitMs`). */
export type TimedExportStage = Exclude<ExportStage, 'decodeSound'>;

/** What a stage is called in the failure text. */
export const EXPORT_STAGE_NAMES: Readonly<Record<ExportStage, string>> = {
  decodeSound: '解码素材声音',
  mixSound: '混合声音',
  checkAudioEncoder: '检查音频编码器',
  encodeSound: '编码声音',
  startOutput: '开始写入视频',
  renderFrame: '渲染画面',
  encodeFrame: '编码画面',
  finishFile: '完成视频文件',
};

/**
 * Milliseconds each timed stage may take. Sound encoding counts per block of samples handed over
 * and for the final flush; rendering and encoding per frame. The rest count once per export.
 */
export const EXPORT_STAGE_LIMITS_MS: Readonly<Record<TimedExportStage, number>> = {
  mixSound: 60_000,
  checkAudioEncoder: 15_000,
  encodeSound: 30_000,
  startOutput: 15_000,
  renderFrame: 30_000,
  encodeFrame: 30_000,
  finishFile: 60_000,
};

export type StageLimits = Readonly<Record<TimedExportStage, number>>;

/** An export stage that outlasted its limit. */
export class ExportStageTimeoutError extends Error {
  constructor(
    readonly stage: ExportStage,
    readonly limitMs: number,
    detail?: string,
  ) {
    const seconds = Number((limitMs / 1000).toFixed(3));
    super(`导出失败：「${EXPORT_STAGE_NAMES[stage]}」超过 ${seconds} 秒没有完成${detail ? `（${detail}）` : ''}，导出已停止。`);
    this.name = 'ExportStageTimeoutError';
  }
}

/**
 * `work` under the stage's limit; past it, `release` runs (let go of what the stage holds) and the
 * export fails with the stage's text. `detail` names what the stage was busy with (a file, a frame).
 */
export function withStageLimit<T>(
  stage: TimedExportStage,
  work: Promise<T>,
  { limits = EXPORT_STAGE_LIMITS_MS, detail, release }: { limits?: StageLimits; detail?: string; release?: () => void } = {},
): Promise<T> {
  const ms = limits[stage];
  return withTimeLimit(work, ms, () => new ExportStageTimeoutError(stage, ms, detail), release);
}

/**
 * A file's sound decode as the export waits on it: the decode road times it by the file's length,
 * and one that never answered fails the export with the decode stage's text naming `source`.
 */
export function asDecodeStage<T>(work: Promise<T>, source: string): Promise<T> {
  return work.catch((error: unknown) => {
    throw error instanceof SoundDecodeTimeout ? new ExportStageTimeoutError('decodeSound', error.limitMs, source) : error;
  });
}
