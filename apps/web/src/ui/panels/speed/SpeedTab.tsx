// The Speed tab of video and audio elements: the rate field and the "Change pitch" switch.
'use client';

import { Gauge } from 'lucide-react';
import { useRef } from 'react';
import { Switch } from '@/ui/kit/basic';
import { Section, SectionContent, SectionFields, SectionHeader, SectionTitle } from '@/ui/kit/section';
import { useEditor } from '@/editor/core/use-editor';
import { PropertyNumberField } from '@/ui/panels/properties/PropertyNumberField';
import { MAX_RETIME_RATE, MIN_RETIME_RATE } from '@/model/retime/retime';
import type { RetimeConfig, TimelineElement } from '@/model/timeline/types';
import { buildSpeedRetime, formatSpeed, getChangePitchSwitch, getDisplayedSpeed, isDefaultSpeed, parseSpeedInput } from '../../../model/speed/speed-settings';

const SCRUB_RANGES = [
  { from: MIN_RETIME_RATE, to: 1, pixelsPerUnit: 160 },
  { from: 1, to: MAX_RETIME_RATE, pixelsPerUnit: 48 },
];

export function SpeedTab({ element, trackId }: { element: TimelineElement; trackId: string }) {
  const editor = useEditor();
  const retime = (element as { retime?: RetimeConfig }).retime;
  const rate = getDisplayedSpeed(retime);
  const maintainPitch = retime?.maintainPitch === true;
  // The rate last previewed, committed with the pitch choice when the edit ends.
  const previewed = useRef<number | null>(null);
  // The pitch choice as it stood before the preview (a preview writes the retime, and may drop it).
  const keptPitch = useRef(maintainPitch);
  if (previewed.current === null) keptPitch.current = maintainPitch;
  const ref = { trackId, elementId: element.id };

  const preview = (value: number) => {
    previewed.current = value;
    editor.timeline.previewElements({ updates: [{ ...ref, updates: { retime: buildSpeedRetime(value, keptPitch.current) } }] });
  };
  const commitRate = (value: number, pitch: boolean) => {
    previewed.current = null;
    if (editor.timeline.isPreviewActive()) editor.timeline.discardPreview();
    editor.timeline.updateElementRetime({ ...ref, retime: buildSpeedRetime(value, pitch) });
  };
  const commit = () => {
    if (previewed.current !== null) commitRate(previewed.current, keptPitch.current);
  };
  const cancel = () => {
    previewed.current = null;
    editor.timeline.discardPreview();
  };
  const pitch = getChangePitchSwitch(retime);
  return (
    <Section sectionKey={`${element.id}:speed`} collapsible>
      <SectionHeader>
        <SectionTitle>Speed</SectionTitle>
      </SectionHeader>
      <SectionContent>
        <SectionFields>
          <div className="flex items-center gap-2 text-xs">
            <span className="w-16 shrink-0 text-muted-foreground">Speed</span>
            <PropertyNumberField<number>
              label="Speed"
              suffix="x"
              icon={<Gauge className="size-3" />}
              displayValue={formatSpeed(rate)}
              parse={parseSpeedInput}
              onPreview={preview}
              onCommit={commit}
              onCancel={cancel}
              element={ref}
              isDefault={isDefaultSpeed(rate)}
              onReset={() => commitRate(1, maintainPitch)}
              scrubRanges={SCRUB_RANGES}
              scrubMin={MIN_RETIME_RATE}
              scrubMax={MAX_RETIME_RATE}
            />
          </div>
          <label className="flex items-center gap-2 text-xs">
            <Switch aria-label="Change pitch" checked={pitch.checked} disabled={pitch.disabled} onCheckedChange={(checked) => commitRate(rate, !checked)} />
            Change pitch
          </label>
        </SectionFields>
      </SectionContent>
    </Section>
  );
}
