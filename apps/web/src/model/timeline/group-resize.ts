import { getSourceSpanAtClipTime, getTimelineDurationForSourceSpan } from '@/model/retime/retime';
import type { RetimeConfig } from './types';
import { roundFrameTicks, roundMediaTime, ticksPerFrame, type FrameRate, type MediaTime } from '@/base/wasm/media-time';

export type ResizeSide = 'left' | 'right';

export interface GroupResizeMember {
  readonly trackId: string;
  readonly elementId: string;
  readonly startTime: MediaTime;
  readonly duration: MediaTime;
  readonly trimStart: MediaTime;
  readonly trimEnd: MediaTime;
  readonly sourceDuration?: MediaTime;
  readonly retime?: RetimeConfig;
  readonly leftNeighborBound: MediaTime | null;
  readonly rightNeighborBound: MediaTime | null;
}

export interface ComputeGroupResizeArgs {
  readonly members: ReadonlyArray<GroupResizeMember>;
  readonly side: ResizeSide;
  readonly deltaTime: MediaTime;
  readonly fps: FrameRate;
}

export interface GroupResizeUpdate {
  readonly trackId: string;
  readonly elementId: string;
  readonly patch: { trimStart: MediaTime; trimEnd: MediaTime; startTime: MediaTime; duration: MediaTime };
}

export interface GroupResizeResult {
  readonly deltaTime: MediaTime;
  readonly updates: GroupResizeUpdate[];
}

const sourceSpan = (clip: number, retime: RetimeConfig | undefined) => roundMediaTime({ time: getSourceSpanAtClipTime(clip, retime) });
const timelineLength = (span: number, retime: RetimeConfig | undefined) =>
  roundMediaTime({ time: getTimelineDurationForSourceSpan(span, retime) });

function memberRange(member: GroupResizeMember, side: ResizeSide, oneFrame: number): [number, number] {
  const { startTime, duration, trimStart, trimEnd, retime } = member;
  const visibleSpan = sourceSpan(duration, retime);
  if (side === 'right') {
    const min = oneFrame - duration;
    let max = member.rightNeighborBound === null ? Infinity : member.rightNeighborBound - (startTime + duration);
    if (member.sourceDuration !== undefined) {
      const fullSource = member.sourceDuration ?? trimStart + visibleSpan + trimEnd;
      const sourceLeft = fullSource - trimStart;
      max = Math.min(max, timelineLength(sourceLeft, retime) - duration);
    }
    return [min, max];
  }
  const max = duration - oneFrame;
  let min = (member.leftNeighborBound ?? 0) - startTime;
  if (member.sourceDuration !== undefined) {
    min = Math.max(min, -(timelineLength(visibleSpan + trimStart, retime) - duration));
  }
  return [min, max];
}

export function computeGroupResize({ members, side, deltaTime, fps }: ComputeGroupResizeArgs): GroupResizeResult {
  if (members.length === 0) return { deltaTime: 0, updates: [] };
  const oneFrame = ticksPerFrame(fps);
  let min = -Infinity;
  let max = Infinity;
  for (const member of members) {
    const [lo, hi] = memberRange(member, side, oneFrame);
    min = Math.max(min, lo);
    max = Math.min(max, hi);
  }
  const clamp = (v: number) => Math.min(max, Math.max(min, v));
  let delta = clamp(deltaTime);
  delta = clamp(roundFrameTicks({ ticks: Math.round(delta), fps }));
  if (Object.is(delta, -0)) delta = 0;

  const updates = members.map((member): GroupResizeUpdate => {
    const span = member.retime ? sourceSpan(Math.abs(delta), member.retime) : Math.abs(delta);
    const sourceDelta = member.retime ? Math.sign(delta) * span : delta;
    const base = { trackId: member.trackId, elementId: member.elementId };
    if (side === 'left') {
      return {
        ...base,
        patch: {
          trimStart: Math.max(0, member.trimStart + sourceDelta),
          trimEnd: member.trimEnd,
          startTime: member.startTime + delta,
          duration: member.duration - delta,
        },
      };
    }
    return {
      ...base,
      patch: {
        trimStart: member.trimStart,
        trimEnd: Math.max(0, member.trimEnd - sourceDelta),
        startTime: member.startTime,
        duration: member.duration + delta,
      },
    };
  });
  return { deltaTime: delta === 0 ? 0 : delta, updates };
}
