/**
 * The header's export button and popover: pick format, quality and audio, watch the progress,
 * cancel, and on success download the file under the project's name and say where it went (and
 * which clips' media were missing, when some were).
 */
'use client';

import { Check, Copy, Download } from 'lucide-react';
import { useCallback, useState, useSyncExternalStore } from 'react';
import { Button } from '@/ui/kit/button';
import { Popover, PopoverContent, PopoverTrigger } from '@/ui/kit/popover';
import { Section, SectionContent, SectionHeader, SectionTitle } from '@/ui/kit/section';
import { useEditor } from '@/editor/core/use-editor';
import { downloadBuffer } from '@/editor/ai-editing/automation/export-project';
import { DEFAULT_EXPORT_OPTIONS, getExportFileExtension, getExportMimeType, type ExportFormat, type ExportQuality } from '@/render/export/options';
import { cn } from '@/base/utils/text';
import { toast } from '@/ui/kit/toaster';
import { someMediaMissingText } from '@/model/timeline/missing-media';
import { exportFailureText } from '@/editor/lifecycle/export-failure';
import { downloadWithSavedToast } from './export-saved-toast';

const FORMAT_CHOICES: ReadonlyArray<[ExportFormat, string]> = [
  ['mp4', 'MP4 (H.264) - 更好的兼容性'],
  ['webm', 'WebM (VP9) - 更小的文件大小'],
];
const QUALITY_CHOICES: ReadonlyArray<[ExportQuality, string]> = [
  ['low', '低 - 最小文件大小'],
  ['medium', '中 - 平衡'],
  ['high', '高 - 推荐'],
  ['very_high', '非常高 - 最大文件大小'],
];

function Choices<T extends string>({ name, value, choices, onChange }: { name: string; value: T; choices: ReadonlyArray<[T, string]>; onChange: (v: T) => void }) {
  return (
    <div className="flex flex-col gap-1.5 px-3 pb-3" role="radiogroup">
      {choices.map(([key, label]) => (
        <label key={key} className="flex cursor-pointer items-center gap-2 text-sm">
          <input type="radio" name={name} value={key} checked={value === key} onChange={() => onChange(key)} />
          {label}
        </label>
      ))}
    </div>
  );
}

export function ExportButton() {
  const editor = useEditor();
  const lifecycle = editor.lifecycle;
  const hasProject = useEditor((e) => e.project.getActiveOrNull() !== null);
  const state = useSyncExternalStore(
    useCallback((listener: () => void) => lifecycle.subscribeExport(listener), [lifecycle]),
    () => lifecycle.getExportState(),
    () => lifecycle.getExportState(),
  );
  const [open, setOpen] = useState(false);
  const [format, setFormat] = useState<ExportFormat>(DEFAULT_EXPORT_OPTIONS.format);
  const [quality, setQuality] = useState<ExportQuality>(DEFAULT_EXPORT_OPTIONS.quality);
  const [includeAudio, setIncludeAudio] = useState<boolean>(DEFAULT_EXPORT_OPTIONS.includeAudio);
  const [copied, setCopied] = useState(false);

  const onOpenChange = (next: boolean) => {
    if (!next) {
      if (lifecycle.getExportState().isExporting) lifecycle.cancelExport();
      lifecycle.clearExportState();
    }
    setOpen(next);
  };

  const runExport = async () => {
    const project = editor.project.getActiveOrNull();
    if (!project) return;
    const result = await lifecycle.export({ options: { format, quality, includeAudio, fps: project.settings.fps } });
    if (result.success && result.buffer) {
      const buffer = result.buffer;
      const filename = `${project.metadata.name}${getExportFileExtension({ format })}`;
      const saved = downloadWithSavedToast(filename, () => downloadBuffer({ buffer, filename, mimeType: getExportMimeType({ format }) }));
      lifecycle.clearExportState();
      setOpen(false);
      await saved;
      // After the toast that says where the file went, so that this one shows in front of it.
      if (result.missingMedia?.length) toast.warning(someMediaMissingText(result.missingMedia), { duration: 10_000 });
    } else if (result.cancelled) {
      lifecycle.clearExportState();
    }
  };

  const failure = state.result && !state.result.success && !state.result.cancelled ? exportFailureText(state.result) : null;
  const percent = Math.round(state.progress * 100);

  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <Button
          size="sm"
          disabled={!hasProject}
          className={cn(!hasProject && 'cursor-not-allowed opacity-50')}
          data-export-trigger
        >
          <Download className="size-4" />
          导出
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 p-0" data-export-popover>
        <div className="border-b px-3 py-2 text-sm font-medium">{state.isExporting ? '正在导出项目...' : '导出项目'}</div>
        {state.isExporting ? (
          <div className="flex flex-col gap-2 p-3" data-export-progress>
            <div className="flex justify-between text-xs text-muted-foreground">
              <span>{percent}%</span>
              <span>100%</span>
            </div>
            <div className="h-2 overflow-hidden rounded bg-muted" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
              <div className="h-full bg-primary" style={{ width: `${percent}%` }} />
            </div>
            <Button variant="outline" size="sm" onClick={() => lifecycle.cancelExport()}>
              取消
            </Button>
          </div>
        ) : failure ? (
          <div className="flex flex-col gap-2 p-3" data-export-error>
            <div className="text-sm font-medium text-destructive">导出失败</div>
            <p className="break-words text-xs text-muted-foreground">{failure}</p>
            <div className="flex gap-2">
              <Button
                variant="outline"
                size="sm"
                onClick={() => {
                  void navigator.clipboard?.writeText(failure);
                  setCopied(true);
                  setTimeout(() => setCopied(false), 1000);
                }}
              >
                {copied ? <Check className="size-4" /> : <Copy className="size-4" />}
                复制
              </Button>
              <Button size="sm" onClick={() => void runExport()}>
                重试
              </Button>
            </div>
          </div>
        ) : (
          <div className="flex flex-col">
            <Section collapsible defaultOpen={false}>
              <SectionHeader>
                <SectionTitle>格式</SectionTitle>
              </SectionHeader>
              <SectionContent>
                <Choices name="export-format" value={format} choices={FORMAT_CHOICES} onChange={setFormat} />
              </SectionContent>
            </Section>
            <Section collapsible defaultOpen={false}>
              <SectionHeader>
                <SectionTitle>质量</SectionTitle>
              </SectionHeader>
              <SectionContent>
                <Choices name="export-quality" value={quality} choices={QUALITY_CHOICES} onChange={setQuality} />
              </SectionContent>
            </Section>
            <Section collapsible defaultOpen={false}>
              <SectionHeader>
                <SectionTitle>音频</SectionTitle>
              </SectionHeader>
              <SectionContent>
                <label className="flex cursor-pointer items-center gap-2 px-3 pb-3 text-sm">
                  <input type="checkbox" checked={includeAudio} onChange={(event) => setIncludeAudio(event.target.checked)} />
                  导出时包含音频
                </label>
              </SectionContent>
            </Section>
            <div className="p-3">
              <Button className="w-full" size="sm" onClick={() => void runExport()} data-export-start>
                导出
              </Button>
            </div>
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
