import {
  removeElementKeyframe,
  retimeElementKeyframe,
  updateScalarKeyframeCurve,
  upsertPathKeyframe,
} from '@/model/animation/edit';
import { buildEffectParamPath } from '@/model/animation/paths';
import { hasKeyframesForPath } from '@/model/animation/queries';
import { resolveAnimationTarget } from '@/model/animation/target';
import type { AnimationInterpolation, ElementAnimations, ScalarCurveKeyframePatch } from '@/model/animation/types';
import { isVisualElement, type TimelineElement } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import type { MediaTime } from '@/base/wasm/media-time';
import { ElementEditCommand } from '../helpers';

const clampToDuration = (time: number, element: TimelineElement) => Math.min(Math.max(time, 0), element.duration);

function withAnimations(element: TimelineElement, animations: ElementAnimations | undefined): TimelineElement {
  if (animations === element.animations) return element;
  const { animations: _old, ...rest } = element;
  return (animations ? { ...rest, animations } : rest) as TimelineElement;
}

interface KeyframeTarget {
  trackId: string;
  elementId: string;
}

export interface UpsertKeyframeArgs extends KeyframeTarget {
  propertyPath: string;
  time: MediaTime;
  value: unknown;
  interpolation?: AnimationInterpolation;
  keyframeId?: string;
}

export class UpsertKeyframeCommand extends ElementEditCommand {
  protected readonly keyframeId: string;
  constructor(protected readonly args: UpsertKeyframeArgs) {
    super(args.trackId, args.elementId);
    this.keyframeId = args.keyframeId ?? generateUUID();
  }
  protected path(): string {
    return this.args.propertyPath;
  }
  protected edit(element: TimelineElement): TimelineElement {
    const target = resolveAnimationTarget(element, this.path());
    if (!target) return element;
    const animations = upsertPathKeyframe(
      element.animations,
      this.path(),
      clampToDuration(this.args.time, element),
      this.args.value,
      this.args.interpolation,
      this.keyframeId,
      target.channelLayout,
      target.coerceValue,
    );
    return withAnimations(element, animations);
  }
}

export class UpsertEffectParamKeyframeCommand extends UpsertKeyframeCommand {
  constructor(args: Omit<UpsertKeyframeArgs, 'propertyPath'> & { effectId: string; paramKey: string }) {
    super({ ...args, propertyPath: buildEffectParamPath(args.effectId, args.paramKey) });
  }
  protected override edit(element: TimelineElement): TimelineElement {
    return isVisualElement(element) ? super.edit(element) : element;
  }
}

export class RemoveKeyframeCommand extends ElementEditCommand {
  constructor(
    private readonly args: KeyframeTarget & { propertyPath: string; keyframeId: string; valueAtPlayhead?: unknown },
  ) {
    super(args.trackId, args.elementId);
  }
  protected edit(element: TimelineElement): TimelineElement {
    const { propertyPath, keyframeId, valueAtPlayhead } = this.args;
    if (!resolveAnimationTarget(element, propertyPath)) return element;
    const next = withAnimations(element, removeElementKeyframe(element.animations, propertyPath, keyframeId));
    if (next === element || hasKeyframesForPath(next.animations, propertyPath) || valueAtPlayhead === null || valueAtPlayhead === undefined) {
      return next;
    }
    // The last keyframe is gone: keep showing what the user saw at the playhead.
    const target = resolveAnimationTarget(next, propertyPath);
    return target ? target.setBaseValue(valueAtPlayhead) : next;
  }
}

export class RemoveEffectParamKeyframeCommand extends ElementEditCommand {
  private readonly propertyPath: string;
  constructor(private readonly args: KeyframeTarget & { effectId: string; paramKey: string; keyframeId: string }) {
    super(args.trackId, args.elementId);
    this.propertyPath = buildEffectParamPath(args.effectId, args.paramKey);
  }
  protected edit(element: TimelineElement): TimelineElement {
    if (!isVisualElement(element)) return element;
    return withAnimations(element, removeElementKeyframe(element.animations, this.propertyPath, this.args.keyframeId));
  }
}

export class RetimeKeyframeCommand extends ElementEditCommand {
  constructor(private readonly args: KeyframeTarget & { propertyPath: string; keyframeId: string; nextTime: MediaTime }) {
    super(args.trackId, args.elementId);
  }
  protected edit(element: TimelineElement): TimelineElement {
    if (!resolveAnimationTarget(element, this.args.propertyPath)) return element;
    const time = clampToDuration(this.args.nextTime, element);
    return withAnimations(element, retimeElementKeyframe(element.animations, this.args.propertyPath, this.args.keyframeId, time));
  }
}

export class UpdateScalarKeyframeCurveCommand extends ElementEditCommand {
  constructor(
    private readonly args: KeyframeTarget & {
      propertyPath: string;
      componentKey: string;
      keyframeId: string;
      patch: ScalarCurveKeyframePatch;
    },
  ) {
    super(args.trackId, args.elementId);
  }
  protected edit(element: TimelineElement): TimelineElement {
    const { propertyPath, componentKey, keyframeId, patch } = this.args;
    if (!resolveAnimationTarget(element, propertyPath)) return element;
    return withAnimations(element, updateScalarKeyframeCurve(element.animations, propertyPath, componentKey, keyframeId, patch));
  }
}
