/**
 * The font picker: a trigger in the current family's face and a panel with a search field, three
 * tabs and a virtualised list of families (40 px rows, sprite previews at 0.8 scale for web fonts).
 */
'use client';

import { ChevronDown } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import { List, type RowComponentProps } from 'react-window';
import { cn } from '@/base/utils/text';
import { filterFontFamilies, systemFontSource, type FontPickerFamily, type FontPickerSource } from './font-picker-source';
import { Popover, PopoverContent, PopoverTrigger } from './popover';
import { Spinner } from './spinner';

const ROW_HEIGHT = 40;
const LIST_MAX_HEIGHT = 288;
const PREVIEW_SCALE = 0.8;
const TABS = ['All fonts', 'My fonts', 'Favorites'] as const;
type Tab = (typeof TABS)[number];

function FamilyFace({ entry }: { entry: FontPickerFamily }) {
  if (entry.system || !entry.preview) return <span style={{ fontFamily: entry.family }}>{entry.family}</span>;
  const { src, x, y, width, height } = entry.preview;
  const style: CSSProperties = {
    width: width * PREVIEW_SCALE,
    height: height * PREVIEW_SCALE,
    backgroundImage: `url(${src})`,
    backgroundPosition: `-${x * PREVIEW_SCALE}px -${y * PREVIEW_SCALE}px`,
    backgroundSize: 'auto',
    zoom: 1,
    transformOrigin: 'left center',
  };
  return <span role="img" aria-label={entry.family} className="block dark:invert" style={style} />;
}

function Row({ index, style, ariaAttributes, families, current, choose }: RowComponentProps<{ families: FontPickerFamily[]; current?: string; choose: (f: FontPickerFamily) => void }>) {
  const entry = families[index];
  return (
    <button
      type="button"
      {...ariaAttributes}
      style={style}
      aria-current={entry.family === current}
      className={cn('flex w-full items-center px-3 text-left text-sm hover:bg-popover-hover', entry.family === current && 'bg-accent')}
      onClick={() => choose(entry)}
    >
      <FamilyFace entry={entry} />
    </button>
  );
}

export function FontPicker({
  value,
  onChange,
  source = systemFontSource,
  className,
}: {
  value?: string;
  onChange: (family: string) => void;
  source?: FontPickerSource;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<Tab>('All fonts');
  const [query, setQuery] = useState('');
  const [families, setFamilies] = useState<FontPickerFamily[] | null | undefined>(undefined);

  const loading = useRef(false);
  const load = useCallback(() => {
    if (loading.current) return;
    loading.current = true;
    setFamilies(undefined);
    const done = (value: FontPickerFamily[] | null) => {
      loading.current = false;
      setFamilies(value);
    };
    source.loadFamilies().then(done, () => done(null));
  }, [source]);

  useEffect(() => {
    if (open && families === undefined) load();
  }, [open, families, load]);

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (!next) {
      setQuery('');
      setTab('All fonts');
    }
  };

  const choose = async (entry: FontPickerFamily) => {
    if (!entry.system) {
      try {
        await source.loadFont(entry.family);
      } catch {
        // The family still applies; the canvas falls back until its font arrives.
      }
    }
    onChange(entry.family);
    onOpenChange(false);
  };

  const shown = families ? filterFontFamilies(families, query) : [];

  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <button type="button" className={cn('flex h-7 w-full items-center justify-between gap-2 rounded-md border bg-input px-2 text-xs', className)}>
          <span className="truncate" style={value ? { fontFamily: value } : undefined}>
            {value || 'Select a font'}
          </span>
          <ChevronDown className="size-3.5 opacity-60" />
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-72 p-0" align="start">
        <div className="flex flex-col gap-2 border-b p-2">
          <input
            aria-label="搜索字体"
            value={query}
            placeholder={`Search ${tab.toLowerCase()}...`}
            className="h-7 rounded border bg-input px-2 text-xs outline-none"
            onChange={(e) => setQuery(e.target.value)}
          />
          <div role="tablist" className="flex gap-1">
            {TABS.map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={tab === t}
                className={cn('rounded px-2 py-0.5 text-xs', tab === t ? 'bg-accent text-foreground' : 'text-muted-foreground')}
                onClick={() => setTab(t)}
              >
                {t}
              </button>
            ))}
          </div>
        </div>
        {families === undefined && (
          <div className="flex items-center gap-2 p-4 text-xs text-muted-foreground">
            <Spinner /> Loading fonts...
          </div>
        )}
        {families === null && (
          <div className="flex flex-col items-start gap-2 p-4 text-xs">
            <span className="text-muted-foreground">Failed to load font previews.</span>
            <button
              type="button"
              className="rounded border px-2 py-1"
              onClick={() => {
                source.reset?.();
                load();
              }}
            >
              Retry
            </button>
          </div>
        )}
        {families && shown.length === 0 && <div className="p-4 text-xs text-muted-foreground">未找到字体。</div>}
        {families && shown.length > 0 && (
          <List
            rowComponent={Row}
            rowCount={shown.length}
            rowHeight={ROW_HEIGHT}
            rowProps={{ families: shown, current: value, choose }}
            overscanCount={15}
            style={{ height: Math.min(LIST_MAX_HEIGHT, shown.length * ROW_HEIGHT), width: 288 }}
          />
        )}
      </PopoverContent>
    </Popover>
  );
}
