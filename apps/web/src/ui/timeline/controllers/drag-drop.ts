/**
 * Drops onto the timeline: assets, text, stickers, graphics and effects dragged from the editor's
 * panels, and files dragged from the desktop. Dropped files are one intake (editor/media/intake.ts):
 * placed in the project they were dropped in, or, when another has opened by the time they are
 * processed, nowhere.
 */
import { BatchCommand } from '@/editor/commands/command';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { takeIn, type MediaIntake } from '@/editor/media/intake';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import { AddTrackCommand } from '@/editor/commands/timeline/track-commands';
import { TimelineDragSource } from '@/editor/managers/timeline-manager';
import { DEFAULT_NEW_ELEMENT_DURATION } from '@/model/params/defaults';
import type { ParamValue } from '@/model/params/types';
import { getTracksInDisplayOrder, getTrackTypeForElementType } from '@/model/timeline/queries';
import { buildEffectElement, buildElementFromMedia, buildGraphicElement, buildStickerElement, buildTextElement, toElementDurationTicks } from '@/model/timeline/builders';
import type { ProcessedMediaAsset } from '@/editor/media/process-media';
import type { CreateTimelineElement, ElementType, MediaType } from '@/model/timeline/types';
import { computeDropTarget, type DropTarget } from '@/model/timeline/view/drop-target';
import { roundFrameTicks } from '@/base/wasm/media-time';
import { contentPoint, Disposers, Listeners, type GestureContext } from './gesture-context';

export type TimelineDragData =
  | { type: 'text'; id: string; name: string; content?: string }
  | { type: 'graphic'; id: string; name: string; definitionId: string; params?: Record<string, ParamValue> }
  | { type: 'sticker'; id: string; name: string; stickerId: string }
  | { type: 'effect'; id: string; name: string; effectType: string; targetElementTypes?: string[] }
  | { type: 'media'; id: string; name: string; mediaType: MediaType; targetElementTypes?: string[] };

const isFileDrag = (dt: DataTransfer | null) => !!dt && Array.from(dt.types).includes('Files');

/** The editor's payload: the drag source's while hovering, else the JSON the data transfer carries (readable only at drop). */
export function readDragData(active: unknown, dt: DataTransfer | null): TimelineDragData | null {
  if (active && typeof active === 'object' && 'type' in active) return active as TimelineDragData;
  const raw = dt?.getData(TimelineDragSource.MIME_TYPE);
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as unknown;
    return parsed && typeof parsed === 'object' && 'type' in parsed ? (parsed as TimelineDragData) : null;
  } catch {
    return null;
  }
}

const elementTypeOf = (data: TimelineDragData): ElementType => (data.type === 'media' ? data.mediaType : data.type);

/** How dropped files become assets (the editor page supplies processing and the upload notification). */
export interface FileDropHandler {
  (files: File[], place: (assets: ReadonlyArray<ProcessedMediaAsset>) => Promise<void>): Promise<void>;
}

export class DragDropController {
  isDragOver = false;
  dropTarget: DropTarget | null = null;
  private depth = 0;
  private readonly listeners = new Listeners();
  private readonly life = new Disposers();
  subscribe = this.listeners.subscribe;

  constructor(
    private readonly ctx: GestureContext,
    private readonly onFiles: FileDropHandler | null,
  ) {}

  /** A file let go anywhere else in the page must not make the web view open it in place of the editor. */
  attach(): void {
    this.life.run();
    const guard = (e: DragEvent) => {
      if (isFileDrag(e.dataTransfer)) e.preventDefault();
    };
    this.life.listen(document, 'dragover', guard);
    this.life.listen(document, 'drop', guard);
  }

  private carries(e: React.DragEvent | DragEvent): boolean {
    return this.ctx.editor.timeline.dragSource.isActive() || isFileDrag(e.dataTransfer) || Array.from(e.dataTransfer?.types ?? []).includes(TimelineDragSource.MIME_TYPE);
  }

  private set(over: boolean, target: DropTarget | null): void {
    const same = this.isDragOver === over && JSON.stringify(this.dropTarget) === JSON.stringify(target);
    this.isDragOver = over;
    this.dropTarget = target;
    if (!same) this.listeners.notify();
  }

  onDragEnter = (e: React.DragEvent | DragEvent): void => {
    if (!this.carries(e)) return;
    e.preventDefault();
    this.depth += 1;
    if (!this.isDragOver) this.set(true, this.dropTarget);
  };

  onDragLeave = (e: React.DragEvent | DragEvent): void => {
    if (!this.carries(e)) return;
    this.depth = Math.max(0, this.depth - 1);
    if (this.depth === 0) this.set(false, null);
  };

  private targetFor(data: TimelineDragData, clientX: number, clientY: number): DropTarget | null {
    const tracks = this.ctx.tracks();
    if (!tracks) return null;
    const p = contentPoint(this.ctx, clientX, clientY);
    const asset = data.type === 'media' ? this.ctx.editor.media.getAssets().find((a) => a.id === data.id) : undefined;
    const duration = data.type === 'media' ? toElementDurationTicks({ seconds: asset?.duration }) : DEFAULT_NEW_ELEMENT_DURATION;
    const target = computeDropTarget({
      elementType: elementTypeOf(data),
      mouseX: p.x,
      mouseY: p.y,
      tracks,
      playheadTime: this.ctx.editor.playback.getCurrentTime(),
      isExternalDrop: false,
      elementDuration: duration,
      zoomLevel: this.ctx.zoom(),
      // Only effects land on a clip; a media asset over an occupied spot goes to a free row or a new
      // track above or below, since a drop onto a clip would replace nothing.
      targetElementTypes: data.type === 'effect' ? data.targetElementTypes : undefined,
      rowExtraHeight: (i) => this.ctx.rowExtraHeight(i),
    });
    const fps = this.ctx.fps();
    return fps ? { ...target, xPosition: roundFrameTicks({ ticks: target.xPosition, fps }) } : target;
  }

  onDragOver = (e: React.DragEvent | DragEvent): void => {
    if (!this.carries(e)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    const data = readDragData(this.ctx.editor.timeline.dragSource.getActive(), null);
    this.set(true, data ? this.targetFor(data, e.clientX, e.clientY) : null);
  };

  onDrop = (e: React.DragEvent | DragEvent): void => {
    if (!this.carries(e)) return;
    e.preventDefault();
    e.stopPropagation();
    this.depth = 0;
    const data = readDragData(this.ctx.editor.timeline.dragSource.getActive(), e.dataTransfer);
    const files = Array.from(e.dataTransfer?.files ?? []);
    this.set(false, null);
    try {
      if (data) {
        const target = this.targetFor(data, e.clientX, e.clientY);
        if (target) this.dropPayload(data, target);
      } else if (files.length > 0) {
        void this.dropFiles(files, e.clientX, e.clientY);
      }
    } catch (error) {
      console.error('Failed to process drop:', error);
    }
  };

  private dropPayload(data: TimelineDragData, target: DropTarget): void {
    const { editor } = this.ctx;
    const start = target.xPosition;
    switch (data.type) {
      case 'text':
        return this.place(buildTextElement({ raw: { name: data.name, params: data.content !== undefined ? { content: data.content } : {} }, startTime: start }) as CreateTimelineElement, target);
      case 'sticker':
        return this.place(buildStickerElement({ stickerId: data.stickerId, name: data.name, startTime: start }), target);
      case 'graphic':
        return this.place(buildGraphicElement({ definitionId: data.definitionId, name: data.name, startTime: start, params: data.params }), target);
      case 'media': {
        if (target.targetElement) return; // replacing a clip's media is not offered
        const asset = editor.media.getAssets().find((a) => a.id === data.id);
        if (!asset) return;
        const element = buildElementFromMedia({ mediaId: asset.id, mediaType: asset.type, name: asset.name ?? data.name, duration: toElementDurationTicks({ seconds: asset.duration }), startTime: start });
        return this.place(element, target);
      }
      case 'effect': {
        if (target.targetElement) {
          editor.timeline.addClipEffect({ ...target.targetElement, effectType: data.effectType });
          return;
        }
        const element = buildEffectElement({ effectType: data.effectType, startTime: start });
        const tracks = this.ctx.tracks();
        const effectTrack = tracks && getTracksInDisplayOrder(tracks).find((t) => t.type === 'effect');
        if (effectTrack) editor.timeline.insertElement({ element, placement: { mode: 'explicit', trackId: effectTrack.id } });
        else this.place(element, target);
      }
    }
  }

  /** A new track: one undoable batch (add the track, insert the element); an existing row: insert there. */
  private place(element: CreateTimelineElement, target: DropTarget, extra: ReadonlyArray<import('@/editor/commands/command').Command> = []): void {
    const { editor } = this.ctx;
    const tracks = this.ctx.tracks();
    if (!tracks) return;
    if (target.isNewTrack) {
      const add = new AddTrackCommand(getTrackTypeForElementType(element.type), target.trackIndex);
      const insert = new InsertElementCommand({ element, placement: { mode: 'explicit', trackId: add.getTrackId() } });
      editor.command.execute({ command: new BatchCommand([...extra, add, insert]) });
      return;
    }
    const row = getTracksInDisplayOrder(tracks)[target.trackIndex];
    if (!row) return;
    const insert = new InsertElementCommand({ element, placement: { mode: 'explicit', trackId: row.id } });
    editor.command.execute({ command: extra.length ? new BatchCommand([...extra, insert]) : insert });
  }

  private async dropFiles(files: File[], clientX: number, clientY: number): Promise<void> {
    const { editor } = this.ctx;
    const onFiles = this.onFiles;
    if (!editor.project.getActiveOrNull() || !onFiles) return;
    try {
      await takeIn(editor, (intake) => onFiles(files, async (assets) => {
        if (!(await intake.mayLand(assets))) return;
        // The landing reads the marks around its steps: it passes the gate whole, after an agent's
        // change being stored (and lands nowhere when the project was left by then), in the scene
        // the files were dropped on.
        const landed = await editor.interaction.writeSoon(() => intake.landInItsScene(() => this.landDropped(intake, assets, clientX, clientY))).then(() => true, () => false);
        if (!landed) await intake.mayLand(assets);
      }));
    } catch (error) {
      console.error('Failed to process file drop:', error);
    }
  }

  /** Places each dropped asset where it was dropped (on the main track of an empty timeline), one undo step per file. */
  private landDropped(intake: MediaIntake, assets: ReadonlyArray<ProcessedMediaAsset>, clientX: number, clientY: number): void {
    const { editor } = this.ctx;
    for (const asset of assets) {
      try {
        const add = new AddMediaAssetCommand({ projectId: intake.projectId!, asset });
        const element = buildElementFromMedia({ mediaId: add.getAssetId(), mediaType: asset.type, name: asset.name, duration: toElementDurationTicks({ seconds: asset.duration }), startTime: editor.playback.getCurrentTime() });
        const tracks = this.ctx.tracks();
        if (!tracks) return;
        const emptyTimeline = tracks.overlay.length === 0 && tracks.audio.length === 0 && tracks.main.elements.length === 0;
        if (asset.type !== 'audio' && emptyTimeline) {
          const insert = new InsertElementCommand({ element, placement: { mode: 'explicit', trackId: tracks.main.id } });
          const from = editor.command.mark();
          editor.command.execute({ command: new BatchCommand([add, insert]) });
          void intake.stored(add, asset.file, { from, to: editor.command.mark() });
          continue;
        }
        const p = contentPoint(this.ctx, clientX, clientY);
        const target = computeDropTarget({
          elementType: element.type,
          mouseX: p.x,
          mouseY: p.y,
          tracks,
          playheadTime: editor.playback.getCurrentTime(),
          isExternalDrop: true,
          elementDuration: element.duration,
          zoomLevel: this.ctx.zoom(),
          rowExtraHeight: (i) => this.ctx.rowExtraHeight(i),
        });
        const from = editor.command.mark();
        this.place(element, target, [add]);
        void intake.stored(add, asset.file, { from, to: editor.command.mark() });
      } catch (error) {
        console.error('Failed to process file drop:', error);
      }
    }
  }

  destroy(): void {
    this.life.run();
    this.listeners.clear();
  }
}
