import type {
  AnimationChannel,
  AnimationInterpolation,
  ChannelData,
  CompositeChannelData,
  DiscreteChannel,
  ScalarAnimationKey,
  ScalarChannel,
  ScalarSegmentType,
} from './types';

export function isLeafChannel(data: ChannelData | undefined | null): data is AnimationChannel {
  return data != null && typeof data === 'object' && Array.isArray((data as { keys?: unknown }).keys);
}

export function isCompositeChannelData(data: ChannelData | undefined | null): data is CompositeChannelData {
  return data != null && typeof data === 'object' && !isLeafChannel(data);
}

/** Scalar when it has an extrapolation or any key with a segment type; otherwise discrete. */
export function isScalarChannel(channel: AnimationChannel | undefined | null): channel is ScalarChannel {
  if (!channel) return false;
  if ('extrapolation' in channel && channel.extrapolation !== undefined) return true;
  return channel.keys.some((key) => 'segmentToNext' in key && (key as ScalarAnimationKey).segmentToNext !== undefined);
}

/** The leaf channels of channel data with their component keys ("value" for a leaf). */
export function getComponentChannels(data: ChannelData | undefined | null): Array<[string, AnimationChannel]> {
  if (isLeafChannel(data)) return [['value', data]];
  if (!isCompositeChannelData(data)) return [];
  return Object.entries(data).filter((entry): entry is [string, AnimationChannel] => isLeafChannel(entry[1]));
}

export function interpolationToSegment(interpolation: AnimationInterpolation | string | undefined): ScalarSegmentType {
  if (interpolation === 'hold') return 'step';
  if (interpolation === 'bezier') return 'bezier';
  return 'linear';
}

export function getScalarSegmentInterpolation(segment: ScalarSegmentType | undefined): AnimationInterpolation {
  if (segment === 'step') return 'hold';
  if (segment === 'bezier') return 'bezier';
  return 'linear';
}

function stableSortByTime<T extends { time: number }>(keys: ReadonlyArray<T>): T[] {
  return keys
    .map((key, index) => ({ key, index }))
    .sort((a, b) => a.key.time - b.key.time || a.index - b.index)
    .map(({ key }) => key);
}

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** Keys sorted by time, defaults filled in, outer handles dropped and inner handles clamped. */
export function normalizeScalarChannel(channel: ScalarChannel): ScalarChannel {
  const sorted = stableSortByTime(
    channel.keys.map((key) => ({ ...key, tangentMode: key.tangentMode ?? 'flat', segmentToNext: key.segmentToNext ?? 'linear' })),
  );
  const keys = sorted.map((key, i): ScalarAnimationKey => {
    const next: { -readonly [K in keyof ScalarAnimationKey]: ScalarAnimationKey[K] } = { ...key };
    if (i === 0) delete next.leftHandle;
    else if (key.leftHandle) {
      const span = Math.max(1, key.time - sorted[i - 1].time);
      next.leftHandle = { dt: clamp(key.leftHandle.dt, -span, 0), dv: key.leftHandle.dv };
    }
    if (i === sorted.length - 1) delete next.rightHandle;
    else if (key.rightHandle) {
      const span = Math.max(1, sorted[i + 1].time - key.time);
      next.rightHandle = { dt: clamp(key.rightHandle.dt, 0, span), dv: key.rightHandle.dv };
    }
    return next;
  });
  return channel.extrapolation ? { keys, extrapolation: channel.extrapolation } : { keys };
}

export function normalizeDiscreteChannel(channel: DiscreteChannel): DiscreteChannel {
  return { ...channel, keys: stableSortByTime(channel.keys) };
}

export function normalizeChannel<T extends AnimationChannel>(channel: T): T {
  return (isScalarChannel(channel) ? normalizeScalarChannel(channel) : normalizeDiscreteChannel(channel as DiscreteChannel)) as T;
}

/** Rounds half away from zero to whole ticks. */
export function roundTicks(value: number): number {
  const rounded = Math.sign(value) * Math.round(Math.abs(value));
  return rounded === 0 ? 0 : rounded;
}
