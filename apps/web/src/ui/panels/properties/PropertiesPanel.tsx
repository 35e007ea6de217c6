// The properties panel: the selected element's property tabs and the active tab's fields.
'use client';

import { AudioLines, Blend, Gauge, Move, Settings, Shapes, Sparkles, Type } from 'lucide-react';
import type { ComponentType, ReactNode } from 'react';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '@/ui/kit/tooltip';
import { useEditor } from '@/editor/core/use-editor';
import { ClipEffectsTab } from '@/ui/panels/effects/clip-effects-tab';
import { StandaloneEffectTab } from '@/ui/panels/effects/standalone-effect-tab';
import { GraphicTab } from '@/ui/panels/graphics/GraphicTab';
import { SpeedTab } from '@/ui/panels/speed/SpeedTab';
import { useAssetsPanelStore } from '@/ui/panels/assets/store';
import { findTrackInSceneTracks } from '@/model/timeline/queries';
import type { GraphicElement, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { cn } from '@/base/utils/text';
import { ElementParamsTab } from './ElementParamsTab';
import { masksTab } from './MasksTab';
import { usePropertiesStore } from './store';

export interface PropertiesTabDef {
  id: string;
  label: string;
  icon: ComponentType<{ className?: string }>;
  content: (trackId: string) => ReactNode;
}

const TRANSFORM_KEYS = ['transform.positionX', 'transform.positionY', 'transform.scaleX', 'transform.scaleY', 'transform.rotate'];
const TEXT_KEYS = ['content', 'fontFamily', 'fontSize', 'color', 'strokeColor', 'strokeWidth', 'textAlign', 'fontWeight', 'fontStyle', 'textDecoration', 'letterSpacing', 'lineHeight', 'background.enabled', 'background.color', 'background.cornerRadius', 'background.paddingX', 'background.paddingY', 'background.offsetX', 'background.offsetY'];

function paramsTab(id: string, label: string, icon: PropertiesTabDef['icon'], element: TimelineElement, keys: ReadonlyArray<string>): PropertiesTabDef {
  return { id, label, icon, content: (trackId) => <ElementParamsTab key={`${element.id}:${id}`} element={element} trackId={trackId} paramKeys={keys} sectionKey={id} title={label} /> };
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
      return { defaultTab: 'transform', tabs: [transform, ...(hasAudio === false ? [] : [audio]), speed, blending, masksTab(element), effects] };
    case 'image':
      return { defaultTab: 'transform', tabs: [transform, blending, masksTab(element), effects] };
    case 'sticker':
      return { defaultTab: 'transform', tabs: [transform, blending, effects] };
    case 'graphic':
      return {
        defaultTab: 'graphic',
        tabs: [{ id: 'graphic', label: '图形', icon: Shapes, content: (trackId) => <GraphicTab element={element as GraphicElement} trackId={trackId} /> }, transform, blending, masksTab(element), effects],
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
  // Read from the preview tracks, so that fields follow a scrub or a typed value while it is previewed.
  const found = useEditor((e) => {
    const tracks = selected.length === 1 ? e.timeline.getPreviewTracks() : null;
    const track = tracks ? findTrackInSceneTracks({ tracks, trackId: selected[0].trackId }) : undefined;
    const element = (track?.elements as ReadonlyArray<TimelineElement> | undefined)?.find((el) => el.id === selected[0].elementId);
    return track && element ? [track, element] : null;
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
        <TooltipProvider delayDuration={0}>
          {config.tabs.map((tab) => (
            <Tooltip key={tab.id}>
              <TooltipTrigger asChild>
                <button
                  type="button"
                  role="tab"
                  aria-selected={tab.id === active.id}
                  aria-label={tab.label}
                  onClick={() => setActiveTab(element.type, tab.id)}
                  className={cn('rounded p-2', tab.id === active.id ? 'bg-accent text-foreground' : 'text-muted-foreground hover:text-foreground')}
                >
                  <tab.icon className="size-4" />
                </button>
              </TooltipTrigger>
              <TooltipContent side="right">{tab.label}</TooltipContent>
            </Tooltip>
          ))}
        </TooltipProvider>
      </div>
      <div className="min-w-0 flex-1 overflow-y-auto [scrollbar-width:none]">{active.content(track.id)}</div>
    </div>
  );
}
