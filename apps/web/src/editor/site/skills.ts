/** The skill files offered for download and the agent configuration shown on the skills page. */
import { skillDownloadPath } from '@/editor/services/cloud/app-api';

export interface SkillDownloadItem {
  title: string;
  description: string;
  /** An "/api/" path of the cloud service. */
  href: string;
  fileName: string;
  icon: 'text' | 'json';
}

function item(title: string, fileName: string, icon: SkillDownloadItem['icon'], description: string): SkillDownloadItem {
  return { title, description, fileName, icon, href: skillDownloadPath(fileName) };
}

export const SKILL_DOWNLOAD_ITEMS: readonly SkillDownloadItem[] = [
  item(
    '专业智能剪辑 Skill',
    'zentu-editing-assistant.md',
    'text',
    '给 Codex、QwenClaw、OpenClaw 使用的完整操作说明，包含抖音纪实口播剪辑手法、风险规则和工具调用顺序。',
  ),
  item(
    '抖音纪实口播 JSON 模板',
    'morvi-douyin-documentary.skill.json',
    'json',
    '可被墨维AI剪辑 CLI/MCP 校验的 ClientEditingSkill 模板，包含节奏、字幕、画面、音频和风险规则。',
  ),
  item(
    '自动视频封面 Skill',
    'zentu-auto-cover.md',
    'text',
    '给 AI 代理使用的封面生成规则，支持从视频帧选择画面、生成大字标题、统一抖音主页三列封面风格。',
  ),
];

/** The agent-side configuration: one MCP server that reaches the local HTTP API on port 4891. */
export const AGENT_CONFIG_SNIPPET = JSON.stringify(
  {
    mcpServers: {
      'morvi-zentu': {
        command: 'node',
        args: ['apps/zentu-mcp/src/index'],
        env: { ZENTU_URL: 'http://localhost:4891' },
      },
    },
  },
  null,
  2,
);
