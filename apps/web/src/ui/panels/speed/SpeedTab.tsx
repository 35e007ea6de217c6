// The Speed tab of video and audio elements: the rate field and the "Change pitch" switch. A rate
// previews as the clip's retime over the clip as committed (its pitch choice kept), and is written
// through the retime command, which lengthens or shortens the clip and what follows.
'use client';

import { Gauge } from 'lucide-react';
import { Switch } from '@/ui/kit/basic';
import { Section, SectionContent, SectionFields, SectionHeader, SectionTitle } from '@/ui/kit/section';
import { useEditor } from '@/editor/core/use-editor';
import { elementIntent } from '@/ui/panels/properties/element-intent';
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
  const ref = { trackId, elementId: element.id };
  const pitchOf = (clip: TimelineElement | undefined) => (clip as { retime?: RetimeConfig } | undefined)?.retime?.maintainPitch === true;
  const commitRate = (value: number, pitch: boolean) => editor.timeline.updateElementRetime({ ...ref, retime: buildSpeedRetime(value, pitch) });
  // The rate over the clip as committed, with the pitch choice it holds.
  const intent = (value: number) => elementIntent(ref, (committed) => ({ retime: buildSpeedRetime(value, pitchOf(committed)) }) as Partial<TimelineElement>);
  const apply = (value: number) => commitRate(value, pitchOf(editor.timeline.getElementsWithTracks({ elements: [ref] })[0]?.element));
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
              intent={intent}
              apply={apply}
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
