// The assets panel: a vertical bar of tabs beside the active tab's view.
'use client';

import { Blend, Captions, Film, Music, Settings, SlidersHorizontal, Sparkles, Sticker, Type } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '@/ui/kit/tooltip';
import { EffectsView } from '@/ui/panels/effects/effects-view';
import { SoundsView } from '@/ui/panels/sounds/SoundsView';
import { StickersView } from '@/ui/panels/stickers/StickersView';
import { Captions as CaptionsView } from '@/ui/panels/subtitles/Captions';
import { TextView } from '@/ui/panels/text/TextView';
import { cn } from '@/base/utils/text';
import { useResizeObserver } from '@/base/hooks/use-resize-observer';
import { MediaView } from './MediaView';
import { PanelView } from './PanelView';
import { SettingsView } from './SettingsView';
import { TAB_KEYS, useAssetsPanelStore, type AssetsTabKey } from './store';

const comingSoon = (line: string) => (
  <PanelView>
    <p className="p-4 text-sm text-muted-foreground">{line}</p>
  </PanelView>
);

const TABS: Record<AssetsTabKey, { label: string; icon: ComponentType<{ className?: string }>; view: () => ReactNode }> = {
  media: { label: '素材', icon: Film, view: () => <MediaView /> },
  sounds: { label: '音效', icon: Music, view: () => <SoundsView /> },
  text: { label: '文字', icon: Type, view: () => <TextView /> },
  stickers: { label: '贴纸', icon: Sticker, view: () => <StickersView /> },
  effects: { label: '特效', icon: Sparkles, view: () => <EffectsView /> },
  transitions: { label: '转场', icon: Blend, view: () => comingSoon('转场功能即将推出...') },
  captions: { label: '字幕', icon: Captions, view: () => <CaptionsView /> },
  adjustment: { label: '调整', icon: SlidersHorizontal, view: () => comingSoon('调整功能即将推出...') },
  settings: { label: '设置', icon: Settings, view: () => <SettingsView /> },
};

/** Whether the bar shows its top and bottom fades: scrolled down, and more tabs below (1 px tolerance). */
export function tabBarFades({ scrollTop, scrollHeight, clientHeight }: { scrollTop: number; scrollHeight: number; clientHeight: number }) {
  return { top: scrollTop > 0, bottom: scrollTop + clientHeight < scrollHeight - 1 };
}

export function TabBar() {
  const { activeTab, setActiveTab } = useAssetsPanelStore();
  const barRef = useRef<HTMLDivElement>(null);
  const [fades, setFades] = useState({ top: false, bottom: false });
  const recheck = useCallback(() => {
    const bar = barRef.current;
    if (bar) setFades((current) => {
      const next = tabBarFades(bar);
      return next.top === current.top && next.bottom === current.bottom ? current : next;
    });
  }, []);
  useEffect(recheck, [recheck]);
  useResizeObserver(barRef, recheck);
  return (
    <div className="relative flex w-12 shrink-0">
      <div
        ref={barRef}
        role="tablist"
        aria-orientation="vertical"
        onScroll={recheck}
        className="flex w-full flex-col items-center gap-1 overflow-y-auto py-2 [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      >
        <TooltipProvider delayDuration={10}>
          {TAB_KEYS.map((key) => {
            const { label, icon: Icon } = TABS[key];
            return (
              <Tooltip key={key}>
                <TooltipTrigger asChild>
                  <button
                    type="button"
                    role="tab"
                    aria-selected={key === activeTab}
                    aria-label={label}
                    onClick={() => setActiveTab(key)}
                    className={cn('shrink-0 rounded p-2', key === activeTab ? 'bg-accent text-foreground' : 'text-muted-foreground hover:text-foreground')}
                  >
                    <Icon className="size-5" />
                  </button>
                </TooltipTrigger>
                <TooltipContent side="right">{label}</TooltipContent>
              </Tooltip>
            );
          })}
        </TooltipProvider>
      </div>
      {fades.top && <div data-fade="top" className="pointer-events-none absolute inset-x-0 top-0 h-6 bg-gradient-to-b from-background to-transparent" />}
      {fades.bottom && <div data-fade="bottom" className="pointer-events-none absolute inset-x-0 bottom-0 h-6 bg-gradient-to-t from-background to-transparent" />}
    </div>
  );
}

export function AssetsPanel() {
  const activeTab = useAssetsPanelStore((s) => s.activeTab);
  return (
    <div className="flex size-full" data-panel="assets">
      <TabBar />
      <div className="w-px shrink-0 bg-border" />
      <div className="min-w-0 flex-1">{TABS[activeTab].view()}</div>
    </div>
  );
}
