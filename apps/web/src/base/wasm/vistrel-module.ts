/**
 * The compiled time and compositor module: loaded once per page, then called synchronously.
 * Its time operations take one record of named members and return a value or undefined
 * ("no value"); they never throw on bad values.
 */
import { TICKS_PER_SECOND } from './time-base';
import createVistrelModule, { type VistrelModuleOptions } from './generated/vistrel.js';

export type MediaTime = number;

export interface FrameRate {
  readonly numerator: number;
  readonly denominator: number;
}

export const TIME_CODE_FORMATS = ['MM:SS', 'HH:MM:SS', 'HH:MM:SS:CS', 'HH:MM:SS:FF'] as const;
export type TimeCodeFormat = (typeof TIME_CODE_FORMATS)[number];
export const DEFAULT_TIME_CODE_FORMAT: TimeCodeFormat = 'HH:MM:SS:CS';

export interface MediaTimeModule {
  TICKS_PER_SECOND(): number;
  mediaTimeFromSeconds(args: { seconds: number }): MediaTime | undefined;
  mediaTimeToSeconds(args: { time: MediaTime }): number;
  mediaTimeFromFrame(args: { frame: number; rate: FrameRate }): MediaTime | undefined;
  mediaTimeToFrame(args: { time: MediaTime; rate: FrameRate }): number | undefined;
  roundToFrame(args: { time: MediaTime; rate: FrameRate }): MediaTime | undefined;
  floorToFrame(args: { time: MediaTime; rate: FrameRate }): MediaTime | undefined;
  isFrameAligned(args: { time: MediaTime; rate: FrameRate }): boolean | undefined;
  lastFrameTime(args: { duration: MediaTime; rate: FrameRate }): MediaTime | undefined;
  snappedSeekTime(args: { time: MediaTime; duration: MediaTime; rate: FrameRate }): MediaTime | undefined;
  formatTimecode(args: { time: MediaTime; format?: TimeCodeFormat; rate?: FrameRate }): string | undefined;
  parseTimecode(args: { timeCode: string; format?: TimeCodeFormat; rate?: FrameRate }): MediaTime | undefined;
  guessTimecodeFormat(args: { timeCode: string }): TimeCodeFormat | undefined;
  mediaTimeAdd(args: { lhs: MediaTime; rhs: MediaTime }): MediaTime;
  mediaTimeSub(args: { lhs: MediaTime; rhs: MediaTime }): MediaTime;
  mediaTimeMin(args: { lhs: MediaTime; rhs: MediaTime }): MediaTime;
  mediaTimeMax(args: { lhs: MediaTime; rhs: MediaTime }): MediaTime;
  mediaTimeClamp(args: { time: MediaTime; min: MediaTime; max: MediaTime }): MediaTime;
}

type Raw = Record<string, (...args: unknown[]) => unknown> & {
  ccall(name: string, ret: string | null, argTypes: string[], args: unknown[]): unknown;
  UTF8ToString(ptr: number): string;
};

const I64_LIMIT = 2 ** 63;
const U32_LIMIT = 2 ** 32;

/** A JavaScript number as a 64-bit integer argument, or undefined when it is not one. */
function toI64(value: unknown): bigint | undefined {
  if (typeof value !== 'number' || !Number.isInteger(value)) return undefined;
  if (value < -I64_LIMIT || value >= I64_LIMIT) return undefined;
  return BigInt(value);
}

function isU32(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < U32_LIMIT;
}

function rateArgs(rate: FrameRate | undefined | null): [number, number] | undefined {
  if (rate == null || !isU32(rate.numerator) || !isU32(rate.denominator)) return undefined;
  return [rate.numerator, rate.denominator];
}

function formatIndex(format: TimeCodeFormat | undefined): number {
  return TIME_CODE_FORMATS.indexOf(format ?? DEFAULT_TIME_CODE_FORMAT);
}

function wrap(raw: Raw): MediaTimeModule {
  const result = (): number => Number(raw._vt_result() as bigint);
  // Runs a raw operation that reports "has value" and leaves the value in the result slot.
  const slot = (name: string, ...args: unknown[]): number | undefined =>
    (raw[name](...args) as number) === 1 ? result() : undefined;
  const timeAndRate = (name: string, time: unknown, rate: FrameRate | undefined) => {
    const t = toI64(time);
    const r = rateArgs(rate);
    return t === undefined || r === undefined ? undefined : slot(name, t, r[0], r[1]);
  };
  const pair = (name: string, lhs: MediaTime, rhs: MediaTime): MediaTime => {
    const a = toI64(lhs);
    const b = toI64(rhs);
    if (a === undefined || b === undefined) return Number.NaN;
    return Number(raw[name](a, b) as bigint);
  };
  // An optional rate: absent -> no rate; present but malformed -> no value.
  const optionalRate = (rate: FrameRate | undefined): [number, number, number] | undefined => {
    if (rate === undefined) return [0, 0, 0];
    const r = rateArgs(rate);
    return r === undefined ? undefined : [1, r[0], r[1]];
  };

  return {
    TICKS_PER_SECOND: () => raw._vt_ticks_per_second() as number,
    mediaTimeFromSeconds: ({ seconds }) =>
      typeof seconds === 'number' ? slot('_vt_media_time_from_seconds', seconds) : undefined,
    mediaTimeToSeconds: ({ time }) => {
      const t = toI64(time);
      return t === undefined ? Number.NaN : (raw._vt_media_time_to_seconds(t) as number);
    },
    mediaTimeFromFrame: ({ frame, rate }) => timeAndRate('_vt_media_time_from_frame', frame, rate),
    mediaTimeToFrame: ({ time, rate }) => timeAndRate('_vt_media_time_to_frame', time, rate),
    roundToFrame: ({ time, rate }) => timeAndRate('_vt_round_to_frame', time, rate),
    floorToFrame: ({ time, rate }) => timeAndRate('_vt_floor_to_frame', time, rate),
    isFrameAligned: ({ time, rate }) => {
      const v = timeAndRate('_vt_is_frame_aligned', time, rate);
      return v === undefined ? undefined : v === 1;
    },
    lastFrameTime: ({ duration, rate }) => timeAndRate('_vt_last_frame_time', duration, rate),
    snappedSeekTime: ({ time, duration, rate }) => {
      const t = toI64(time);
      const d = toI64(duration);
      const r = rateArgs(rate);
      if (t === undefined || d === undefined || r === undefined) return undefined;
      return slot('_vt_snapped_seek_time', t, d, r[0], r[1]);
    },
    formatTimecode: ({ time, format, rate }) => {
      const t = toI64(time);
      const f = formatIndex(format);
      const r = optionalRate(rate);
      if (t === undefined || f < 0 || r === undefined) return undefined;
      const ptr = raw._vt_format_timecode(t, f, ...r) as number;
      return ptr === 0 ? undefined : raw.UTF8ToString(ptr);
    },
    parseTimecode: ({ timeCode, format, rate }) => {
      const f = formatIndex(format);
      const r = optionalRate(rate);
      if (typeof timeCode !== 'string' || f < 0 || r === undefined) return undefined;
      const has = raw.ccall('vt_parse_timecode', 'number', ['string', 'number', 'number', 'number', 'number'], [timeCode, f, ...r]);
      return has === 1 ? result() : undefined;
    },
    guessTimecodeFormat: ({ timeCode }) => {
      if (typeof timeCode !== 'string') return undefined;
      const index = raw.ccall('vt_guess_timecode_format', 'number', ['string'], [timeCode]) as number;
      return index >= 0 ? TIME_CODE_FORMATS[index] : undefined;
    },
    mediaTimeAdd: ({ lhs, rhs }) => pair('_vt_media_time_add', lhs, rhs),
    mediaTimeSub: ({ lhs, rhs }) => pair('_vt_media_time_sub', lhs, rhs),
    mediaTimeMin: ({ lhs, rhs }) => pair('_vt_media_time_min', lhs, rhs),
    mediaTimeMax: ({ lhs, rhs }) => pair('_vt_media_time_max', lhs, rhs),
    mediaTimeClamp: ({ time, min, max }) => {
      const t = toI64(time);
      const lo = toI64(min);
      const hi = toI64(max);
      if (t === undefined || lo === undefined || hi === undefined) return Number.NaN;
      return Number(raw._vt_media_time_clamp(t, lo, hi) as bigint);
    },
  };
}

let loaded: MediaTimeModule | null = null;
let loadedRaw: Record<string, unknown> | null = null;
let loading: Promise<MediaTimeModule> | null = null;

/** Loads and instantiates the module once; later calls share the first load. */
export function loadVistrelModule(options?: VistrelModuleOptions): Promise<MediaTimeModule> {
  if (loaded) return Promise.resolve(loaded);
  if (!loading) {
    loading = createVistrelModule(options)
      .then((raw) => {
        const module = wrap(raw as unknown as Raw);
        const ticks = module.TICKS_PER_SECOND();
        if (ticks !== TICKS_PER_SECOND) {
          throw new Error(`The time module counts ${ticks} ticks per second, the page ${TICKS_PER_SECOND}`);
        }
        loaded = module;
        loadedRaw = raw;
        return loaded;
      })
      .catch((error: unknown) => {
        loading = null;
        throw error;
      });
  }
  return loading;
}

/** The instantiated module itself, for the compositor's glue (./compositor.ts); null before the load. */
export function getLoadedVistrelModule(): Record<string, unknown> | null {
  return loadedRaw;
}

export function isVistrelModuleLoaded(): boolean {
  return loaded !== null;
}

/** The loaded module; calling it before the page loaded the module is a programming error. */
export function getMediaTimeModule(): MediaTimeModule {
  if (!loaded) throw new Error('The time module is not loaded yet: await loadVistrelModule() first');
  return loaded;
}
