// The settings view: project name, frame rate and canvas size (presets and a custom size).
'use client';

import { Check } from 'lucide-react';
import { useRef, useState } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import type { DraftCommitAnswer } from '@/editor/core/drafts';
import { useEditor } from '@/editor/core/use-editor';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import { floatToFrameRate, frameRateToFloat } from '@/base/fps/utils';
import type { TCanvasSize } from '@/model/project/types';
import { useEditorStore } from '@/editor/stores/editor-store';
import { cn } from '@/base/utils/text';
import { selectAllOnFirstPress } from '@/ui/kit/field-rules';
import { Section, SectionContent, SectionHeader, SectionTitle } from '@/ui/kit/section';
import { BackgroundContent } from './BackgroundContent';
import { PanelView } from './PanelView';
import { aspectLabel, customSizeUpdate, dimensionRefusal, parseDimension, presetUpdate } from './canvas-settings';

const FPS_CHOICES = [24, 25, 30, 60, 120];

function Outline({ size }: { size: TCanvasSize }) {
  const scale = 16 / Math.max(size.width, size.height);
  return <span className="inline-block border border-current" style={{ width: size.width * scale, height: size.height * scale }} />;
}

/**
 * A canvas side typed and judged when the field is left (Enter leaves it too; Escape leaves it
 * without applying); the first press selects it. Another project opening meanwhile applies what is
 * typed when it is a side the canvas may take (an even number of pixels in range), drops it when
 * not, and closes the field.
 */
function DimensionField({ label, value, onLeave }: { label: string; value: number; onLeave(text: string): DraftCommitAnswer }) {
  const [draft, setDraft] = useState<string | null>(null);
  const bound = useFieldDraft();
  const input = useRef<HTMLInputElement>(null);
  const dropped = useRef(false);
  // The text as of the last keystroke and the leave as last rendered, for a commit outside React's events.
  const typed = useRef<string | null>(null);
  const leave = useCommittedRef(onLeave);
  const leaveWithout = () => {
    dropped.current = true;
    input.current?.blur();
  };
  return (
    <input
      ref={input}
      aria-label={label}
      className="h-7 w-20 rounded border bg-transparent px-2 text-xs"
      value={draft ?? String(Math.round(value))}
      onMouseDown={selectAllOnFirstPress}
      onFocus={() => {
        dropped.current = false;
        typed.current = null;
        bound.begin({
          field: label,
          commit: () => (typed.current !== null && bound.isCurrent() ? leave.current(typed.current) : undefined),
          close: leaveWithout,
        });
      }}
      onChange={(event) => {
        bound.noteInput();
        typed.current = event.target.value;
        setDraft(event.target.value);
      }}
      onBlur={() => {
        if (draft !== null && !dropped.current && bound.isCurrent()) onLeave(draft);
        bound.end();
        typed.current = null;
        setDraft(null);
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter') event.currentTarget.blur();
        if (event.key === 'Escape') {
          event.preventDefault();
          leaveWithout();
        }
      }}
    />
  );
}

export function SettingsView() {
  const editor = useEditor();
  const project = useEditor((e) => e.project.getActiveOrNull());
  const presets = useEditorStore((s) => s.canvasPresets);
  const [tab, setTab] = useState<'项目信息' | '背景'>('项目信息');
  const [refusal, setRefusal] = useState<string | null>(null);
  if (!project) return null;
  const { settings } = project;
  const update = (patch: Parameters<typeof editor.project.updateSettings>[0]["settings"] | null) => {
    if (patch) editor.project.updateSettings({ settings: patch });
  };
  const isCustom = settings.canvasSizeMode === 'custom';
  const applyCustom = (size: TCanvasSize) => update(customSizeUpdate(settings, size));
  // A refused side leaves the canvas as it is, the field shows it again, and the message says why.
  const leaveSide = (side: 'width' | 'height', label: string, text: string): DraftCommitAnswer => {
    const current = settings.canvasSize[side];
    if (text.trim() === String(current)) return void setRefusal(null);
    const value = parseDimension(text);
    if (value === undefined) {
      setRefusal(dimensionRefusal(label, text));
      return { dropped: text };
    }
    setRefusal(null);
    applyCustom({ ...settings.canvasSize, [side]: value });
    return 'kept';
  };
  const tabs = (
    <div role="tablist" className="flex gap-1 text-xs">
      {(['项目信息', '背景'] as const).map((label) => (
        <button key={label} type="button" role="tab" aria-selected={tab === label} onClick={() => setTab(label)} className={cn('rounded px-2 py-1', tab === label ? 'bg-accent' : 'text-muted-foreground')}>
          {label}
        </button>
      ))}
    </div>
  );
  if (tab === '背景')
    return (
      <PanelView title="设置" actions={tabs}>
        <BackgroundContent background={settings.background} />
      </PanelView>
    );
  return (
    <PanelView title="设置" actions={tabs}>
      <div className="flex flex-col gap-4 p-3 text-xs">
        <label className="flex flex-col gap-1">
          名称
          <input readOnly value={project.metadata.name} className="h-7 rounded border bg-transparent px-2" />
        </label>
        <label className="flex flex-col gap-1">
          帧率
          <select
            aria-label="帧率"
            className="h-7 rounded border bg-background px-2"
            value={Math.round(frameRateToFloat(settings.fps))}
            onChange={(event) => update({ fps: floatToFrameRate(Number(event.target.value)) })}
          >
            {FPS_CHOICES.map((fps) => (
              <option key={fps} value={fps}>{`${fps} fps`}</option>
            ))}
          </select>
        </label>
      </div>
      <Section sectionKey="settings:aspect-ratio" collapsible borderTop>
        <SectionHeader>
          <SectionTitle>宽高比</SectionTitle>
        </SectionHeader>
        <SectionContent className="flex flex-col gap-1 text-xs">
          {presets.map((preset) => {
            const selected = !isCustom && settings.canvasSize.width === preset.width && settings.canvasSize.height === preset.height;
            return (
              <button key={`${preset.width}x${preset.height}`} type="button" className={cn('flex items-center gap-2 rounded px-2 py-1 hover:bg-accent', selected && 'bg-accent')} onClick={() => update(presetUpdate(settings, preset))}>
                <Outline size={preset} />
                <span className="flex-1 text-left">{aspectLabel(preset)}</span>
                {selected && <Check className="size-3" />}
              </button>
            );
          })}
          <button type="button" className={cn('flex items-center gap-2 rounded px-2 py-1 hover:bg-accent', isCustom && 'bg-accent')} onClick={() => applyCustom(settings.lastCustomCanvasSize ?? settings.canvasSize)}>
            <span className="flex-1 text-left">自定义</span>
            {isCustom && <Check className="size-3" />}
          </button>
          {isCustom && (
            <div className="flex items-center gap-2 px-2">
              <DimensionField label="画布宽度" value={settings.canvasSize.width} onLeave={(text) => leaveSide('width', '画布宽度', text)} />
              ×
              <DimensionField label="画布高度" value={settings.canvasSize.height} onLeave={(text) => leaveSide('height', '画布高度', text)} />
            </div>
          )}
          {isCustom && refusal && (
            <p role="alert" className="px-2 text-destructive">
              {refusal}
            </p>
          )}
        </SectionContent>
      </Section>
    </PanelView>
  );
}
