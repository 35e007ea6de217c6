// The page's one editor: built on first use directly over the page's persistent storage (there is
// no moment at which it keeps projects in memory), with its project services attached. Providers
// take it here once and hand it down; nothing below them looks it up.
import { setAnalysisSpeechRecognizer } from '@/editor/ai-editing/video-analysis/transcript';
import { EditorCore } from '@/editor/core/editor-core';
import { loadFonts } from '@/base/fonts/load';
import type { TProject } from '@/model/project/types';
import { getElementFontFamilies } from '@/model/timeline/queries';
import { attachProjectServices, type FrameRenderer } from '../../editor/lifecycle';
import { deferredFrameRenderer } from '../../editor/services/deferred-frame-renderer';
import { EditorStorage } from '../../editor/storage/editor-storage';
import { storageService } from '../../editor/storage/storage-service';
import { transcriptionService } from '../../editor/services/transcription';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { toast } from '@/ui/kit/toaster';
import { notePageEditor } from './page-editor-load';

/** The editor's storage over the page's persistent stores. */
export const editorStorage = new EditorStorage(storageService);

let pageEditor: EditorCore | null = null;

/** The font families of every text element and text mask of every scene, loaded before the project opens. */
function loadProjectFonts(project: TProject): Promise<void> {
  return loadFonts({ families: project.scenes.flatMap((scene) => getElementFontFamilies({ tracks: scene.tracks })) });
}

function downloadBlob({ blob, fileName }: { blob: Blob; fileName: string }): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function copyImage(blob: Blob): Promise<void> {
  if (typeof navigator === 'undefined' || !navigator.clipboard || typeof ClipboardItem === 'undefined') {
    return Promise.reject(new Error('Clipboard image copy is not supported in this browser'));
  }
  return navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
}

export function getPageEditor(): EditorCore {
  if (pageEditor) return pageEditor;
  const editor = new EditorCore({
    services: {
      registerDefaults: registerEditorFeatureKinds,
      storage: editorStorage,
      // Failures a person should see (a file that could not be imported or pasted, a failed save) are toasts.
      toast: { error: (message, options) => void toast.error(message, options), info: (message, options) => void toast.info(message, options) },
    },
  });
  attachProjectServices(editor, {
    storage: storageService,
    editorStorage,
    platform: { download: downloadBlob, copyImage },
    hooks: { loadFonts: loadProjectFonts },
  });
  // Stills, thumbnails and review frames draw through the render pipeline (its code loads with its first use).
  editor.rendererActions.setFrameRenderer(
    deferredFrameRenderer(() => import('@/editor/render/page-frame-renderer').then((m) => m.createPageFrameRenderer(editor))),
  );
  // Asset analyses transcribe speech through the page's one transcription service.
  setAnalysisSpeechRecognizer(transcriptionService);
  pageEditor = editor;
  notePageEditor(editor);
  return editor;
}

/** The render pipeline registers itself here; stills, thumbnails and exports use it from then on. */
export function setFrameRenderer(renderer: FrameRenderer | null): void {
  getPageEditor().rendererActions.setFrameRenderer(renderer);
}
