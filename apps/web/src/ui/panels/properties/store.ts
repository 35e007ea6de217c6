// The properties panel's store: the tab last chosen for each element type, for the page load.
import { create } from 'zustand';

interface PropertiesState {
  activeTabPerType: Record<string, string>;
  setActiveTab(elementType: string, tabId: string): void;
}

export const usePropertiesStore = create<PropertiesState>()((set) => ({
  activeTabPerType: {},
  setActiveTab: (elementType, tabId) => set((s) => ({ activeTabPerType: { ...s.activeTabPerType, [elementType]: tabId } })),
}));
