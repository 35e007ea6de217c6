/** Registers the editor's built-in effects, masks (with the text layout) and graphics, and hands the model their definitions. */
import { registerDefaultEffects } from '@/effects/defaults';
import { effectsRegistry } from '@/effects/registry';
import { graphicsRegistry, registerDefaultGraphics } from '@/graphics/registry';
import { registerDefaultMasks } from '@/masks/registry';
import { textModuleMaskLayout } from '@/masks/text-module-layout';
import { registerFeatureKinds } from '@/params/feature-kinds';

/** Idempotent: every editor runs it at its start (`services.registerDefaults`). */
export function registerEditorFeatureKinds(): void {
  registerDefaultEffects();
  registerDefaultMasks({ textLayout: textModuleMaskLayout });
  registerDefaultGraphics();
  registerFeatureKinds({ effects: effectsRegistry, graphics: graphicsRegistry });
}
