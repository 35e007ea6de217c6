// The hooks behind a keyframe-able property: the playhead relative to the element, and what a new
// value of a parameter means (the base value, or the keyframe at the playhead), made of the element
// as committed so that the fields' sessions show it over a write meanwhile and write it after it.
import { upsertPathKeyframe } from '@/model/animation/edit';
import { getKeyframeAtTime, hasKeyframesForPath } from '@/model/animation/queries';
import type { ElementAnimations } from '@/model/animation/types';
import type { EditorCore } from '@/editor/core/editor-core';
import { useEditor } from '@/editor/core/use-editor';
import { coerceParamValue, getChannelLayout } from '@/model/params/coerce';
import type { ParamDefinition, ParamValue } from '@/model/params/types';
import type { PreviewIntent } from '@/editor/core/preview-session';
import type { TimelineElement } from '@/model/timeline/types';
import { elementIntent } from './element-intent';
import { elementPlayhead } from './param-values';

export function useElementPlayhead(startTime: number, duration: number) {
  const playhead = useEditor((e) => e.playback.getCurrentTime());
  return elementPlayhead(playhead, startTime, duration);
}

export interface KeyframedParamArgs {
  param: ParamDefinition;
  trackId: string;
  elementId: string;
  animations: ElementAnimations | undefined;
  propertyPath: string;
  localTime: number;
  isPlayheadWithinElementRange: boolean;
  resolvedValue: ParamValue;
  /** The fields of `element` (as committed) that carry a new base value of the parameter. */
  buildBaseUpdate(value: ParamValue, element: TimelineElement): Partial<TimelineElement>;
}

/**
 * The update of `element` (as committed) a new value makes: the keyframe at the playhead when the
 * element's path is animated and the playhead within it, else the base value.
 */
export function planParamPreview(
  args: Pick<KeyframedParamArgs, 'param' | 'propertyPath' | 'localTime' | 'isPlayheadWithinElementRange' | 'buildBaseUpdate'>,
  element: TimelineElement,
  value: ParamValue,
): Partial<TimelineElement> {
  const { param, propertyPath, localTime, isPlayheadWithinElementRange } = args;
  const { animations } = element;
  if (isPlayheadWithinElementRange && hasKeyframesForPath(animations, propertyPath)) {
    const existing = getKeyframeAtTime(animations, propertyPath, localTime);
    const next = upsertPathKeyframe(animations, propertyPath, localTime, value, undefined, existing?.id, getChannelLayout(param), (v) => coerceParamValue(param, v));
    return { animations: next } as Partial<TimelineElement>;
  }
  return args.buildBaseUpdate(value, element);
}

/** Editing one parameter through the editor given: what a value means, and the keyframe toggle. */
export function keyframedParamActions(editor: EditorCore, args: KeyframedParamArgs) {
  const { trackId, elementId, animations, propertyPath, localTime, isPlayheadWithinElementRange, resolvedValue } = args;
  const keyframe = getKeyframeAtTime(animations, propertyPath, localTime);
  const ref = { trackId, elementId };
  return {
    hasAnimatedKeyframes: hasKeyframesForPath(animations, propertyPath),
    isKeyframedAtTime: keyframe !== null,
    keyframeIdAtTime: keyframe?.id ?? null,
    intent: (value: ParamValue): PreviewIntent => elementIntent(ref, (element) => planParamPreview(args, element, value)),
    toggleKeyframe: () => {
      if (!isPlayheadWithinElementRange) return;
      if (keyframe) editor.timeline.removeKeyframes({ keyframes: [{ ...ref, propertyPath, keyframeId: keyframe.id }] });
      else editor.timeline.upsertKeyframes({ keyframes: [{ ...ref, propertyPath, time: localTime, value: resolvedValue }] });
    },
  };
}

export function useKeyframedParamProperty(args: KeyframedParamArgs) {
  return keyframedParamActions(useEditor(), args);
}
