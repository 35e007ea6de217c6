/** Preview overlays: what a source offers, visibility, merging, and placement per plane and corner. */
import type { ReactNode } from 'react';

export interface PreviewOverlayDefinition {
  id: string;
  label: string;
  defaultVisible?: boolean;
}

export type PreviewOverlayMount =
  | { kind: 'hud'; anchor: 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right'; order?: number }
  | { kind: 'scene' | 'viewport'; x?: number; y?: number; width?: number; height?: number };

export interface PreviewOverlayInstance {
  id: string;
  mount: PreviewOverlayMount;
  plane?: 'under-interaction' | 'over-interaction';
  pointerEvents?: 'none' | 'auto';
  zIndex?: number;
  render(args: { sceneWidth: number; sceneHeight: number }): ReactNode;
}

export interface PreviewOverlaySource {
  definitions: ReadonlyArray<PreviewOverlayDefinition>;
  instances: ReadonlyArray<PreviewOverlayInstance>;
}

export function isOverlayVisible(definition: PreviewOverlayDefinition, stored: Readonly<Record<string, boolean>>): boolean {
  return stored[definition.id] ?? definition.defaultVisible ?? true;
}

/** Definitions deduplicated by id (the last wins), instances concatenated. */
export function mergeOverlaySources(sources: ReadonlyArray<PreviewOverlaySource>): PreviewOverlaySource {
  const definitions = new Map<string, PreviewOverlayDefinition>();
  for (const source of sources) for (const d of source.definitions) definitions.set(d.id, d);
  return { definitions: [...definitions.values()], instances: sources.flatMap((s) => s.instances) };
}

const HUD_CLASS = {
  'top-left': 'left-2 top-2 flex-col',
  'top-right': 'right-2 top-2 flex-col items-end',
  'bottom-left': 'left-2 bottom-2 flex-col-reverse',
  'bottom-right': 'right-2 bottom-2 flex-col-reverse items-end',
} as const;

/** The overlay elements of each plane, placed against the scene rectangle or the viewport. */
export function layoutOverlays(
  instances: ReadonlyArray<PreviewOverlayInstance>,
  scene: { left: number; top: number; width: number; height: number },
): { under: ReactNode[]; over: ReactNode[]; hud: ReactNode[] } {
  const sceneSize = { sceneWidth: scene.width, sceneHeight: scene.height };
  const sorted = [...instances].sort((a, b) => (a.zIndex ?? 0) - (b.zIndex ?? 0));
  const placed = (instance: PreviewOverlayInstance) => {
    const mount = instance.mount;
    if (mount.kind === 'hud') return null;
    const boxed = mount.x !== undefined || mount.y !== undefined || mount.width !== undefined || mount.height !== undefined;
    const offset = mount.kind === 'scene' ? { left: scene.left, top: scene.top } : { left: 0, top: 0 };
    const full = mount.kind === 'scene' ? { width: scene.width, height: scene.height } : { width: '100%', height: '100%' };
    const style = {
      position: 'absolute' as const,
      left: offset.left + (mount.x ?? 0),
      top: offset.top + (mount.y ?? 0),
      width: boxed ? mount.width : full.width,
      height: boxed ? mount.height : full.height,
      pointerEvents: instance.pointerEvents ?? 'none',
      zIndex: instance.zIndex ?? 0,
    };
    return (
      <div key={instance.id} style={style} data-overlay={instance.id}>
        {instance.render(sceneSize)}
      </div>
    );
  };
  const plane = (name: 'under-interaction' | 'over-interaction') =>
    sorted.filter((i) => (i.plane ?? 'over-interaction') === name && i.mount.kind !== 'hud').map(placed);
  const hud = (Object.keys(HUD_CLASS) as Array<keyof typeof HUD_CLASS>).flatMap((anchor) => {
    const items = sorted
      .filter((i): i is PreviewOverlayInstance & { mount: { kind: 'hud'; anchor: typeof anchor; order?: number } } => i.mount.kind === 'hud' && i.mount.anchor === anchor)
      .sort((a, b) => (a.mount.order ?? 0) - (b.mount.order ?? 0));
    if (items.length === 0) return [];
    return [
      <div key={`hud-${anchor}`} className={`absolute flex gap-1 ${HUD_CLASS[anchor]}`}>
        {items.map((i) => (
          <div key={i.id} style={{ pointerEvents: i.pointerEvents ?? 'none' }} data-overlay={i.id}>
            {i.render(sceneSize)}
          </div>
        ))}
      </div>,
    ];
  });
  return { under: plane('under-interaction'), over: plane('over-interaction'), hud };
}
