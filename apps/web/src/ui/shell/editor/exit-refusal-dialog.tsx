// The dialog 退出项目 opens when the project's save was refused or did not finish: the project is
// still open with every edit, the dialog says why, and the person chooses to stay (the default, and
// what closing the dialog does) or to leave without saving.
'use client';

import { zh } from '@/base/i18n/zh';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/ui/kit/dialog';

export function ExitRefusalDialog({ reason, onStay, onLeave }: { reason: string | null; onStay(): void; onLeave(): void }) {
  return (
    <Dialog open={reason !== null} onOpenChange={(open) => !open && onStay()}>
      <DialogContent data-exit-refusal>
        <DialogHeader>
          <DialogTitle>{zh.exitNotSavedTitle}</DialogTitle>
          <DialogDescription>{reason}</DialogDescription>
        </DialogHeader>
        <p className="text-sm">{zh.exitNotSavedKept}</p>
        <DialogFooter>
          <Button variant="destructive-foreground" onClick={onLeave}>
            {zh.exitWithoutSaving}
          </Button>
          <Button autoFocus onClick={onStay}>
            {zh.exitStay}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
