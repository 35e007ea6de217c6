'use client';
// The text view of the assets panel: one item, "默认文字", added at the playhead on click.
import { useEditor } from '@/editor/core/use-editor';
import { addDefaultText, DEFAULT_TEXT_ITEM_LABEL } from '../../../editor/actions/add-text';

export function TextView() {
  const editor = useEditor();
  return (
    <div className="grid gap-2 p-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(96px, 1fr))' }} data-testid="text-view">
      <button
        type="button"
        draggable
        onDragStart={(e) =>
          editor.timeline.dragSource.begin({ dataTransfer: e.dataTransfer, dragData: { id: 'default-text', type: 'text', name: DEFAULT_TEXT_ITEM_LABEL, content: 'Default text' } })
        }
        onDragEnd={() => editor.timeline.dragSource.end()}
        onClick={() => addDefaultText(editor)}
        className="flex aspect-video items-center justify-center rounded-md bg-white/5 text-sm hover:bg-white/10"
      >
        {DEFAULT_TEXT_ITEM_LABEL}
      </button>
    </div>
  );
}
