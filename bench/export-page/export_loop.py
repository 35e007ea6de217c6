#!/usr/bin/env python3
"""Many short exports, a fresh start of the app each, to catch an export that never finishes.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/export-page/export_loop.py build/apps/desktop/zentu-desktop OUT_DIR \\
      [--runs 20] [--seconds 4] [--stall 90] [--hog 0] [--mixed 0] [--exports 1]

Each run starts the app, makes export_page_bench's project (two clips with sound and a caption over
each, `--seconds` long in all), runs `--mixed` rounds of mixed agent traffic in it (agent_traffic.py:
imports, applies, playback, sound decodes, exports saved, validated, refused and cancelled), lays the
two clips out again and exports them `--exports` times over HTTP, all in one app lifetime. The page's console lines and the times of
the web view's media calls an export makes (sound decoding, the encoders' set-up and flushes, one
mark per 30 frames encoded) are posted by a probe script to a collector on this machine and kept in
OUT_DIR/page-N.log; the web view's GStreamer warnings in OUT_DIR/gst-N.log (`GST_DEBUG` overrides
the level). An export still running after `--stall` seconds is held: the web process's CPU seconds
by thread and its thread stacks (`gdb -batch`, in OUT_DIR/stacks-N.txt) are taken before the app
is stopped. `--hog` runs that many busy loops beside the app. One JSON line per export, with the
census of the web process's media pipelines (threads by kind) after it.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e"))
sys.path.insert(0, here)
import export_page_bench as bench  # noqa: E402
import agent_traffic  # noqa: E402
from e2e_support import App, McpClient, app_env, free_port, http, wait_status  # noqa: E402

# Runs in the page after each load (the shell's test hook): wraps the calls to time and posts the
# lines every half second. Calls still pending when the export stalls show as ">" without "<".
PROBE = r"""
if (!window.__exportLoopProbe) {
  const lines = [];
  const start = performance.now();
  const put = (kind, args) => {
    const text = args.map((a) => { try { return typeof a === 'string' ? a : a instanceof Error ? String(a.stack || a) : JSON.stringify(a); } catch { return String(a); } });
    lines.push(`${(performance.now() - start).toFixed(0)} ${kind} ${text.join(' ').slice(0, 600)}`);
  };
  window.__exportLoopProbe = lines;
  for (const k of ['log', 'warn', 'error', 'info']) { const f = console[k].bind(console); console[k] = (...a) => { put(k, a); f(...a); }; }
  let next = 0;
  const timed = (owner, name, label) => {
    const f = owner && owner[name];
    if (typeof f !== 'function') return;
    owner[name] = function (...a) {
      const id = `${label}#${next++}`;
      put('>', [id]);
      const r = f.apply(this, a);
      if (r && typeof r.then === 'function') r.then(() => put('<', [id]), (e) => put('!', [id, String(e)]));
      else put('<', [id]);
      return r;
    };
  };
  timed(window.BaseAudioContext && BaseAudioContext.prototype, 'decodeAudioData', 'decodeAudioData');
  timed(window.OfflineAudioContext && OfflineAudioContext.prototype, 'startRendering', 'startRendering');
  for (const c of ['AudioEncoder', 'VideoEncoder', 'VideoDecoder']) {
    const C = window[c];
    if (!C) continue;
    timed(C, 'isConfigSupported', `${c}.isConfigSupported`);
    timed(C.prototype, 'configure', `${c}.configure`);
    timed(C.prototype, 'flush', `${c}.flush`);
  }
  if (window.VideoEncoder) {
    let frames = 0;
    const encode = VideoEncoder.prototype.encode;
    VideoEncoder.prototype.encode = function (...a) { if (frames++ % 30 === 0) put('encode', [frames]); return encode.apply(this, a); };
  }
  window.addEventListener('unhandledrejection', (e) => put('unhandled', [String(e.reason && (e.reason.stack || e.reason))]));
  setInterval(() => {
    if (lines.length) fetch('http://127.0.0.1:__PORT__/', { method: 'POST', body: lines.splice(0).join('\n') + '\n', mode: 'no-cors' }).catch(() => {});
  }, 500);
}
return 'probe on';
"""


def held(app, stacks_path):
    """What a stalled export leaves to look at: CPU by thread and every thread's stack."""
    pid = agent_traffic.web_process(app.proc.pid)
    if not pid:
        return {"web_process": None}
    threads = bench.thread_cpu(pid)
    stacks = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                            capture_output=True, text=True, timeout=300).stdout
    with open(stacks_path, "w") as f:
        f.write(stacks)
    return {"web_process": pid, "threads_cpu": dict(threads.most_common(25))}


def export_once(app, port, output, stall, stacks_path):
    """One export; a result with `stalled` and the held process's state when it runs past `stall` s."""
    answer = {}

    def export():
        try:
            answer["reply"] = http(port, "POST", "/api/export", {"output": output}, timeout=600)
        except OSError as error:  # the app stopped under a held export
            answer["reply"] = (None, repr(error))

    call = threading.Thread(target=export, daemon=True)
    started = time.perf_counter()
    call.start()
    call.join(stall)
    result = {"seconds": round(time.perf_counter() - started, 1)}
    if call.is_alive():
        result["stalled"] = True
        result.update(held(app, stacks_path))
        return result
    code, body = answer["reply"]
    result["ok"] = code == 200 and isinstance(body, dict) and body.get("success") is True
    if result["ok"]:
        result["frames"] = bench.frames_of(output)
    else:
        result["answer"] = json.dumps(body, ensure_ascii=False)[:300]
    return result


def one_run(args, run, clips, media):
    work = tempfile.mkdtemp(prefix="zentu-export-loop-")
    page_log = open(os.path.join(args.out, f"page-{run}.log"), "a", buffering=1, encoding="utf-8")
    server, port = bench.collector(page_log.write)
    hook = os.path.join(work, "probe.js")
    with open(hook, "w") as f:
        f.write(PROBE.replace("__PORT__", str(port)))
    http_port, mcp_port = free_port(), free_port()
    env = app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=hook, GST_DEBUG_NO_COLOR="1",
                  GST_DEBUG=os.environ.get("GST_DEBUG", "2"), GST_DEBUG_FILE=os.path.join(args.out, f"gst-{run}.log"))
    app = App(args.binary, env, echo_width=0)
    results = []
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
        wait_status(http_port, lambda s: isinstance(s["frontend_status"], dict)
                    and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
        pid = agent_traffic.web_process(app.proc.pid)
        # The exported clips are imported first: the mixed traffic then runs in the same project, and
        # the clips are laid out again after it, as the session's oldest picks.
        ids = bench.make_project(http_port, clips, args.seconds / 2)
        if args.mixed:
            mcp = McpClient(mcp_port)
            mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                       "clientInfo": {"name": "export-loop", "version": "1"}})
            agent_traffic.authorize(http_port, media)
            for round_ in range(args.mixed):
                started = time.perf_counter()
                agent_traffic.mixed_round(http_port, mcp, media, work, round_)
                print(json.dumps({"run": run, "mixed_round": round_, "seconds": round(time.perf_counter() - started, 1),
                                  "pipelines": agent_traffic.pipeline_census(pid)}), flush=True)
            bench.lay_out(http_port, ids, args.seconds / 2)
        for index in range(args.exports):
            result = {"run": run, "export": index}
            result.update(export_once(app, http_port, os.path.join(work, "out.mp4"), args.stall,
                                      os.path.join(args.out, f"stacks-{run}-{index}.txt")))
            result["pipelines"] = agent_traffic.pipeline_census(pid)
            results.append(result)
            print(json.dumps(result, ensure_ascii=False), flush=True)
            if result.get("stalled"):
                break
    except Exception as error:  # a failed start or call is a result of its own, not the end of the loop
        results.append({"run": run, "error": repr(error)[:300]})
        print(json.dumps(results[-1], ensure_ascii=False), flush=True)
    finally:
        app.stop()
        time.sleep(0.6)  # the probe's last lines
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("out")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=4.0, help="project length (two clips of half of it each)")
    ap.add_argument("--stall", type=float, default=90.0, help="seconds after which a running export counts as stalled")
    ap.add_argument("--hog", type=int, default=0, help="busy loops run beside the app")
    ap.add_argument("--mixed", type=int, default=0, help="rounds of mixed agent traffic before the exports")
    ap.add_argument("--exports", type=int, default=1, help="exports per app lifetime")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("run me under xvfb-run")
    os.makedirs(args.out, exist_ok=True)
    media = tempfile.mkdtemp(prefix="zentu-export-loop-media-")
    hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.hog)]
    try:
        clips = bench.make_clips(media, args.seconds / 2)
        traffic = None
        if args.mixed:
            os.makedirs(os.path.join(media, "traffic"))
            traffic = agent_traffic.make_media(os.path.join(media, "traffic"))
        stalled = exported = 0
        for run in range(args.runs):
            results = one_run(args, run, clips, traffic)
            stalled += sum(bool(r.get("stalled")) for r in results)
            exported += sum("export" in r for r in results)
        print(f"{stalled} of {exported} exports stalled")
    finally:
        for hog in hogs:
            hog.kill()
            hog.wait()
        shutil.rmtree(media, ignore_errors=True)


if __name__ == "__main__":
    main()
