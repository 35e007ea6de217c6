/**
 * The cloud-account pieces the site pages use: the session, the sign-in dialog and the account
 * button. They come from the account module; the context lets a test hand in its own.
 */
'use client';

import { createContext, useContext, type ComponentType } from 'react';
import { MorviAccountButton } from '@/ui/panels/morvi-account/account-button';
import { MorviLoginDialog } from '@/ui/panels/morvi-account/login-dialog';
import { useMorviAccountSession } from '@/editor/morvi-account/session-store';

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

/** The page's one account session store, sign-in dialog and account button. */
const morviAccount: SiteAccount = {
  useSession: useMorviAccountSession as SiteAccount['useSession'],
  LoginDialog: MorviLoginDialog as SiteAccount['LoginDialog'],
  AccountButton: MorviAccountButton,
};

const SiteAccountContext = createContext<SiteAccount>(morviAccount);

export const SiteAccountProvider = SiteAccountContext.Provider;

export function useSiteAccount(): SiteAccount {
  return useContext(SiteAccountContext);
}
