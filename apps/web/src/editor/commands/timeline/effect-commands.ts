import { buildDefaultParamValues } from '@/model/params/element-params';
import type { ParamValue } from '@/model/params/types';
import { isVisualElement, type Effect, type TimelineElement } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import type { CommandResult } from '../command';
import { ElementEditCommand } from '../helpers';
import type { CommandEditor } from '../command-editor';
import { featureKinds } from '@/model/params/feature-kinds';

function withEffects(element: TimelineElement, edit: (effects: ReadonlyArray<Effect>) => ReadonlyArray<Effect> | null): TimelineElement {
  if (!isVisualElement(element)) return element;
  const effects = edit(element.effects ?? []);
  if (effects === null) return element;
  return { ...element, effects } as TimelineElement;
}

export class AddClipEffectCommand extends ElementEditCommand {
  private readonly effectId = generateUUID();
  private added = false;

  constructor(args: { trackId: string; elementId: string; effectType: string }) {
    super(args.trackId, args.elementId);
    this.effectType = args.effectType;
  }

  private readonly effectType: string;

  getEffectId(): string {
    return this.added ? this.effectId : '';
  }

  execute(editor: CommandEditor): CommandResult | void {
    this.added = false;
    return super.execute(editor);
  }

  protected edit(element: TimelineElement, editor: CommandEditor): TimelineElement {
    if (!isVisualElement(element)) return element;
    const { effects } = featureKinds();
    if (!effects.has(this.effectType)) {
      console.error(`Unknown effect: ${this.effectType}`);
      return element;
    }
    const definition = effects.get(this.effectType);
    const effect: Effect = { id: this.effectId, type: this.effectType, params: buildDefaultParamValues(definition.params), enabled: true };
    this.added = true;
    return withEffects(element, (effects) => [...effects, effect]);
  }
}

interface EffectRef {
  trackId: string;
  elementId: string;
  effectId: string;
}

export class RemoveClipEffectCommand extends ElementEditCommand {
  private readonly effectId: string;
  constructor(args: EffectRef) {
    super(args.trackId, args.elementId);
    this.effectId = args.effectId;
  }
  protected edit(element: TimelineElement): TimelineElement {
    return withEffects(element, (effects) => (effects.some((e) => e.id === this.effectId) ? effects.filter((e) => e.id !== this.effectId) : null));
  }
}

export class ToggleClipEffectCommand extends ElementEditCommand {
  private readonly effectId: string;
  constructor(args: EffectRef) {
    super(args.trackId, args.elementId);
    this.effectId = args.effectId;
  }
  protected edit(element: TimelineElement): TimelineElement {
    return withEffects(element, (effects) =>
      effects.some((e) => e.id === this.effectId) ? effects.map((e) => (e.id === this.effectId ? { ...e, enabled: !e.enabled } : e)) : null,
    );
  }
}

export class UpdateClipEffectParamsCommand extends ElementEditCommand {
  private readonly effectId: string;
  private readonly params: Readonly<Record<string, ParamValue | undefined>>;
  constructor(args: EffectRef & { params: Readonly<Record<string, ParamValue | undefined>> }) {
    super(args.trackId, args.elementId);
    this.effectId = args.effectId;
    this.params = args.params;
  }
  protected edit(element: TimelineElement): TimelineElement {
    return withEffects(element, (effects) => {
      if (!effects.some((e) => e.id === this.effectId)) return null;
      return effects.map((e) => {
        if (e.id !== this.effectId) return e;
        const params: Record<string, ParamValue> = { ...e.params };
        for (const [key, value] of Object.entries(this.params)) if (value !== undefined) params[key] = value;
        return { ...e, params };
      });
    });
  }
}

/** Moves one effect within the list; indexes outside the list leave it unchanged. */
export class ReorderClipEffectsCommand extends ElementEditCommand {
  private readonly fromIndex: number;
  private readonly toIndex: number;
  constructor(args: { trackId: string; elementId: string; fromIndex: number; toIndex: number }) {
    super(args.trackId, args.elementId);
    this.fromIndex = args.fromIndex;
    this.toIndex = args.toIndex;
  }
  protected edit(element: TimelineElement): TimelineElement {
    return withEffects(element, (effects) => {
      const valid = (i: number) => Number.isInteger(i) && i >= 0 && i < effects.length;
      if (!valid(this.fromIndex) || !valid(this.toIndex) || this.fromIndex === this.toIndex) return null;
      const next = [...effects];
      const [moved] = next.splice(this.fromIndex, 1);
      next.splice(this.toIndex, 0, moved);
      return next;
    });
  }
}
