#!/usr/bin/env python3
"""Long exports in the real window under Xvfb, with the HTTP routes' waits shortened
(ZENTU_HTTP_TIME_UNIT_MS: the export route waits 300 units of 10 ms, 3 s).

1. An export that outlasts the route's wait is followed while the page reports progress on it and is
   answered in full: 200, the file saved, the status report showing the running export meanwhile.
2. A client that hangs up on POST /api/export frees the page: the page's export stops, the status
   report shows no running call, and the next export runs and is saved.
3. An argument the page refuses (an odd canvas side) answers 400 with the page's refusal code and
   leaves the project as it was.

usage: long_export_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, McpClient, app_env, free_port, http, ok, wait_page_bridge, wait_status  # noqa: E402

TIME_UNIT_MS = 10
ROUTE_WAIT_S = 300 * TIME_UNIT_MS / 1000


def make_clip(path, seconds):
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=320x180:rate=30:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path],
        check=True)


def running_call(snapshot):
    status = snapshot.get("frontend_status")
    return status.get("runningCall") if isinstance(status, dict) else None


def watch_running_exports(port, stop, seen):
    """Collects the page's reports of a running export until `stop` is set."""
    while not stop.is_set():
        code, body = http(port, "GET", "/api/bridge/status")
        call = running_call(body["bridge"]) if code == 200 else None
        if call and call.get("method") == "exportProject":
            seen.append(call)
        time.sleep(0.2)


def post_and_hang_up(port, body):
    """Sends POST /api/export on a socket of its own and returns the socket, open, without reading."""
    data = json.dumps(body).encode("utf-8")
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    sock.sendall((f"POST /api/export HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                  f"Content-Length: {len(data)}\r\n\r\n").encode() + data)
    return sock


class Agent:
    """An MCP client whose tool answers are read as JSON (a refusal fails the test)."""

    def __init__(self, mcp_port):
        self.mcp = McpClient(mcp_port)
        self.mcp.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                        "clientInfo": {"name": "long-export-e2e", "version": "1"}})

    def tool(self, name, arguments):
        result = self.mcp.tool(name, arguments)
        assert result.get("isError") is not True, (name, result)
        return json.loads(result["content"][0]["text"])

    def snapshot(self):
        return self.tool("project_snapshot", {})


def set_up_project(agent, port, clip):
    ok(*http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(clip)}), "authorize")
    project = agent.tool("project_create", {"name": "长导出"})
    imported = agent.tool("media_import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]})
    media_id = imported["idMap"]["clip"]
    applied = agent.tool("timeline_apply", {"canvasSize": {"width": 320, "height": 180},
                                            "timeline": {"main": [{"mediaId": media_id}]}})
    assert applied["insertedMainCount"] == 1, applied
    return project["id"]


def outlasting_export_is_answered(port, out_dir):
    output = os.path.join(out_dir, "long.mp4")
    stop, seen = threading.Event(), []
    watcher = threading.Thread(target=watch_running_exports, args=(port, stop, seen))
    watcher.start()
    began = time.monotonic()
    try:
        code, body = http(port, "POST", "/api/export", {"output": output, "quality": "low"}, timeout=TIMEOUT * 3)
    finally:
        stop.set()
        watcher.join()
    took = time.monotonic() - began
    assert code == 200 and body["success"] is True and body["saved"] is True, (code, body)
    assert os.path.getsize(output) == body["byteLength"] > 0, body
    assert took > ROUTE_WAIT_S, f"the export took {took:.1f} s, within the route's shortened wait: nothing was shown"
    progress = [c["progress"] for c in seen if isinstance(c.get("progress"), (int, float))]
    assert progress, f"the status never showed the export's progress: {seen[:3]}"
    sys.stderr.write(f"long export: answered after {took:.1f} s (route wait {ROUTE_WAIT_S:.1f} s), "
                     f"progress seen {min(progress):.2f}..{max(progress):.2f}\n")


def hung_up_export_frees_the_page(port, out_dir):
    sock = post_and_hang_up(port, {"quality": "low"})
    try:
        wait_status(port, lambda s: (running_call(s) or {}).get("method") == "exportProject"
                    and (running_call(s).get("progress") or 0) > 0, "the export running in the page")
    finally:
        sock.close()
    hung_up = time.monotonic()
    freed = wait_status(port, lambda s: running_call(s) is None and s["pending_count"] == 0,
                        "no running call once the client hung up")
    sys.stderr.write(f"hang-up: the page was free {time.monotonic() - hung_up:.1f} s later "
                     f"(cancelled {freed['cancelled_count']})\n")
    assert freed["cancelled_count"] >= 1, freed

    output = os.path.join(out_dir, "next.mp4")
    code, body = http(port, "POST", "/api/export", {"output": output, "quality": "low"}, timeout=TIMEOUT * 3)
    assert code == 200 and body["saved"] is True and os.path.getsize(output) > 0, (code, body)


def refused_argument_answers_400(port, agent, project_id):
    # Read over MCP, whose waits are not shortened.
    before = agent.snapshot()
    code, body = http(port, "POST", "/api/timeline/apply",
                      {"projectId": project_id, "canvasSize": {"width": 321, "height": 180},
                       "timeline": {"main": [], "audio": []}, "clearTimeline": True})
    assert code == 400, (code, body)
    assert body["bridgeResult"]["code"] == "invalid_argument", body
    assert "canvasSize.width must be an even whole number of pixels from 2 to 8192 (got 321)" in body["error"], body
    after = agent.snapshot()
    assert after["timeline"] == before["timeline"] and after["project"] == before["project"], (before, after)


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="zentu-long-export-") as root:
        media_dir, out_dir = os.path.join(root, "media"), os.path.join(root, "out")
        os.makedirs(media_dir)
        os.makedirs(out_dir)
        clip = os.path.join(media_dir, "clip.mp4")
        # Long enough that its export outlasts the route's shortened wait about twice over.
        make_clip(clip, 30)
        port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(root, port, mcp_port, ZENTU_HTTP_TIME_UNIT_MS=str(TIME_UNIT_MS)), echo_width=160)
        try:
            app.wait_line(lambda line: "ZENTU_HTTP_TIME_UNIT_MS" in line, "naming the shortened waits")
            app.wait_line(lambda line: "HTTP Server 已启动" in line, "of the HTTP server's start")
            wait_page_bridge(port)
            agent = Agent(mcp_port)
            project_id = set_up_project(agent, port, clip)
            refused_argument_answers_400(port, agent, project_id)
            outlasting_export_is_answered(port, out_dir)
            hung_up_export_frees_the_page(port, out_dir)
        finally:
            app.stop()
    print("long export e2e passed")


if __name__ == "__main__":
    main()
