// Where the person puts the speech models' files: in the desktop app, the models folder the native
// side names in its desktop facts (`desktop_info`'s `modelsFolder`); in a browser, the site's own
// models path, which the recogniser reads them from.
import type { SpeechModelsPlace } from '@/base/i18n/messages';
import { getShellCore, type ShellCore } from '@/editor/services/cloud/app-api';
import { MODELS_PATH } from './runtime-paths';

/** The place to name; null inside the desktop shell when it does not say (or fails to answer). */
export async function speechModelsPlace(core: ShellCore | null = getShellCore()): Promise<SpeechModelsPlace> {
  if (!core) return { sitePath: MODELS_PATH };
  try {
    const info = await core.invoke('desktop_info');
    const folder = info !== null && typeof info === 'object' ? (info as { modelsFolder?: unknown }).modelsFolder : undefined;
    return typeof folder === 'string' && folder.length > 0 ? { folder } : null;
  } catch {
    return null;
  }
}
