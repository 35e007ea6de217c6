/**
 * The colour picker: a swatch over a checkerboard and a hex field that commits on Enter, leaving
 * or paste, and a panel (`ColorPickerContent`) with a saturation-value square, a hue strip, an
 * opacity strip and a format field. Values are hex digits without "#", six or eight. Both text
 * fields follow the kit's field rules: the first press selects the text, and text holding no
 * colour is refused with the reason while the field shows the colour it kept; Escape shows the
 * colour again and commits nothing. What is typed stays the field's while it is focused: a new
 * value meanwhile (an agent's write) does not replace it.
 *
 * The owner hands in what a colour means for the project (`intent`) and the picker shows it in a
 * preview session of its own (control-session.ts): a drag in the panel is a gesture from press to
 * release, written as one step when let go and leaving nothing when cancelled (the panel's hue goes
 * back to the press's); a typed, pasted or picked colour is one step at once. Given an `owner`,
 * typing and dragging are the owner's open edits: shown and written only while the owner says they
 * are current, and typed text committed when it is a whole colour (dropped when not: "F00" on the
 * way to F00080), and the field left, when the owner's project gives way.
 */
'use client';

import { Pipette, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { DraftCommitAnswer } from '@/editor/core/drafts';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { appendAlpha, COLOR_FORMATS, formatColorValue, hexToHsv, hsvToHex, parseColorInput, parseHexAlpha, type ColorFormat } from '@/base/utils/color';
import { cn } from '@/base/utils/text';
import { DEFAULT_COLOR, isWholeColorText, nextRememberedHue, resolveColorText } from './color-picker-model';
import { useControlSession, type ControlSession, type ValueIntent } from './control-session';
import { usePointerDrag } from './pointer-drag';
import { FieldMessage, invalidColorMessage, selectAllOnFirstPress } from './field-rules';
import { ownerAllows, type FieldOwner } from './field-owner';
import { Popover, PopoverContent, PopoverTrigger } from './popover';

interface ColorCallbacks {
  /** What a colour means for the project: shown while dragged, written as one step when finished. */
  intent?: ValueIntent<string>;
  /**
   * Each colour reached, for what the owner shows of its own (a popover's swatch), never a change
   * of the project; after a cancelled drag, the colour of the press again.
   */
  onChange?: (hex: string) => void;
  /** The finished colour written with the owner's own commands, in place of `intent`, as the session's release. */
  onChangeEnd?: (hex: string) => void;
  /** Where the picker's edits are kept beside the page's other open edits. */
  owner?: FieldOwner;
}

/** Writes a finished colour through `session` (one step), while the owner lets it; the owner's display hears it first. */
function finish(session: ControlSession, { intent, onChange, onChangeEnd, owner }: ColorCallbacks, hex: string): void {
  if (!ownerAllows(owner)) return;
  onChange?.(hex);
  session.write(intent?.(hex) ?? null, onChangeEnd && (() => onChangeEnd(hex)));
}

type EyeDropperCtor = new () => { open: () => Promise<{ sRGBHex: string }> };

/**
 * A text field of the picker while it is typed in: whether it is (a new value then waits), and
 * how it was left — by Enter, Tab or a click elsewhere (commit), or by Escape or its owner closing
 * it (show the value again).
 */
function useTypedField() {
  const input = useRef<HTMLInputElement>(null);
  const typing = useRef(false);
  const dropped = useRef(false);
  const leaveWithout = () => {
    dropped.current = true;
    input.current?.blur();
  };
  return {
    input,
    typing,
    /** The field took focus: its edit joins the owner's, committed by `commit` and closed by leaving without it. */
    focused(owner: FieldOwner | undefined, commit: () => DraftCommitAnswer) {
      typing.current = true;
      dropped.current = false;
      owner?.begin({ field: input.current?.getAttribute('aria-label') ?? undefined, commit, close: leaveWithout });
    },
    /** Escape: the field is left without committing. */
    escape(event: { preventDefault(): void }) {
      event.preventDefault();
      leaveWithout();
    },
    /** The field lost focus; whether what it holds is to be committed. */
    left(): boolean {
      typing.current = false;
      const commit = !dropped.current;
      dropped.current = false;
      return commit;
    },
  };
}

export function ColorPickerContent({
  value,
  onClose,
  dragging,
  ...callbacks
}: ColorCallbacks & { value: string; onClose?: () => void; dragging: React.MutableRefObject<boolean> }) {
  const { owner } = callbacks;
  const { hex, alpha } = parseHexAlpha(value || DEFAULT_COLOR);
  const [, s, v] = hexToHsv(hex);
  const [hue, setHue] = useState(() => hexToHsv(hex)[0]);
  const [mode, setMode] = useState<'custom' | 'saved'>('custom');
  const [format, setFormat] = useState<ColorFormat>('HEX');
  const [formatText, setFormatText] = useState(() => formatColorValue(hex, format));
  const [formatRefusal, setFormatRefusal] = useState<{ message: string; kept: string } | null>(null);
  const formatError = formatRefusal && formatRefusal.kept === hex ? formatRefusal.message : null;
  const setFormatError = (message: string | null) => setFormatRefusal(message === null ? null : { message, kept: hex });
  const formatField = useTypedField();
  const typed = useControlSession();
  useEffect(() => setHue((h) => nextRememberedHue(value, h)), [value]);
  useEffect(() => {
    if (!formatField.typing.current) setFormatText(formatColorValue(hex, format));
  }, [hex, format, formatField.typing]);

  // The drag under way: the colour and hue of its press, and the last colour it reached.
  const held = useRef<{ value: string; hue: number; last: string } | null>(null);
  const drags = usePointerDrag({
    dragging,
    onRelease() {
      const drag = held.current;
      // A drag the owner no longer lets write (its element or project gone) ends as a cancelled one.
      if (drag && ownerAllows(owner)) {
        held.current = null;
        finish(drags.session, callbacks, drag.last);
      } else drags.session.cancel();
      held.current = null;
      owner?.end();
    },
    onEnd(how) {
      if (how !== 'cancelled') return;
      // Nothing of a cancelled drag stays: the panel shows the colour and hue it had at the press.
      const drag = held.current;
      held.current = null;
      if (drag) {
        setHue(drag.hue);
        callbacks.onChange?.(drag.value);
      }
      owner?.end();
    },
  });
  const emit = (next: string) => {
    if (!held.current || !ownerAllows(owner)) return;
    held.current.last = next;
    callbacks.onChange?.(next);
    drags.session.show(callbacks.intent?.(next) ?? null);
  };
  // A drag is the owner's edit while it lasts (a gesture: nothing to commit early).
  const area = (move: (x: number, y: number) => void) => {
    const start = drags.area(move);
    return (event: React.PointerEvent<HTMLDivElement>) => {
      if (event.button !== 0) return;
      owner?.begin();
      held.current = { value, hue, last: value };
      start(event);
    };
  };
  const onSquare = area((x, y) => emit(appendAlpha(hsvToHex(hue, x, 1 - y), alpha)));
  const onHue = area((x) => {
    const h = x * 360;
    setHue(h);
    emit(appendAlpha(hsvToHex(h, s, v), alpha));
  });
  const onAlpha = area((x) => emit(appendAlpha(hex, Math.round(x * 100) / 100)));
  const eyeDropper = typeof window !== 'undefined' ? (window as unknown as { EyeDropper?: EyeDropperCtor }).EyeDropper : undefined;

  const commitFormatText = () => {
    const shown = formatColorValue(hex, format);
    if (formatText === shown) return;
    const parsed = format === 'HEX' ? resolveColorText(formatText, value) : parseColorInput(formatText, format);
    if (!parsed) {
      setFormatError(invalidColorMessage(formatText, hex));
      return setFormatText(shown);
    }
    setFormatError(null);
    finish(typed, callbacks, format === 'HEX' ? parsed : appendAlpha(parsed, alpha));
  };
  const typedFormat = useCommittedRef((): DraftCommitAnswer => {
    // Closed from outside, a format text still being typed is dropped; a whole one is committed.
    if (formatText === formatColorValue(hex, format)) return;
    if (!isWholeColorText(formatText, value, format)) return { dropped: formatText };
    commitFormatText();
    return 'kept';
  });

  return (
    <div className="flex w-64 flex-col gap-3" data-color-panel>
      <div className="flex items-center gap-1">
        {(['custom', 'saved'] as const).map((m) => (
          <button
            key={m}
            type="button"
            aria-pressed={mode === m}
            className={cn('rounded px-2 py-1 text-xs', mode === m ? 'bg-accent text-foreground' : 'text-muted-foreground')}
            onClick={() => setMode(m)}
          >
            {m === 'custom' ? '自定义' : '已保存'}
          </button>
        ))}
        <span className="flex-1" />
        {eyeDropper && (
          <button
            type="button"
            aria-label="从屏幕取色"
            className="rounded p-1 text-muted-foreground hover:text-foreground"
            onClick={async () => {
              try {
                const picked = await new eyeDropper().open();
                const next = resolveColorText(picked.sRGBHex, value);
                if (next) finish(typed, callbacks, next);
              } catch {
                // The user dismissed the eye-dropper.
              }
            }}
          >
            <Pipette className="size-4" />
          </button>
        )}
        {onClose && (
          <button type="button" aria-label="关闭" className="rounded p-1 text-muted-foreground hover:text-foreground" onClick={onClose}>
            <X className="size-4" />
          </button>
        )}
      </div>
      <div
        data-testid="color-square"
        className="relative h-40 w-full cursor-crosshair touch-none rounded"
        style={{ background: `linear-gradient(to top, #000, transparent), linear-gradient(to right, #fff, #${hsvToHex(hue, 1, 1)})` }}
        onPointerDown={onSquare}
      >
        <span
          className="pointer-events-none absolute size-3 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow"
          style={{ left: `${s * 100}%`, top: `${(1 - v) * 100}%` }}
        />
      </div>
      <div
        data-testid="hue-strip"
        className="relative h-3 w-full cursor-pointer touch-none rounded-full"
        style={{ background: 'linear-gradient(to right, #f00, #ff0, #0f0, #0ff, #00f, #f0f, #f00)' }}
        onPointerDown={onHue}
      >
        <span className="pointer-events-none absolute top-1/2 size-3 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow" style={{ left: `${(hue / 360) * 100}%` }} />
      </div>
      <div data-testid="alpha-strip" className="bg-checkerboard relative h-3 w-full cursor-pointer touch-none rounded-full" onPointerDown={onAlpha}>
        <div className="absolute inset-0 rounded-full" style={{ background: `linear-gradient(to right, transparent, #${hex})` }} />
        <span className="pointer-events-none absolute top-1/2 size-3 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white shadow" style={{ left: `${alpha * 100}%` }} />
      </div>
      <div className="flex items-center gap-2">
        <select
          aria-label="颜色格式"
          value={format}
          className="h-7 rounded border bg-input px-1 text-xs"
          onChange={(e) => setFormat(e.target.value as ColorFormat)}
        >
          {COLOR_FORMATS.map((f) => (
            <option key={f} value={f}>
              {f}
            </option>
          ))}
        </select>
        <input
          ref={formatField.input}
          aria-label="颜色值"
          aria-invalid={formatError ? true : undefined}
          value={formatText}
          className="h-7 min-w-0 flex-1 rounded border bg-input px-2 font-mono text-xs outline-none"
          onChange={(e) => {
            owner?.noteInput?.();
            setFormatText(e.target.value);
          }}
          onMouseDown={selectAllOnFirstPress}
          onFocus={() => {
            setFormatError(null);
            formatField.focused(owner, () => typedFormat.current());
          }}
          onBlur={() => {
            if (formatField.left() && ownerAllows(owner)) commitFormatText();
            else setFormatText(formatColorValue(hex, format));
            owner?.end();
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commitFormatText();
            if (e.key === 'Escape') formatField.escape(e);
          }}
        />
      </div>
      <FieldMessage message={formatError} className="pt-0" />
    </div>
  );
}

export function ColorPicker({
  value = DEFAULT_COLOR,
  align = 'end',
  side = 'left',
  className,
  ...callbacks
}: ColorCallbacks & { value?: string; align?: 'start' | 'center' | 'end'; side?: 'left' | 'right' | 'top' | 'bottom'; className?: string }) {
  const { owner } = callbacks;
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(value);
  // The refusal and the colour it kept; it speaks only while the field still holds that colour.
  const [refusal, setRefusal] = useState<{ message: string; kept: string } | null>(null);
  const error = refusal && refusal.kept === value ? refusal.message : null;
  const setError = (message: string | null) => setRefusal(message === null ? null : { message, kept: value });
  const dragging = useRef(false);
  const field = useTypedField();
  const session = useControlSession();
  useEffect(() => {
    if (!field.typing.current) setText(value);
  }, [value, field.typing]);

  const commit = (input: string) => {
    if (input === value) return;
    const next = resolveColorText(input, value);
    if (!next) {
      setError(invalidColorMessage(input, value));
      return setText(value);
    }
    setError(null);
    setText(next);
    finish(session, callbacks, next);
  };
  // The text as of the last keystroke, and the commit as last rendered, for a commit the owner asks for.
  const typed = useRef(text);
  typed.current = text;
  // Closed from outside (another project opens), what is typed is committed only when it is a whole colour.
  const commitTyped = useCommittedRef((): DraftCommitAnswer => {
    if (typed.current === value) return;
    if (!isWholeColorText(typed.current, value)) return { dropped: typed.current };
    commit(typed.current);
    return 'kept';
  });

  return (
    <div className={cn('flex min-w-0 flex-col', className)}>
      <div className="flex h-7 items-center gap-1.5 rounded-md border bg-input pr-2 pl-1">
        <Popover open={open} onOpenChange={setOpen}>
          <PopoverTrigger asChild>
            <button type="button" aria-label="打开取色器" className="bg-checkerboard relative size-5 shrink-0 overflow-hidden rounded-sm border">
              <span className="absolute inset-0" style={{ backgroundColor: `#${value}` }} />
            </button>
          </PopoverTrigger>
          <PopoverContent
            side={side}
            align={align}
            className="w-auto p-3"
            onOpenAutoFocus={(e) => e.preventDefault()}
            onCloseAutoFocus={(e) => e.preventDefault()}
            onInteractOutside={(e) => dragging.current && e.preventDefault()}
          >
            <ColorPickerContent {...callbacks} value={value} onClose={() => setOpen(false)} dragging={dragging} />
          </PopoverContent>
        </Popover>
        <span className="text-xs text-muted-foreground">#</span>
        <input
          ref={field.input}
          aria-label="十六进制颜色"
          value={text}
          className="h-full min-w-0 flex-1 bg-transparent font-mono text-xs uppercase outline-none"
          aria-invalid={error ? true : undefined}
          onChange={(e) => {
            owner?.noteInput?.();
            typed.current = e.target.value;
            setText(e.target.value);
          }}
          onMouseDown={selectAllOnFirstPress}
          onFocus={() => {
            setError(null);
            field.focused(owner, () => commitTyped.current());
          }}
          onBlur={() => {
            if (field.left() && ownerAllows(owner)) commit(text);
            else setText(value);
            owner?.end();
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
            if (e.key === 'Escape') field.escape(e);
          }}
          onPaste={(e) => {
            const pasted = e.clipboardData.getData('text');
            if (resolveColorText(pasted, value)) {
              e.preventDefault();
              commit(pasted);
            }
          }}
        />
      </div>
      <FieldMessage message={error} />
    </div>
  );
}
