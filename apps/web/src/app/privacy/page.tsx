import { LegalPage } from '@/ui/shell/site/legal-page';
import { subPageMetadata } from '@/editor/site/metadata';

export const metadata = subPageMetadata('隐私政策', '了解墨维AI剪辑如何处理你的素材、项目和本地数据。');

const SECTIONS = [
  {
    title: '素材和项目数据',
    text: '墨维AI剪辑优先在你的设备本地处理视频、音频、图片和项目数据。除非你主动选择上传、分享或使用需要联网的能力，我们不会读取、保存或转存你的原始素材。',
  },
  {
    title: '本地存储',
    text: '为了保存项目、草稿、缩略图、偏好设置和编辑状态，应用会使用浏览器或桌面端提供的本地存储能力。你可以通过浏览器设置或应用数据管理功能清理这些数据。',
  },
  {
    title: 'AI 功能',
    text: '当你使用智能剪辑、字幕或分析类功能时，应用会尽量使用本地能力完成处理。若某项能力需要联网服务，我们会以对应功能的实际提示为准，并仅处理完成该功能所需的数据。',
  },
  {
    title: '第三方服务',
    text: '应用可能使用托管、统计或基础设施服务来保障访问和稳定性。我们不会出售你的个人数据，也不会把你的素材用于与剪辑功能无关的用途。',
  },
  {
    title: '你的控制权',
    list: ['你可以自行决定导入、删除和导出哪些素材。', '你可以清理本地项目数据和浏览器缓存。', '你对自己创作、编辑和导出的内容保留相应权利。'],
  },
  { title: '联系我们', text: '如果你对隐私处理方式有疑问，可以通过墨维团队提供的官方渠道联系我们。' },
];

export default function PrivacyPage() {
  return <LegalPage title="隐私政策" intro="我们重视你的素材安全和创作隐私。" sections={SECTIONS} updated="最后更新：2026年6月4日" />;
}
