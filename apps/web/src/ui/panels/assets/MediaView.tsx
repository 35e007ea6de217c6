// The media view: the project's imported media with import, sort, two view modes, drag and add at the playhead.
'use client';

import { ArrowDownUp, Grid2x2, List, Music, Plus, Upload, Video, Image as ImageIcon } from 'lucide-react';
import { useCallback, useEffect, useState, type DragEvent } from 'react';
import { SelectableItem, SelectableSurface } from '@/ui/shell/selection/selectable';
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from '@/ui/kit/context-menu';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/ui/kit/dropdown-menu';
import { toast } from '@/ui/kit/toaster';
import { useSelection } from '@/editor/selection/use-selection';
import { invokeAction } from '@/ui/keybindings/registry';
import { useEditor } from '@/editor/core/use-editor';
import { createBrowserMediaPlatform, processMediaAssets } from '@/editor/media/process-media';
import { showMediaUploadToast } from '@/editor/media/upload-toast';
import { MediaIntake } from '@/editor/media/intake';
import { intakeLimitMs } from '@/editor/media/intake-bounds';
import { useFileUpload } from '@/editor/media/use-file-upload';
import { storageService } from '@/editor/storage/storage-service';
import { buildElementFromMedia, toElementDurationTicks } from '@/model/timeline/builders';
import type { MediaAsset } from '@/model/timeline/types';
import { cn } from '@/base/utils/text';
import { hideDragImage, prepareBlankDragImage } from '@/ui/kit/drag-image';
import { AiVideoAnalysisButton } from '@/ui/panels/ai-editing/AiVideoAnalysisButton';
import { cloudUploadAllowed, importMediaFiles, uploadToCloud } from './import-media';
import { PanelView } from './PanelView';
import { formatMediaDuration, nextSort, shortenMediaName, SORT_LABELS, sortMediaAssets } from './media-list';
import { useAssetsPanelStore, type MediaSortKey } from './store';

const MASKABLE_TYPES = ['video', 'image', 'graphic'];

/** The timeline drag payload of a media item. */
export function mediaDragData(asset: MediaAsset) {
  return {
    id: asset.id,
    type: 'media' as const,
    mediaType: asset.type,
    name: asset.name ?? '',
    ...(asset.type === 'audio' ? {} : { targetElementTypes: MASKABLE_TYPES }),
  };
}

/** The cloud badge of a picture or video: synced, or waiting with the failure as its title. */
export function CloudBadge({ asset }: { asset: MediaAsset }) {
  if (asset.type === 'audio' || !asset.cloudUpload) return null;
  const uploaded = asset.cloudUpload.status === 'uploaded';
  return (
    <span
      data-cloud-status={asset.cloudUpload.status}
      title={uploaded ? '已同步到云端' : asset.cloudUpload.error}
      className={cn('absolute left-1 top-1 rounded px-1 text-[10px] leading-4', uploaded ? 'bg-constructive text-constructive-foreground' : 'bg-caution text-caution-foreground')}
    >
      {uploaded ? '云端' : '待同步'}
    </span>
  );
}

function Preview({ asset, grid }: { asset: MediaAsset; grid: boolean }) {
  const duration = formatMediaDuration(asset.duration);
  if (asset.type === 'image')
    return (
      <div className="relative size-full">
        <img src={asset.url ?? asset.thumbnailUrl} alt={asset.name} className="size-full object-cover" />
        {grid && <CloudBadge asset={asset} />}
      </div>
    );
  if (asset.type === 'video' && asset.thumbnailUrl)
    return (
      <div className="relative size-full">
        <img src={asset.thumbnailUrl} alt={asset.name} className="size-full rounded object-cover" />
        {grid && duration && <span className="absolute bottom-1 right-1 rounded bg-black/70 px-1 text-[10px] text-white">{duration}</span>}
        {grid && <CloudBadge asset={asset} />}
      </div>
    );
  const [Icon, label] = asset.type === 'video' ? [Video, '视频'] : asset.type === 'audio' ? [Music, '音频'] : [ImageIcon, '未知'];
  return (
    <div className={cn('relative flex size-full flex-col items-center justify-center rounded text-[10px] text-muted-foreground', asset.type === 'audio' && 'border')}>
      <Icon className="size-4" />
      {grid && <span>{label}</span>}
      {grid && duration && <span>{duration}</span>}
      {grid && <CloudBadge asset={asset} />}
    </div>
  );
}

/** "删除" for one item, "删除 N 项" for several. */
export function removeLabel(count: number): string {
  return count > 1 ? `删除 ${count} 项` : '删除';
}

function MediaItem({ asset, grid, removeCount, onAdd, onRemove }: { asset: MediaAsset; grid: boolean; removeCount: number; onAdd(): void; onRemove(): void }) {
  const editor = useEditor();
  const [drag, setDrag] = useState<{ x: number; y: number } | null>(null);
  const onDragStart = (event: DragEvent) => {
    hideDragImage(event.dataTransfer);
    editor.timeline.dragSource.begin({ dataTransfer: event.dataTransfer, dragData: mediaDragData(asset) });
    setDrag({ x: event.clientX, y: event.clientY });
  };
  const onDragEnd = () => {
    setDrag(null);
    editor.timeline.dragSource.end();
  };
  // The ghost follows the pointer and goes with any drop or cancel, wherever it happens: a web view
  // may skip the drag's end event after a drop it refused, which would leave the ghost painted.
  useEffect(() => {
    if (!drag) return;
    const follow = (event: globalThis.DragEvent) => setDrag({ x: event.clientX, y: event.clientY });
    const finish = () => setDrag(null);
    document.addEventListener('dragover', follow);
    document.addEventListener('drop', finish, true);
    document.addEventListener('dragend', finish, true);
    return () => {
      document.removeEventListener('dragover', follow);
      document.removeEventListener('drop', finish, true);
      document.removeEventListener('dragend', finish, true);
    };
  }, [drag !== null]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <ContextMenu>
    <ContextMenuTrigger asChild>
    <div
      draggable
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      data-media-id={asset.id}
      title={asset.name}
      className={cn('group relative select-none', grid ? 'flex w-28 flex-col gap-1' : 'flex h-8 items-center gap-2 px-1 hover:bg-accent')}
    >
      <div className={grid ? 'aspect-video w-full overflow-hidden rounded bg-muted' : 'size-6 shrink-0 overflow-hidden rounded bg-muted'}>
        <Preview asset={asset} grid={grid} />
      </div>
      <span className="truncate text-xs">{grid ? shortenMediaName(asset.name ?? '') : asset.name}</span>
      {grid && !drag && (
        <button
          type="button"
          aria-label="添加到时间线"
          onClick={onAdd}
          className="absolute right-1 top-1 hidden rounded bg-primary p-0.5 text-primary-foreground group-hover:block"
        >
          <Plus className="size-3" />
        </button>
      )}
      {drag && (
        <div className="pointer-events-none fixed z-50 size-20 overflow-hidden rounded ring-2 ring-primary" style={{ left: drag.x - 40, top: drag.y - 40 }} data-drag-ghost>
          <Preview asset={asset} grid={false} />
        </div>
      )}
    </div>
    </ContextMenuTrigger>
    <ContextMenuContent>
      <ContextMenuItem>导出片段</ContextMenuItem>
      <ContextMenuItem variant="destructive" onSelect={onRemove}>
        {removeLabel(removeCount)}
      </ContextMenuItem>
    </ContextMenuContent>
    </ContextMenu>
  );
}

export function MediaView() {
  const editor = useEditor();
  const assets = useEditor((e) => e.media.getAssets());
  const { mediaViewMode, mediaSortBy, mediaSortOrder, setMediaViewMode, setMediaSort, highlightMediaId, clearHighlight } = useAssetsPanelStore();
  const [progress, setProgress] = useState<number | null>(null);
  const busy = progress !== null;

  const importFiles = useCallback(
    async (files: File[]) => {
      if (files.length === 0) return;
      const project = editor.project.getActiveOrNull();
      if (!project) {
        toast.error('没有活跃的项目');
        return;
      }
      setProgress(0);
      const projectId = project.metadata.id;
      const library = editor.mediaLibrary;
      // From the files chosen until their bytes are stored the import is one intake: all of it lands in this project, or none.
      const intake = new MediaIntake(editor);
      try {
        await showMediaUploadToast(
          files.length,
          () =>
            importMediaFiles(files, projectId, {
              process: (list) =>
                processMediaAssets(list, {
                  platform: createBrowserMediaPlatform((size) => storageService.canStoreFile({ size })),
                  notify: editor.services.toast,
                  onProgress: ({ progress: p }) => setProgress(p),
                  limitOf: (file) => intakeLimitMs(file.size),
                }),
              mayLand: (assets) => intake.mayLand(assets),
              // Each file's store is bounded too: one that hangs leaves the project without it, and the intake ends.
              addMediaAsset: (asset) => library.addMediaAsset({ projectId, asset, bound: { limitMs: intakeLimitMs(asset.file.size), name: asset.name } }),
              landed: () => void intake.end(),
              canUpload: () => cloudUploadAllowed(),
              upload: uploadToCloud,
              recordCloudUpload: (id, cloudUpload) => library.updateMediaAsset({ projectId, id, patch: { cloudUpload } }),
              toastError: (title, description) => toast.error(title, { description }),
            }),
          { toast },
        );
      } catch (error) {
        console.error('Failed to import media:', error);
      } finally {
        void intake.end();
        setProgress(null);
      }
    },
    [editor],
  );
  useEffect(() => prepareBlankDragImage(), []);
  const upload = useFileUpload({ accept: 'image/*,video/*,audio/*', multiple: true, onFiles: (files) => void importFiles(files) });

  const addAtPlayhead = (asset: MediaAsset) => {
    const element = buildElementFromMedia({
      mediaId: asset.id,
      mediaType: asset.type,
      name: asset.name ?? '',
      duration: toElementDurationTicks({ seconds: asset.duration }),
      startTime: editor.playback.getCurrentTime(),
    });
    editor.timeline.insertElement({ element, placement: { mode: 'auto', trackType: asset.type === 'audio' ? 'audio' : 'video' } });
  };
  const { selection, setSelection, isSelected } = useSelection();
  const removalIds = (asset: MediaAsset) => (isSelected(asset.id) ? selection.selectedIds : [asset.id]);
  // Removal is the editor's action, as keys and agents would run it.
  const remove = (asset: MediaAsset) => {
    const project = editor.project.getActiveOrNull();
    if (project) invokeAction('remove-media-assets', { projectId: project.metadata.id, assetIds: removalIds(asset) }, 'mouseclick');
  };

  const sorted = sortMediaAssets(assets, mediaSortBy, mediaSortOrder);
  const grid = mediaViewMode === 'grid';
  const showOverlay = sorted.length === 0 || upload.isDragOver;
  const pickSort = (key: MediaSortKey) => {
    const next = nextSort({ sortBy: mediaSortBy, order: mediaSortOrder }, key);
    setMediaSort(next.sortBy, next.order);
  };
  const actions = (
    <div className="flex items-center gap-1">
      <AiVideoAnalysisButton />
      <button type="button" disabled={busy} className="rounded p-1 hover:bg-accent disabled:opacity-50" title={grid ? '切换到列表视图' : '切换到网格视图'} aria-label={grid ? '切换到列表视图' : '切换到网格视图'} onClick={() => setMediaViewMode(grid ? 'list' : 'grid')}>
        {grid ? <List className="size-4" /> : <Grid2x2 className="size-4" />}
      </button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            disabled={busy}
            className="rounded p-1 hover:bg-accent disabled:opacity-50"
            title={`按${mediaSortBy}排序 (${mediaSortOrder === 'asc' ? '升序' : '降序'})`}
            aria-label={`按${mediaSortBy}排序 (${mediaSortOrder === 'asc' ? '升序' : '降序'})`}
          >
            <ArrowDownUp className="size-4" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-28 text-xs">
          {(Object.keys(SORT_LABELS) as MediaSortKey[]).map((key) => (
            <DropdownMenuItem key={key} className="flex justify-between" onSelect={() => pickSort(key)}>
              {SORT_LABELS[key]}
              {key === mediaSortBy && <span>{mediaSortOrder === 'asc' ? '↑' : '↓'}</span>}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <button type="button" disabled={busy} className="flex items-center gap-1 rounded bg-primary px-2 py-1 text-xs text-primary-foreground disabled:opacity-50" onClick={upload.openFilePicker}>
        <Upload className="size-3" />
        导入
      </button>
    </div>
  );
  return (
    <PanelView title="素材" actions={actions}>
      <div {...upload.dragProps} className="flex min-h-full flex-col" data-testid="media-view">
        <input {...upload.fileInputProps} data-testid="media-file-input" />
        {showOverlay ? (
          <button type="button" disabled={busy} onClick={upload.openFilePicker} className="m-2 flex min-h-48 flex-1 flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed text-sm text-muted-foreground">
            <Upload className="size-8" />
            {busy ? (
              <>
                <span>正在处理文件 ({Math.round(progress ?? 0)}%)</span>
                <div className="h-1 w-32 overflow-hidden rounded bg-muted">
                  <div className="h-full bg-primary" style={{ width: `${progress ?? 0}%` }} />
                </div>
              </>
            ) : (
              <span>拖拽视频、照片和音频文件到此处</span>
            )}
          </button>
        ) : (
          <SelectableSurface
            ids={sorted.map((a) => a.id)}
            ariaLabel="素材"
            selection={selection}
            onSelectionChange={setSelection}
            revealId={highlightMediaId}
            onRevealComplete={clearHighlight}
            className={grid ? 'grid grid-cols-[repeat(auto-fill,7rem)] gap-2 p-2' : 'flex flex-col p-1'}
          >
            {sorted.map((asset) => (
              <SelectableItem key={asset.id} id={asset.id} className="rounded aria-selected:ring-2 aria-selected:ring-primary data-[revealed=true]:ring-2 data-[revealed=true]:ring-amber-400">
                <MediaItem asset={asset} grid={grid} removeCount={removalIds(asset).length} onAdd={() => addAtPlayhead(asset)} onRemove={() => remove(asset)} />
              </SelectableItem>
            ))}
          </SelectableSurface>
        )}
      </div>
    </PanelView>
  );
}
