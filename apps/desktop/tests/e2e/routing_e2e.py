#!/usr/bin/env python3
"""Agents' calls land in the project they mean, in the real window under Xvfb.

1. On fresh data, the instant /api/health answers 200 (it says 503 while a server is not yet
   listening), an MCP client connects and an agent creates a project, imports a clip by
   `tauriPath` and applies a timeline with it: the created project is current, its media library
   holds the clip as the editor imported it, and its main track holds the clip. Done on several
   fresh starts.
2. Parallel agents (HTTP and MCP) each create a project and then import and apply passing their
   `projectId`: each call either acts on the caller's own project or is refused (HTTP 409, MCP
   isError naming both ids); no project ever holds another agent's media or clips. This runs in
   the app of the last fresh start, once its editor bridge is ready.
3. A `projectId` that names no stored project is refused as not found (HTTP 404, MCP isError);
   an empty one makes no comparison.

ROUTING_E2E_STARTS sets the number of fresh starts (2 by default, to keep CI short);
ROUTING_E2E_AGENTS the number of parallel agents, half over HTTP and the rest over MCP (6 by default).

usage: routing_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, McpClient, app_env, free_port, http, ok, wait_page_bridge  # noqa: E402

FRESH_STARTS = int(os.environ.get("ROUTING_E2E_STARTS", "2"))
AGENTS = int(os.environ.get("ROUTING_E2E_AGENTS", "6"))
HTTP_AGENTS = AGENTS // 2
MCP_AGENTS = AGENTS - HTTP_AGENTS


def make_clip(path):
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=1",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", path],
        check=True)


def start_and_wait_for_health(binary, work):
    """Starts the app and returns as soon as /api/health answers 200, polling every 20 ms: by then
    both servers listen, so an MCP client that connects at that instant is served (a 503 before it
    says which server is still starting)."""
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port), echo_width=160)
    try:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                code, body = http(http_port, "GET", "/api/health", timeout=2)
            except OSError:
                code, body = None, None
            if code == 200:
                assert body["servers"] == {"http": {"port": http_port, "state": "listening"},
                                           "mcp": {"port": mcp_port, "state": "listening"}}, body
                # Outside the try: a refused MCP connection here is the fault under test.
                client = McpClient(mcp_port)
                client.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                              "clientInfo": {"name": "routing-e2e", "version": "1"}})
                client.sock.close()
                return app, http_port, mcp_port
            assert code is None or (code == 503 and body["code"] == "servers_starting"), (code, body)
            if app.proc.poll() is not None:
                raise AssertionError(f"app exited with {app.proc.returncode} before /api/health answered")
            time.sleep(0.02)
    except BaseException:
        app.stop()
        raise
    app.stop()
    raise AssertionError("/api/health never answered")


def first_calls_land_in_the_created_project(binary, clip, root, run):
    """Returns the running app (the caller stops it)."""
    work = os.path.join(root, f"fresh{run}")
    app, port, mcp_port = start_and_wait_for_health(binary, work)
    try:
        began = time.monotonic()
        ok(*http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(clip)}), "authorize")
        created = ok(*http(port, "POST", "/api/projects/create", {"name": f"代理项目{run}"}), "create")
        imported = ok(*http(port, "POST", "/api/media/import",
                            {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]}, timeout=130), "import")
        media_id = imported["idMap"]["clip"]
        # The editor imported it (probed), not the engine's metadata-only fallback.
        assert "bridgeMode" not in imported and imported["imported"][0]["width"] == 160, imported
        applied = ok(*http(port, "POST", "/api/timeline/apply",
                           {"projectId": created["id"], "timeline": {"main": [{"mediaId": media_id, "duration": 1}]}},
                           timeout=130), "apply")
        assert applied["insertedMainCount"] == 1 and applied["missingMediaIds"] == [], applied
        sys.stderr.write(f"fresh start {run}: create, import and apply took {time.monotonic() - began:.1f} s\n")

        current = ok(*http(port, "GET", "/api/projects/current"), "current")
        assert current["id"] == created["id"] and current["name"] == f"代理项目{run}", (current, created)
        snapshot = ok(*http(port, "GET", f"/api/projects/snapshot?projectId={created['id']}"), "snapshot")
        assert snapshot["project"]["id"] == created["id"], snapshot["project"]
        assert [m["id"] for m in snapshot["media"]] == [media_id], snapshot["media"]
        assert [c["mediaId"] for c in snapshot["timeline"]["main"]] == [media_id], snapshot["timeline"]
    except BaseException:
        app.stop()
        raise
    return app, port, mcp_port


def http_agent(port, clip, n, out):
    record = out[n] = {"kind": "http", "imported": None, "applied": False, "refusals": []}
    created = ok(*http(port, "POST", "/api/projects/create", {"name": f"并行{n}"}), f"create {n}")
    record["project"] = created["id"]
    code, body = http(port, "POST", "/api/media/import",
                      {"projectId": created["id"], "media": [{"id": "c", "name": f"c{n}.mp4", "tauriPath": clip}]},
                      timeout=130)
    if code == 409:
        record["refusals"].append(body["error"])
        return
    assert code == 200, (n, code, body)
    record["imported"] = body["idMap"]["c"]
    code, body = http(port, "POST", "/api/timeline/apply",
                      {"projectId": created["id"], "timeline": {"main": [{"mediaId": record["imported"]}]}},
                      timeout=130)
    if code == 409:
        record["refusals"].append(body["error"])
        return
    assert code == 200 and body["insertedMainCount"] == 1, (n, code, body)
    record["applied"] = True


def mcp_agent(mcp_port, clip, n, out):
    record = out[n] = {"kind": "mcp", "imported": None, "applied": False, "refusals": []}
    client = McpClient(mcp_port)
    client.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                  "clientInfo": {"name": "routing-e2e", "version": "1"}})

    def tool(name, arguments):
        result = client.tool(name, arguments)
        text = result["content"][0]["text"]
        return result.get("isError") is True, text

    failed, text = tool("project_create", {"name": f"并行{n}"})
    assert not failed, text
    record["project"] = json.loads(text)["id"]
    failed, text = tool("media_import", {"projectId": record["project"],
                                         "media": [{"id": "c", "name": f"c{n}.mp4", "tauriPath": clip}]})
    if failed:
        record["refusals"].append(text)
        return
    record["imported"] = json.loads(text)["idMap"]["c"]
    failed, text = tool("timeline_apply", {"projectId": record["project"],
                                           "timeline": {"main": [{"mediaId": record["imported"]}]}})
    if failed:
        record["refusals"].append(text)
        return
    assert json.loads(text)["insertedMainCount"] == 1, text
    record["applied"] = True


def parallel_agents_never_cross_write(port, mcp_port, clip):
    wait_page_bridge(port)
    out = {}
    errors = []

    def run(fn, *args):
        try:
            fn(*args)
        except BaseException as error:  # noqa: BLE001 - reported after the join
            errors.append(repr(error))

    threads = [threading.Thread(target=run, args=(http_agent, port, clip, n, out)) for n in range(HTTP_AGENTS)]
    threads += [threading.Thread(target=run, args=(mcp_agent, mcp_port, clip, HTTP_AGENTS + n, out))
                for n in range(MCP_AGENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(TIMEOUT * 6)
    assert not errors, errors
    assert len(out) == HTTP_AGENTS + MCP_AGENTS, out

    for record in out.values():
        for refusal in record["refusals"]:
            # The refusal names the caller's project and the one that was current.
            assert record["project"] in refusal and "target project mismatch: expected" in refusal, (record, refusal)
    # Every project holds exactly what its own agent was told succeeded, and nothing else.
    for record in out.values():
        ok(*http(port, "POST", "/api/projects/open", {"id": record["project"]}), "open")
        snapshot = ok(*http(port, "GET", f"/api/projects/snapshot?projectId={record['project']}"), "snapshot")
        media = [m["id"] for m in snapshot["media"]]
        clips = [c["mediaId"] for c in snapshot["timeline"]["main"]]
        assert media == ([record["imported"]] if record["imported"] else []), (record, media)
        assert clips == ([record["imported"]] if record["applied"] else []), (record, clips)
    done = sum(1 for r in out.values() if r["applied"])
    sys.stderr.write(f"parallel agents: {done} applied in their own project, "
                     f"{len(out) - done} refused with the project named\n")


def project_ids_that_name_no_project(port, mcp_port):
    """A projectId that names no stored project is refused as not found (HTTP 404, MCP isError), so an
    agent does not open it in a loop; an empty one makes no comparison."""
    for verb, path, body in [("POST", "/api/timeline/apply", {"projectId": "no-such-project", "timeline": {"main": []}}),
                             ("GET", "/api/projects/snapshot?projectId=no-such-project", None)]:
        code, refused = http(port, verb, path, body)
        assert code == 404 and refused["bridgeResult"]["code"] == "project_not_found", (path, code, refused)
        assert refused["error"] == "Project not found: no-such-project", refused
    client = McpClient(mcp_port)
    client.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                  "clientInfo": {"name": "routing-e2e", "version": "1"}})
    result = client.tool("timeline_apply", {"projectId": "no-such-project", "timeline": {"main": []}})
    assert result.get("isError") is True and "Project not found: no-such-project" in result["content"][0]["text"], result
    current = ok(*http(port, "GET", "/api/projects/current"), "current")
    applied = ok(*http(port, "POST", "/api/timeline/apply", {"projectId": "", "timeline": {"main": []}}), "empty projectId")
    assert applied["insertedMainCount"] == 0, applied
    assert ok(*http(port, "GET", "/api/projects/current"), "current")["id"] == current["id"]


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="zentu-routing-") as root:
        media_dir = os.path.join(root, "media")
        os.makedirs(media_dir)
        clip = os.path.join(media_dir, "clip.mp4")
        make_clip(clip)
        for run in range(FRESH_STARTS):
            app, port, mcp_port = first_calls_land_in_the_created_project(binary, clip, root, run)
            try:
                if run == FRESH_STARTS - 1:
                    parallel_agents_never_cross_write(port, mcp_port, clip)
                    project_ids_that_name_no_project(port, mcp_port)
            finally:
                app.stop()
    print("routing e2e passed")


if __name__ == "__main__":
    main()
