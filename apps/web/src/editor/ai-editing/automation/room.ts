/**
 * How an agent's clips and the person's edits share room on the timeline. An agent's call is
 * planned against the project as it stood when the call arrived. A clip it places where an edit of
 * the person's, committed since then, took the room (an element the person lengthened or moved onto
 * that span of the same track) is refused: the call answers 409 `room_taken`, naming the element in
 * the way and the span, and changes nothing. A person's edit released after an agent's clip took the
 * room stops at it, as at any neighbour (the settle rule, model/ripple/settle.ts).
 *
 * Every road that places an agent's clips holds this rule before it commits: `checkRoom` with the
 * tracks as the call arrived (or as its own last commit left them), the tracks it starts from now
 * and the tracks it would leave. What other agents' changes did since the arrival is laid over those
 * tracks as it is made (`withAgentChange`): an agent's own clips are no room the person took.
 */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { SceneTracks } from '@/model/timeline/types';

/** The code of a call refused because the person's edit took the room of a clip it places (the desktop answers 409). */
export const ROOM_TAKEN_CODE = 'room_taken';

interface Span {
  readonly startTime: number;
  readonly duration: number;
}

/** A clip a call places: its element (times in ticks) and the track it goes on. */
export interface PlacedClip {
  readonly trackId: string;
  readonly element: Span & { readonly id: string };
}

/** Where the room was taken: the placed clip's span and the element in its way, times in ticks. */
export interface RoomTaken {
  readonly trackId: string;
  readonly trackName: string;
  readonly placedId: string;
  readonly placedStart: number;
  readonly placedEnd: number;
  readonly elementId: string;
  readonly elementName: string;
  readonly elementStart: number;
  readonly elementEnd: number;
}

const overlap = (span: Span, from: number, to: number): number =>
  Math.max(0, Math.min(span.startTime + span.duration, to) - Math.max(span.startTime, from));

type Row = { name: string; elements: ReadonlyArray<Span & { id: string; name?: string }> };

function rows(tracks: SceneTracks): Map<string, Row> {
  return new Map(getTracksInDisplayOrder(tracks).map((t) => [t.id, { name: t.name, elements: t.elements }]));
}

/**
 * The first placed clip whose room an element of `now` took since `arrival`: an element on the same
 * track that covers more of the clip's span now than it did then (an element that was not on that
 * track then covered none of it). Elements the call places are not in anyone's way; an element that
 * already lay there as the call arrived was planned against. Null when every clip has its room.
 */
export function roomTaken(arrival: SceneTracks, now: SceneTracks, placed: ReadonlyArray<PlacedClip>): RoomTaken | null {
  const then = rows(arrival);
  const current = rows(now);
  const placedIds = new Set(placed.map((clip) => clip.element.id));
  for (const { trackId, element: clip } of placed) {
    const track = current.get(trackId);
    const from = clip.startTime;
    const to = clip.startTime + clip.duration;
    if (!track || to <= from) continue;
    const before = then.get(trackId)?.elements ?? [];
    for (const element of track.elements) {
      if (placedIds.has(element.id)) continue;
      const covered = overlap(element, from, to);
      if (covered <= 0) continue;
      const was = before.find((e) => e.id === element.id);
      if (was && overlap(was, from, to) >= covered) continue;
      return {
        trackId,
        trackName: track.name,
        placedId: clip.id,
        placedStart: from,
        placedEnd: to,
        elementId: element.id,
        elementName: element.name ?? '',
        elementStart: element.startTime,
        elementEnd: element.startTime + element.duration,
      };
    }
  }
  return null;
}

const seconds = (ticks: number) => Math.round((ticks / TICKS_PER_SECOND) * 1000) / 1000;

/** A call refused by the room rule; nothing was changed. */
export class RoomTakenError extends Error {
  readonly code = ROOM_TAKEN_CODE;
  constructor(
    readonly taken: RoomTaken,
    what: string,
  ) {
    super(
      `${what} would go at ${seconds(taken.placedStart)}–${seconds(taken.placedEnd)} s on track "${taken.trackName}" (${taken.trackId}), ` +
        `but the person's edit since the call arrived put element "${taken.elementName}" (${taken.elementId}) there, now at ` +
        `${seconds(taken.elementStart)}–${seconds(taken.elementEnd)} s. Nothing was changed: read the project again and place the clip where there is room.`,
    );
  }
}

/**
 * Holds the rule for a change from `before` (the tracks now) to `after`: the clips it places are the
 * elements of `after` not in `before`, and what stands beside them is the rest of `after` (so what the
 * change itself removes is in no one's way). Throws a `RoomTakenError` naming the clip as `labelOf`
 * gives it (else "a placed clip"); does nothing without `arrival`.
 */
export function checkRoom(
  arrival: SceneTracks | null | undefined,
  before: SceneTracks,
  after: SceneTracks,
  labelOf: (elementId: string) => string | undefined = () => undefined,
): void {
  if (!arrival) return;
  const existing = new Set(getTracksInDisplayOrder(before).flatMap((t) => t.elements.map((e) => e.id)));
  const placed: PlacedClip[] = [];
  const strip = <T extends { id: string; elements: ReadonlyArray<{ id: string }> }>(track: T): T => {
    const kept = track.elements.filter((e) => existing.has(e.id));
    for (const element of track.elements) if (!existing.has(element.id)) placed.push({ trackId: track.id, element: element as PlacedClip['element'] });
    return kept.length === track.elements.length ? track : { ...track, elements: kept };
  };
  const now: SceneTracks = { main: strip(after.main), overlay: after.overlay.map(strip), audio: after.audio.map(strip) };
  const taken = roomTaken(arrival, now, placed);
  if (taken) throw new RoomTakenError(taken, labelOf(taken.placedId) ?? 'a placed clip');
}

const sameSpan = (a: Span, b: Span) => a.startTime === b.startTime && a.duration === b.duration;

type Laid = { readonly id: string; readonly elements: ReadonlyArray<Span & { readonly id: string }> };

/** One track of `withAgentChange`; undefined when it is no longer there for the ground to hold. */
function keptTrack<T extends Laid>(ground: T | undefined, before: T | undefined, after: T | undefined): T | undefined {
  if (!after) return before ? undefined : ground;
  const prior = new Map<string, Span>(before?.elements.map((e) => [e.id, e]) ?? []);
  const planned = new Map(ground?.elements.map((e) => [e.id, e]) ?? []);
  const now = new Set(after.elements.map((e) => e.id));
  const elements = [
    ...after.elements.flatMap((e) => {
      const was = prior.get(e.id);
      if (!was || !sameSpan(was, e)) return [e];
      const kept = planned.get(e.id);
      return kept ? [kept] : [];
    }),
    ...(ground?.elements ?? []).filter((e) => !prior.has(e.id) && !now.has(e.id)),
  ];
  return { ...after, elements } as T;
}

function keptTracks<T extends Laid>(ground: ReadonlyArray<T>, before: ReadonlyArray<T>, after: ReadonlyArray<T>): T[] {
  const byId = (tracks: ReadonlyArray<T>) => new Map(tracks.map((t) => [t.id, t]));
  const [g, b, a] = [byId(ground), byId(before), byId(after)];
  const ids = new Set([...g.keys(), ...a.keys()]);
  return [...ids].map((id) => keptTrack(g.get(id), b.get(id), a.get(id))).filter((t): t is T => t !== undefined);
}

/**
 * A call's ground (the tracks it was planned against) once an agent's change from `before` to
 * `after` has been made: what that change placed, moved, resized or took out stands in it as the
 * change left it; every other element stays as the ground had it (one the person added since is
 * still not in it, one the person took out still is).
 */
export function withAgentChange(ground: SceneTracks, before: SceneTracks, after: SceneTracks): SceneTracks {
  return {
    main: keptTrack(ground.main, before.main, after.main) ?? after.main,
    overlay: keptTracks(ground.overlay, before.overlay, after.overlay),
    audio: keptTracks(ground.audio, before.audio, after.audio),
  };
}
