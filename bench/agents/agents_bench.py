#!/usr/bin/env python3
"""Sixteen agents on one freshly started app: 8 over HTTP and 8 over MCP (one WebSocket each), each
making its own project and working on it step by step while the others do the same.

At the start, as the agents send their first writes, 20 reads (project list, current project,
snapshot, in turn) are fired beside them over HTTP. Each agent then creates its project and, in
`steps` mode, imports a 30 s 1080p clip, applies a one-clip timeline and reads its snapshot, each
step naming its project (`projectId`); in `apply` mode one `project_apply` (import and timeline
together) and the snapshot. A step refused because another agent's project is current is followed
by a look at the current project, opening the agent's own project and the step again, until the
agent's deadline; with a think time, each of those three calls comes a random while (on average
the think time) after the answer before it, as from an agent weighing the answer. Every call is
timed against the wait of its route or tool; a call that is not answered within it (HTTP 408, the
MCP time-out text, or no reply at all) counts as a time-out.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 bench/agents/agents_bench.py \\
      build/apps/desktop/zentu-desktop [steps|apply] [deadline seconds=150] [think seconds=0] 2>app.log

The last lines give the figures: the start reads (answered, time-outs, seconds), the agents that
finished, the calls with their time-outs, refusals per agent, and the answer times of refusals,
reads and writes.
"""
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests", "e2e"))
from e2e_support import App, McpClient, app_env, free_port, http  # noqa: E402

HTTP_AGENTS = 8
MCP_AGENTS = 8
START_READS = 20
MISMATCH_TEXT = "projectId 不是当前项目"
TIMEOUT_TEXT = "Bridge 调用超时"
# The wait of each method on its HTTP route and MCP tool (the bridge method table's waits).
LIMITS = {"listProjects": 10, "getCurrentProject": 10, "getProjectSnapshot": 10, "createProject": 20,
          "openProject": 20, "importMedia": 120, "applyTimeline": 120, "applyProject": 120}
TOOLS = {"createProject": "project_create", "openProject": "project_open", "importMedia": "media_import",
         "applyTimeline": "timeline_apply", "applyProject": "project_apply", "getProjectSnapshot": "project_snapshot",
         "getCurrentProject": "project_current"}
ROUTES = {"createProject": "/api/projects/create", "openProject": "/api/projects/open", "importMedia": "/api/media/import",
          "applyTimeline": "/api/timeline/apply", "applyProject": "/api/project/apply"}
READS = {"listProjects", "getCurrentProject", "getProjectSnapshot"}


class Record:
    """Every call's method, outcome and seconds, shared by all agents."""

    def __init__(self):
        self.lock = threading.Lock()
        self.calls = []
        self.errors = {}  # the first text of each kind of call that got no reply at all

    def add(self, agent, method, outcome, seconds):
        with self.lock:
            self.calls.append((agent, method, outcome, seconds))


def make_clip(path):
    """A 30 s 1080p clip with sound, as a phone would give."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=30",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path], check=True)


def http_call(port, verb, path, body=None):
    return http(port, verb, path, body, timeout=200)


class HttpAgent:
    def __init__(self, port):
        self.port = port

    def call(self, method, args):
        """(outcome, answer): outcome is ok, refused, timeout or failed."""
        if method in READS:
            query = f"?projectId={urllib.parse.quote(args['projectId'])}" if "projectId" in args else ""
            path = {"listProjects": "/api/projects", "getCurrentProject": "/api/projects/current",
                    "getProjectSnapshot": "/api/projects/snapshot"}[method]
            code, body = http_call(self.port, "GET", path + query)
        else:
            code, body = http_call(self.port, "POST", ROUTES[method], args)
        if code == 200:
            return "ok", body
        if code == 409:
            return "refused", body
        return ("timeout" if code == 408 else "failed"), body


class McpAgent:
    def __init__(self, port):
        self.client = McpClient(port)
        self.client.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                           "clientInfo": {"name": "agents-bench", "version": "1"}})

    def call(self, method, args):
        result = self.client.tool(TOOLS[method], args)
        text = result["content"][0]["text"]
        if not result.get("isError"):
            return "ok", json.loads(text)
        if MISMATCH_TEXT in text:
            return "refused", text
        return ("timeout" if TIMEOUT_TEXT in text else "failed"), text


def pause(think):
    """An agent's time between an answer and its next call: uniform from 0 to twice `think` seconds."""
    if think > 0:
        time.sleep(random.uniform(0, 2 * think))


def timed(record, name, agent, method, args):
    started = time.monotonic()
    try:
        outcome, answer = agent.call(method, args)
    except Exception as error:  # no reply at all (connection closed, socket time-out)
        outcome, answer = "timeout", repr(error)
        with record.lock:
            record.errors.setdefault(type(error).__name__, f"{name} {method}: {error!r}"[:300])
    seconds = time.monotonic() - started
    if outcome == "ok" and seconds > LIMITS[method]:
        outcome = "late"
    record.add(name, method, outcome, seconds)
    return outcome, answer


def run_agent(name, agent, mode, clip, going, think, record, summary):
    created = None
    while created is None and going():
        outcome, answer = timed(record, name, agent, "createProject", {"name": name})
        if outcome == "ok":
            created = answer["id"]
    if created is None:
        summary[name] = ("no project", 0)
        return
    media = [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]
    state = {}

    def import_step():
        return "importMedia", {"media": media}

    def apply_step():
        return "applyTimeline", {"timeline": {"main": [{"mediaId": state["media_id"], "duration": 1}]}}

    def project_apply_step():
        return "applyProject", {"media": media, "timeline": {"main": [{"mediaId": "clip", "duration": 1}]}}

    def read_step():
        return "getProjectSnapshot", {}

    steps = [import_step, apply_step, read_step] if mode == "steps" else [project_apply_step, read_step]
    refusals = 0
    for step in steps:
        done = False
        while not done and going():
            method, args = step()
            args["projectId"] = created
            outcome, answer = timed(record, name, agent, method, args)
            if outcome == "refused":
                refusals += 1
                pause(think)
                timed(record, name, agent, "getCurrentProject", {})
                pause(think)
                timed(record, name, agent, "openProject", {"id": created})
                pause(think)
            elif outcome == "ok":
                if method == "importMedia":
                    state["media_id"] = answer["idMap"]["clip"]
                if method == "getProjectSnapshot" and not (
                        answer["project"]["id"] == created and len(answer["timeline"]["main"]) == 1
                        and len(answer["media"]) == 1):
                    summary[name] = ("wrong snapshot", refusals)
                    return
                done = True
        if not done:
            summary[name] = ("unfinished", refusals)
            return
    summary[name] = ("finished", refusals)


def start_reads(port, record):
    methods = ["listProjects", "getCurrentProject", "getProjectSnapshot"]
    agent = HttpAgent(port)
    threads = [threading.Thread(target=timed, args=(record, "start", agent, methods[i % 3], {}))
               for i in range(START_READS)]
    for t in threads:
        t.start()
    return threads


def quantiles(values):
    if not values:
        return "none"
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    return f"median {statistics.median(values):.2f} s, p95 {p95:.2f} s, max {values[-1]:.2f} s (n={len(values)})"


def main():
    binary = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else "steps"
    budget = float(sys.argv[3]) if len(sys.argv) > 3 else 150.0
    think = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
    assert mode in ("steps", "apply"), mode
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-agents-bench-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip = os.path.join(folder, "clip.mp4")
        make_clip(clip)
        http_port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(work, http_port, mcp_port), echo_width=160)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            app.wait_line(lambda l: l.endswith(f"ws://127.0.0.1:{mcp_port}/mcp"), "MCP start")
            assert http_call(http_port, "POST", "/api/local-media/authorize", {"path": folder})[0] == 200
            record, summary = Record(), {}
            agents = [(f"http-{i}", HttpAgent(http_port)) for i in range(HTTP_AGENTS)]
            agents += [(f"mcp-{i}", McpAgent(mcp_port)) for i in range(MCP_AGENTS)]
            t0 = time.monotonic()

            def going():
                return time.monotonic() < t0 + budget and app.proc.poll() is None

            threads = [threading.Thread(target=run_agent, args=(name, agent, mode, clip, going, think, record, summary))
                       for name, agent in agents]
            for t in threads:
                t.start()
            reads = start_reads(http_port, record)
            for t in threads + reads:
                t.join()
            wall = time.monotonic() - t0
            ended = app.proc.poll()
        finally:
            app.stop()

    calls = record.calls
    start = [c for c in calls if c[0] == "start"]
    agent_calls = [c for c in calls if c[0] != "start"]
    over = [c for c in agent_calls if c[2] in ("timeout", "late")]
    refusals = [n for _, n in summary.values()]
    finished = sum(1 for s, _ in summary.values() if s == "finished")
    print(f"mode {mode}, {HTTP_AGENTS} HTTP + {MCP_AGENTS} MCP agents, deadline {budget:.0f} s, "
          f"think {think:.1f} s, wall {wall:.1f} s")
    if ended is not None:
        print(f"THE APP ENDED during the run, exit code {ended}")
    print(f"start reads: {sum(1 for c in start if c[2] == 'ok')} of {len(start)} answered within their wait, "
          f"{sum(1 for c in start if c[2] in ('timeout', 'late'))} time-outs; {quantiles([c[3] for c in start])}")
    print(f"agents finished: {finished} of {len(summary)}; "
          + ", ".join(f"{n}: {s} ({r} refusals)" for n, (s, r) in sorted(summary.items())))
    print(f"calls: {len(agent_calls)}, time-outs or over their wait: {len(over)}"
          + (" (" + ", ".join(sorted({c[1] for c in over})) + ")" if over else "")
          + f", failed: {sum(1 for c in agent_calls if c[2] == 'failed')}")
    for text in record.errors.values():
        print(f"no reply: {text}")
    print(f"refusals per agent: min {min(refusals)}, max {max(refusals)}, total {sum(refusals)}")
    print(f"refusals answered: {quantiles([c[3] for c in agent_calls if c[2] == 'refused'])}")
    print(f"reads answered: {quantiles([c[3] for c in agent_calls if c[1] in READS and c[2] != 'refused'])}")
    print(f"writes answered: {quantiles([c[3] for c in agent_calls if c[1] not in READS and c[2] != 'refused'])}")


if __name__ == "__main__":
    main()
