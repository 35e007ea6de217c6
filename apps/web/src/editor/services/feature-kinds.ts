/** Registers the editor's built-in effects, masks (with the text layout) and graphics, and hands the model their definitions. */
import { registerDefaultEffects } from '@/model/effects/defaults';
import { effectsRegistry } from '@/model/effects/registry';
import { graphicsRegistry, registerDefaultGraphics } from '@/model/graphics/registry';
import { registerDefaultMasks } from '@/model/masks/registry';
import { textModuleMaskLayout } from '@/model/masks/text-module-layout';
import { registerFeatureKinds } from '@/model/params/feature-kinds';

/** Idempotent: every editor runs it at its start (`services.registerDefaults`). */
export function registerEditorFeatureKinds(): void {
  registerDefaultEffects();
  registerDefaultMasks({ textLayout: textModuleMaskLayout });
  registerDefaultGraphics();
  registerFeatureKinds({ effects: effectsRegistry, graphics: graphicsRegistry });
}
