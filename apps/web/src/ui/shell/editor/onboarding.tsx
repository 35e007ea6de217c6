// The first-run guide: three steps, shown until "hasSeenOnboarding" is stored as true.
'use client';

import { useState } from 'react';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/ui/kit/dialog';
import { useLocalStorage } from '@/editor/storage/use-local-storage';

export const ONBOARDING_KEY = 'hasSeenOnboarding';

export const ONBOARDING_STEPS: ReadonlyArray<{ title: string; texts: readonly string[]; button: string }> = [
  { title: '欢迎使用墨维AI剪辑', texts: ['导入素材、整理时间线、添加字幕和音频，从这里开始完成你的短视频剪辑。'], button: '下一步' },
  {
    title: '本地剪辑，更安心',
    texts: ['项目数据和素材优先保存在你的设备中，剪辑过程更私密，也更适合日常内容生产。', '建议使用桌面端或最新版 Chrome 浏览器获得更稳定的编辑体验。'],
    button: '下一步',
  },
  { title: '开始创作', texts: ['你可以先创建一个项目，再把视频、图片、音乐拖入素材区开始剪辑。'], button: '完成' },
];

export function Onboarding() {
  const [hasSeen, setHasSeen, isReady] = useLocalStorage<boolean>({ key: ONBOARDING_KEY, defaultValue: false });
  const [step, setStep] = useState(0);
  const finish = () => setHasSeen({ value: true });
  const current = ONBOARDING_STEPS[step];
  return (
    <Dialog open={isReady && hasSeen !== true} onOpenChange={(open) => !open && finish()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{current?.title ?? '墨维AI剪辑新手引导'}</DialogTitle>
          {current && (
            <DialogDescription asChild>
              <div className="flex flex-col gap-2">
                {current.texts.map((text) => (
                  <p key={text}>{text}</p>
                ))}
              </div>
            </DialogDescription>
          )}
        </DialogHeader>
        <DialogFooter>
          <span className="mr-auto self-center text-xs text-muted-foreground">
            {Math.min(step + 1, ONBOARDING_STEPS.length)} / {ONBOARDING_STEPS.length}
          </span>
          <Button onClick={() => (step + 1 < ONBOARDING_STEPS.length ? setStep(step + 1) : finish())}>{current?.button ?? '完成'}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
