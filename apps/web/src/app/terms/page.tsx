import { LegalPage } from '@/ui/shell/site/legal-page';
import { subPageMetadata } from '@/editor/site/metadata';

export const metadata = subPageMetadata('使用条款', '墨维AI剪辑的使用条款和内容权利说明。');

const SECTIONS = [
  {
    title: '内容权利',
    text: '你保留对自己导入、编辑和导出内容的相应权利。墨维AI剪辑不会主张拥有你的素材、项目或导出作品。',
    list: ['请确保你拥有导入素材的合法使用权。', '导出作品的发布、传播和商业使用由你自行负责。', '请勿使用本产品制作或传播违法违规内容。'],
  },
  {
    title: '产品使用',
    text: '墨维AI剪辑用于视频剪辑、素材整理、字幕处理和智能创作辅助。我们会持续优化产品体验，但不保证所有功能在任何设备、浏览器或网络环境下都完全一致。',
  },
  {
    title: '数据和备份',
    text: '项目通常保存在本地设备中。清理浏览器数据、重装应用、磁盘空间不足或设备异常，都可能导致本地项目丢失。重要作品请及时导出或自行备份。',
  },
  {
    title: 'AI 功能说明',
    text: 'AI 生成、识别和剪辑建议仅作为创作辅助，结果可能存在偏差。你需要自行检查字幕、画面、内容表达和合规风险，并对最终发布内容负责。',
  },
  {
    title: '责任限制',
    text: '在法律允许范围内，我们不对因使用或无法使用本产品造成的间接损失、数据丢失、收益损失或第三方争议承担超出法定范围的责任。',
  },
  { title: '条款更新', text: '我们可能根据产品功能、合规要求或服务方式调整这些条款。继续使用墨维AI剪辑，即表示你接受更新后的条款。' },
];

export default function TermsPage() {
  return <LegalPage title="使用条款" intro="使用墨维AI剪辑前，请了解这些基本规则。" sections={SECTIONS} updated="最后更新：2026年6月4日" />;
}
