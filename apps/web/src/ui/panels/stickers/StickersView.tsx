'use client';
// The stickers view of the assets panel: search, category tabs, recent and provider sections, and
// items that are added at the playhead on click or dragged onto the timeline.
import { useEffect, useState, type DragEvent } from 'react';
import { useEditor } from '@/editor/core/use-editor';
import { addStickerToTimeline, stickerDragData } from '../../../editor/actions/add-sticker';
import { getRegionLabel, resolveQueryToRegions } from '../../../model/stickers/countries';
import { useStickersStore } from '../../../model/stickers/store';
import { getCategoryLabel, STICKER_CATEGORIES, type StickerBrowseSection, type StickerItem } from '../../../model/stickers/types';

function Spinner() {
  return (
    <div className="flex justify-center py-8" role="status" aria-label="加载中">
      <div className="h-6 w-6 animate-spin rounded-full border-2 border-current border-t-transparent opacity-60" />
    </div>
  );
}

function EmptyView({ title, text }: { title?: string; text: string }) {
  return (
    <div className="flex flex-col items-center gap-1 px-4 py-10 text-center text-sm opacity-70" data-testid="stickers-empty">
      {title && <div className="font-medium">{title}</div>}
      <div>{text}</div>
    </div>
  );
}

function StickerTile({ item }: { item: StickerItem }) {
  const editor = useEditor();
  const [failed, setFailed] = useState(false);
  const onDragStart = (event: DragEvent) => editor.timeline.dragSource.begin({ dataTransfer: event.dataTransfer, dragData: stickerDragData(item) });
  return (
    <button
      type="button"
      title={item.name}
      aria-label={item.name}
      draggable
      onDragStart={onDragStart}
      onDragEnd={() => editor.timeline.dragSource.end()}
      onClick={() => void addStickerToTimeline(editor, item)}
      className="flex aspect-square min-w-[80px] items-center justify-center rounded-md bg-white/5 p-2 hover:bg-white/10 focus-visible:outline focus-visible:outline-2"
      data-sticker-id={item.id}
    >
      {failed ? (
        <span className="text-xs">{item.name}</span>
      ) : (
        // eslint-disable-next-line @next/next/no-img-element
        <img src={item.previewUrl} alt={item.name} width={64} height={64} loading="lazy" decoding="async" className="max-h-16 max-w-16 object-contain" onError={() => setFailed(true)} draggable={false} />
      )}
    </button>
  );
}

function Grid({ items, capped = false }: { items: ReadonlyArray<StickerItem>; capped?: boolean }) {
  return (
    <div className="grid gap-2" style={{ gridTemplateColumns: `repeat(auto-fill, minmax(80px, ${capped ? '140px' : '1fr'}))` }}>
      {items.map((item) => (
        <StickerTile key={item.id} item={item} />
      ))}
    </div>
  );
}

function Section({ section }: { section: StickerBrowseSection }) {
  const { clearRecentStickers, setSelectedCategory } = useStickersStore();
  return (
    <section className="flex flex-col gap-2" data-section={section.id}>
      <div className="flex items-center justify-between text-sm">
        <span className="font-medium">{section.title}</span>
        {section.id === 'recent' && (
          <button type="button" className="text-xs opacity-70 hover:opacity-100" onClick={clearRecentStickers}>
            清除
          </button>
        )}
        {section.action?.type === 'see-all' && (
          <button type="button" className="text-xs opacity-70 hover:opacity-100" onClick={() => setSelectedCategory(section.action!.category)}>
            查看全部
          </button>
        )}
      </div>
      {section.layout === 'row' ? (
        <div className="flex gap-2 overflow-x-auto pb-1">
          {section.items.map((item) => (
            <div key={item.id} className="w-20 shrink-0">
              <StickerTile item={item} />
            </div>
          ))}
        </div>
      ) : (
        <Grid items={section.items} capped />
      )}
    </section>
  );
}

export function StickersView() {
  const state = useStickersStore();
  const { searchQuery, selectedCategory, viewMode, searchResults, browseContent, isSearching, isBrowsing } = state;

  useEffect(() => {
    const s = useStickersStore.getState();
    if (s.searchQuery.trim() !== '') void s.searchStickers({ query: s.searchQuery });
    else if (!s.browseContent) void s.browseStickers();
  }, []);

  const onQuery = (query: string) => {
    state.setSearchQuery(query);
    void state.searchStickers({ query });
  };

  const notFound = `未找到 "${searchQuery}" 的贴纸`;
  const categoryLabel = getCategoryLabel(selectedCategory) ?? selectedCategory;
  let content;
  if (viewMode === 'search' && selectedCategory !== 'all') {
    if (isSearching) content = <Spinner />;
    else if (searchResults && searchResults.items.length > 0) {
      const regions = selectedCategory === 'flags' ? resolveQueryToRegions({ query: searchQuery }) : null;
      content = (
        <div className="flex flex-col gap-2">
          {regions && <div className="rounded-md bg-white/5 px-3 py-2 text-sm" data-testid="region-banner">{getRegionLabel({ query: searchQuery })}</div>}
          <div className="text-xs opacity-70">{searchResults.total} 个结果</div>
          <Grid items={searchResults.items} />
        </div>
      );
    } else content = <EmptyView text={notFound} />;
  } else if (viewMode === 'search' && isSearching && !browseContent) {
    content = <Spinner />;
  } else if (isBrowsing && !browseContent) {
    content = <Spinner />;
  } else if (!browseContent || browseContent.sections.length === 0) {
    const text = viewMode === 'search' ? notFound : selectedCategory === 'all' ? '暂无可用贴纸。' : `${categoryLabel} 暂无可用贴纸。`;
    content = <EmptyView title="未找到贴纸" text={text} />;
  } else {
    content = (
      <div className="flex flex-col gap-4">
        {browseContent.sections.map((section) => (
          <Section key={section.id} section={section} />
        ))}
      </div>
    );
  }

  return (
    <div className="flex h-full flex-col gap-3 p-3" data-testid="stickers-view">
      <div className="relative">
        <input
          type="search"
          value={searchQuery}
          placeholder="搜索..."
          onChange={(e) => onQuery(e.target.value)}
          className="w-full rounded-md border border-white/10 bg-transparent px-3 py-1.5 pr-8 text-sm outline-none focus:border-white/30"
        />
        {searchQuery !== '' && (
          <button type="button" aria-label="清除搜索" className="absolute right-2 top-1/2 -translate-y-1/2 text-xs opacity-60" onClick={() => onQuery('')}>
            ✕
          </button>
        )}
      </div>
      <div role="tablist" aria-label="Sticker categories" className="flex gap-1">
        {STICKER_CATEGORIES.map((c) => (
          <button
            key={c.id}
            type="button"
            role="tab"
            aria-selected={selectedCategory === c.id}
            onClick={() => state.setSelectedCategory(c.id)}
            className={`rounded-md px-3 py-1 text-sm ${selectedCategory === c.id ? 'bg-white/15 font-medium' : 'opacity-70 hover:opacity-100'}`}
          >
            {c.label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">{content}</div>
    </div>
  );
}
