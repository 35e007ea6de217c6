import { getShellCore, getShellDialog, type ShellCore } from '@/editor/services/cloud/app-api';
import { DESKTOP_BRIDGE_NOT_AVAILABLE, ZentuAiImportError, guessMimeType } from './import-media';
import { isRecord } from './input';
import type {
  ZentuAiAuthorizedRoot,
  ZentuAiDesktopInfo,
  ZentuAiDesktopMediaFilePayload,
  ZentuAiMediaFolderListing,
  ZentuAiMediaInput,
} from './types';

export const PICK_FOLDER_TITLE = '选择墨维AI剪辑素材文件夹';

function requireShell(): ShellCore {
  const core = getShellCore();
  if (!core) throw new ZentuAiImportError(DESKTOP_BRIDGE_NOT_AVAILABLE, 'desktop_bridge_not_available');
  return core;
}

/** Media items for every video, audio and image entry of a listing, read by path through the shell. */
export function toImportMedia(arg: unknown): ZentuAiMediaInput[] {
  const listing = isRecord(arg) && isRecord(arg.listing) ? arg.listing : arg;
  const entries = isRecord(listing) && Array.isArray(listing.entries) ? listing.entries : [];
  return entries
    .filter((e): e is Record<string, unknown> => isRecord(e) && (e.type === 'video' || e.type === 'audio' || e.type === 'image'))
    .map((e) => {
      const name = String(e.name ?? '');
      const item: ZentuAiMediaInput = {
        id: String(e.id ?? ''),
        name,
        type: e.type as ZentuAiMediaInput['type'],
        tauriPath: String(e.path ?? ''),
      };
      const mime = guessMimeType(name);
      if (mime) item.mimeType = mime;
      return item;
    });
}

export function createLocalMediaNamespace() {
  const authorizeFolder = async (path: unknown): Promise<ZentuAiAuthorizedRoot> =>
    (await requireShell().invoke('authorize_media_folder', { path })) as ZentuAiAuthorizedRoot;
  const listFolder = async (path: unknown): Promise<ZentuAiMediaFolderListing> =>
    (await requireShell().invoke('list_media_folder', { path })) as ZentuAiMediaFolderListing;
  return {
    isAvailable: (): boolean => getShellCore() !== null,
    desktopInfo: async (): Promise<ZentuAiDesktopInfo | null> => {
      const core = getShellCore();
      return core ? ((await core.invoke('desktop_info')) as ZentuAiDesktopInfo) : null;
    },
    pickFolder: async (): Promise<ZentuAiMediaFolderListing | null> => {
      const dialog = getShellDialog();
      if (!dialog || !getShellCore()) return null;
      const chosen = await dialog.open({ title: PICK_FOLDER_TITLE, directory: true, multiple: false });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (typeof path !== 'string' || path === '') return null;
      await authorizeFolder(path);
      return listFolder(path);
    },
    authorizeFolder,
    listFolder,
    getAuthorizedRoots: async (): Promise<ZentuAiAuthorizedRoot[]> =>
      (await requireShell().invoke('get_authorized_media_roots')) as ZentuAiAuthorizedRoot[],
    revokeRoots: async (): Promise<void> => {
      await requireShell().invoke('revoke_media_roots');
    },
    readFile: async (path: unknown): Promise<ZentuAiDesktopMediaFilePayload> =>
      (await requireShell().invoke('read_media_file_base64', { path })) as ZentuAiDesktopMediaFilePayload,
    toImportMedia,
  };
}
