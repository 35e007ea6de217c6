import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const TIMELINE_STORE_STORAGE_KEY = 'timeline-store';

interface TimelineStoreState {
  snappingEnabled: boolean;
  rippleEditingEnabled: boolean;
  expandedElementIds: ReadonlySet<string>;
  toggleSnapping(): void;
  toggleRippleEditing(): void;
  toggleElementExpanded(elementId: string): void;
}

export const useTimelineStore = create<TimelineStoreState>()(
  persist(
    (set) => ({
      snappingEnabled: true,
      rippleEditingEnabled: false,
      expandedElementIds: new Set<string>(),
      toggleSnapping: () => set((state) => ({ snappingEnabled: !state.snappingEnabled })),
      toggleRippleEditing: () => set((state) => ({ rippleEditingEnabled: !state.rippleEditingEnabled })),
      toggleElementExpanded: (elementId) =>
        set((state) => {
          const next = new Set(state.expandedElementIds);
          if (next.has(elementId)) next.delete(elementId);
          else next.add(elementId);
          return { expandedElementIds: next };
        }),
    }),
    {
      name: TIMELINE_STORE_STORAGE_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ snappingEnabled: state.snappingEnabled, rippleEditingEnabled: state.rippleEditingEnabled }),
    },
  ),
);
