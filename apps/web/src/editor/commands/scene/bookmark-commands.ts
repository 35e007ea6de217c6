import { DEFAULT_FPS } from '@/base/fps/utils';
import type { Bookmark } from '@/model/project/types';
import {
  getFrameTime,
  moveBookmarkInArray,
  removeBookmarkFromArray,
  toggleBookmarkInArray,
  updateBookmarkInArray,
  type BookmarkUpdates,
} from '@/model/timeline/bookmarks/list';
import { deepFreeze } from '@/base/utils/freeze';
import type { MediaTime } from '@/base/wasm/media-time';
import type { CommandResult } from '../command';
import { SceneListCommand } from './scene-list-command';
import type { CommandEditor } from '../command-editor';

/** Edits the active scene's bookmark list; every time is taken to its frame first. */
abstract class BookmarkCommand extends SceneListCommand {
  protected frame(editor: CommandEditor, time: MediaTime): MediaTime {
    const fps = editor.project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS;
    return getFrameTime({ time, fps });
  }

  protected abstract editList(bookmarks: ReadonlyArray<Bookmark>, editor: CommandEditor): ReadonlyArray<Bookmark>;

  execute(editor: CommandEditor): CommandResult | void {
    const scenes = this.captureScenes(editor);
    const active = editor.scenes.getActiveSceneOrNull();
    if (!active) throw new Error('No active scene.');
    const bookmarks = this.editList(active.bookmarks, editor);
    if (bookmarks === active.bookmarks) return;
    return { scenes: { scenes: deepFreeze(scenes.map((s) => (s.id === active.id ? { ...s, bookmarks } : s))), activeSceneId: active.id } };
  }
}

export class ToggleBookmarkCommand extends BookmarkCommand {
  constructor(private readonly time: MediaTime) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>, editor: CommandEditor) {
    return toggleBookmarkInArray(bookmarks, this.frame(editor, this.time));
  }
}

export class RemoveBookmarkCommand extends BookmarkCommand {
  constructor(private readonly time: MediaTime) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>, editor: CommandEditor) {
    return removeBookmarkFromArray(bookmarks, this.frame(editor, this.time));
  }
}

export class UpdateBookmarkCommand extends BookmarkCommand {
  constructor(private readonly args: { time: MediaTime; updates: BookmarkUpdates }) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>, editor: CommandEditor) {
    return updateBookmarkInArray(bookmarks, this.frame(editor, this.args.time), this.args.updates);
  }
}

export class MoveBookmarkCommand extends BookmarkCommand {
  constructor(private readonly args: { fromTime: MediaTime; toTime: MediaTime }) {
    super();
  }
  protected editList(bookmarks: ReadonlyArray<Bookmark>, editor: CommandEditor) {
    return moveBookmarkInArray(bookmarks, this.frame(editor, this.args.fromTime), this.frame(editor, this.args.toTime));
  }
}
