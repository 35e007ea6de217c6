#!/usr/bin/env python3
"""A crash of the web process in the real window under Xvfb: the page's WebKitWebProcess is killed
(SIGKILL) while calls it had taken were running, and every such call is answered at once.

1. During a long export (long by its content: a minute of video), with an apply taken behind it:
   the MCP export answers `isError` and the HTTP apply 503, each within ANSWER_LIMIT_S of the kill,
   with the text saying the page stopped and was reloaded; the export's progress notifications stop
   (none for its token after its answer, while the next export's own arrive); the bridge status,
   `/api/health` and MCP `health` name the crash with its time; the reloaded page is on the project
   that was current before the crash, so the next calls without `projectId` land in it and work.
2. During an apply (an applyProject whose medium the test's server holds back), with an MCP apply
   taken behind it: the same answers within the same bound, and the same project after the reload.

usage: page_crash_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
Prints "page crash: <phase> answered after H s (HTTP) and M s (MCP); the shell heard of the crash
after S s" for each phase.
ANSWER_LIMIT_S (default 2) may be raised by PAGE_CRASH_ANSWER_LIMIT_S to measure a build that does
not answer at once.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import held_clip_server  # noqa: E402
from e2e_support import TIMEOUT, App, McpClient, app_env, free_port, http, ok, wait_page_bridge, wait_status, web_processes  # noqa: E402

ANSWER_LIMIT_S = float(os.environ.get("PAGE_CRASH_ANSWER_LIMIT_S", "2"))
CRASH_TEXT = "页面已停止并重新加载"
CRASH_LINE = "web process crashed"
PROJECT_NAME = "崩溃前的项目"


def make_clip(path, seconds, size):
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=30:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path],
        check=True)


class Mcp:
    """An MCP connection whose messages a reader thread collects: calls are sent without waiting,
    their answers waited for by id, and every progress notification kept with its arrival time."""

    def __init__(self, port):
        self.client = McpClient(port)
        self.replies, self.progress = {}, []
        self.cond = threading.Condition()
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(self.send("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                           "clientInfo": {"name": "page-crash-e2e", "version": "1"}}))

    def _read(self):
        while True:
            try:
                message = self.client._receive()
            except (AssertionError, OSError):
                return
            with self.cond:
                if message.get("method") == "notifications/progress":
                    self.progress.append((time.monotonic(), message["params"]["progressToken"]))
                elif "id" in message:
                    self.replies[message["id"]] = (time.monotonic(), message)
                self.cond.notify_all()

    def send(self, method, params):
        with self.cond:
            self.next_id += 1
            ident = self.next_id
        self.client._send(json.dumps({"jsonrpc": "2.0", "id": ident, "method": method, "params": params}))
        return ident

    def start(self, name, arguments, token=None):
        params = {"name": name, "arguments": arguments}
        if token is not None:
            params["_meta"] = {"progressToken": token}
        return self.send("tools/call", params)

    def wait(self, ident, timeout=TIMEOUT * 4):
        """The reply to request `ident` and the time it arrived."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while ident not in self.replies:
                left = deadline - time.monotonic()
                assert left > 0, f"no MCP answer to request {ident} within {timeout:.0f} s"
                self.cond.wait(left)
            at, reply = self.replies.pop(ident)
        assert "result" in reply, reply
        return at, reply["result"]

    def tool(self, name, arguments):
        _, result = self.wait(self.start(name, arguments))
        assert result.get("isError") is not True, (name, result)
        return json.loads(result["content"][0]["text"])

    def wait_tick(self, token, timeout=TIMEOUT * 4):
        """Waits for the first progress notification of `token`."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not any(t == token for _, t in self.progress):
                left = deadline - time.monotonic()
                assert left > 0, f"no progress notification for {token} within {timeout:.0f} s"
                self.cond.wait(left)

    def close(self):
        self.client.sock.close()

    def ticks(self, token, after=0.0):
        with self.cond:
            return [at for at, t in self.progress if t == token and at > after]


class HttpCall:
    """One HTTP call on a thread of its own; `wait()` gives its status, body and answer time."""

    def __init__(self, port, verb, path, body):
        self.answer = None
        self.thread = threading.Thread(target=self._run, args=(port, verb, path, body), daemon=True)
        self.thread.start()

    def _run(self, port, verb, path, body):
        code, reply = http(port, verb, path, body, timeout=600)
        self.answer = (time.monotonic(), code, reply)

    def wait(self, timeout):
        self.thread.join(timeout)
        assert self.answer is not None, f"no HTTP answer within {timeout:.0f} s"
        return self.answer


def kill_web_process(app):
    """Kills the app's web processes; returns the time, and a dict the time the shell told of the
    crash on stderr lands in (as "heard")."""
    pids = web_processes(app.proc.pid)
    assert pids, "no web process to kill"
    with app.cond:
        told_before = sum(CRASH_LINE in line for line in app.lines)
    heard = {}

    def listen():
        with app.cond:
            while sum(CRASH_LINE in line for line in app.lines) == told_before and app.proc.poll() is None:
                app.cond.wait(0.5)
            heard["heard"] = time.monotonic()

    threading.Thread(target=listen, daemon=True).start()
    at = time.monotonic()
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return at, heard


def taken(snapshot, method):
    return any(c["method"] == method and c["taken_at_ms"] is not None for c in snapshot["pending"])


def running(snapshot, method):
    status = snapshot.get("frontend_status")
    call = status.get("runningCall") if isinstance(status, dict) else None
    return call if call and call.get("method") == method else None


def answered_with_crash(phase, killed_at, heard, http_call, mcp, mcp_call):
    """Both calls answered within the bound, with the crash's failure; prints the times."""
    http_at, code, body = http_call.wait(ANSWER_LIMIT_S + 600)
    mcp_at, result = mcp.wait(mcp_call, ANSWER_LIMIT_S + 600)
    http_s, mcp_s = http_at - killed_at, mcp_at - killed_at
    told = f"{heard['heard'] - killed_at:.2f} s" if "heard" in heard else "not yet"
    print(f"page crash: {phase} answered after {http_s:.2f} s (HTTP {code}) and {mcp_s:.2f} s (MCP); "
          f"the shell heard of the crash after {told}", flush=True)
    assert http_s <= ANSWER_LIMIT_S and mcp_s <= ANSWER_LIMIT_S, (phase, http_s, mcp_s, code, body, result)
    assert code == 503 and CRASH_TEXT in body["error"] and body["bridgeResult"]["code"] == "page_reloaded", (code, body)
    text = result["content"][0]["text"]
    assert result.get("isError") is True and CRASH_TEXT in text, result
    return mcp_at


def crash_is_reported(port, mcp, wall_before_kill):
    snapshot = ok(*http(port, "GET", "/api/bridge/status"), "status")["bridge"]
    crash = snapshot["last_page_crash"]
    assert crash and crash["at_ms"] >= wall_before_kill and crash["failed_count"] >= 2, snapshot
    health = ok(*http(port, "GET", "/api/health"), "health")
    assert health["lastPageCrash"]["atMs"] == crash["at_ms"], (health, crash)
    assert health["lastPageCrash"]["at"].endswith("Z"), health
    text = mcp.wait(mcp.start("health", {}))[1]["content"][0]["text"]
    assert "网页进程" in text and health["lastPageCrash"]["at"] in text, text
    return crash


def same_project_after_reload(port, mcp, project_id):
    """The reloaded page's editor has opened the project that was current before the crash."""
    wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                and s["frontend_status"].get("bridgeBackend") == "editor"
                and s["frontend_status"].get("projectId") == project_id, "the reloaded page's editor on the project")
    assert mcp.tool("project_current", {})["id"] == project_id
    assert ok(*http(port, "GET", "/api/projects/current"), "current after the reload")["id"] == project_id


def crash_during_export(app, port, mcp, project_id, media_id, out_dir):
    before = mcp.start("project_export", {"output": os.path.join(out_dir, "interrupted.mp4"), "quality": "low"},
                       token="export-before-crash")
    wait_status(port, lambda s: ((running(s, "exportProject") or {}).get("progress") or 0) > 0, "the export running")
    apply = HttpCall(port, "POST", "/api/timeline/apply",
                     {"projectId": project_id, "timeline": {"main": [{"mediaId": media_id, "duration": 1}]}})
    wait_status(port, lambda s: taken(s, "applyTimeline") and running(s, "exportProject"),
                "the apply taken behind the running export")
    wall = int(time.time() * 1000)
    pids = web_processes(app.proc.pid)
    killed_at, heard = kill_web_process(app)
    answered_at = answered_with_crash("export", killed_at, heard, apply, mcp, before)
    crash = crash_is_reported(port, mcp, wall)
    assert crash["project_id"] == project_id, crash
    same_project_after_reload(port, mcp, project_id)
    assert not set(web_processes(app.proc.pid)) & set(pids)

    # The next calls land in the same project and work; an export started on the same connection
    # reports its own progress while none comes for the interrupted one.
    applied = mcp.tool("timeline_apply", {"timeline": {"main": [{"mediaId": media_id, "start": 60, "duration": 1}]}})
    assert applied["insertedMainCount"] == 1, applied
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot after the crash")
    assert snapshot["project"]["id"] == project_id and len(snapshot["timeline"]["main"]) == 2, snapshot
    mcp.start("project_export", {"output": os.path.join(out_dir, "after.mp4"), "quality": "low"}, token="export-after-crash")
    mcp.wait_tick("export-after-crash")
    assert not mcp.ticks("export-before-crash", after=answered_at), "progress went on after the failure"
    # Closing the connection stops that export in the page.
    mcp.close()
    wait_status(port, lambda s: running(s, "exportProject") is None and s["pending_count"] == 0,
                "the page free once the connection closed")


def crash_during_apply(app, port, mcp, project_id, held_clip):
    server, arrived, release = held_clip_server(held_clip)
    try:
        url = f"http://127.0.0.1:{server.server_port}/held.mp4"
        apply = HttpCall(port, "POST", "/api/project/apply", {
            "projectId": project_id, "media": [{"id": "held", "name": "held.mp4", "url": url}],
            "timeline": {"main": [{"mediaId": "held", "duration": 1}]}})
        assert arrived.wait(TIMEOUT), "the page never asked for the held clip"
        behind = mcp.start("timeline_apply", {"projectId": project_id, "timeline": {"main": []}})
        wait_status(port, lambda s: taken(s, "applyTimeline") and running(s, "applyProject"),
                    "the MCP apply taken behind the running applyProject")
        killed_at, heard = kill_web_process(app)
        answered_with_crash("apply", killed_at, heard, apply, mcp, behind)
    finally:
        release.set()
        server.shutdown()
    same_project_after_reload(port, mcp, project_id)
    # The next call works and lands in the same project; the interrupted apply added nothing.
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot after the second crash")
    assert snapshot["project"]["id"] == project_id and [m["name"] for m in snapshot["media"]] == ["clip.mp4"], snapshot
    applied = mcp.tool("timeline_apply", {"timeline": {"main": [{"mediaId": snapshot["media"][0]["id"], "start": 61, "duration": 1}]}})
    assert applied["insertedMainCount"] == 1, applied
    assert len(mcp.tool("project_snapshot", {})["timeline"]["main"]) == 3


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="zentu-page-crash-", ignore_cleanup_errors=True) as root:
        media_dir, out_dir = os.path.join(root, "media"), os.path.join(root, "out")
        os.makedirs(media_dir)
        os.makedirs(out_dir)
        clip, held = os.path.join(media_dir, "clip.mp4"), os.path.join(root, "held.mp4")
        # A minute of picture and sound: its export runs long enough to be killed in the middle.
        make_clip(clip, 60, "640x360")
        make_clip(held, 2, "320x180")
        port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(root, port, mcp_port), echo_width=160)
        try:
            app.wait_line(lambda line: line.endswith(f"http://127.0.0.1:{port}/api/health"), "of the HTTP server's start")
            wait_page_bridge(port)
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": media_dir}), "authorize")
            mcp = Mcp(mcp_port)
            project_id = mcp.tool("project_create", {"name": PROJECT_NAME})["id"]
            imported = mcp.tool("media_import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]})
            media_id = imported["idMap"]["clip"]
            applied = mcp.tool("timeline_apply", {"timeline": {"main": [{"mediaId": media_id}]}})
            assert applied["insertedMainCount"] == 1, applied
            crash_during_export(app, port, mcp, project_id, media_id, out_dir)
            crash_during_apply(app, port, Mcp(mcp_port), project_id, held)
        finally:
            app.stop()
    print("page crash e2e passed")


if __name__ == "__main__":
    main()
