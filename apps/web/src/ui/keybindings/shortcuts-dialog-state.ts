/** Whether the keyboard shortcuts dialog is open; the header's project menu opens it. */
import { create } from 'zustand';

export const useShortcutsDialog = create<{ open: boolean; setOpen(open: boolean): void }>()((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));
