/**
 * The cloud-account pieces the site pages use: the session, the sign-in dialog and the account
 * button. The account module provides them through `SiteAccountProvider`; without it the pages
 * read the session route themselves and have no sign-in dialog or button to show.
 */
'use client';

import { createContext, useContext, useSyncExternalStore, type ComponentType } from 'react';
import { CLOUD_ROUTES, fetchCloud } from '@/services/cloud/app-api';

export interface SiteAccountSession {
  user: unknown | null;
  isSessionLoading: boolean;
  setUser: (user: unknown | null) => void;
  refreshSession: () => Promise<unknown | null>;
}

export interface SiteLoginDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onLogin: (user: unknown) => void;
  description?: string;
}

export interface SiteAccount {
  useSession: () => SiteAccountSession;
  LoginDialog: ComponentType<SiteLoginDialogProps> | null;
  AccountButton: ComponentType | null;
}

// The session as read from the cloud's session route: one snapshot and one refresh at a time.
let snapshot: { user: unknown | null; isSessionLoading: boolean } = { user: null, isSessionLoading: true };
let inFlight: Promise<unknown | null> | null = null;
const listeners = new Set<() => void>();
const publish = (next: typeof snapshot) => {
  snapshot = next;
  for (const listener of listeners) listener();
};

function refreshSession(): Promise<unknown | null> {
  if (inFlight) return inFlight;
  publish({ ...snapshot, isSessionLoading: true });
  inFlight = fetchCloud(CLOUD_ROUTES.accountSession, { cache: 'no-store' })
    .then(async (response) => {
      const body = (await response.json()) as { user?: unknown };
      if (!response.ok) throw new Error('session refused');
      const user = body && typeof body === 'object' && body.user && typeof body.user === 'object' ? body.user : null;
      publish({ user, isSessionLoading: false });
      return user;
    })
    .catch(() => {
      publish({ user: null, isSessionLoading: false });
      return null;
    })
    .finally(() => {
      inFlight = null;
    });
  return inFlight;
}

function useRouteSession(): SiteAccountSession {
  const state = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => snapshot,
    () => snapshot,
  );
  // The session is read when a download asks for it, not on every page view: nothing reaches the
  // network unless the user acts.
  return {
    ...state,
    setUser: (user) => publish({ user, isSessionLoading: false }),
    refreshSession,
  };
}

const SiteAccountContext = createContext<SiteAccount>({ useSession: useRouteSession, LoginDialog: null, AccountButton: null });

export const SiteAccountProvider = SiteAccountContext.Provider;

export function useSiteAccount(): SiteAccount {
  return useContext(SiteAccountContext);
}
