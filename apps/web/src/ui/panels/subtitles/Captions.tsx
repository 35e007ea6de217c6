'use client';
// The captions view of the assets panel ("字幕"): transcribe the timeline's sound into captions in a
// chosen language, or import an SRT or ASS file, with the current step, errors and warnings.
import { AlertTriangle, Upload } from 'lucide-react';
import { useRef, useState } from 'react';
import { PanelView } from '@/ui/panels/assets/PanelView';
import { Button } from '@/ui/kit/button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/ui/kit/select';
import { Spinner } from '@/ui/kit/spinner';
import { useEditor } from '@/editor/core/use-editor';
import { TRANSCRIPTION_DIAGNOSTICS_SCOPE, TRANSCRIPTION_LANGUAGES } from '@/editor/services/transcription';
import { generateCaptions, IDLE_PANEL, importSubtitleFile, withStep, type CaptionsPanelState } from '../../../editor/actions/subtitles/panel-actions';

export function Captions() {
  const editor = useEditor();
  const diagnostics = useEditor((e) => e.diagnostics.getActive({ scope: TRANSCRIPTION_DIAGNOSTICS_SCOPE }));
  const [language, setLanguage] = useState('auto');
  const [state, setState] = useState<CaptionsPanelState>(IDLE_PANEL);
  const fileInput = useRef<HTMLInputElement>(null);
  const busy = state.status === 'busy';
  const onStep = (step: string) => setState((s) => withStep(s, step));

  const run = async (work: () => Promise<CaptionsPanelState>, firstStep: string) => {
    setState({ status: 'busy', step: firstStep });
    setState(await work());
  };

  const onGenerate = () => void run(() => generateCaptions({ editor, language, onStep }), 'Extracting audio...');

  const onFilePicked = (event: React.ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Cleared so that picking the same file again fires a change.
    event.target.value = '';
    if (!file) return;
    void run(() => importSubtitleFile({ editor, file, onStep }), '正在读取字幕文件...');
  };

  return (
    <PanelView
      title="字幕"
      actions={
        <Button variant="ghost" size="sm" disabled={busy} onClick={() => fileInput.current?.click()}>
          <Upload className="size-4" />
          导入
        </Button>
      }
    >
      <div className="flex flex-col gap-3 p-3" data-testid="captions-view">
        <input ref={fileInput} type="file" accept=".srt,.ass" className="hidden" data-testid="captions-file" onChange={onFilePicked} />
        <label className="flex flex-col gap-1.5 text-xs text-muted-foreground">
          语言
          <Select value={language} onValueChange={setLanguage} disabled={busy}>
            <SelectTrigger className="h-8 text-sm" aria-label="语言">
              <SelectValue placeholder="选择语言" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="auto">自动检测</SelectItem>
              {TRANSCRIPTION_LANGUAGES.map((l) => (
                <SelectItem key={l.code} value={l.code}>
                  {l.name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </label>
        <div className="flex items-center gap-2">
          {!busy &&
            diagnostics.map((d) => (
              <Button key={d.id} variant="ghost" size="icon" aria-label={d.message} title={d.message} className="text-caution-text">
                <AlertTriangle className="size-4" />
              </Button>
            ))}
          <Button className="flex-1" disabled={busy || diagnostics.length > 0} onClick={onGenerate}>
            {busy ? (
              <>
                <Spinner />
                <span data-testid="captions-step">{state.step}</span>
              </>
            ) : (
              '生成转录'
            )}
          </Button>
        </div>
        {state.status === 'idle' && state.error && (
          <div role="alert" className="rounded-md border border-destructive/50 bg-destructive/10 p-2 text-xs text-destructive wrap-anywhere">
            {state.error}
          </div>
        )}
        {state.status === 'idle' && state.warnings.length > 0 && (
          <ul className="flex flex-col gap-1 text-xs text-caution-text" data-testid="captions-warnings">
            {state.warnings.map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
        )}
      </div>
    </PanelView>
  );
}
