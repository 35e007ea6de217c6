// The interface primitives on a bare page for keyboard journeys: a dialog with fields and a
// dropdown menu, the feedback popover, plus the open-overlay count that pauses editor shortcuts. Written with
// createElement: the runner bundles harnesses from plain .ts files.
import { StrictMode, createElement as h, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle, DialogTrigger } from '@/ui/kit/dialog';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/ui/kit/dropdown-menu';
import { Toaster } from '@/ui/kit/toaster';
import { FeedbackPopover } from '@/ui/panels/feedback/feedback-popover';
import { openOverlayCount } from '@/base/hooks/overlay-registry';

function Harness() {
  const [chosen, setChosen] = useState('');
  return h(
    'div',
    { style: { padding: 24, display: 'flex', gap: 12 } },
    h(
      Dialog,
      null,
      h(DialogTrigger, { asChild: true }, h(Button, null, '打开对话框')),
      h(
        DialogContent,
        null,
        h(DialogTitle, null, '重命名项目'),
        h(DialogDescription, null, '输入新的项目名称。'),
        h('input', { 'aria-label': '项目名称', defaultValue: '未命名项目' }),
        h(Button, { onClick: () => setChosen('确定') }, '确定'),
      ),
    ),
    h(
      DropdownMenu,
      null,
      h(DropdownMenuTrigger, { asChild: true }, h(Button, { variant: 'outline' }, '更多操作')),
      h(
        DropdownMenuContent,
        null,
        ...['复制', '粘贴', '删除'].map((label) =>
          h(DropdownMenuItem, { key: label, variant: label === '删除' ? 'destructive' : 'default', onSelect: () => setChosen(label) }, label),
        ),
      ),
    ),
    h(FeedbackPopover),
    h('output', { 'data-testid': 'chosen' }, chosen),
    h(Toaster),
  );
}

const host = document.createElement('div');
document.body.appendChild(host);
createRoot(host).render(h(StrictMode, null, h(Harness)));
(window as unknown as { __uiE2E: unknown }).__uiE2E = { openOverlays: () => openOverlayCount() };
