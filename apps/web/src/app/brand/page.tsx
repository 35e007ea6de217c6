import { SitePage } from '@/ui/shell/site/site-page';
import { DEFAULT_LOGO_URL } from '@/editor/site/brand';
import { subPageMetadata } from '@/editor/site/metadata';

export const metadata = subPageMetadata('品牌', '墨维AI剪辑品牌信息。');

export default function BrandPage() {
  return (
    <SitePage>
      <div className="mx-auto flex max-w-3xl flex-col gap-8 px-4 py-16">
        <h1 className="text-4xl font-bold tracking-tight">品牌</h1>
        <p className="text-muted-foreground">墨维AI剪辑是墨维团队打造的智能视频剪辑工具。</p>
        {/* eslint-disable-next-line @next/next/no-img-element */}
        <img src={DEFAULT_LOGO_URL} alt="墨维AI剪辑" width={1200} height={630} className="w-full rounded-xl border" />
        <section className="flex flex-col gap-2">
          <h2 className="text-xl font-semibold">墨维AI剪辑</h2>
          <p className="text-muted-foreground">面向中文内容创作的智能视频剪辑工具，支持本地素材、时间线编辑、字幕处理和 AI 辅助工作流。</p>
        </section>
      </div>
    </SitePage>
  );
}
