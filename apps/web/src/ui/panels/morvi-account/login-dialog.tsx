'use client';
// The sign-in dialog: signs in through the user's browser (the store's account authorisation) and
// waits for the cloud to report the result.
import { useRef, useState } from 'react';
import { toast } from 'sonner';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/ui/kit/dialog';
import { Spinner } from '@/ui/kit/spinner';
import { defaultBrowserSignInDeps, describeError, openInSystemBrowser, runBrowserSignIn } from '../../../editor/morvi-account/browser-sign-in';
import { DEFAULT_MORVI_SITE_ID } from '../../../editor/morvi-account/credentials';
import type { MorviAccountUser } from '../../../editor/morvi-account/schemas';
import { getMorviStoreLoginUrl } from '../../../editor/morvi-account/upload-reply';

export const DEFAULT_LOGIN_DESCRIPTION = '登录后，图片和视频素材会同步上传到墨维统一账号中心，方便后续 AI 分析和跨端使用。';

export interface MorviLoginDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onLogin: (user: MorviAccountUser) => void;
  description?: string;
}

export function MorviLoginDialog({ open, onOpenChange, onLogin, description = DEFAULT_LOGIN_DESCRIPTION }: MorviLoginDialogProps) {
  const [status, setStatus] = useState('等待发起授权');
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  const [authUrl, setAuthUrl] = useState<string | null>(null);
  const runningRef = useRef(false);

  async function signIn() {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setError('');
    try {
      const user = await runBrowserSignIn(
        defaultBrowserSignInDeps({ onStatus: setStatus, onNotice: (text) => toast(text), onAuthUrl: setAuthUrl }),
      );
      onLogin(user);
      onOpenChange(false);
      toast.success('商城账号授权成功');
    } catch (failure) {
      const message = describeError(failure) || '授权登录失败';
      setError(message);
      setStatus('授权失败');
      toast.error(message);
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  }

  async function reopen() {
    if (!authUrl) return;
    setStatus('正在重新打开系统默认浏览器...');
    try {
      await openInSystemBrowser(authUrl);
    } catch (failure) {
      const message = describeError(failure);
      setError(message);
      setStatus('打开浏览器失败');
      toast.error(message);
    }
  }

  async function openStoreLogin() {
    try {
      await openInSystemBrowser(getMorviStoreLoginUrl(DEFAULT_MORVI_SITE_ID));
    } catch (failure) {
      toast.error(failure instanceof Error && failure.message ? failure.message : '打开系统浏览器失败');
    }
  }

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-md">
        <DialogHeader>
          <DialogTitle>授权登录墨维账号</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        <div className="rounded-md border border-border bg-muted/40 p-3 text-sm" data-testid="morvi-login-status">
          <div className="text-muted-foreground">当前状态</div>
          <div className="mt-1">{status}</div>
          {error && <div className="mt-2 text-destructive" role="alert">{error}</div>}
        </div>
        <Button variant="primary" onClick={signIn} disabled={running}>
          {running && <Spinner className="size-4" />}
          打开墨维商城账号授权
        </Button>
        {authUrl && (
          <Button variant="link" size="text" onClick={reopen}>
            浏览器未打开时，点击这里继续授权
          </Button>
        )}
        <p className="text-xs text-muted-foreground">
          会打开系统浏览器，由{' '}
          <button type="button" className="underline underline-offset-2" onClick={openStoreLogin}>
            墨维商城账号
          </button>
          完成登录和授权。授权会长期保留到账号 token 过期或你主动退出云端授权。
        </p>
      </DialogContent>
    </Dialog>
  );
}
