import { DEFAULT_FPS } from '@/fps/utils';
import type { Bookmark } from '@/project/types';
import {
  getFrameTime,
  moveBookmarkInArray,
  removeBookmarkFromArray,
  toggleBookmarkInArray,
  updateBookmarkInArray,
  type BookmarkUpdates,
} from '@/timeline/bookmarks/list';
import { deepFreeze } from '@/utils/freeze';
import type { MediaTime } from '@/wasm/media-time';
import { getEditor } from '../helpers';
import { SceneListCommand } from './scene-list-command';

/** Edits the active scene's bookmark list; every time is taken to its frame first. */
abstract class BookmarkCommand extends SceneListCommand {
  protected frame(time: MediaTime): MediaTime {
    const fps = getEditor().project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS;
    return getFrameTime({ time, fps });
  }

  protected abstract editList(bookmarks: ReadonlyArray<Bookmark>): ReadonlyArray<Bookmark>;

  execute(): void {
    const scenes = this.captureScenes();
    const active = getEditor().scenes.getActiveSceneOrNull();
    if (!active) throw new Error('No active scene.');
    const bookmarks = this.editList(active.bookmarks);
    if (bookmarks === active.bookmarks) return;
    getEditor().scenes.setScenes({
      scenes: deepFreeze(scenes.map((s) => (s.id === active.id ? { ...s, bookmarks } : s))),
      activeSceneId: active.id,
    });
  }
}

export class ToggleBookmarkCommand extends BookmarkCommand {
  constructor(private readonly time: MediaTime) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>) {
    return toggleBookmarkInArray(bookmarks, this.frame(this.time));
  }
}

export class RemoveBookmarkCommand extends BookmarkCommand {
  constructor(private readonly time: MediaTime) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>) {
    return removeBookmarkFromArray(bookmarks, this.frame(this.time));
  }
}

export class UpdateBookmarkCommand extends BookmarkCommand {
  constructor(private readonly args: { time: MediaTime; updates: BookmarkUpdates }) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>) {
    return updateBookmarkInArray(bookmarks, this.frame(this.args.time), this.args.updates);
  }
}

export class MoveBookmarkCommand extends BookmarkCommand {
  constructor(private readonly args: { fromTime: MediaTime; toTime: MediaTime }) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>) {
    return moveBookmarkInArray(bookmarks, this.frame(this.args.fromTime), this.frame(this.args.toTime));
  }
}
