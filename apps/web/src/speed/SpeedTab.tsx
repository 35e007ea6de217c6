// The Speed tab of video and audio elements: the rate field and the "Change pitch" switch.
'use client';

import { Gauge } from 'lucide-react';
import { useRef } from 'react';
import { NumberField } from '@/components/ui/number-field';
import { useEditor } from '@/core/use-editor';
import { MAX_RETIME_RATE, MIN_RETIME_RATE } from '@/retime/retime';
import type { RetimeConfig, TimelineElement } from '@/timeline/types';
import { buildSpeedRetime, formatSpeed, getChangePitchSwitch, getDisplayedSpeed, parseSpeedInput } from './speed-settings';

const SCRUB_RANGES = [
  { from: MIN_RETIME_RATE, to: 1, pixelsPerUnit: 160 },
  { from: 1, to: MAX_RETIME_RATE, pixelsPerUnit: 48 },
];

export function SpeedTab({ element, trackId }: { element: TimelineElement; trackId: string }) {
  const editor = useEditor();
  const retime = (element as { retime?: RetimeConfig }).retime;
  const rate = getDisplayedSpeed(retime);
  const maintainPitch = retime?.maintainPitch === true;
  const previewed = useRef<number | null>(null);
  const ref = { trackId, elementId: element.id };

  const preview = (value: number) => {
    const parsed = parseSpeedInput(String(value));
    if (parsed === undefined) return;
    previewed.current = parsed;
    editor.timeline.previewElements({ updates: [{ ...ref, updates: { retime: buildSpeedRetime(parsed, maintainPitch) } }] });
  };
  const commit = (value: number, keepPitch = maintainPitch) => {
    const parsed = parseSpeedInput(String(value)) ?? previewed.current ?? rate;
    previewed.current = null;
    editor.timeline.discardPreview();
    editor.timeline.updateElementRetime({ ...ref, retime: buildSpeedRetime(parsed, keepPitch) });
  };
  const pitch = getChangePitchSwitch(retime);
  return (
    <section className="flex flex-col gap-3 p-3 text-xs">
      <span className="font-medium">Speed</span>
      <div className="flex items-center gap-2">
        <span className="w-16 shrink-0 text-muted-foreground">Speed</span>
        <NumberField
          aria-label="Speed"
          value={formatSpeed(rate)}
          suffix="x"
          icon={<Gauge className="size-3" />}
          defaultValue={1}
          onReset={() => commit(1)}
          scrubRanges={SCRUB_RANGES}
          scrubMin={MIN_RETIME_RATE}
          scrubMax={MAX_RETIME_RATE}
          onChange={preview}
          onCommit={(value) => commit(value)}
        />
      </div>
      <label className="flex items-center gap-2">
        <input type="checkbox" role="switch" checked={pitch.checked} disabled={pitch.disabled} onChange={(event) => commit(rate, !event.target.checked)} />
        Change pitch
      </label>
    </section>
  );
}
