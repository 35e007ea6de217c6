/** The editor's time base: ticks per second, and the ticks of one frame at a frame rate. */

/** Every time in the editor is an integer count of these per second; the module loader checks the compiled module agrees. */
export const TICKS_PER_SECOND = 120000;

/** One frame in whole ticks at `fps` (rounded to the nearest tick). */
export function ticksPerFrame(fps: { readonly numerator: number; readonly denominator: number }): number {
  return Math.round((TICKS_PER_SECOND * fps.denominator) / fps.numerator);
}
