// The hooks behind a keyframe-able property: the playhead relative to the element, and editing a
// parameter as a base value or as the keyframe at the playhead, previewed live and committed once.
import { upsertPathKeyframe } from '@/model/animation/edit';
import { getKeyframeAtTime, hasKeyframesForPath } from '@/model/animation/queries';
import type { ElementAnimations } from '@/model/animation/types';
import type { EditorCore } from '@/editor/core/editor-core';
import { useEditor } from '@/editor/core/use-editor';
import { coerceParamValue, getChannelLayout } from '@/model/params/coerce';
import type { ParamDefinition, ParamValue } from '@/model/params/types';
import type { TimelineElement } from '@/model/timeline/types';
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
  /** The element fields that carry a new base value of the parameter. */
  buildBaseUpdate(value: ParamValue): Partial<TimelineElement>;
}

/** The element update a new value previews: the keyframe at the playhead when animated and in range, else the base value. */
export function planParamPreview(args: Omit<KeyframedParamArgs, 'trackId' | 'elementId' | 'resolvedValue'>, value: ParamValue): Partial<TimelineElement> {
  const { param, animations, propertyPath, localTime, isPlayheadWithinElementRange } = args;
  if (isPlayheadWithinElementRange && hasKeyframesForPath(animations, propertyPath)) {
    const existing = getKeyframeAtTime(animations, propertyPath, localTime);
    const next = upsertPathKeyframe(animations, propertyPath, localTime, value, undefined, existing?.id, getChannelLayout(param), (v) => coerceParamValue(param, v));
    return { animations: next } as Partial<TimelineElement>;
  }
  return args.buildBaseUpdate(value);
}

/** Editing one parameter through the editor given: previews, the commit and the keyframe toggle. */
export function keyframedParamActions(editor: EditorCore, args: KeyframedParamArgs) {
  const { trackId, elementId, animations, propertyPath, localTime, isPlayheadWithinElementRange, resolvedValue } = args;
  const keyframe = getKeyframeAtTime(animations, propertyPath, localTime);
  const ref = { trackId, elementId };
  return {
    hasAnimatedKeyframes: hasKeyframesForPath(animations, propertyPath),
    isKeyframedAtTime: keyframe !== null,
    keyframeIdAtTime: keyframe?.id ?? null,
    onPreview: (value: ParamValue) => editor.timeline.previewElements({ updates: [{ ...ref, updates: planParamPreview(args, value) }] }),
    onCommit: () => {
      if (editor.timeline.isPreviewActive()) editor.timeline.commitPreview();
    },
    onCancel: () => editor.timeline.discardPreview(),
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
