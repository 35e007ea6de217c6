'use client';
// The account button of the site header and the projects page: signed in, a menu with what the cloud
// enables and the sign-out; signed out, it opens the sign-in dialog.
import { Check, Cloud } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';
import { Button } from '@/ui/kit/button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@/ui/kit/dropdown-menu';
import { MorviLoginDialog } from './login-dialog';
import { useMorviAccountSession } from '../../../editor/morvi-account/session-store';

export function MorviAccountButton() {
  const { user, isAuthenticated, setUser, logout } = useMorviAccountSession();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);

  async function signOut() {
    setSigningOut(true);
    try {
      await logout();
      toast.success('已退出墨维账号');
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : '退出失败');
    } finally {
      setSigningOut(false);
    }
  }

  if (isAuthenticated && user) {
    return (
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm" title="云端能力已授权">
            <Check className="size-4" />
            <span className="hidden sm:inline">云端已授权</span>
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-72">
          <DropdownMenuLabel>云端能力已启用</DropdownMenuLabel>
          <p className="px-2 pb-2 text-xs text-muted-foreground">用于 AI 视频解析、Skill 下载、素材上传和账号授权，不在编辑器主界面展示个人身份信息。</p>
          <p className="px-2 pb-2 text-xs">账号：{user.real_name || user.username}</p>
          <DropdownMenuSeparator />
          <DropdownMenuItem disabled>AI 视频解析可用</DropdownMenuItem>
          <DropdownMenuItem disabled>Skill 下载可用</DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive" disabled={signingOut} onSelect={() => void signOut()}>
            退出云端授权
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    );
  }
  return (
    <>
      <Button variant="outline" size="sm" title="登录后启用 AI 视频解析、Skill 下载和云端能力" onClick={() => setDialogOpen(true)}>
        <Cloud className="size-4" />
        云端授权
      </Button>
      <MorviLoginDialog open={dialogOpen} onOpenChange={setDialogOpen} onLogin={(signedIn) => setUser(signedIn)} />
    </>
  );
}
