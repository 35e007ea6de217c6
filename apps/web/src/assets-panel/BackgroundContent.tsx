// The "背景" tab of the settings view: blur presets, the solid colour palette and a custom colour.
'use client';

import { useEditor } from '@/core/use-editor';
import type { TBackground } from '@/project/types';
import { cn } from '@/utils/text';
import { BLUR_PRESETS, currentBackgroundColor, isColorSelected, isCustomColorSelected, SOLID_COLORS } from './background';

export function BackgroundContent({ background }: { background: TBackground }) {
  const editor = useEditor();
  const set = (next: TBackground, pushHistory = true) => editor.project.updateSettings({ settings: { background: next }, pushHistory });
  const swatch = 'size-20 shrink-0 rounded border';
  return (
    <div className="flex flex-col gap-4 p-3 text-xs">
      <section className="flex flex-col gap-2">
        <span className="font-medium">Blur</span>
        <div className="flex flex-wrap gap-2">
          {BLUR_PRESETS.map((preset) => (
            <button
              key={preset.label}
              type="button"
              aria-label={`Select ${preset.label} blur`}
              onClick={() => set({ type: 'blur', blurIntensity: preset.intensity })}
              className={cn(swatch, 'bg-muted', background.type === 'blur' && background.blurIntensity === preset.intensity && 'ring-2 ring-primary')}
            >
              {preset.label}
            </button>
          ))}
        </div>
      </section>
      <section className="flex flex-col gap-2">
        <span className="font-medium">颜色</span>
        <div className="flex flex-wrap gap-2">
          <label
            aria-label="选择自定义背景颜色"
            className={cn(swatch, 'relative bg-[conic-gradient(red,yellow,lime,cyan,blue,magenta,red)]', isCustomColorSelected(background, SOLID_COLORS) && 'ring-2 ring-primary')}
          >
            <span className="absolute bottom-1 right-1 size-4 rounded-sm border" style={{ background: currentBackgroundColor(background) }} />
            <input
              type="color"
              className="absolute inset-0 opacity-0"
              value={currentBackgroundColor(background).slice(0, 7)}
              onInput={(event) => set({ type: 'color', color: event.currentTarget.value }, false)}
              onChange={(event) => set({ type: 'color', color: event.currentTarget.value })}
            />
          </label>
          {SOLID_COLORS.map((color) => (
            <button
              key={color}
              type="button"
              aria-label={color}
              onClick={() => set({ type: 'color', color })}
              className={cn(swatch, isColorSelected(background, color) && 'ring-2 ring-primary')}
              style={{ background: color }}
            />
          ))}
        </div>
      </section>
    </div>
  );
}
