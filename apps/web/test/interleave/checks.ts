// The invariants, checked after every step against the open editor and every stored project:
// each project holds exactly what the model says (the person's finished edits and the agent's
// acknowledged writes in the projects they belong to, nothing half-typed, nothing a refused call
// made), no clip without its medium, no medium another project's operation brought, every stored
// medium with all of its file's bytes, no two clips overlapping on a track, and, once nothing is
// in the person's hands, what the page shows is what is committed.
import { screen } from '@testing-library/react';
import { mediaTiming } from './media-platform';
import { digest, type ProjectState } from './model';
import { arrivedIn, violate, type Invariant, type Run } from './run';
import { storeFails } from './schedule';
import { slotSeconds, withoutRefusedFiles } from './agent';
import { liveView, storedViews, type ProjectView } from './view';

const TYPED_FIELDS = new Set(['content', 'color', 'fontSize']);

/**
 * A field holding a finished value in the wrong place or gone (a), a value a scrub passed through
 * committed where or before the person let go (a), or a value nobody finished typing (e).
 */
function typedFieldInvariant(run: Run, field: string, actual: unknown): [Invariant, string] {
  if (run.model.legit.get(field)?.has(JSON.stringify(actual))) return ['a', field];
  if ([...run.ops.values()].some((op) => op.passed?.has(JSON.stringify(actual)))) return ['a', 'scrub-value'];
  return ['e', field];
}

/** The project each of the person's files was brought into. */
function fileOrigins(run: Run): Map<string, string> {
  const origins = new Map<string, string>();
  for (const op of run.ops.values()) for (const f of op.files ?? []) origins.set(f.name, op.origin);
  return origins;
}

function refusedSlots(run: Run): Set<string> {
  return new Set(run.calls.filter((c) => c.act.call === 'bad-write').map((c) => `am@${slotSeconds((c.act as { slot: number }).slot)}+2`));
}

const multiset = (labels: string[]) => labels.reduce((m, l) => m.set(l, (m.get(l) ?? 0) + 1), new Map<string, number>());

/**
 * The person's files whose bytes the store is writing now and will refuse: shown (clip and medium)
 * until the store answers, then taken back out.
 */
export function refusedInStore(run: Run): Set<string> {
  const names = new Set<string>();
  for (const op of run.ops.values()) for (const f of op.files ?? []) if (storeFails(f) && mediaTiming.inStore(f.name)) names.add(f.name);
  return names;
}

/** Files whose bytes the disk keeps short or not at all while the store answers them as written (the person's and agents'). */
function unkeptFiles(run: Run): Set<string> {
  const names = new Set<string>();
  for (const op of run.ops.values()) for (const f of op.files ?? []) if (f.fails === 'short' || f.fails === 'none') names.add(f.name);
  for (const call of run.calls) {
    const media = (call.args.media as Array<{ name?: string }> | undefined) ?? [];
    if (call.act.call === 'import' && (call.act.kept === 'short' || call.act.kept === 'none') && media[1]?.name) names.add(media[1].name);
  }
  return names;
}

/** The media refused calls carried: none of them may stay in any project. */
function refusedCarried(run: Run): Set<string> {
  const names = new Set<string>();
  for (const call of run.calls) {
    if (run.world.answers.get(call.id)?.ok !== false) continue;
    for (const m of (call.args.media as Array<{ name?: string }> | undefined) ?? []) if (m.name) names.add(m.name);
    if (call.method === 'applyBgm' && typeof call.args.name === 'string') names.add(call.args.name);
  }
  return names;
}

/** The person's files the store refuses. */
function refusedFiles(run: Run): Set<string> {
  const names = new Set<string>();
  for (const op of run.ops.values()) for (const f of op.files ?? []) if (storeFails(f)) names.add(f.name);
  return names;
}

/** Every way `actual` differs from `expected`, each as a violation of the invariant it breaks. */
export function compare(run: Run, where: string, expected: ProjectState, actual: ProjectView, withMedia: boolean): void {
  const at = `${where} (${run.model.names(actual.id)})`;
  if (expected.name !== actual.name) violate(run, ...typedFieldInvariant(run, 'name', actual.name), `${at} is named "${actual.name}", expected "${expected.name}"`);
  if (withMedia) compareMedia(run, at, expected, actual);
  // A timeline an agent's call under way may lay again (the workflow's review) is judged once it is answered.
  if (run.model.following.has(actual.id)) return;
  for (const id of new Set([...Object.keys(expected.base), ...Object.keys(actual.base)])) {
    const [want, got] = [expected.base[id as keyof typeof expected.base], actual.base[id as keyof typeof actual.base]];
    if (!want || !got) {
      violate(run, 'a', id, `${at} ${got ? 'holds' : 'lacks'} the fixture's ${id}`);
      continue;
    }
    for (const key of Object.keys(want) as Array<keyof typeof want>) {
      if (key === 'track' || JSON.stringify(want[key]) === JSON.stringify(got[key])) continue;
      const field = id === 'title' && TYPED_FIELDS.has(key) ? `title.${key}` : `${id}.${key}`;
      const [inv, subject] = key === 'volume' ? ['b' as const, field] : field.startsWith('title.') ? typedFieldInvariant(run, field, got[key]) : ['a' as const, field];
      violate(run, inv, subject, `${at}: ${field} is ${JSON.stringify(got[key])}, expected ${JSON.stringify(want[key])}`);
    }
  }
  const [want, got] = [multiset(expected.extras.map((e) => e.label)), multiset(actual.extras.map((e) => e.label))];
  const origins = fileOrigins(run);
  const refused = refusedSlots(run);
  const storing = refusedInStore(run);
  for (const label of new Set([...want.keys(), ...got.keys()])) {
    const diff = (got.get(label) ?? 0) - (want.get(label) ?? 0);
    if (diff === 0) continue;
    const name = label.slice(0, label.indexOf('@'));
    if (storing.has(name)) continue;
    const text = `${at} ${diff > 0 ? `holds ${diff} clip(s) ${label} more` : `lacks ${-diff} clip(s) ${label}`} than expected`;
    if (diff > 0 && unkeptFiles(run).has(name)) violate(run, 'c', 'unkept-file', `${text}: a file whose bytes the disk did not keep`);
    else if (name === 'am') violate(run, diff > 0 && refused.has(label) ? 'f' : 'b', 'agent-clip', text);
    else violate(run, origins.get(name) !== actual.id ? 'c' : 'a', 'intake', text);
  }
}

/**
 * The media an agent's call still under way carries into the project (its staged copies may show in a
 * project left under it, until its answer says what it kept there).
 */
function carriedUnderWay(run: Run, projectId: string): Set<string> {
  const names = new Set<string>();
  for (const call of run.calls) {
    const ranIn = run.world.arrivals.get(call.id)?.openId;
    if (call.answeredAt !== undefined || (arrivedIn(run, call) !== projectId && ranIn !== projectId)) continue;
    for (const m of (call.args.media as Array<{ name?: string }> | undefined) ?? []) if (m.name) names.add(m.name);
    if (typeof call.args.name === 'string' && call.method === 'applyBgm') names.add(call.args.name);
  }
  return names;
}

/** The media: exactly those expected, and (stored) each with every byte of its file, in its record and in the store. */
function compareMedia(run: Run, at: string, expected: ProjectState, actual: ProjectView): void {
  const underWay = new Set([...carriedUnderWay(run, actual.id), ...refusedInStore(run)]);
  const settled = (names: readonly string[]) => JSON.stringify(names.filter((n) => !underWay.has(n)).sort());
  if (settled(expected.media) !== settled(actual.media)) {
    const unkept = unkeptFiles(run);
    const leftover = refusedCarried(run);
    const odd = [...actual.media.filter((m) => !expected.media.includes(m)), ...expected.media.filter((m) => !actual.media.includes(m))].filter((n) => !underWay.has(n));
    violate(run, 'c', odd.every((n) => unkept.has(n)) ? 'unkept-file' : odd.every((n) => leftover.has(n) && actual.media.includes(n)) ? 'refused-leftover' : 'media', `${at} holds the media [${actual.media.join(', ')}], expected [${[...expected.media].sort().join(', ')}]`);
  }
  for (const [name, { record, stored }] of Object.entries(actual.bytes ?? {})) {
    const bytes = run.bytes.get(name);
    const subject = unkeptFiles(run).has(name) ? 'unkept-file' : 'bytes';
    if (stored === null) violate(run, 'c', subject, `${at} has a record of ${name} but the store holds none of its bytes`);
    else if (bytes !== undefined && (stored !== bytes || record !== bytes)) violate(run, 'c', subject, `${at} holds ${stored} bytes of ${name} (its record says ${record}), whose file has ${bytes}`);
  }
}

/** What holds of any project, wherever it is read. */
function common(run: Run, where: string, view: ProjectView): void {
  const at = `${where} (${run.model.names(view.id)})`;
  for (const o of view.overlaps) violate(run, 'd', 'overlap', `${at}: ${o} overlap`);
  const origins = fileOrigins(run);
  for (const name of view.media) {
    const origin = origins.get(name);
    if (origin && origin !== view.id) violate(run, 'c', 'intake', `${at} holds ${name}, which the person brought into ${run.model.names(origin)}`);
  }
}

/** All checks of one step; `final`: everything has been saved, so the open project's stored copy must be exact too. */
export async function checkState(run: Run, { final = false } = {}): Promise<void> {
  const { model, world } = run;
  const live = liveView(world.editor);
  if (live?.id !== (model.openId ?? undefined)) {
    const refusedOpen = run.calls.some((c) => c.act.call === 'open-missing');
    violate(run, refusedOpen ? 'f' : 'b', 'open', `the editor has ${live ? run.model.names(live.id) : 'no project'} open, expected ${model.openId ? model.names(model.openId) : 'none (the person left it)'}`);
  } else if (live) {
    compare(run, 'the open editor', model.open(), live, true);
    common(run, 'the open editor', live);
    for (const o of live.orphans) violate(run, 'c', 'orphan', `the open editor (${model.names(live.id)}) holds ${o}, whose medium it does not hold`);
  }
  const stored = await storedViews(world.storedFiles);
  for (const [id, state] of model.states) {
    const view = stored.get(id);
    if (!view) {
      violate(run, 'b', 'stored', `${model.names(id)} is not stored`);
      continue;
    }
    if (model.pendingAdoption.delete(id)) model.adoptFollowed(id, withoutRefusedFiles(run, view));
    common(run, 'stored', view);
    if (id === model.openId && !final) {
      // Saves follow edits after a quiet moment: the stored copy of the open project is some state it has been in.
      // A clip of a file the store refused shows (and may be saved) until the store answers, then goes:
      // the stored copy is a state seen, as it was or without such clips.
      const refused = refusedFiles(run);
      const settled = { ...view, extras: view.extras.filter((e) => !refused.has(e.label.slice(0, e.label.indexOf('@')))) };
      const seen = model.seen.get(id);
      if (!seen?.has(digest(view)) && !seen?.has(digest(settled))) {
        if (process.env.DEBUG_STORED) require('node:fs').appendFileSync(process.env.DEBUG_STORED, `step ${run.step} STORED ${digest(view)}\nSETTLED ${digest(settled)}\nSEEN\n${[...model.seen.get(id)!].join('\n')}\n`);
        compare(run, 'stored', state, view, false);
      }
      continue;
    }
    compare(run, 'stored', state, view, true);
    for (const o of view.orphans) violate(run, 'c', 'orphan', `stored ${model.names(id)} holds ${o}, whose medium it does not hold`);
  }
}

/** The value a field shows for what is committed, as the field writes it. */
function shownAs(field: string, value: unknown): string {
  if (field === '十六进制颜色') return String(value).replace(/^#/, '').toUpperCase();
  return String(value);
}

/**
 * Once nothing is in the person's hands (no press held, no field being typed into or its end still
 * held for an agent's store, nobody leaving),
 * the page shows what is committed: the timeline's preview tracks and the preview settings are
 * the committed ones, and every field reads what its project holds. After a cancel (Escape, a
 * switch, the gate's bound, a lost window) nothing of the preview may linger.
 */
export function checkShown(run: Run): void {
  const { editor } = run.world;
  if (run.held || run.typing || run.endHeld || run.leaving || !editor.project.getActiveOrNull()) return;
  const committed = editor.scenes.getActiveSceneOrNull()?.tracks;
  const shown = editor.timeline.getPreviewTracks();
  if (committed && shown && JSON.stringify(shown) !== JSON.stringify(committed)) violate(run, 'h', 'preview-tracks', 'the timeline shows tracks other than the committed ones with nothing in hand');
  const settings = editor.project.getActive().settings;
  const shownSettings = editor.project.getPreviewSettings();
  if (shownSettings && JSON.stringify(shownSettings) !== JSON.stringify(settings)) violate(run, 'h', 'preview-settings', 'the preview settings differ from the committed ones with nothing in hand');
  const live = liveView(editor);
  if (!live) return;
  const fields: Array<[string, unknown]> = [
    ['项目名称', live.name],
    ['内容', live.base.title?.content],
    ['字号', live.base.title?.fontSize],
    ['十六进制颜色', live.base.title?.color],
  ];
  for (const [label, value] of fields) {
    const input = screen.queryByLabelText(label) as HTMLInputElement | null;
    if (!input || value === undefined || document.activeElement === input) continue;
    if (input.value.toUpperCase() !== shownAs(label, value).toUpperCase()) violate(run, 'h', `field:${label}`, `the ${label} field reads "${input.value}" with nothing in hand, while its project holds ${JSON.stringify(value)}`);
  }
}
