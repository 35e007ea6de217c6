import { Card } from '@/ui/kit/basic';
import { SitePage } from '@/ui/shell/site/site-page';
import { SkillDownloadCard } from '@/ui/shell/site/skill-download-card';
import { subPageMetadata } from '@/editor/site/metadata';
import { AGENT_CONFIG_SNIPPET, SKILL_DOWNLOAD_ITEMS } from '@/editor/site/skills';

export const metadata = subPageMetadata('AI Skill', '下载墨维AI剪辑专业智能剪辑 Skill，用于 QwenClaw、OpenClaw、Codex 等 AI 代理。');

export default function SkillsPage() {
  return (
    <SitePage>
      <div className="mx-auto flex max-w-5xl flex-col gap-10 px-4 py-16">
        <section className="flex flex-col gap-4">
          <h1 className="text-4xl font-bold tracking-tight">AI Skill</h1>
          <p className="max-w-2xl text-muted-foreground">
            下载专业剪辑 Skill，让 AI 代理按墨维AI剪辑的规则完成素材分析、时间线编排、字幕、校验和导出。
          </p>
        </section>
        <section className="grid gap-4 md:grid-cols-3">
          {SKILL_DOWNLOAD_ITEMS.map((item) => (
            <SkillDownloadCard key={item.fileName} item={item} />
          ))}
        </section>
        <Card>
          <h2 className="text-lg font-semibold">QwenClaw / OpenClaw 配置</h2>
          <p className="text-sm text-muted-foreground">桌面端运行后，AI 代理可通过本地 MCP 或 HTTP 调用墨维AI剪辑。</p>
          <pre className="overflow-x-auto rounded-md border bg-accent/50 p-4 font-mono text-xs">{AGENT_CONFIG_SNIPPET}</pre>
          <p className="text-sm text-muted-foreground">
            推荐流程：先下载 JSON 模板，用 <code className="font-mono">zentu skill validate</code> 校验；再让 AI 读取 Skill 规则，按{' '}
            <code className="font-mono">health → capabilities → project_snapshot → project_apply → project_validate</code> 的顺序执行。
          </p>
        </Card>
      </div>
    </SitePage>
  );
}
