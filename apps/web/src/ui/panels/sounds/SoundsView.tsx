'use client';
// The sounds view of the assets panel: library sound effects (top list, search, the commercial
// filter, paging on scroll) and the saved sounds, each playable, savable and addable at the playhead.
import { Filter, Heart, Pause, Play, Plus, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type UIEvent } from 'react';
import { useInfiniteScroll } from '@/base/hooks/use-infinite-scroll';
import { releaseMediaElement } from '@/base/utils/media-element';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/ui/kit/dialog';
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from '@/ui/kit/dropdown-menu';
import { Input } from '@/ui/kit/input';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/ui/kit/tabs';
import { useEditor } from '@/editor/core/use-editor';
import { createSoundSearchController } from '../../../editor/sounds/search-controller';
import { useSoundsStore } from '../../../editor/sounds/sounds-store';
import { savedSoundAsEffect, type SoundEffect } from '../../../editor/sounds/types';

/** One preview plays at a time for the whole view. */
function usePreviewPlayer() {
  const audio = useRef<HTMLAudioElement | null>(null);
  const [playingId, setPlayingId] = useState<number | null>(null);
  // A preview that stops lets go of its pipeline: a paused <audio> keeps it.
  const stop = (which: HTMLAudioElement | null = audio.current) => {
    if (!which) return;
    releaseMediaElement(which);
    if (audio.current === which) audio.current = null;
  };
  useEffect(() => () => stop(), []);
  const toggle = (sound: SoundEffect) => {
    stop();
    if (playingId === sound.id) {
      setPlayingId(null);
      return;
    }
    if (!sound.previewUrl) return;
    const next = new Audio(sound.previewUrl);
    const ended = () => {
      stop(next);
      setPlayingId((id) => (id === sound.id ? null : id));
    };
    next.onended = ended;
    audio.current = next;
    setPlayingId(sound.id);
    next.play().catch(ended);
  };
  return { playingId, toggle };
}

function SoundRow({ sound, playing, onToggle }: { sound: SoundEffect; playing: boolean; onToggle: () => void }) {
  const editor = useEditor();
  const saved = useSoundsStore((s) => s.savedSounds.some((item) => item.id === sound.id));
  const toggleSaved = useSoundsStore((s) => s.toggleSavedSound);
  const addToTimeline = useSoundsStore((s) => s.addSoundToTimeline);
  return (
    <div className="group flex items-center gap-2 rounded-md px-2 py-1.5 hover:bg-accent" data-sound-id={sound.id}>
      <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={onToggle} aria-pressed={playing}>
        <span className="flex size-7 shrink-0 items-center justify-center rounded bg-secondary">
          {playing ? <Pause className="size-3.5" /> : <Play className="size-3.5" />}
        </span>
        <span className="min-w-0">
          <span className="block truncate text-sm">{sound.name}</span>
          <span className="block truncate text-xs text-muted-foreground">
            {sound.username} · {sound.duration.toFixed(1)}s
          </span>
        </span>
      </button>
      <Button variant="ghost" size="icon" title="Add to timeline" aria-label="Add to timeline" onClick={() => void addToTimeline({ sound, editor })}>
        <Plus className="size-4" />
      </Button>
      <Button
        variant="ghost"
        size="icon"
        title={saved ? '从已保存中移除' : '保存音效'}
        aria-label={saved ? '从已保存中移除' : '保存音效'}
        onClick={() => void toggleSaved({ soundEffect: sound })}
      >
        <Heart className={saved ? 'size-4 fill-current text-destructive' : 'size-4'} />
      </Button>
    </div>
  );
}

function EffectsTab() {
  const store = useSoundsStore;
  const controller = useMemo(() => createSoundSearchController(store), [store]);
  const state = useSoundsStore();
  const player = usePreviewPlayer();
  const list = useRef<HTMLDivElement | null>(null);

  // The top list once, 100 ms after the tab shows; leaving first discards the answer.
  useEffect(() => {
    if (store.getState().hasLoaded) return;
    const abort = new AbortController();
    const timer = setTimeout(() => void controller.loadTopSounds(abort.signal), 100);
    return () => {
      clearTimeout(timer);
      abort.abort();
    };
  }, [controller, store]);
  useEffect(() => () => controller.dispose(), [controller]);
  // The list's scroll position comes back 100 ms after it remounts.
  useEffect(() => {
    const timer = setTimeout(() => {
      if (list.current) list.current.scrollTop = store.getState().scrollPosition;
    }, 100);
    return () => clearTimeout(timer);
  }, [store]);

  const searching = state.searchQuery.trim() !== '';
  const results = searching ? state.searchResults : state.topSoundEffects;
  const onQuery = (query: string) => {
    state.setSearchQuery({ query });
    controller.queryChanged(query);
  };
  // The next page is asked for within 200 px of the list's end.
  const loadNearEnd = useInfiniteScroll({
    loadMore: () => void controller.loadMore(),
    hasMore: state.hasNextPage,
    isLoading: state.isLoadingMore || state.isSearching || state.isLoading,
  });
  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    state.setScrollPosition({ position: event.currentTarget.scrollTop });
    loadNearEnd(event);
  };

  let body;
  if (!searching && state.isLoading) body = <p className="p-4 text-sm text-muted-foreground">加载音效中...</p>;
  else if (searching && state.isSearching) body = <p className="p-4 text-sm text-muted-foreground">正在搜索...</p>;
  else if (results.length === 0) body = <p className="p-4 text-sm text-muted-foreground">{searching ? '未找到音效' : '暂无音效'}</p>;
  else
    body = results.map((sound) => (
      <SoundRow key={sound.id} sound={sound} playing={player.playingId === sound.id} onToggle={() => player.toggle(sound)} />
    ));

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      <div className="flex items-center gap-1">
        <div className="relative flex-1">
          <Input value={state.searchQuery} placeholder="搜索音效" aria-label="搜索音效" onChange={(event) => onQuery(event.target.value)} />
          {state.searchQuery && (
            <button type="button" aria-label="清除搜索" className="absolute right-2 top-1/2 -translate-y-1/2 opacity-60 hover:opacity-100" onClick={() => onQuery('')}>
              <X className="size-3.5" />
            </button>
          )}
        </div>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon" aria-label="筛选音效">
              <Filter className="size-4" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" className="w-56">
            <DropdownMenuCheckboxItem checked={state.showCommercialOnly} onCheckedChange={() => state.toggleCommercialFilter()}>
              仅显示商业授权
            </DropdownMenuCheckboxItem>
            <DropdownMenuLabel className="text-xs font-normal text-muted-foreground">
              {state.showCommercialOnly ? '仅显示商业授权音效' : '显示所有音效，不论授权类型'}
            </DropdownMenuLabel>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      {(searching ? state.searchError : state.error) && (
        <p className="px-2 text-sm text-destructive" role="alert">
          {searching ? state.searchError : state.error}
        </p>
      )}
      <div ref={list} className="min-h-0 flex-1 overflow-y-auto" onScroll={onScroll} data-testid="sounds-list">
        {body}
        {state.isLoadingMore && <p className="p-2 text-center text-xs text-muted-foreground">加载更多音效...</p>}
      </div>
    </div>
  );
}

function SavedTab() {
  const state = useSoundsStore();
  const player = usePreviewPlayer();
  const [confirming, setConfirming] = useState(false);
  useEffect(() => {
    void useSoundsStore.getState().loadSavedSounds();
  }, []);
  if (state.isLoadingSavedSounds) return <p className="p-4 text-sm text-muted-foreground">Loading saved sounds...</p>;
  if (state.savedSoundsError) return <p className="p-4 text-sm text-destructive" role="alert">Error: {state.savedSoundsError}</p>;
  if (state.savedSounds.length === 0)
    return (
      <div className="flex flex-col items-center gap-1 p-8 text-center text-sm text-muted-foreground">
        <Heart className="size-6 opacity-50" />
        <div className="font-medium text-foreground">No saved sounds</div>
        <div>Click the heart icon on any sound to save it here</div>
      </div>
    );
  const count = state.savedSounds.length;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      <div className="flex items-center justify-between px-1 text-sm">
        <span>已保存 {count} 个音效</span>
        <Button variant="ghost" size="sm" onClick={() => setConfirming(true)}>
          清除全部
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {state.savedSounds.map((saved) => {
          const sound = savedSoundAsEffect(saved);
          return <SoundRow key={sound.id} sound={sound} playing={player.playingId === sound.id} onToggle={() => player.toggle(sound)} />;
        })}
      </div>
      <Dialog open={confirming} onOpenChange={setConfirming}>
        <DialogContent className="max-w-sm">
          <DialogHeader>
            <DialogTitle>Clear all saved sounds?</DialogTitle>
            <DialogDescription>
              This will permanently remove all {count} saved sounds from your collection. This action cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button
              variant="destructive"
              onClick={() => {
                setConfirming(false);
                void state.clearSavedSounds();
              }}
            >
              清除全部音效
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

export function SoundsView() {
  // The hearts of the library list read the saved list, so it is loaded as the view opens.
  useEffect(() => {
    void useSoundsStore.getState().loadSavedSounds();
  }, []);
  return (
    <Tabs defaultValue="effects" className="flex h-full min-h-0 flex-col gap-2">
      <TabsList>
        <TabsTrigger value="effects">音效</TabsTrigger>
        <TabsTrigger value="saved">已保存</TabsTrigger>
      </TabsList>
      <TabsContent value="effects" className="flex min-h-0 flex-1 flex-col">
        <EffectsTab />
      </TabsContent>
      <TabsContent value="saved" className="flex min-h-0 flex-1 flex-col">
        <SavedTab />
      </TabsContent>
    </Tabs>
  );
}
