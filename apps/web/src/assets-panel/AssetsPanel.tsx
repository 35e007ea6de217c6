// The assets panel: a vertical bar of tabs beside the active tab's view.
'use client';

import { Blend, Captions, Film, Music, Settings, SlidersHorizontal, Sparkles, Sticker, Type } from 'lucide-react';
import type { ComponentType, ReactNode } from 'react';
import { EffectsView } from '@/effects/components/effects-view';
import { SoundsView } from '@/sounds/SoundsView';
import { StickersView } from '@/stickers/StickersView';
import { TextView } from '@/text/TextView';
import { cn } from '@/utils/text';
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
  captions: { label: '字幕', icon: Captions, view: () => comingSoon('字幕功能即将推出...') },
  adjustment: { label: '调整', icon: SlidersHorizontal, view: () => comingSoon('调整功能即将推出...') },
  settings: { label: '设置', icon: Settings, view: () => <SettingsView /> },
};

export function TabBar() {
  const { activeTab, setActiveTab } = useAssetsPanelStore();
  return (
    <div role="tablist" aria-orientation="vertical" className="flex w-12 shrink-0 flex-col items-center gap-1 overflow-y-auto py-2 [scrollbar-width:none]">
      {TAB_KEYS.map((key) => {
        const { label, icon: Icon } = TABS[key];
        return (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={key === activeTab}
            aria-label={label}
            title={label}
            onClick={() => setActiveTab(key)}
            className={cn('rounded p-2', key === activeTab ? 'bg-accent text-foreground' : 'text-muted-foreground hover:text-foreground')}
          >
            <Icon className="size-5" />
          </button>
        );
      })}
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
