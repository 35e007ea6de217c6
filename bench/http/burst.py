#!/usr/bin/env python3
"""A burst of concurrent GET /api/health requests against the real app: all connections are opened
at once, each sends its request as soon as it is connected and reads until the server closes.
Prints how many were answered 200, how many with another status (408: let go at the cap before
the request came, not run), how many were closed (or reset) without an answer, and how many of
these clients wrote their request more than a second after their connection was established (the
server's grace; one process writing 2,000 requests on a busy machine is late for many).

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
from app_under_limit import since_connected_ms, start_app  # noqa: E402


async def one(port, outcome, late):
    request = f"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        waited = since_connected_ms(writer)
        if waited is not None and waited > 1000:
            late.append(waited)
        writer.write(request)
        await writer.drain()
        answer = await asyncio.wait_for(reader.read(), 120)
        writer.close()
    except (ConnectionError, OSError, asyncio.TimeoutError):
        answer = b""
    outcome.append(answer[9:12].decode() if answer.startswith(b"HTTP/1.1 ") else "none")


async def burst(port, n):
    outcome, late = [], []
    await asyncio.gather(*(one(port, outcome, late) for _ in range(n)))
    return outcome, late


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
    outcome, late = outcome
    answered = outcome.count("200")
    other = " ".join(f"status_{s}={outcome.count(s)}" for s in sorted(set(outcome) - {"200", "none"}))
    print(f"burst: requests={n} descriptor_limit={limit or 'unchanged'} answered={answered} "
          f"{other + ' ' if other else ''}no_answer={outcome.count('none')} "
          f"written_over_1s_after_connecting={len(late)} seconds={seconds:.1f}", flush=True)


if __name__ == "__main__":
    main()
