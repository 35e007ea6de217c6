// The person typing into the real fields: the header's project name and the title's 内容, 字号 and
// colour hex field. Keys reach a field only while it has focus, as in the window: once the editor
// has closed a field, what is typed goes nowhere.
import { act, fireEvent, screen } from '@testing-library/react';
import { MAX_PROJECT_NAME_CHARS } from '@/model/project/project-name';
import { resolveColorText } from '@/ui/kit/color-picker-model';
import type { PersonOp, Run } from './run';
import type { EndKey, FieldKind } from './schedule';
import type { ProjectView } from './view';

const LABELS: Record<FieldKind, string> = { name: '项目名称', content: '内容', fontSize: '字号', color: '十六进制颜色' };

/**
 * What a finished edit of the field with this text stores, or undefined when the field refuses it
 * (a blank or over-long name, text that is no number, no colour) and nothing is to change. A colour
 * is read as the picker reads what a person finishes typing (3 to 8 hex digits, the alpha kept).
 */
export function committedValue(field: FieldKind, text: string, current: unknown): string | number | undefined {
  switch (field) {
    case 'name': {
      const name = text.trim();
      return name === '' || [...name].length > MAX_PROJECT_NAME_CHARS ? undefined : name;
    }
    case 'content':
      return text;
    case 'fontSize':
      return /^\d+$/.test(text) ? Math.max(1, Number(text)) : undefined;
    case 'color': {
      const hex = resolveColorText(text, String(current).replace(/^#/, ''));
      return hex === undefined ? undefined : `#${hex.toUpperCase()}`;
    }
  }
}

/**
 * What a project switch may keep of a field the person has not finished: a whole value only (a
 * colour of 6 or 8 hex digits, a number, a name that is not blank), never "FF00", "-" or "".
 */
export function wholeValue(field: FieldKind, text: string, current: unknown): string | number | undefined {
  if (field === 'color' && !/^([0-9A-F]{6}|[0-9A-F]{8})$/i.test(text)) return undefined;
  return text === '' ? undefined : committedValue(field, text, current);
}

/**
 * Keys less than this far apart are still arriving: nothing may take what the person has typed so
 * far (the person has paused once this much has passed since the last key).
 */
export const STILL_TYPING_MS = 500;

export function fieldValue(field: FieldKind, view: ProjectView): unknown {
  return field === 'name' ? view.name : view.base.title?.[field];
}

/**
 * Clicks into the field; false when the open project shows no such field. What the person types is
 * expected in this project once they finish it (when it is a value the field takes). A switch may
 * meanwhile keep a whole value of what is typed so far, once the person has paused (judged when it
 * lands, `partial`).
 */
export function focus(run: Run, op: PersonOp): boolean {
  const input = screen.queryByLabelText(LABELS[op.field!]) as HTMLInputElement | null;
  if (!input) return false;
  const field = op.field!;
  op.input = input;
  op.typed = '';
  op.lastKeyAt = run.world.clock.now();
  act(() => input.focus());
  if (field === 'name') act(() => void fireEvent.click(input));
  const final = run.finals.get(op.op) ?? '';
  const current = run.model.states.get(op.origin)!;
  const now = field === 'name' ? current.name : current.base.title?.[field];
  const value = committedValue(field, final, now);
  op.before = now;
  op.required = final !== '' && value !== undefined && value !== now;
  op.expected.push(
    run.model.expect({
      label: `${field} typed "${final}" (op ${op.op})`,
      project: op.origin,
      entry: field !== 'name',
      detect: (view) => {
        const shown = fieldValue(field, view);
        // A name changes from the one the project holds now: a rename refused since the click took it back.
        if (shown === undefined || shown === (field === 'name' ? run.model.states.get(op.origin)?.name : now)) return false;
        return shown === value || (op.typed !== final && shown === wholeValue(field, op.typed!, now));
      },
      apply: (state, view) => {
        const shown = fieldValue(field, view);
        const switching = run.calls.filter((c) => ['create', 'open', 'open-missing'].includes(c.act.call) && c.answeredAt === undefined);
        const at = run.world.clock.now();
        // A steady text the person ends is whole as it stands: only one the field lost under them is a part of it.
        const endedByPerson = op.steady && op.endAt !== undefined && op.closedAt === undefined;
        if (shown !== value && !endedByPerson) op.partial = { typed: op.typed!, at, seq: run.model.landings, sinceKey: at - op.lastKeyAt!, switches: run.model.switches, during: switching };
        if (field === 'name') {
          // Not the name at the click: a rename refused since took that back, and so does this one's refusal.
          op.nameReplaced = state.name;
          state.name = shown as string;
        }
        else Object.assign(state.base.title!, { [field]: shown });
      },
    }),
  );
  return true;
}

/** Types into the field, which shows what was typed since it was clicked into (the first key replaced its text). */
export function type(run: Run, op: PersonOp, text: string): void {
  const input = op.input;
  if (!input || document.activeElement !== input) {
    closedUnder(run, op);
    // Said once an operation: a steady typist's keys after the field closed are many.
    if (!op.lostKeys) run.log.push(`  keys "${text}" reach no field${op.steady ? ' (and so do the keys after them)' : ''}`);
    op.lostKeys = (op.lostKeys ?? 0) + text.length;
    return;
  }
  const before = op.typed!;
  op.typed += text;
  if ((input as HTMLInputElement).value === op.typed) {
    // Keys that leave the field showing what it showed (typing "72" over "72"): a single one is no
    // input at all (the field hears nothing, so nothing is typing); of several, the first ones showed less.
    if (text.length === 1) return void run.log.push(`  key "${text}" leaves the field as it was`);
    act(() => void fireEvent.change(input, { target: { value: before + text.slice(0, -1) } }));
  }
  op.lastKeyAt = run.world.clock.now();
  (op.keyTimes ??= []).push(op.lastKeyAt);
  act(() => void fireEvent.change(input, { target: { value: op.typed } }));
}

/** The field closed under the person before they ended it: what had reached it stands as it was then. */
function closedUnder(run: Run, op: PersonOp): void {
  if (op.closedAt !== undefined || op.endAt !== undefined) return;
  op.closedAt = run.world.clock.now();
  op.closedTyped = op.typed;
}

export function end(run: Run, op: PersonOp, key: EndKey): void {
  const input = op.input;
  const focused = input !== undefined && document.activeElement === input;
  if (!focused && op.closedAt === undefined) {
    op.closedAt = run.world.clock.now();
    op.closedTyped = op.typed;
  }
  // In the wide world a switch commits a whole value of what was typed as it closes the field: an Escape after it takes nothing back.
  if (key === 'Escape' && run.wide && !focused) {
    run.log.push('  Escape reaches no field');
    return;
  }
  if (key !== 'Escape' && op.field === 'name' && focused) {
    // A name the person ends is a change from the one the project holds now, not at the click: a
    // rename refused since took that back, and typing the refused name again must rename it.
    const now = run.model.states.get(op.origin)?.name;
    const value = committedValue('name', op.typed ?? '', now);
    op.required = (op.typed ?? '') !== '' && value !== undefined && value !== now;
  }
  if (key === 'Escape') {
    op.required = false;
    op.escaped = true;
    for (const e of op.expected.splice(0)) run.model.drop(e);
    act(() => void fireEvent.keyDown(focused ? input : document.body, { key }));
  } else if (key === 'Enter') {
    act(() => void fireEvent.keyDown(focused ? input : document.body, { key }));
  } else if (focused) {
    act(() => input.blur());
  }
  if (!focused) run.log.push(`  ${key} reaches no field`);
}
