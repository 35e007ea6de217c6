import { resolveTransformAtTime, type Transform } from '@/model/animation/evaluate';
import type { ElementAnimations } from '@/model/animation/types';
import { BLEND_MODES, type BlendMode } from '@/model/params/element-params';
import type { ParamValues } from '@/model/params/types';

export type { Transform };

const numberOr = (value: unknown, fallback: number): number => (typeof value === 'number' ? value : fallback);

/** The element's static transform; missing or non-number values fall back to identity. */
export function getElementTransform(params: ParamValues): Transform {
  return {
    scaleX: numberOr(params['transform.scaleX'], 1),
    scaleY: numberOr(params['transform.scaleY'], 1),
    position: { x: numberOr(params['transform.positionX'], 0), y: numberOr(params['transform.positionY'], 0) },
    rotate: numberOr(params['transform.rotate'], 0),
  };
}

export function getElementOpacity(params: ParamValues): number {
  return numberOr(params.opacity, 1);
}

export function getElementBlendMode(params: ParamValues): BlendMode {
  const mode = params.blendMode;
  return BLEND_MODES.some((m) => m.value === mode) ? (mode as BlendMode) : 'normal';
}

/** The transform at an element-local time: keyframes over the stored values. */
export function getElementTransformAtTime(
  element: { readonly params: ParamValues; readonly animations?: ElementAnimations },
  localTime: number,
): Transform {
  return resolveTransformAtTime(getElementTransform(element.params), element.animations, Math.max(0, localTime));
}
