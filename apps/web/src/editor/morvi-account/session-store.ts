// The page's one account session snapshot, shared by every component as an external store.
import { useEffect, useSyncExternalStore } from 'react';
import { getMorviSession, logoutMorviAccount } from './client';
import type { MorviAccountUser } from './schemas';

export interface MorviSessionSnapshot {
  user: MorviAccountUser | null;
  isSessionLoading: boolean;
}

export interface MorviSessionDeps {
  fetchSession: () => Promise<{ user: MorviAccountUser | null }>;
  signOut: () => Promise<unknown>;
}

/** The session store's logic apart from React, so tests can build their own. */
export function createMorviSessionStore(deps: MorviSessionDeps) {
  let snapshot: MorviSessionSnapshot = { user: null, isSessionLoading: true };
  const listeners = new Set<() => void>();
  let inFlight: Promise<MorviAccountUser | null> | null = null;
  const set = (next: MorviSessionSnapshot) => {
    snapshot = next;
    for (const listener of [...listeners]) listener();
  };
  const refreshSession = (): Promise<MorviAccountUser | null> => {
    if (inFlight) return inFlight;
    set({ ...snapshot, isSessionLoading: true });
    inFlight = deps
      .fetchSession()
      .then(
        (reply) => {
          set({ user: reply.user ?? null, isSessionLoading: false });
          return reply.user ?? null;
        },
        () => {
          set({ user: null, isSessionLoading: false });
          return null;
        },
      )
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  };
  return {
    getSnapshot: () => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    refreshSession,
    /** The first component that mounts while loading starts a refresh. */
    ensureLoaded() {
      if (snapshot.isSessionLoading && !inFlight) void refreshSession();
    },
    setUser(user: MorviAccountUser | null) {
      set({ user: user ?? null, isSessionLoading: false });
    },
    async logout() {
      set({ ...snapshot, isSessionLoading: true });
      try {
        await deps.signOut();
      } finally {
        set({ user: null, isSessionLoading: false });
      }
    },
  };
}

export type MorviSessionStore = ReturnType<typeof createMorviSessionStore>;

export const morviSessionStore = createMorviSessionStore({ fetchSession: getMorviSession, signOut: logoutMorviAccount });

export function useMorviAccountSession(store: MorviSessionStore = morviSessionStore) {
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
  useEffect(() => store.ensureLoaded(), [store]);
  return {
    user: snapshot.user,
    isAuthenticated: snapshot.user !== null,
    isSessionLoading: snapshot.isSessionLoading,
    setUser: store.setUser,
    refreshSession: store.refreshSession,
    logout: store.logout,
  };
}
