/**
 * What the graph editor edits: the selected keyframes resolved into the outgoing segment of each
 * selected property of one element, with the normalized easing curve of that segment, or the
 * reason why nothing can be edited. Also the curve patches that write a curve back.
 */
import { getEditableScalarChannels, getCurveHandlesForNormalizedCubicBezier, getNormalizedCubicBezierForScalarSegment, getScalarKeyframeContext } from '@/model/animation/queries';
import { updateScalarKeyframeCurve } from '@/model/animation/edit';
import type {
  ElementAnimations,
  NormalizedCubicBezier,
  ScalarAnimationKey,
  ScalarCurveKeyframePatch,
  ScalarGraphKeyframeContext,
  SelectedKeyframeRef,
} from '@/model/animation/types';
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';

export const GRAPH_EDITOR_MESSAGES = Object.freeze({
  'no-keyframe-selected': 'Select a keyframe to edit its curve.',
  'multiple-keyframes-selected': 'Select at most two adjacent keyframes per property.',
  'selected-keyframes-span-multiple-elements': 'Selected keyframes must be on the same element.',
  'selected-keyframes-are-not-adjacent': 'Selected keyframes must be adjacent on each property.',
  'selected-properties-have-no-shared-component': 'Selected properties do not share a graph-editable channel.',
  'selected-element-missing': 'The selected keyframe could not be resolved.',
  'selected-element-has-no-animations': 'The selected keyframe has no editable graph.',
  'selected-keyframe-has-no-scalar-channel': 'The selected keyframe has no editable graph channel.',
  'selected-keyframe-missing-on-channel': 'The selected keyframe is not editable as a graph segment.',
  'selected-keyframe-has-no-next-segment': 'Select a keyframe that has an outgoing segment.',
  'selected-segment-is-hold': 'Hold segments have a fixed value - easing has no effect here.',
  'selected-segment-is-flat': 'Cannot edit a segment where both keyframes are at the same time.',
});
export type GraphEditorUnavailableReason = keyof typeof GRAPH_EDITOR_MESSAGES;

export const LINEAR_CURVE: NormalizedCubicBezier = Object.freeze([0, 0, 1, 1]) as unknown as NormalizedCubicBezier;
const EPSILON = 0.000001;

export interface GraphEditorComponentOption {
  readonly key: string;
  readonly label: string;
}

export interface GraphEditorResolvedSegment {
  readonly propertyPath: string;
  readonly keyframeId: string;
  readonly context: ScalarGraphKeyframeContext;
  readonly allContexts: ReadonlyArray<ScalarGraphKeyframeContext>;
  readonly cubicBezier: NormalizedCubicBezier;
  readonly referenceSpanValue: number;
}

export type GraphEditorSelectionState =
  | {
      readonly status: 'unavailable';
      readonly reason: GraphEditorUnavailableReason;
      readonly message: string;
      readonly componentOptions: ReadonlyArray<GraphEditorComponentOption>;
      readonly activeComponentKey: string | null;
    }
  | {
      readonly status: 'ready';
      readonly trackId: string;
      readonly elementId: string;
      readonly element: TimelineElement;
      readonly segments: ReadonlyArray<GraphEditorResolvedSegment>;
      readonly cubicBezier: NormalizedCubicBezier;
      readonly componentOptions: ReadonlyArray<GraphEditorComponentOption>;
      readonly activeComponentKey: string;
      readonly message: string;
    };

export interface GraphEditorCurvePatch {
  readonly keyframeId: string;
  readonly patch: ScalarCurveKeyframePatch;
}

type Failure = { fail: GraphEditorUnavailableReason };
const isFailure = (v: unknown): v is Failure => typeof v === 'object' && v !== null && 'fail' in v;

function unavailable(
  reason: GraphEditorUnavailableReason,
  componentOptions: ReadonlyArray<GraphEditorComponentOption> = [],
  activeComponentKey: string | null = null,
): GraphEditorSelectionState {
  return { status: 'unavailable', reason, message: GRAPH_EDITOR_MESSAGES[reason], componentOptions, activeComponentKey };
}

interface Group {
  readonly trackId: string;
  readonly elementId: string;
  readonly propertyPath: string;
  readonly keyframeIds: string[];
}

/** An option with the contexts it edits together. */
interface ResolvedOption extends GraphEditorComponentOption {
  readonly contexts: ReadonlyArray<ScalarGraphKeyframeContext>;
}

interface ResolvedGroup {
  readonly propertyPath: string;
  readonly rightKeyId: string | null;
  readonly options: ReadonlyArray<ResolvedOption>;
}

function findElement(tracks: SceneTracks, trackId: string, elementId: string): TimelineElement | null {
  for (const track of [...tracks.overlay, tracks.main, ...tracks.audio]) {
    if (track.id !== trackId) continue;
    const element = (track.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === elementId);
    if (element) return element;
  }
  return null;
}

function groupSelection(selected: ReadonlyArray<SelectedKeyframeRef>): Group[] {
  const groups = new Map<string, Group>();
  for (const ref of selected) {
    const id = JSON.stringify([ref.trackId, ref.elementId, ref.propertyPath]);
    const group = groups.get(id) ?? { trackId: ref.trackId, elementId: ref.elementId, propertyPath: ref.propertyPath, keyframeIds: [] };
    if (!group.keyframeIds.includes(ref.keyframeId)) group.keyframeIds.push(ref.keyframeId);
    groups.set(id, group);
  }
  return [...groups.values()];
}

const optionLabel = (key: string): string => (key === 'value' ? 'Value' : key.toUpperCase());

function resolveGroup(animations: ElementAnimations | undefined, group: Group): ResolvedGroup | Failure {
  if (group.keyframeIds.length > 2) return { fail: 'multiple-keyframes-selected' };
  if (!animations) return { fail: 'selected-element-has-no-animations' };
  const editable = getEditableScalarChannels(animations, group.propertyPath);
  if (!editable) return { fail: 'selected-keyframe-has-no-scalar-channel' };
  const timeOf = (id: string): number => {
    for (const { channel } of editable.channels) {
      const key = channel.keys.find((k) => k.id === id);
      if (key) return key.time;
    }
    return Number.POSITIVE_INFINITY;
  };
  let [leftId, rightId = null] = group.keyframeIds as [string, string?];
  if (rightId !== null && timeOf(rightId) < timeOf(leftId)) [leftId, rightId] = [rightId, leftId];
  const contexts = editable.channels
    .map((c) => getScalarKeyframeContext(animations, group.propertyPath, c.componentKey, leftId))
    .filter((c): c is ScalarGraphKeyframeContext => c !== null);
  if (contexts.length === 0) return { fail: 'selected-keyframe-missing-on-channel' };
  const options: ResolvedOption[] =
    editable.easingMode === 'shared'
      ? [{ key: 'value', label: 'Curve', contexts }]
      : contexts.map((c) => ({ key: c.componentKey, label: optionLabel(c.componentKey), contexts: [c] }));
  return { propertyPath: group.propertyPath, rightKeyId: rightId ?? null, options };
}

/** The absolute value change of the nearest segment that is not flat: leftwards first, then rightwards; else 1. */
export function getReferenceSpanValue(keys: ReadonlyArray<ScalarAnimationKey>, leftIndex: number): number {
  for (let i = leftIndex; i >= 1; i--) {
    const change = Math.abs(keys[i].value - keys[i - 1].value);
    if (change > EPSILON) return change;
  }
  for (let i = leftIndex + 1; i + 1 < keys.length; i++) {
    const change = Math.abs(keys[i + 1].value - keys[i].value);
    if (change > EPSILON) return change;
  }
  return 1;
}

const referenceFor = (context: ScalarGraphKeyframeContext): number => getReferenceSpanValue(context.channel.keys, context.keyframeIndex);

function resolveSegment(group: ResolvedGroup, key: string): GraphEditorResolvedSegment | Failure {
  const option = group.options.find((o) => o.key === key);
  if (!option) return { fail: 'selected-properties-have-no-shared-component' };
  const context = option.contexts[0];
  const right = context.nextKey;
  if (!right) return { fail: 'selected-keyframe-has-no-next-segment' };
  if (group.rightKeyId !== null && right.id !== group.rightKeyId) return { fail: 'selected-keyframes-are-not-adjacent' };
  const segment = context.keyframe.segmentToNext ?? 'linear';
  if (segment === 'step') return { fail: 'selected-segment-is-hold' };
  // Both keys at one time: no curve can be drawn or written (a linear one included).
  if (right.time === context.keyframe.time) return { fail: 'selected-segment-is-flat' };
  const referenceSpanValue = referenceFor(context);
  const cubicBezier = segment === 'linear' ? LINEAR_CURVE : getNormalizedCubicBezierForScalarSegment(context.keyframe, right, referenceSpanValue);
  if (!cubicBezier) return { fail: 'selected-segment-is-flat' };
  return { propertyPath: group.propertyPath, keyframeId: context.keyframe.id, context, allContexts: option.contexts, cubicBezier, referenceSpanValue };
}

export function resolveGraphEditorSelectionState(
  tracks: SceneTracks | null,
  selected: ReadonlyArray<SelectedKeyframeRef>,
  preferredComponentKey: string | null,
): GraphEditorSelectionState {
  if (selected.length === 0) return unavailable('no-keyframe-selected');
  const groups = groupSelection(selected);
  const first = groups[0];
  const element = tracks ? findElement(tracks, first.trackId, first.elementId) : null;
  if (!element) return unavailable('selected-element-missing');
  if (groups.some((g) => g.trackId !== first.trackId || g.elementId !== first.elementId)) return unavailable('selected-keyframes-span-multiple-elements');

  const resolved: ResolvedGroup[] = [];
  for (const group of groups) {
    const r = resolveGroup(element.animations, group);
    if (isFailure(r)) return unavailable(r.fail);
    resolved.push(r);
  }
  const componentOptions = resolved[0].options
    .filter((o) => resolved.every((g) => g.options.some((other) => other.key === o.key)))
    .map(({ key, label }) => ({ key, label }));
  if (componentOptions.length === 0) return unavailable('selected-properties-have-no-shared-component');

  const keys = componentOptions.map((o) => o.key);
  const candidates = preferredComponentKey !== null && keys.includes(preferredComponentKey) ? [preferredComponentKey, ...keys.filter((k) => k !== preferredComponentKey)] : keys;
  let failure: { reason: GraphEditorUnavailableReason; key: string } | null = null;
  for (const key of candidates) {
    const segments = resolved.map((g) => resolveSegment(g, key));
    const failed = segments.find(isFailure);
    if (failed) {
      failure = { reason: failed.fail, key };
      continue;
    }
    const ready = segments as GraphEditorResolvedSegment[];
    return {
      status: 'ready',
      trackId: first.trackId,
      elementId: first.elementId,
      element,
      segments: ready,
      cubicBezier: ready[0].cubicBezier,
      componentOptions,
      activeComponentKey: key,
      message: ready.length === 1 ? 'Edit graph' : `Edit graph for ${ready.length} properties`,
    };
  }
  return unavailable(failure!.reason, componentOptions, failure!.key);
}

export function isLinearCurve(curve: NormalizedCubicBezier): boolean {
  return curve.every((v, i) => Math.abs(v - LINEAR_CURVE[i]) <= EPSILON);
}

/** The key patches that give one context's segment this curve; null without a right key or handles. */
export function buildGraphEditorCurvePatches(
  context: ScalarGraphKeyframeContext,
  curve: NormalizedCubicBezier,
  referenceSpanValue?: number,
): GraphEditorCurvePatch[] | null {
  const left = context.keyframe;
  const right = context.nextKey;
  if (!right) return null;
  if (isLinearCurve(curve)) {
    return [
      { keyframeId: left.id, patch: { segmentToNext: 'linear', rightHandle: null } },
      { keyframeId: right.id, patch: { leftHandle: null } },
    ];
  }
  const handles = getCurveHandlesForNormalizedCubicBezier(left, right, curve, referenceSpanValue);
  if (!handles) return null;
  return [
    { keyframeId: left.id, patch: { segmentToNext: 'bezier', rightHandle: handles.rightHandle } },
    { keyframeId: right.id, patch: { leftHandle: handles.leftHandle } },
  ];
}

export function applyGraphEditorCurvePreview(
  animations: ElementAnimations | undefined,
  context: ScalarGraphKeyframeContext,
  curve: NormalizedCubicBezier,
  referenceSpanValue?: number,
): ElementAnimations | undefined {
  const patches = buildGraphEditorCurvePatches(context, curve, referenceSpanValue) ?? [];
  return patches.reduce(
    (result, { keyframeId, patch }) => updateScalarKeyframeCurve(result, context.propertyPath, context.componentKey, keyframeId, patch),
    animations,
  );
}

/** Every context of every segment with this curve applied, each on its own value span. */
export function applyCurveToSegments(
  animations: ElementAnimations | undefined,
  segments: ReadonlyArray<GraphEditorResolvedSegment>,
  curve: NormalizedCubicBezier,
): ElementAnimations | undefined {
  let result = animations;
  for (const segment of segments) for (const context of segment.allContexts) result = applyGraphEditorCurvePreview(result, context, curve, referenceFor(context));
  return result;
}

/** The curve updates of one commit: every context of every segment, for one command or one batch. */
export function buildCurveCommitUpdates(
  state: Extract<GraphEditorSelectionState, { status: 'ready' }>,
  curve: NormalizedCubicBezier,
): Array<{ trackId: string; elementId: string; propertyPath: string; componentKey: string; keyframeId: string; patch: ScalarCurveKeyframePatch }> {
  return state.segments.flatMap((segment) =>
    segment.allContexts.flatMap((context) =>
      (buildGraphEditorCurvePatches(context, curve, referenceFor(context)) ?? []).map(({ keyframeId, patch }) => ({
        trackId: state.trackId,
        elementId: state.elementId,
        propertyPath: context.propertyPath,
        componentKey: context.componentKey,
        keyframeId,
        patch,
      })),
    ),
  );
}
