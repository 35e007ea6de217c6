/**
 * The properties panel's masks tab: add a mask from the menu (hover previews it), invert or remove
 * it, and type its parameters; every field previews while edited, in a preview session of its own,
 * and writes one step when left. What a value means is made of the mask as committed, so a write
 * meanwhile stays under it. Each field's edit is one of the editor's open drafts, bound to the
 * mask's element.
 */
'use client';

import { Circle, Diamond, FlipHorizontal2, Heart, Layers, PenTool, Plus, RectangleHorizontal, Square, SquareSplitHorizontal, Star, Trash2, Type } from 'lucide-react';
import { useLayoutEffect, useRef, type ComponentType } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { ColorPicker } from '@/ui/kit/color-picker';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/ui/kit/dropdown-menu';
import { FontPicker } from '@/ui/kit/font-picker';
import { NumberField } from '@/ui/kit/number-field';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '@/ui/kit/tooltip';
import { getElementBounds } from '@/model/preview-geometry/element-bounds';
import { pageStickerSize } from '@/ui/preview/interaction/host';
import type { EditorCore } from '@/editor/core/editor-core';
import { useEditor } from '@/editor/core/use-editor';
import type { DraftCommitAnswer } from '@/editor/core/drafts';
import type { PreviewIntent } from '@/editor/core/preview-session';
import { useDraftOwner, useFieldDraft } from '@/editor/core/use-field-draft';
import { useMenuPreview } from '@/editor/core/use-menu-preview';
import { buildDefaultMaskInstance, getMaskDefinition, getMaskDefinitionsForMenu } from '@/model/masks/registry';
import type { MaskDefinition, MaskParams } from '@/model/masks/types';
import type { NumberParamDefinition } from '@/model/params/types';
import { isMaskableElement, type ElementRef, type Mask, type TimelineElement } from '@/model/timeline/types';
import { useControlSession } from '@/ui/kit/control-session';
import { elementIntent, useIntentStep } from './element-intent';
import { maskFieldRows, numberFromField, numberToField, type MaskFieldRow } from './mask-fields';
import type { PropertiesTabDef } from './PropertiesPanel';

export const ONLY_ONE_MASK_TOOLTIP = 'Only one mask is supported right now. If you need more, duplicate the clip and apply a different mask to each copy.';

const MASK_ICONS: Record<string, ComponentType<{ className?: string }>> = {
  split: SquareSplitHorizontal,
  'cinematic-bars': RectangleHorizontal,
  rectangle: Square,
  ellipse: Circle,
  heart: Heart,
  diamond: Diamond,
  star: Star,
  text: Type,
  freeform: PenTool,
};
const iconOf = (type: string) => MASK_ICONS[type] ?? Layers;

/** The element's size for a new mask: its bounds at the playhead, clamped into the element's time range. */
function elementSizeForNewMask(editor: EditorCore, element: TimelineElement): { width: number; height: number } | undefined {
  const canvasSize = editor.project.getActiveOrNull()?.settings.canvasSize;
  if (!canvasSize) return undefined;
  const playhead = editor.playback.getCurrentTime();
  const currentTime = Math.min(Math.max(playhead, element.startTime), element.startTime + Math.max(0, element.duration - 1));
  const bounds = getElementBounds(element, { currentTime, canvasSize, mediaAssets: editor.media.getAssets(), stickerSize: pageStickerSize });
  return bounds ? { width: Math.abs(bounds.width), height: Math.abs(bounds.height) } : undefined;
}

function AddMaskMenu({ editor, trackId, element, disabled, label, ariaLabel }: { editor: EditorCore; trackId: string; element: TimelineElement; disabled: boolean; label: string; ariaLabel?: string }) {
  const menu = useMenuPreview();
  const ref = { trackId, elementId: element.id };
  /** The mask an item adds, made once per hover so that its preview keeps one id. */
  const added = (definition: MaskDefinition): PreviewIntent => {
    const masks: Mask[] = [buildDefaultMaskInstance({ maskType: definition.type, elementSize: elementSizeForNewMask(editor, element) })];
    return elementIntent<TimelineElement>(ref, () => ({ masks }) as Partial<TimelineElement>);
  };

  const trigger = (
    <DropdownMenuTrigger asChild disabled={disabled}>
      <button type="button" aria-label={ariaLabel} className="flex items-center gap-1 rounded border px-2 py-1 text-xs hover:bg-accent disabled:opacity-50">
        <Plus className="size-3" />
        {label}
      </button>
    </DropdownMenuTrigger>
  );
  return (
    <DropdownMenu onOpenChange={(open) => !open && menu.onMenuClose()}>
      {disabled ? (
        <TooltipProvider delayDuration={0}>
          <Tooltip>
            <TooltipTrigger asChild>
              <span tabIndex={0}>{trigger}</span>
            </TooltipTrigger>
            <TooltipContent className="max-w-64">{ONLY_ONE_MASK_TOOLTIP}</TooltipContent>
          </Tooltip>
        </TooltipProvider>
      ) : (
        trigger
      )}
      <DropdownMenuContent align="start" onPointerLeave={menu.onPointerLeave}>
        {getMaskDefinitionsForMenu().map((definition) => {
          const Icon = iconOf(definition.type);
          return (
            <DropdownMenuItem
              key={definition.type}
              icon={<Icon className="size-4" />}
              onPointerEnter={() => menu.preview(added(definition))}
              onSelect={() => {
                // The chosen item's mask, hovered or reached by the keyboard, is the one written.
                menu.preview(added(definition));
                menu.commit();
              }}
            >
              {definition.name}
            </DropdownMenuItem>
          );
        })}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** What a value of one of the mask's parameters means (null: nothing). */
type MaskParamIntent = (key: string, value: unknown) => PreviewIntent | null;

function NumberRowField({ row, params, element, intent }: { row: Extract<MaskFieldRow['fields'][number], { kind: 'number' }>; params: MaskParams; element: ElementRef; intent: MaskParamIntent }) {
  const param = row.param as NumberParamDefinition;
  const owner = useDraftOwner(element);
  return (
    <NumberField
      aria-label={param.label}
      icon={param.shortLabel ?? param.label}
      value={numberToField(param, typeof params[param.key] === 'number' ? (params[param.key] as number) : Number(param.default))}
      sensitivity="slow"
      owner={owner}
      intent={(shown) => {
        const stored = numberFromField(param, shown);
        return stored === undefined ? null : intent(param.key, stored);
      }}
    />
  );
}

/**
 * A text mask's words: previewed while typed (a session of the field's), written on leaving, dropped
 * by Escape; an open draft bound to its element. Not focused, the box shows the mask's words as they
 * stand (an undo, an agent's write).
 */
function MaskTextField({ label, value, element, intent }: { label: string; value: string; element: ElementRef; intent(text: string): PreviewIntent | null }) {
  const draft = useFieldDraft();
  const session = useControlSession();
  const box = useRef<HTMLTextAreaElement>(null);
  const latest = useCommittedRef({ intent });
  // Left by Escape or closed by the editor: leaving then writes nothing.
  const dropped = useRef(false);
  useLayoutEffect(() => {
    const el = box.current;
    if (el && el.ownerDocument.activeElement !== el && el.value !== value) el.value = value;
  });
  /** Writes the words typed as one step; answers whether they differ from the mask's. */
  const commit = (): DraftCommitAnswer => {
    const typed = box.current?.value;
    if (!draft.isCurrent() || typed === undefined) return void session.cancel();
    session.write(latest.current.intent(typed));
    return typed !== value ? 'kept' : undefined;
  };
  const leaveWithout = () => {
    dropped.current = true;
    session.cancel();
    box.current?.blur();
  };
  return (
    <textarea
      ref={box}
      aria-label={label}
      rows={2}
      className="w-full rounded border bg-transparent px-2 py-1 text-xs"
      defaultValue={value}
      onFocus={() => {
        dropped.current = false;
        draft.begin({ element, field: label, commit, close: leaveWithout });
      }}
      onChange={(event) => {
        draft.noteInput();
        if (draft.isCurrent()) session.show(latest.current.intent(event.target.value));
      }}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        leaveWithout();
      }}
      onBlur={() => {
        if (!dropped.current) commit();
        draft.end();
      }}
    />
  );
}

function MaskSection({ editor, trackId, element, mask }: { editor: EditorCore; trackId: string; element: TimelineElement; mask: Mask }) {
  const definition = getMaskDefinition(mask.type);
  const Icon = iconOf(mask.type);
  const ref = { trackId, elementId: element.id };
  // Read the previewed mask so typed values show while a drag or a field edit is open.
  const live = useEditor((e) => {
    const tracks = e.timeline.getPreviewTracks();
    const all = tracks ? [tracks.main, ...tracks.overlay] : [];
    const found = all.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((x) => x.id === element.id);
    return (found && isMaskableElement(found) ? found.masks?.find((m) => m.id === mask.id) : undefined) ?? mask;
  });
  const params = live.params;
  // A parameter of this mask as committed set to a value; nothing once the mask is gone.
  const intent: MaskParamIntent = (key, value) =>
    elementIntent(ref, (committed) => {
      const all = isMaskableElement(committed) ? (committed.masks ?? []) : [];
      if (!all.some((m) => m.id === mask.id)) return null;
      return { masks: all.map((m) => (m.id === mask.id ? { ...m, params: { ...m.params, [key]: value } } : m)) } as Partial<TimelineElement>;
    });
  const step = useIntentStep();
  const inverted = params.inverted === true;
  const owner = useDraftOwner(ref);
  return (
    <div className="flex flex-col gap-3" data-mask-section={mask.type}>
      <div className="flex items-center gap-2 text-sm">
        <Icon className="size-4" />
        <span className="flex-1">{definition.name}</span>
        <button
          type="button"
          aria-label={`Toggle ${definition.name} mask inversion`}
          aria-pressed={inverted}
          className="rounded p-1 hover:bg-accent"
          onClick={() => editor.timeline.toggleMaskInverted({ ...ref, maskId: mask.id })}
        >
          <FlipHorizontal2 className="size-4" style={inverted ? { transform: 'scaleX(-1)' } : undefined} />
        </button>
        <button type="button" aria-label={`Remove ${definition.name} mask`} className="rounded p-1 hover:bg-accent" onClick={() => editor.timeline.removeMask({ ...ref, maskId: mask.id })}>
          <Trash2 className="size-4" />
        </button>
      </div>
      {maskFieldRows(definition).map((row) => (
        <div key={row.label + row.fields.map((f) => f.param.key).join()} className="flex items-start gap-2 text-xs" data-mask-row={row.label}>
          <span className="w-10 shrink-0 pt-1.5 text-muted-foreground">{row.label}</span>
          <div className="flex min-w-0 flex-1 flex-wrap gap-2">
            {row.fields.map((field) => {
              const key = field.param.key;
              switch (field.kind) {
                case 'number':
                  return (
                    <div key={key} className="min-w-20 flex-1">
                      <NumberRowField row={field} params={params} element={ref} intent={intent} />
                    </div>
                  );
                case 'text':
                  return (
                    <MaskTextField
                      key={`${key}:${mask.id}`}
                      label={field.param.label}
                      value={typeof params[key] === 'string' ? (params[key] as string) : ''}
                      element={ref}
                      intent={(text) => intent(key, text)}
                    />
                  );
                case 'font':
                  return (
                    <FontPicker key={key} value={typeof params[key] === 'string' ? (params[key] as string) : undefined} onChange={(family) => step(intent(key, family))} />
                  );
                case 'color': {
                  const hex = (typeof params[key] === 'string' ? (params[key] as string) : '#ffffff').replace(/^#/, '').toUpperCase();
                  return (
                    <ColorPicker
                      key={key}
                      value={hex}
                      owner={owner}
                      intent={(next) => intent(key, `#${next.replace(/^#/, '').toUpperCase()}`)}
                    />
                  );
                }
                case 'align':
                  return (
                    <select
                      key={key}
                      aria-label="描边对齐"
                      className="h-7 rounded border bg-background px-2 text-xs"
                      value={typeof params.strokeAlign === 'string' ? (params.strokeAlign as string) : 'center'}
                      onChange={(event) => step(intent('strokeAlign', event.target.value))}
                    >
                      <option value="inside">Inside</option>
                      <option value="center">Center</option>
                      <option value="outside">Outside</option>
                    </select>
                  );
              }
            })}
          </div>
        </div>
      ))}
    </div>
  );
}

export function MasksTab({ trackId, element: shown }: { trackId: string; element: TimelineElement }) {
  const editor = useEditor();
  // Which masks exist is the committed element's: a mask the add menu is only previewing on hover
  // must not swap the empty state (and the open menu in it) for the mask's fields.
  const committed = useEditor((e) => e.timeline.getElementsWithTracks({ elements: [{ trackId, elementId: shown.id }] })[0]?.element);
  const element = committed ?? shown;
  const masks = isMaskableElement(element) ? (element.masks ?? []) : [];
  return (
    <div className="flex flex-col gap-4 p-3" data-tab="masks">
      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">Masks</span>
        <AddMaskMenu editor={editor} trackId={trackId} element={element} disabled={masks.length > 0} label="" ariaLabel="Add mask" />
      </div>
      {masks.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-6 text-center text-xs text-muted-foreground">
          <p className="text-sm text-foreground">暂无蒙版</p>
          <p>添加蒙版以隐藏或显示图层的部分内容。</p>
          <AddMaskMenu editor={editor} trackId={trackId} element={element} disabled={false} label="添加蒙版" />
        </div>
      ) : (
        masks.slice(0, 1).map((mask) => <MaskSection key={mask.id} editor={editor} trackId={trackId} element={element} mask={mask} />)
      )}
    </div>
  );
}

/** The masks tab as the panel registers it for maskable element types. */
export function masksTab(element: TimelineElement): PropertiesTabDef {
  return { id: 'masks', label: '蒙版', icon: Layers, content: (trackId) => <MasksTab key={element.id} trackId={trackId} element={element} /> };
}
