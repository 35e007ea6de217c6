import { EditorCore } from '@/core/editor-core';
import { loadFonts } from '@/fonts/load';
import type { TProject } from '@/project/types';
import { getElementFontFamilies } from '@/timeline/queries';
import { storageService } from '../storage/storage-service';
import { editorStorage } from '../index';
import { MediaLibrary } from './media-library';
import { ProjectLifecycle } from './project-lifecycle';
import { RendererActions, type FrameRenderer } from './renderer-actions';

export { ProjectLifecycle } from './project-lifecycle';
export { MediaLibrary } from './media-library';
export { RendererActions } from './renderer-actions';
export type { FrameRenderer, ExportOptions, ExportResult } from './renderer-actions';

let frameRenderer: FrameRenderer | null = null;
let built: { editor: EditorCore; lifecycle: ProjectLifecycle; media: MediaLibrary; renderer: RendererActions } | null = null;

/** The render pipeline registers itself here; stills and exports use it from then on. */
export function setFrameRenderer(renderer: FrameRenderer | null): void {
  frameRenderer = renderer;
  built = null;
}

function downloadBlob({ blob, fileName }: { blob: Blob; fileName: string }): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

const copyImage =
  typeof navigator !== 'undefined' && navigator.clipboard && typeof ClipboardItem !== 'undefined'
    ? (blob: Blob) => navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })])
    : undefined;

/** The font families of every text element and text mask of every scene, loaded before the project opens. */
function loadProjectFonts(project: TProject): Promise<void> {
  return loadFonts({ families: project.scenes.flatMap((scene) => getElementFontFamilies({ tracks: scene.tracks })) });
}

function build() {
  const editor = EditorCore.getInstance();
  if (built && built.editor === editor) return built;
  const media = new MediaLibrary(editor, storageService);
  const renderer = new RendererActions(editor, frameRenderer, { download: downloadBlob, copyImage });
  const lifecycle = new ProjectLifecycle(editor, storageService, editorStorage, media, renderer, { loadFonts: loadProjectFonts });
  built = { editor, lifecycle, media, renderer };
  return built;
}

/** The page's project lifecycle over the current editor core. */
export const getProjectLifecycle = (): ProjectLifecycle => build().lifecycle;
export const getMediaLibrary = (): MediaLibrary => build().media;
export const getRendererActions = (): RendererActions => build().renderer;
