#!/usr/bin/env python3
"""A burst of concurrent GET /api/health requests against the real app: all connections are opened
at once, each sends its request as soon as it is connected and reads until the server closes.
Prints how many were answered 200 and how many were closed (or reset) without an answer.

  xvfb-run -a dbus-run-session -- python3 bench/http/burst.py build/apps/desktop/zentu-desktop \\
      [requests=2000] [descriptor_limit]

With a descriptor limit the app runs under `prlimit --nofile=N:N` (its connection cap follows it).
"""
import asyncio
import os
import resource
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_under_limit import start_app  # noqa: E402


async def one(port, outcome):
    request = f"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(request)
        await writer.drain()
        answer = await asyncio.wait_for(reader.read(), 120)
        writer.close()
    except (ConnectionError, OSError, asyncio.TimeoutError):
        answer = b""
    outcome.append(answer.startswith(b"HTTP/1.1 200"))


async def burst(port, n):
    outcome = []
    await asyncio.gather(*(one(port, outcome) for _ in range(n)))
    return outcome


def main():
    binary = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else None
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the client's own sockets
    with tempfile.TemporaryDirectory(prefix="zentu-burst-") as work:
        app, http_port = start_app(binary, work, limit)
        try:
            began = time.monotonic()
            outcome = asyncio.run(burst(http_port, n))
            seconds = time.monotonic() - began
        finally:
            app.stop()
    answered = sum(outcome)
    print(f"burst: requests={n} descriptor_limit={limit or 'unchanged'} answered={answered} "
          f"unanswered={n - answered} seconds={seconds:.1f}", flush=True)


if __name__ == "__main__":
    main()
