"""The real app started for a benchmark with its own XDG folders and free ports, optionally under a
descriptor limit (through prlimit, so that its connection caps follow the limit); and how long a
client's connection has stood, as the kernel tells it."""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
from e2e_support import App, app_env, free_port  # noqa: E402


def start_app(binary, work, limit=None):
    """The started app and its HTTP port, once the HTTP server says it listens."""
    http_port, mcp_port = free_port(), free_port()
    program = os.path.abspath(binary)
    if limit is not None:
        program = os.path.join(work, "launch.sh")
        with open(program, "w") as f:
            f.write(f"#!/bin/sh\nexec prlimit --nofile={limit}:{limit} {os.path.abspath(binary)}\n")
        os.chmod(program, 0o755)
    app = App(program, app_env(work, http_port, mcp_port), echo_width=160)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
    except BaseException:
        app.stop()
        raise
    return app, http_port


def since_connected_ms(writer):
    """Milliseconds since this client's connection was established, read from the kernel's TCP_INFO
    before the client's first write (its last data sent is then the connection's start); None when
    it cannot be told. It tells how late the client writes its request."""
    try:
        info = writer.get_extra_info("socket").getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
        return struct.unpack_from("I", info, 44)[0]  # tcpi_last_data_sent
    except (OSError, AttributeError, struct.error):
        return None
