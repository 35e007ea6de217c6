// The "背景" tab of the settings view: live blur presets, the solid palette with a custom colour,
// and the two gradient galleries, each in a collapsible section that remembers its state. The tab
// shows the background as previewed. The custom colour is the project's background colour as a
// settings intent: the picker shows a drag in its own session and writes it as one step when let
// go, and a cancelled drag leaves the background as it was. Its typing and dragging are open drafts
// of the editor, bound to the project they began in.
'use client';

import { useEffect, useRef, useState } from 'react';
import { ColorPickerContent } from '@/ui/kit/color-picker';
import { Popover, PopoverContent, PopoverTrigger } from '@/ui/kit/popover';
import { Section, SectionContent, SectionHeader, SectionTitle } from '@/ui/kit/section';
import { useEditor } from '@/editor/core/use-editor';
import type { PreviewIntent } from '@/editor/core/preview-session';
import { useDraftOwner } from '@/editor/core/use-field-draft';
import { effectPreviewService } from '@/model/effects/preview-service';
import { renderBlurPresetPreview } from './blur-preview';
import type { TBackground } from '@/model/project/types';
import { equalData } from '@/base/utils/equal';
import { cn } from '@/base/utils/text';
import { BLUR_PRESETS, currentBackgroundColor, isColorSelected, isCustomColorSelected, SOLID_COLORS } from './background';
import { PATTERN_CRAFT_GRADIENTS, SYNTAX_UI_GRADIENTS, type BackgroundGallery } from './galleries';

const GALLERIES: ReadonlyArray<BackgroundGallery> = [
  { id: 'colors', title: '颜色', entries: SOLID_COLORS },
  { id: 'pattern-craft', title: '图案工艺', entries: PATTERN_CRAFT_GRADIENTS },
  { id: 'syntax-ui', title: 'Syntax UI', entries: SYNTAX_UI_GRADIENTS },
];
const ALL_ENTRIES = GALLERIES.flatMap((g) => g.entries);
/** A swatch's name, read aloud: a solid colour by its hex text, a gradient (whose CSS text is no name) by its place in its gallery. */
const swatchName = (gallery: BackgroundGallery, entry: string, index: number) =>
  gallery.id === 'colors' ? `颜色 ${entry}` : `${gallery.title} 第 ${index + 1} 个`;
const swatch = 'size-20 shrink-0 overflow-hidden rounded border';
const outline = 'ring-2 ring-primary ring-offset-1 ring-offset-background';

function BlurPreview({ intensity }: { intensity: number }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const render = () => {
      if (canvasRef.current) renderBlurPresetPreview(canvasRef.current, intensity);
    };
    render();
    return effectPreviewService.onPreviewImageReady({ callback: render });
  }, [intensity]);
  return <canvas ref={canvasRef} className="size-full object-cover" data-blur-preview={intensity} />;
}

/** The background a custom colour stands for (the picker's digits, written as lower-case "#hex"). */
const colorBackground = (hex: string): PreviewIntent => ({ settings: () => ({ background: { type: 'color', color: `#${hex.toLowerCase()}` } }) });

function CustomColorSwatch({ background }: { background: TBackground }) {
  const [open, setOpen] = useState(false);
  const dragging = useRef(false);
  const owner = useDraftOwner();
  const color = currentBackgroundColor(background);
  const digits = /^#[0-9a-f]{6}([0-9a-f]{2})?$/i.test(color) ? color.slice(1).toUpperCase() : '000000';
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label="选择自定义背景颜色"
          className={cn(swatch, 'relative bg-[conic-gradient(red,yellow,lime,cyan,blue,magenta,red)]', isCustomColorSelected(background, ALL_ENTRIES) && outline)}
        >
          <span className="absolute bottom-1 right-1 size-4 rounded-sm border border-white" style={{ background: color }} />
        </button>
      </PopoverTrigger>
      <PopoverContent side="right" align="start" className="w-auto p-3" onInteractOutside={(e) => dragging.current && e.preventDefault()}>
        <ColorPickerContent
          value={digits}
          dragging={dragging}
          owner={owner}
          intent={colorBackground}
          onClose={() => setOpen(false)}
        />
      </PopoverContent>
    </Popover>
  );
}

/** `background` is the committed one, shown until a preview session shows another over it. */
export function BackgroundContent({ background: committed }: { background: TBackground }) {
  const editor = useEditor();
  // The previewed settings are made afresh at each read: the same background is kept while it is equal.
  const lastShown = useRef<TBackground | undefined>(undefined);
  const background =
    useEditor((e) => {
      const shown = e.project.getPreviewSettings()?.background;
      if (!(shown && lastShown.current && equalData(shown, lastShown.current))) lastShown.current = shown;
      return lastShown.current;
    }) ?? committed;
  const set = (next: TBackground) => editor.project.updateSettings({ settings: { background: next } });

  return (
    <div className="flex flex-col text-xs">
      <Section sectionKey="background-blur" collapsible defaultOpen>
        <SectionHeader>
          <SectionTitle>Blur</SectionTitle>
        </SectionHeader>
        <SectionContent>
          <div className="flex flex-wrap gap-2 p-0.5">
            {BLUR_PRESETS.map((preset) => (
              <button
                key={preset.label}
                type="button"
                aria-label={`Select ${preset.label} blur`}
                title={preset.label}
                onClick={() => set({ type: 'blur', blurIntensity: preset.intensity })}
                className={cn(swatch, background.type === 'blur' && background.blurIntensity === preset.intensity && outline)}
              >
                <BlurPreview intensity={preset.intensity} />
              </button>
            ))}
          </div>
        </SectionContent>
      </Section>
      {GALLERIES.map((gallery) => (
        <Section key={gallery.id} sectionKey={`settings:background-${gallery.id}`} collapsible defaultOpen={false}>
          <SectionHeader>
            <SectionTitle>{gallery.title}</SectionTitle>
          </SectionHeader>
          <SectionContent>
            <div className="flex flex-wrap gap-2 p-0.5">
              {gallery.id === 'colors' && <CustomColorSwatch background={background} />}
              {gallery.entries.map((entry, index) => (
                <button
                  key={entry}
                  type="button"
                  aria-label={swatchName(gallery, entry, index)}
                  onClick={() => set({ type: 'color', color: entry })}
                  className={cn(swatch, isColorSelected(background, entry) && outline)}
                  style={{ background: entry }}
                />
              ))}
            </div>
          </SectionContent>
        </Section>
      ))}
    </div>
  );
}
