#!/usr/bin/env python3
"""End-to-end test of the bridge in the real window under Xvfb.

1. A test page script publishes a stub `zentuAI`; an HTTP bridge call (GET /api/projects) is
   carried by the injected engine to the stub and its answer comes back; the queue's status
   shows the engine's polls rising and its status reports.
2. A fresh profile: the engine starts with the document, before the page's scripts have been
   parsed; its fallback bridge (or the page's own, once published) creates a project in
   IndexedDB (POST /api/projects/create) and a later read (GET /api/projects) returns it.

usage: bridge_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, app_env, free_port, http, wait_status  # noqa: E402

# The editor page publishes its own bridge once it has started; the stub keeps the window's
# `zentuAI` slot for itself so that the call below is answered by the stub, whatever the timing.
STUB_PAGE_SCRIPT = """
const stub = {
  version: 'e2e-stub',
  listProjects: async () => [{ id: 'stub-project', name: '来自测试页', isCurrent: true }],
  getCurrentProject: async () => ({ id: 'stub-project' }),
};
Object.defineProperty(window, 'zentuAI', { configurable: true, get: () => stub, set: () => {} });
window.__ZENTU_AI_BRIDGE_STATUS__ = 'ready';
return { stub: true, url: location.href };
"""

# Run when the page has loaded: the engine must already have been running while the page's own
# scripts were still being parsed.
PLAIN_PAGE_SCRIPT = """
const engine = window.__ZENTU_BRIDGE_ENGINE__;
return { stub: false, url: location.href, engineStartedAt: engine ? engine.startedAt : null,
         domInteractive: performance.timing.domInteractive };
"""


def start(binary, data, page_script):
    os.makedirs(data, exist_ok=True)
    hook = os.path.join(data, "page_script.js")
    with open(hook, "w", encoding="utf-8") as f:
        f.write(page_script)
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(data, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=hook))
    app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
    hook_line = app.wait_line(lambda l: l.startswith("zentu-test-hook"), "from the page script")
    return app, http_port, hook_line


def run_with_stub(binary, data):
    app, port, _ = start(binary, data, STUB_PAGE_SCRIPT)
    try:
        # Queued as soon as the server listens, possibly before the page has loaded and the engine
        # is injected; taken once it polls.
        code, body = http(port, "GET", "/api/projects")
        assert code == 200, (code, body)
        assert body == [{"id": "stub-project", "name": "来自测试页", "isCurrent": True}], body
        first = wait_status(port, lambda s: s["poll_count"] > 0, "polls")
        assert first["resolved_count"] >= 1 and first["pending_count"] == 0, first
        # The engine starts with the page, so the page's own start-up may still be under way: wait
        # for the report of a ready bridge, a fresh one (its heartbeat reports each second).
        later = wait_status(port, lambda s: s["poll_count"] >= first["poll_count"] + 3 and
                            (s["frontend_status"] or {}).get("bridgeStatus") == "ready" and
                            s["frontend_status_age_ms"] is not None and s["frontend_status_age_ms"] < 5000,
                            "polls rising, bridge ready, its report fresh")
        report = later["frontend_status"]
        assert report["hasZentuAI"] is True and report["bridgeStatus"] == "ready", report
        assert report["hasTauri"] is True and report["href"].startswith("zentu://localhost/"), report
        print(f"stub bridge: answer came back; polls {first['poll_count']} -> {later['poll_count']}")
    finally:
        app.stop()


def run_with_fallback(binary, data):
    app, port, hook_line = start(binary, data, PLAIN_PAGE_SCRIPT)
    try:
        page = json.loads(hook_line.split(":", 1)[1])
        assert page["engineStartedAt"] is not None and page["engineStartedAt"] <= page["domInteractive"], page
        wait_status(port, lambda s: isinstance(s["frontend_status"], dict), "a status report")
        code, created = http(port, "POST", "/api/projects/create", {"name": "端到端项目"})
        assert code == 200, (code, created)
        assert created["name"] == "端到端项目" and created["isCurrent"] is True, created
        code, projects = http(port, "GET", "/api/projects")
        assert code == 200, (code, projects)
        assert any(p["id"] == created["id"] and p["name"] == "端到端项目" for p in projects), projects
        # The engine starts with the page, so its fallback bridge answers until the editor publishes
        # its own, which may happen between any two of these calls.
        fallback = created.get("bridgeMode") == "fallback_indexeddb"
        code, snapshot = http(port, "GET", "/api/projects/snapshot")
        if fallback and snapshot["project"].get("bridgeMode") == "fallback_indexeddb":
            assert code == 200 and snapshot["project"]["id"] == created["id"], (code, snapshot)
            code, exported = http(port, "POST", "/api/bridge", {"method": "exportProject", "args": {}})
            if code == 500:
                assert "fallback_indexeddb" in json.dumps(exported, ensure_ascii=False), (code, exported)
        print(f"{'fallback' if fallback else 'page'} bridge: project {created['id']} created and read back")
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-bridge-e2e-", ignore_cleanup_errors=True) as data:
        run_with_stub(binary, os.path.join(data, "stub"))
        run_with_fallback(binary, os.path.join(data, "fallback"))
    print("bridge e2e: ok")


if __name__ == "__main__":
    main()
