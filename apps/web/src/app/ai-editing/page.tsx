import { Brain, Cloud, Scissors, Sparkles } from 'lucide-react';
import Link from 'next/link';
import { Card } from '@/ui/kit/basic';
import { Button } from '@/ui/kit/button';
import { SitePage } from '@/ui/shell/site/site-page';
import { subPageMetadata } from '@/editor/site/metadata';

export const metadata = subPageMetadata('AI剪辑', '墨维AI剪辑的智能剪辑工作台，支持视频理解、云端建议、AI 重剪和专业剪辑 Skill。');

const CARDS = [
  { title: '视频理解', text: '抽帧、OCR、音频转写和素材摘要，用于判断剪点和风险。', Icon: Brain },
  { title: 'AI 重剪', text: '根据素材理解结果重新生成时间线，自动排入视频、图片和字幕。', Icon: Scissors },
  { title: '云端建议', text: '登录后调用云端模型复核素材结构、节奏、字幕和缺口。', Icon: Cloud },
  { title: '专业 Skill', text: '内置抖音纪实口播剪辑规则，可给 Codex、QwenClaw、OpenClaw 使用。', Icon: Sparkles },
];

const CAPABILITIES = ['登录后启用 AI 视频理解和重剪', '素材导入后自动同步图片/视频到云端', '按剪辑建议生成字幕和时间线'];

export default function AiEditingPage() {
  return (
    <SitePage>
      <div className="mx-auto flex max-w-5xl flex-col gap-16 px-4 py-16">
        <section className="flex flex-col items-start gap-5">
          <h1 className="text-4xl font-bold tracking-tight">AI剪辑工作台</h1>
          <p className="max-w-2xl text-muted-foreground">先创建项目并导入素材，在编辑器顶部使用 AI剪辑完成分析、建议和重剪。</p>
          <div className="flex flex-wrap gap-3">
            <Button asChild variant="primary">
              <Link href="/projects/">开始AI剪辑</Link>
            </Button>
            <Button asChild variant="outline">
              <Link href="/skills/">下载Skill</Link>
            </Button>
          </div>
        </section>
        <section className="grid gap-4 sm:grid-cols-2">
          {CARDS.map(({ title, text, Icon }) => (
            <Card key={title} className="gap-2">
              <Icon className="size-5 text-primary" />
              <h2 className="font-semibold">{title}</h2>
              <p className="text-sm text-muted-foreground">{text}</p>
            </Card>
          ))}
        </section>
        <section className="flex flex-col items-start gap-4 rounded-xl border bg-secondary/40 p-6">
          <h2 className="text-xl font-semibold">编辑器内置入口</h2>
          <p className="text-sm text-muted-foreground">进入项目后，顶部工具栏会显示 AI剪辑，可直接分析或重剪。</p>
          <div className="flex flex-wrap gap-3">
            <Button asChild variant="default" size="sm">
              <Link href="/projects/">打开项目</Link>
            </Button>
            <Button asChild variant="outline" size="sm">
              <Link href="/skills/">查看 Skill</Link>
            </Button>
          </div>
        </section>
        <section className="flex flex-col gap-3">
          <h2 className="text-xl font-semibold">当前能力</h2>
          <ul className="list-disc space-y-1 pl-5 text-sm text-muted-foreground">
            {CAPABILITIES.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </section>
      </div>
    </SitePage>
  );
}
