// The grid guide's drawings: the lines over the scene, its chooser picture, its icon and its rows/columns fields.
'use client';

import { Grid3x3, MoveHorizontal } from 'lucide-react';
import { NumberField } from '@/ui/kit/number-field';
import { usePreviewStore } from '@/ui/preview/preview-store';
import { clampGridValue, getGridLines, GRID_DEFAULT, GRID_MAX, GRID_MIN, parseTypedGridValue } from '../../../model/guides/grid';

export function GridOverlay() {
  const gridConfig = usePreviewStore((s) => s.gridConfig);
  const { vertical, horizontal } = getGridLines(gridConfig);
  return (
    <div className="absolute inset-0" data-guide-grid={`${horizontal.length + 1}x${vertical.length + 1}`}>
      {vertical.map((f) => (
        <div key={`v${f}`} className="absolute inset-y-0 w-px bg-white/35" style={{ left: `${f * 100}%` }} data-grid-line="vertical" />
      ))}
      {horizontal.map((f) => (
        <div key={`h${f}`} className="absolute inset-x-0 h-px bg-white/35" style={{ top: `${f * 100}%` }} data-grid-line="horizontal" />
      ))}
    </div>
  );
}

export function GridPreviewPicture() {
  const { vertical, horizontal } = getGridLines({ rows: 3, cols: 4 });
  return (
    <div className="relative aspect-video w-full overflow-hidden rounded-sm border border-foreground/15">
      {vertical.map((f) => (
        <div key={`v${f}`} className="absolute inset-y-0 w-px bg-foreground/15" style={{ left: `${f * 100}%` }} />
      ))}
      {horizontal.map((f) => (
        <div key={`h${f}`} className="absolute inset-x-0 h-px bg-foreground/15" style={{ top: `${f * 100}%` }} />
      ))}
    </div>
  );
}

export const GridTriggerIcon = () => <Grid3x3 className="size-4" />;

function GridField({ label, value, onValue }: { label: string; value: number; onValue(value: number): void }) {
  return (
    <label className="flex items-center gap-2 text-xs">
      <span className="w-10 text-muted-foreground">{label}</span>
      <NumberField
        aria-label={label}
        value={value}
        allowExpressions={false}
        icon={<MoveHorizontal className="size-3" />}
        scrubMin={GRID_MIN}
        scrubMax={GRID_MAX}
        defaultValue={GRID_DEFAULT}
        onReset={() => onValue(GRID_DEFAULT)}
        onChange={(v) => onValue(clampGridValue(v))}
        onCommit={(v) => {
          const next = parseTypedGridValue(v);
          if (next !== null) onValue(next);
        }}
      />
    </label>
  );
}

export function GridOptions() {
  const gridConfig = usePreviewStore((s) => s.gridConfig);
  const setGridConfig = usePreviewStore((s) => s.setGridConfig);
  return (
    <div className="space-y-2">
      <GridField label="行数" value={clampGridValue(gridConfig.rows)} onValue={(rows) => setGridConfig({ rows })} />
      <GridField label="列数" value={clampGridValue(gridConfig.cols)} onValue={(cols) => setGridConfig({ cols })} />
    </div>
  );
}
