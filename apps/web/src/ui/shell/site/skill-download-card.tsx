/** One skill file's download card: icon, title, description, the download button and its status box. */
'use client';

import { FileJson, FileText } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '@/ui/kit/button';
import { Card } from '@/ui/kit/basic';
import { Spinner } from '@/ui/kit/spinner';
import { toast } from '@/ui/kit/toaster';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { useSiteAccount } from '@/ui/panels/site/account';
import { LOGIN_DESCRIPTION, runSkillDownload, shellSaveTextFile } from '@/editor/site/skill-download';
import type { SkillDownloadItem } from '@/editor/site/skills';
import { downloadBlob } from '@/base/utils/browser';

export const RESTART_AFTER_LOGIN_MS = 250;

export function SkillDownloadCard({ item }: { item: SkillDownloadItem }) {
  const { useSession, LoginDialog } = useSiteAccount();
  const session = useSession();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [loginOpen, setLoginOpen] = useState(false);
  const [loginDescription, setLoginDescription] = useState(LOGIN_DESCRIPTION);
  const pending = useRef(false);
  const restartTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(restartTimer.current), []);

  // Read through a reference: the download restarted after sign-in must see the signed-in user.
  const latestSession = useCommittedRef(session);
  const running = useRef(false);

  const start = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await runSkillDownload(item, {
        currentUser: () => latestSession.current.user,
        refreshSession: () => latestSession.current.refreshSession(),
        requestLogin: (description) => {
          pending.current = true;
          setLoginDescription(description);
          setLoginOpen(true);
        },
        setStatus,
        setError,
        toast: {
          success: (title, description) => toast.success(title, { description }),
          error: (title, description) => toast.error(title, { description }),
          info: (title) => toast(title),
        },
        saveTextFile: shellSaveTextFile(),
        browserDownload: downloadBlob,
      });
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const onLogin = (user: unknown) => {
    session.setUser(user);
    if (!pending.current) return;
    pending.current = false;
    restartTimer.current = setTimeout(() => void start(), RESTART_AFTER_LOGIN_MS);
  };

  const Icon = item.icon === 'json' ? FileJson : FileText;
  return (
    <Card className="gap-3" data-skill={item.fileName}>
      <div className="flex items-start gap-3">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-secondary text-secondary-foreground">
          <Icon className="size-5" />
        </div>
        <div className="flex min-w-0 flex-col gap-1">
          <h3 className="font-semibold">{item.title}</h3>
          <p className="text-sm text-muted-foreground">{item.description}</p>
        </div>
      </div>
      <div className="flex items-center justify-between gap-3">
        <code className="truncate text-xs text-muted-foreground">{item.fileName}</code>
        <Button variant="primary" size="sm" disabled={busy} onClick={() => void start()}>
          {busy && <Spinner className="size-3.5" label="下载中" />}
          下载
        </Button>
      </div>
      {(status || error) && (
        <div className="rounded-md border bg-accent/50 px-3 py-2 text-xs" role="status">
          {status && <p>{status}</p>}
          {error && <p className="mt-1 break-all text-destructive">{error}</p>}
        </div>
      )}
      {LoginDialog && <LoginDialog open={loginOpen} onOpenChange={setLoginOpen} onLogin={onLogin} description={loginDescription} />}
    </Card>
  );
}
