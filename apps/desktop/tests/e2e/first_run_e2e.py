#!/usr/bin/env python3
"""End-to-end test of what a fresh start readies before an agent's first folder workflow, of the OCR
workers starting on the analysis's first need, and of a failed transcription tried again once a
model is installed, in the real window under Xvfb.

On fresh data folders, with no media used by anybody: the media framework's plugin registry
appears in the cache folder and the page's warm-up loads the workflow's code, while the bridge
answers; the web process runs no worker thread then, and the page has started no OCR worker. Then
the folder workflow over one clip with sound and a burnt-in caption starts the OCR workers, which
read the caption, and reports the transcription failing for want of a model file; once files are
put into the models folder, the same call analyses the clip again instead of answering the kept
failure.

usage: first_run_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, PageProbe, app_env, free_port, http, thread_names, wait_page_bridge, web_processes  # noqa: E402

GOAL = "做一条口播短视频"
# The page's timings of its warm-up, kept from the document's start (the page clears its measures
# as soon as they are made), and the warnings it logs.
WATCH = """
window.__warm = window.__warm || [];
if (!window.__warmWatched) {
  window.__warmWatched = true;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.name.startsWith('zentu-ai:')) window.__warm.push(e.name);
  }).observe({ type: 'measure', buffered: true });
  const warn = console.warn.bind(console);
  console.warn = (...args) => { window.__warm.push('warn: ' + args.map(String).join(' ')); warn(...args); };
}
"""
LIMIT = 180.0
CAPTION = "今日特价"
FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
# Each dedicated worker of a page runs on a thread of the web process under this name.
WORKER_THREAD = "WebCore: Worker"


def wait_for(check, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"never saw {what}")
        time.sleep(0.2)


def web_process_threads(app_pid):
    """The names of the threads of the app's web processes."""
    return [name for pid in web_processes(app_pid) for name in thread_names(pid)]


def ocr_text(result):
    summaries = (result.get("workflow") or {}).get("assetSummaries") or []
    return " ".join((s.get("analysis") or {}).get("ocrText") or "" for s in summaries)


def transcription_warnings(result):
    summaries = (result.get("workflow") or {}).get("assetSummaries") or []
    return [w for s in summaries for w in (s.get("analysisWarnings") or []) if "转写" in w]


def run(binary, probe_script, work):
    folder = os.path.join(work, "素材")
    os.makedirs(folder)
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=white:size=640x360:rate=25:duration=3",
         "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
         "-vf", f"drawtext=fontfile={FONT}:text={CAPTION}:fontsize=96:fontcolor=black:x=(w-text_w)/2:y=(h-text_h)/2",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", os.path.join(folder, "口播.mp4")],
        check=True)
    probe = PageProbe()
    script = probe.hook_file(work, probe_script, before=WATCH)
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=script), echo_width=300)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
        wait_page_bridge(http_port)

        # Readied with no media used: the registry and the page's code, and no worker at all.
        registry = os.path.join(work, "cache", "gstreamer-1.0", "registry.*.bin")
        wait_for(lambda: glob.glob(registry), "the media framework's registry in the cache folder")
        warm = probe.wait("window.__warm.includes('zentu-ai:warm:code') && window.__warm", "the warm-up", LIMIT)
        assert not [w for w in warm if w.startswith("warn:") or w.startswith("zentu-ai:ocr:")], warm
        threads = web_process_threads(app.proc.pid)
        assert threads and WORKER_THREAD not in threads, threads
        code, listed = http(http_port, "GET", "/api/projects")
        assert code == 200, (code, listed)

        # No model: the transcription fails for want of its files, and the failure is kept.
        code, first = http(http_port, "POST", "/api/ai-editing/from-folder", {"folder": folder, "goal": GOAL},
                           timeout=600)
        assert code == 200, (code, json.dumps(first, ensure_ascii=False)[:2000])
        # The analysis started the OCR workers (at most the page's three), which read the caption.
        assert CAPTION in ocr_text(first).replace(" ", ""), ocr_text(first)
        started = probe.ask("window.__warm.filter((m) => m === 'zentu-ai:ocr:start').length")
        assert 1 <= started <= 3, started
        threads = web_process_threads(app.proc.pid)
        assert WORKER_THREAD in threads, threads
        missing = transcription_warnings(first)
        assert any("config.json" in w for w in missing), missing
        code, again = http(http_port, "POST", "/api/ai-editing/from-folder", {"folder": folder, "goal": GOAL},
                           timeout=600)
        assert code == 200 and transcription_warnings(again) == missing, transcription_warnings(again)

        # Files arrive in the models folder: the same call tries the transcription again.
        model = os.path.join(work, "data", "ai.zentu.desktop", "models", "onnx-community", "whisper-tiny")
        os.makedirs(os.path.join(model, "onnx"))
        for name in ("config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json",
                     "tokenizer_config.json"):
            with open(os.path.join(model, name), "w", encoding="utf-8") as f:
                f.write("{}")
        code, installed = http(http_port, "POST", "/api/ai-editing/from-folder", {"folder": folder, "goal": GOAL},
                               timeout=600)
        assert code == 200, (code, json.dumps(installed, ensure_ascii=False)[:2000])
        after = transcription_warnings(installed)
        assert after != missing and not any("config.json" in w for w in after), (missing, after)
        print(f"first_run_e2e: warm-up {warm}; OCR workers started {started}; before the model {missing}; after {after}")
    finally:
        app.stop()
        probe.close()


def main():
    binary, probe_script = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="zentu-first-run-") as work:
        run(binary, probe_script, work)
    print("first_run_e2e: ok")


if __name__ == "__main__":
    main()
