#!/usr/bin/env python3
"""A crash of the web process in the real window under Xvfb: the page's WebKitWebProcess is killed
(SIGKILL) while calls it had taken were running, and every such call is answered at once, saying
what is known of it; the page comes back on the project that was current and tells the person.

1. During a long export (long by its content: a minute of video), with an apply taken behind it:
   the MCP export answers `isError` and the HTTP apply 503, each within ANSWER_LIMIT_S of the kill;
   the export, which the page was running, is named as what may have taken it down and not to be
   sent again as it is, the apply as a write that may or may not be stored; the export's progress
   notifications stop (none for its token after its answer, while the next export's own arrive); the
   bridge status, `/api/health` (with the running call) and MCP `health` name the crash with its
   time; the reloaded page is on the project that was current before the crash, so the next calls
   without `projectId` land in it and work.
2. During an apply (an applyProject whose medium the test's server holds back), with an MCP apply
   taken behind it: the same answers within the same bound, and the same project after the reload.
3. In the editor: the person opens the project from its card (real mouse), an agent creates another
   one there, the web process is killed: the reloaded editor is on the agent's project (not the one
   its address named), a call without `projectId` lands in it, and the window tells the person.
4. The person leaves that project for the projects page (退出项目): the status names no project
   the person closed; an agent creates a third project, the web process is killed: the page comes
   back on it, a call without `projectId` lands in it, and the window says so.
   Then, over several rounds, killed in the editor and on the projects page (where the person
   clicks a card as soon as the reloaded page shows it, before the page's own reopening ends):
   each reloaded document tells the person once.
5. The new web process is killed as it starts, several times in a row: the app and both servers
   keep answering (the web view library no longer aborts the app), and the page comes back.
6. In the editor again (the person on their project, an agent's project current), the web process
   goes on dying as it starts until the shell holds the reload back longer than a call waits: the
   window shows a notice counting down to the reload over the gone page, and a call whose wait ends
   before the reload is answered at once, HTTP 503 page_reloaded with Retry-After (the seconds until
   the reload) and MCP isError with the same text, saying it reached no page; then the page is back,
   its address naming the agent's project it reopened.

usage: page_crash_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
Prints "page crash: <phase> answered after H s (HTTP) and M s (MCP); the shell heard of the crash
after S s" for phases 1 and 2, and how often the starting process died before it told its id.
ANSWER_LIMIT_S (default 2) may be raised by PAGE_CRASH_ANSWER_LIMIT_S to measure a build that does
not answer at once.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import held_clip_server  # noqa: E402
from e2e_support import (START_TIMEOUT, TIMEOUT, McpClient, PageProbe, Window, end_window_test, http, ok, start_app,  # noqa: E402
                         wait_page_bridge, wait_status, web_processes)
from navigation_e2e import close_first_run_guide, leave_editor, on_projects_page, open_from_card  # noqa: E402

ANSWER_LIMIT_S = float(os.environ.get("PAGE_CRASH_ANSWER_LIMIT_S", "2"))
CRASH_TEXT = "页面已停止并重新加载"
MAY_BE_STORED = "它的改动可能已经保存，也可能没有"
CRASH_LINE = "web process crashed"
DIED_STARTING_LINE = "died before it told its process id"
PROJECT_NAME = "崩溃前的项目"
IN_EDITOR_NAME = "代理在编辑器里建的项目"
HELD_BACK_NAME = "接连崩溃前代理建的项目"
AFTER_LEAVING_NAME = "代理在项目页建的项目"
REOPENED_NOTICE = "编辑器页面意外停止，已重新加载并重新打开项目「{}」"

# Kept in front of the probe page script, which the shell runs after every load: the texts of the
# toasts the document shows, kept in window.__zentuNotices (a toast goes after a few seconds).
NOTICES = """if (!window.__zentuNotices) {
  window.__zentuNotices = [];
  const keep = () => {
    for (const toast of document.querySelectorAll('[data-sonner-toast]'))
      if (!window.__zentuNotices.includes(toast.textContent)) window.__zentuNotices.push(toast.textContent);
  };
  keep();
  new MutationObserver(keep).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
}
"""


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


def running_text(method):
    return f"页面是在执行调用 {method} 时停止的"


def answered_with_crash(phase, killed_at, heard, http_call, mcp, mcp_call, http_says, mcp_says):
    """Both calls answered within the bound, with the crash's failure saying `http_says` and
    `mcp_says` of each call; prints the times."""
    http_at, code, body = http_call.wait(ANSWER_LIMIT_S + 600)
    mcp_at, result = mcp.wait(mcp_call, ANSWER_LIMIT_S + 600)
    http_s, mcp_s = http_at - killed_at, mcp_at - killed_at
    told = f"{heard['heard'] - killed_at:.2f} s" if "heard" in heard else "not yet"
    print(f"page crash: {phase} answered after {http_s:.2f} s (HTTP {code}) and {mcp_s:.2f} s (MCP); "
          f"the shell heard of the crash after {told}", flush=True)
    assert http_s <= ANSWER_LIMIT_S and mcp_s <= ANSWER_LIMIT_S, (phase, http_s, mcp_s, code, body, result)
    assert code == 503 and body["bridgeResult"]["code"] == "page_reloaded", (code, body)
    assert CRASH_TEXT in body["error"] and MAY_BE_STORED in body["error"] and http_says in body["error"], body
    assert "请重试" not in body["error"], body
    text = result["content"][0]["text"]
    assert result.get("isError") is True and CRASH_TEXT in text and MAY_BE_STORED in text and mcp_says in text, result
    return mcp_at


def crash_is_reported(port, mcp, wall_before_kill, running_method):
    snapshot = ok(*http(port, "GET", "/api/bridge/status"), "status")["bridge"]
    crash = snapshot["last_page_crash"]
    assert crash and crash["at_ms"] >= wall_before_kill and crash["failed_count"] >= 2, snapshot
    assert crash["running_call"] and crash["running_call"]["method"] == running_method, crash
    health = ok(*http(port, "GET", "/api/health"), "health")
    assert health["lastPageCrash"]["atMs"] == crash["at_ms"], (health, crash)
    assert health["lastPageCrash"]["at"].endswith("Z"), health
    assert health["lastPageCrash"]["runningCall"] == {"callId": crash["running_call"]["call_id"],
                                                      "method": running_method}, health
    text = mcp.wait(mcp.start("health", {}))[1]["content"][0]["text"]
    assert "网页进程" in text and health["lastPageCrash"]["at"] in text and running_method in text, text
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
    # The export was running: it is named as what may have taken the page down. The apply behind it
    # may or may not have been stored.
    answered_at = answered_with_crash("export", killed_at, heard, apply, mcp, before,
                                      "调用 applyTimeline 被中断", running_text("exportProject"))
    crash = crash_is_reported(port, mcp, wall, "exportProject")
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
        answered_with_crash("apply", killed_at, heard, apply, mcp, behind,
                            running_text("applyProject"), "调用 applyTimeline 被中断")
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


def ask_across_reload(probe, expr, what, timeout=START_TIMEOUT):
    """Asks until the answer is truthy; a question a dying document took goes unanswered, so each
    gets a short wait and is asked again. A reload is a page load: bounded as a start is."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            if probe.ask(expr, timeout=5):
                return
        except AssertionError:
            pass
        assert time.monotonic() < deadline, f"the page never showed {what}"
        time.sleep(0.2)


def page_report(snapshot):
    status = snapshot["frontend_status"]
    return status if isinstance(status, dict) else {}


def agent_creates(port, name):
    """An agent's project, once the page's reports name it as the one calls land in."""
    made = ok(*http(port, "POST", "/api/projects/create", {"name": name}), f"create {name}")
    wait_status(port, lambda s: page_report(s).get("projectId") == made["id"], f"{name} current")
    return made["id"]


def back_on(port, probe, project_id, name, path):
    """After a kill: the reloaded page's editor is on the project, and the window told the person."""
    notice = REOPENED_NOTICE.format(name)
    ask_across_reload(probe, f"location.pathname === {json.dumps(path)} && (window.__zentuNotices || [])"
                             f".some((t) => t.includes({json.dumps(notice)}))", f"the notice {notice} on {path}")
    wait_status(port, lambda s: page_report(s).get("bridgeBackend") == "editor" and page_report(s).get("projectId") == project_id,
                "the reloaded page's editor on the project")


def lands_in(port, project_id, clip):
    """A call without projectId writes into the project."""
    imported = ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "c", "name": "clip.mp4", "tauriPath": clip}]}),
                  "an import without projectId")
    assert imported["idMap"].get("c"), imported
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "the snapshot after the import")
    assert snapshot["project"]["id"] == project_id and [m["name"] for m in snapshot["media"]] == ["clip.mp4"], snapshot


def crash_in_the_editor(window, app, port, persons_project, clip):
    """The person is in the editor on their project; an agent made another one current there."""
    on_projects_page(window)
    open_from_card(window, persons_project)
    made = agent_creates(port, IN_EDITOR_NAME)
    kill_web_process(app)
    ask_across_reload(window.probe, "location.pathname === '/editor/' && new URLSearchParams(location.search)"
                                    f".get('project_id') === {json.dumps(made)} && !!document.querySelector('[data-editor-header]')",
                      "the reloaded editor at the agent's project's address")
    back_on(port, window.probe, made, IN_EDITOR_NAME, "/editor/")
    lands_in(port, made, clip)
    return made


def crash_after_leaving(window, app, port, left, clip):
    """The person left the editor's project for the projects page; an agent made another current."""
    leave_editor(window)
    shown = time.monotonic()
    # Each report made since the projects page showed names a project that is open, not the one left.
    report = wait_status(port, lambda s: s["frontend_status_age_ms"] is not None
                         and s["frontend_status_age_ms"] / 1000 < time.monotonic() - shown, "a report from the projects page")
    assert page_report(report).get("projectId") != left, report
    made = agent_creates(port, AFTER_LEAVING_NAME)
    kill_web_process(app)
    back_on(port, window.probe, made, AFTER_LEAVING_NAME, "/projects/")
    lands_in(port, made, clip)


NOTICE_PREFIX = "编辑器页面意外停止，已重新加载"


def told_once(probe):
    """The texts of the crash notices the document showed: exactly one is expected."""
    return probe.ask(f"(window.__zentuNotices || []).filter((t) => t.includes({json.dumps(NOTICE_PREFIX)}))")


def notice_every_round(window, app, port, persons_project, rounds=3):
    """Round after round, the reloaded document tells the person once: killed in the editor on the
    person's project (reopened, and said so); then killed on the projects page, where the person
    clicks the project's card as soon as the reloaded page shows it, before the page's own opening
    of the project that was current can end: the document still tells, once, and the editor shows
    the project the person clicked."""
    for n in range(rounds):
        wait_status(port, lambda s: page_report(s).get("bridgeBackend") == "editor" and page_report(s).get("projectId") == persons_project,
                    "the editor's report naming the person's project")
        kill_web_process(app)
        back_on(port, window.probe, persons_project, PROJECT_NAME, "/editor/")
        assert len(told_once(window.probe)) == 1, (n, told_once(window.probe))

        leave_editor(window)
        shown = time.monotonic()
        wait_status(port, lambda s: s["frontend_status_age_ms"] is not None
                    and s["frontend_status_age_ms"] / 1000 < time.monotonic() - shown, "a report from the projects page")
        kill_web_process(app)
        ask_across_reload(window.probe, f"location.pathname === '/projects/' && "
                                        f"!!document.querySelector('[data-project-id={json.dumps(persons_project)}]')",
                          "the reloaded projects page with the person's card")
        card = window.box(f'[data-project-id="{persons_project}"]', "the person's card")
        window.click(card["cx"], card["cy"])
        ask_across_reload(window.probe, f"location.pathname === '/editor/' && location.search.includes({json.dumps(persons_project)})"
                                        " && !!document.querySelector('[data-editor-header]')"
                                        f" && (window.__zentuNotices || []).some((t) => t.includes({json.dumps(NOTICE_PREFIX)}))",
                          "the person's project in the editor and the notice")
        assert len(told_once(window.probe)) == 1, (n, told_once(window.probe))
        close_first_run_guide(window)
        print(f"page crash: round {n + 1}: the notice shown once after each reload", flush=True)
    leave_editor(window)


def new_web_process(app, known, timeout=TIMEOUT * 2):
    """The first web process of the app not in `known`, found as soon as it is there: its children
    are read from the kernel's list without a scan of every process."""
    deadline = time.monotonic() + timeout
    task_dir = f"/proc/{app.proc.pid}/task"
    while time.monotonic() < deadline:
        for task in os.listdir(task_dir):
            try:
                with open(f"{task_dir}/{task}/children") as f:
                    children = [int(pid) for pid in f.read().split()]
            except OSError:
                continue
            for pid in children:
                if pid in known:
                    continue
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        if f.read().startswith("WebKitWebProces"):
                            return pid
                except OSError:
                    pass
        assert app.proc.poll() is None, f"the app ended (exit code {app.proc.poll()})"
        # Far below the tens of milliseconds a new web process takes before it tells its id.
        time.sleep(0.001)
    raise AssertionError("no new web process started")


def kill_as_it_starts(app, port, mcp_port, times=3):
    """Kills the page's web process, then each new one the moment it is there, `times` times."""
    with app.cond:
        died_before = sum(DIED_STARTING_LINE in line for line in app.lines)
    known = set(web_processes(app.proc.pid))
    for pid in known:
        os.kill(pid, signal.SIGKILL)
    for _ in range(times):
        pid = new_web_process(app, known)
        os.kill(pid, signal.SIGKILL)
        known.add(pid)
    wait_page_bridge(port)
    assert app.proc.poll() is None, app.proc.poll()
    with app.cond:
        died = sum(DIED_STARTING_LINE in line for line in app.lines) - died_before
    print(f"page crash: {times} web processes killed as they started, {died} before they told their id; "
          "the app and its servers answer", flush=True)
    assert died >= 1, "no web process was killed before it told its id: the test missed what it tests"
    assert ok(*http(port, "GET", "/api/health"), "health after the kills")["ok"] is True
    mcp = McpClient(mcp_port)
    mcp.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "page-crash-e2e", "version": "1"}})
    assert "MCP Server 运行正常" in mcp.tool("health", {})["content"][0]["text"]
    assert isinstance(ok(*http(port, "GET", "/api/projects"), "projects after the kills"), list)


HELD_BACK = re.compile(r"reloading the page in (\d+) ms$")
NOTICE_LINE = "the window shows the reload notice"
# Longer than the longest wait of a project read (10 s), so such a call cannot outlast the hold.
HOLD_PAST_WAIT_MS = 12000


def next_line(app, start, predicate, what, timeout=TIMEOUT * 2):
    """The first line from position `start` on that satisfies `predicate`, with its position."""
    deadline = time.monotonic() + timeout
    with app.cond:
        while True:
            for at in range(start, len(app.lines)):
                if predicate(app.lines[at]):
                    return at, app.lines[at]
            start = len(app.lines)
            left = deadline - time.monotonic()
            assert left > 0 and app.proc.poll() is None, f"no line {what} on stderr"
            app.cond.wait(min(left, 0.5))


def window_picture_spread(wid, crop):
    """How much the window's pixels in `crop` (WxH+X+Y) vary: 0 for one flat colour."""
    out = subprocess.run(["import", "-window", wid, "-crop", crop, "-format", "%[fx:standard_deviation]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out.strip() or 0)


def wait_spread(wid, crop, flat, what):
    deadline = time.monotonic() + TIMEOUT * 2
    while (window_picture_spread(wid, crop) == 0) != flat:
        assert time.monotonic() < deadline, f"the window never showed {what}"
        time.sleep(0.2)


def reload_held_back(window, app, port, mcp_port, persons_project):
    """The person in the editor, an agent's project current there: kills each new web process as it
    starts until the shell holds the reload back past a read's wait; checks what the person and
    agents are told meanwhile, and that the page comes back at the agent's project's address."""
    on_projects_page(window)
    open_from_card(window, persons_project)
    made = agent_creates(port, HELD_BACK_NAME)
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^墨维AI剪辑$"],
                         capture_output=True, text=True, check=True).stdout.split()[0]
    known = set(web_processes(app.proc.pid))
    with app.cond:
        seen = len(app.lines)
    for pid in known:
        os.kill(pid, signal.SIGKILL)
    while True:
        # A crash after a quiet minute reloads at once; the hold doubles with each one after it.
        at, line = next_line(app, seen, lambda l: "web process" in l and "reloading the page" in l, "about the crash")
        seen = at + 1
        hold = HELD_BACK.search(line)
        if hold and int(hold.group(1)) >= HOLD_PAST_WAIT_MS:
            break
        pid = new_web_process(app, known)
        os.kill(pid, signal.SIGKILL)
        known.add(pid)
    held_at = time.monotonic()
    hold_s = int(hold.group(1)) / 1000
    next_line(app, seen, lambda l: NOTICE_LINE in l, "about the reload notice")

    # Agents: told at once, with the seconds until the reload.
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/projects/current")
    try:
        urllib.request.urlopen(request, timeout=TIMEOUT)
        raise AssertionError("a read answered while the page was gone")
    except urllib.error.HTTPError as error:
        code, retry_after, body = error.code, error.headers.get("Retry-After"), json.loads(error.read())
    answered_s = time.monotonic() - held_at
    assert code == 503 and body["bridgeResult"]["code"] == "page_reloaded", (code, body)
    assert retry_after and 0 < int(retry_after) <= hold_s and int(retry_after) == body["bridgeResult"]["retryAfterSeconds"], \
        (retry_after, body)
    told = f"编辑器页面已停止（网页进程崩溃），{retry_after} 秒后重新加载：调用 getCurrentProject 没有送到页面"
    assert body["error"].startswith(told), body
    mcp = McpClient(mcp_port)
    mcp.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "page-crash-e2e", "version": "1"}})
    result = mcp.tool("project_current", {})
    text = result["content"][0]["text"]
    assert result.get("isError") is True and "秒后重新加载：调用 getCurrentProject 没有送到页面" in text, result
    mcp.sock.close()
    print(f"page crash: the reload held back {hold_s:.0f} s; HTTP answered 503 after {answered_s:.2f} s "
          f"(Retry-After {retry_after}), MCP with isError", flush=True)

    # The person: the notice covers the gone page (flat around its middle) and counts down there.
    top, middle = "400x150+20+20", "500x120+470+430"
    assert window_picture_spread(wid, top) == 0, "the gone page is not covered"
    first = subprocess.run(["import", "-window", wid, "-crop", middle, "png:-"], capture_output=True, check=True).stdout
    assert window_picture_spread(wid, middle) > 0, "no notice in the middle of the window"
    deadline = time.monotonic() + 5
    while subprocess.run(["import", "-window", wid, "-crop", middle, "png:-"], capture_output=True, check=True).stdout == first:
        assert time.monotonic() < deadline, "the notice does not count down"
        time.sleep(0.2)

    # Then the page is back, the notice gone, the editor on the agent's project at its address.
    ask_across_reload(window.probe, "location.pathname === '/editor/' && new URLSearchParams(location.search)"
                                    f".get('project_id') === {json.dumps(made)} && !!document.querySelector('[data-editor-header]')",
                      "the reloaded editor at the agent's project's address", timeout=TIMEOUT * 4)
    back_on(port, window.probe, made, HELD_BACK_NAME, "/editor/")
    wait_spread(wid, top, False, "the page again")
    assert ok(*http(port, "GET", "/api/projects/current"), "the current project after the reload")["id"] == made


def main():
    binary, page_script = os.path.abspath(sys.argv[1]), sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-page-crash-", ignore_cleanup_errors=True) as root:
        media_dir, out_dir = os.path.join(root, "media"), os.path.join(root, "out")
        os.makedirs(media_dir)
        os.makedirs(out_dir)
        clip, held = os.path.join(media_dir, "clip.mp4"), os.path.join(root, "held.mp4")
        # A minute of picture and sound: its export runs long enough to be killed in the middle.
        make_clip(clip, 60, "640x360")
        make_clip(held, 2, "320x180")
        probe = PageProbe()
        hook = probe.hook_file(root, page_script, before=NOTICES)
        app, port, mcp_port = start_app(binary, root, hook, echo_width=160)
        try:
            window = Window(app, probe)
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": media_dir}), "authorize")
            mcp = Mcp(mcp_port)
            project_id = mcp.tool("project_create", {"name": PROJECT_NAME})["id"]
            imported = mcp.tool("media_import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]})
            media_id = imported["idMap"]["clip"]
            applied = mcp.tool("timeline_apply", {"timeline": {"main": [{"mediaId": media_id}]}})
            assert applied["insertedMainCount"] == 1, applied
            crash_during_export(app, port, mcp, project_id, media_id, out_dir)
            crash_during_apply(app, port, Mcp(mcp_port), project_id, held)
            in_editor = crash_in_the_editor(window, app, port, project_id, clip)
            crash_after_leaving(window, app, port, in_editor, clip)
            on_projects_page(window)
            open_from_card(window, project_id)
            notice_every_round(window, app, port, project_id)
            kill_as_it_starts(app, port, mcp_port)
            reload_held_back(window, app, port, mcp_port, project_id)
        finally:
            end_window_test(app, probe)
    print("page crash e2e passed")


if __name__ == "__main__":
    main()
