// The properties panel: the selected element's property tabs and the active tab's fields.
'use client';

import { AudioLines, Blend, Gauge, Move, Settings, Shapes, Sparkles, Type } from 'lucide-react';
import type { ComponentType, ReactNode } from 'react';
import { getKeyframeAtTime } from '@/animation/queries';
import { resolveAnimationPathValueAtTime } from '@/animation/evaluate';
import { useEditor } from '@/core/use-editor';
import { ClipEffectsTab } from '@/effects/components/clip-effects-tab';
import { StandaloneEffectTab } from '@/effects/components/standalone-effect-tab';
import { GraphicTab } from '@/graphics/GraphicTab';
import { SpeedTab } from '@/speed/SpeedTab';
import { useAssetsPanelStore } from '@/assets-panel/store';
import { upsertPathKeyframe } from '@/animation/edit';
import { coerceParamValue, getChannelLayout } from '@/params/coerce';
import { getElementParamDefinitions, readElementParam, writeElementParam, type ParamElementKind } from '@/params/element-params';
import type { ParamDefinition, ParamValue } from '@/params/types';
import type { GraphicElement, TimelineElement, TimelineTrack } from '@/timeline/types';
import { cn } from '@/utils/text';
import { PropertyParamField } from './ParamField';
import { elementPlayhead } from './param-values';
import { usePropertiesStore } from './store';

export interface PropertiesTabDef {
  id: string;
  label: string;
  icon: ComponentType<{ className?: string }>;
  content: (trackId: string) => ReactNode;
}

const TRANSFORM_KEYS = ['transform.positionX', 'transform.positionY', 'transform.scaleX', 'transform.scaleY', 'transform.rotate'];
const TEXT_KEYS = ['content', 'fontFamily', 'fontSize', 'color', 'strokeColor', 'strokeWidth', 'textAlign', 'fontWeight', 'fontStyle', 'textDecoration', 'letterSpacing', 'lineHeight', 'background.enabled', 'background.color', 'background.cornerRadius', 'background.paddingX', 'background.paddingY', 'background.offsetX', 'background.offsetY'];

/** The element's parameter fields for the listed keys, each live while edited and one undo step when done. */
export function ElementParamsTab({ element, trackId, paramKeys }: { element: TimelineElement; trackId: string; paramKeys: ReadonlyArray<string> }) {
  const editor = useEditor();
  const playhead = useEditor((e) => e.playback.getCurrentTime());
  const { localTime, isPlayheadWithinElementRange } = elementPlayhead(playhead, element.startTime, element.duration);
  const definitions = getElementParamDefinitions(element.type as ParamElementKind).filter((d) => paramKeys.includes(d.key));
  const base = element.params ?? {};
  const visible = definitions.filter((d) => (d.dependencies ?? []).every((dep) => base[dep.param] === dep.equals));
  const ref = { trackId, elementId: element.id };

  const preview = (param: ParamDefinition, value: ParamValue) => {
    if (hasKeyframes(element, param.key) && isPlayheadWithinElementRange) {
      const existing = getKeyframeAtTime(element.animations, param.key, localTime);
      const animations = upsertPathKeyframe(element.animations, param.key, localTime, value, undefined, existing?.id, getChannelLayout(param), (v) =>
        coerceParamValue(param, v),
      );
      editor.timeline.previewElements({ updates: [{ ...ref, updates: { animations } }] });
    } else {
      editor.timeline.previewElements({ updates: [{ ...ref, updates: { params: writeElementParam(base, param.key, value) } }] });
    }
  };
  const commit = () => {
    if (editor.timeline.isPreviewActive()) editor.timeline.commitPreview();
  };

  return (
    <div className="flex flex-col gap-2 p-3">
      {visible.map((param) => {
        const baseValue = (readElementParam(base, param.key) ?? param.default) as ParamValue;
        const value = resolveAnimationPathValueAtTime(element.animations, param.key, localTime, baseValue);
        const keyframeAt = getKeyframeAtTime(element.animations, param.key, localTime);
        const keyframe =
          param.keyframable === false
            ? undefined
            : {
                isActive: !!keyframeAt,
                isDisabled: !isPlayheadWithinElementRange,
                onToggle: () => {
                  if (!isPlayheadWithinElementRange) return;
                  if (keyframeAt) editor.timeline.removeKeyframes({ keyframes: [{ ...ref, propertyPath: param.key, keyframeId: keyframeAt.id }] });
                  else editor.timeline.upsertKeyframes({ keyframes: [{ ...ref, propertyPath: param.key, time: localTime, value }] });
                },
              };
        return <PropertyParamField key={param.key} param={param} value={value} onPreview={(v) => preview(param, v)} onCommit={commit} keyframe={keyframe} />;
      })}
    </div>
  );
}

function hasKeyframes(element: TimelineElement, path: string): boolean {
  return !!element.animations && path in element.animations;
}

function paramsTab(id: string, label: string, icon: PropertiesTabDef['icon'], element: TimelineElement, keys: ReadonlyArray<string>): PropertiesTabDef {
  return { id, label, icon, content: (trackId) => <ElementParamsTab key={`${element.id}:${id}`} element={element} trackId={trackId} paramKeys={keys} /> };
}

/** The tabs of an element type in bar order, and the default tab. */
export function getPropertiesConfig(element: TimelineElement, hasAudio: boolean | undefined): { defaultTab: string; tabs: PropertiesTabDef[] } {
  const transform = paramsTab('transform', '变换', Move, element, TRANSFORM_KEYS);
  const blending = paramsTab('blending', '混合', Blend, element, ['opacity', 'blendMode']);
  const audio = paramsTab('audio', '音频', AudioLines, element, ['volume', 'muted']);
  const speed: PropertiesTabDef = { id: 'speed', label: '速度', icon: Gauge, content: (trackId) => <SpeedTab element={element} trackId={trackId} /> };
  const effects: PropertiesTabDef = {
    id: 'effects',
    label: '特效',
    icon: Sparkles,
    content: (trackId) =>
      element.type === 'effect' ? (
        <StandaloneEffectTab trackId={trackId} elementId={element.id} />
      ) : (
        <ClipEffectsTab trackId={trackId} elementId={element.id} onOpenEffects={() => useAssetsPanelStore.getState().setActiveTab('effects')} />
      ),
  };
  switch (element.type) {
    case 'text':
      return { defaultTab: 'text', tabs: [paramsTab('text', '文字', Type, element, TEXT_KEYS), transform, blending] };
    case 'video':
      return { defaultTab: 'transform', tabs: [transform, ...(hasAudio === false ? [] : [audio]), speed, blending, effects] };
    case 'image':
      return { defaultTab: 'transform', tabs: [transform, blending, effects] };
    case 'sticker':
      return { defaultTab: 'transform', tabs: [transform, blending, effects] };
    case 'graphic':
      return {
        defaultTab: 'graphic',
        tabs: [{ id: 'graphic', label: '图形', icon: Shapes, content: (trackId) => <GraphicTab element={element as GraphicElement} trackId={trackId} /> }, transform, blending, effects],
      };
    case 'audio':
      return { defaultTab: 'audio', tabs: [audio, speed] };
    default:
      return { defaultTab: 'effects', tabs: [effects] };
  }
}

export function PropertiesPanel() {
  const selected = useEditor((e) => e.selection.getSelectedElements());
  // A pair, so that the editor selector keeps it while the track and the element stay the same.
  const found = useEditor((e) => {
    const hit = selected.length === 1 ? e.timeline.getElementsWithTracks({ elements: selected })[0] : undefined;
    return hit ? [hit.track, hit.element] : null;
  });
  const assets = useEditor((e) => e.media.getAssets());
  const stored = usePropertiesStore((s) => s.activeTabPerType);
  const setActiveTab = usePropertiesStore((s) => s.setActiveTab);

  if (selected.length === 0)
    return (
      <div className="flex size-full flex-col items-center justify-center gap-2 text-center text-sm text-muted-foreground" data-panel="properties">
        <Settings className="size-8" />
        <p className="text-foreground">这里空空如也</p>
        <p>点击时间轴上的元素来编辑其属性</p>
      </div>
    );
  if (selected.length > 1) return <div className="p-4 text-sm" data-panel="properties">{`${selected.length} elements selected.`}</div>;
  if (!found) return null;
  const [track, element] = found as [TimelineTrack, TimelineElement];
  const mediaId = 'mediaId' in element ? (element as { mediaId: string }).mediaId : undefined;
  const hasAudio = mediaId ? assets.find((a) => a.id === mediaId)?.hasAudio : undefined;
  const config = getPropertiesConfig(element, hasAudio);
  const ids = config.tabs.map((t) => t.id);
  const storedTab = stored[element.type];
  const activeId = storedTab && ids.includes(storedTab) ? storedTab : ids.includes(config.defaultTab) ? config.defaultTab : ids[0];
  const active = config.tabs.find((t) => t.id === activeId) ?? config.tabs[0];
  return (
    <div className="flex size-full" data-panel="properties">
      <div role="tablist" aria-orientation="vertical" className="flex w-11 shrink-0 flex-col items-center gap-1 border-r py-2">
        {config.tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={tab.id === active.id}
            aria-label={tab.label}
            title={tab.label}
            onClick={() => setActiveTab(element.type, tab.id)}
            className={cn('rounded p-2', tab.id === active.id ? 'bg-accent text-foreground' : 'text-muted-foreground hover:text-foreground')}
          >
            <tab.icon className="size-4" />
          </button>
        ))}
      </div>
      <div className="min-w-0 flex-1 overflow-y-auto [scrollbar-width:none]">{active.content(track.id)}</div>
    </div>
  );
}
