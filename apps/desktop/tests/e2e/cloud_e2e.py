#!/usr/bin/env python3
"""The cloud origin setting in the real window: ZENTU_CLOUD_ORIGIN names the loopback cloud stand-in,
the page finds it in its environment and signs in across origins; an unusable setting is ignored
with one line and the page gets no environment value.

usage: cloud_e2e.py <zentu-desktop> <cloud_page.js> <tools/cloud-standin/server.mjs>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, app_env, free_port  # noqa: E402

PREFIX = "zentu-test-hook: "


def first_report(line):
    return line.startswith(PREFIX) and not json.loads(line[len(PREFIX):]).get("again")


def run_app(binary, work, script, cloud_origin):
    env = app_env(work, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=script, ZENTU_CLOUD_ORIGIN=cloud_origin)
    app = App(binary, env, echo_width=300)
    try:
        line = app.wait_line(first_report, "from the page script")
        return json.loads(line[len(PREFIX):]), list(app.lines)
    finally:
        app.stop()


def main():
    binary, script, standin = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    port = free_port()
    server = subprocess.Popen(["node", standin, "--port", str(port)], stdout=subprocess.PIPE, text=True)
    try:
        assert "listening" in server.stdout.readline()
        origin = f"http://127.0.0.1:{port}"
        with tempfile.TemporaryDirectory(prefix="zentu-cloud-e2e-", ignore_cleanup_errors=True) as work:
            result, _ = run_app(binary, work, script, origin + "/")
            assert result["origin"] == origin, result
            assert result["loginStatus"] == 200, result
            assert result["session"]["authenticated"] is True, result
            assert result["session"]["user"]["username"] == "standin", result
        with tempfile.TemporaryDirectory(prefix="zentu-cloud-e2e-", ignore_cleanup_errors=True) as work:
            result, lines = run_app(binary, work, script, "http://cloud.example.com")
            assert result["env"] is None, result
            assert any("ZENTU_CLOUD_ORIGIN is not an https origin" in line for line in lines), lines
    finally:
        server.terminate()
        server.wait(10)
    print("cloud_e2e: ok")


if __name__ == "__main__":
    main()
