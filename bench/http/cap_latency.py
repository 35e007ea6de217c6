#!/usr/bin/env python3
"""What a new client meets when the HTTP API is at its connection cap, against the real app under a
descriptor limit (1,024 by default: a cap of 460). One scenario a run:

  idle       1,100 sockets connect and send nothing; then 5 health requests, one after another:
             the seconds each took.
  slowloris  600 sockets send half a header and then a header line every 10 s; then 5 health
             requests: the seconds each took.
  holders    2,000 keep-alive clients send one health request each and hold their connection after
             the answer: how many were answered 200 within 90 s, how many got another status (408:
             let go at the cap before the request came, not run) or no answer at all, and when the
             last answer came.
  flood      1,100 sockets that send nothing and connect again as soon as the server closes them;
             once all are connected, 30 fresh clients, one every 0.5 s over 15 s, each send one
             health request: how many were answered 200 within 15 s of their start, the median
             and 99th percentile of their seconds (an unanswered one counts as never), and how
             often the flood connected.

  xvfb-run -a dbus-run-session -- python3 bench/http/cap_latency.py build/apps/desktop/zentu-desktop \\
      idle|slowloris|holders|flood [descriptor_limit]

Prints one line: the scenario, then its figures.
"""
import asyncio
import os
import resource
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_under_limit import since_connected_ms, start_app  # noqa: E402


def health(port, keep_alive=False):
    close = "" if keep_alive else "Connection: close\r\n"
    return f"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{close}\r\n".encode()


async def timed_health(port, limit=120):
    """Seconds until a fresh client's health request is answered 200; None if it is not."""
    began = time.monotonic()

    async def ask():
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        try:
            writer.write(health(port))
            return await reader.read()
        finally:
            writer.close()

    try:
        answer = await asyncio.wait_for(ask(), limit)
    except (ConnectionError, OSError, asyncio.TimeoutError):
        return None
    return time.monotonic() - began if answer.startswith(b"HTTP/1.1 200") else None


async def five_health(port):
    return [await timed_health(port) for _ in range(5)]


def shown(seconds):
    return " ".join("unanswered" if s is None else f"{s:.3f}" for s in seconds)


async def idle(port):
    held = [await asyncio.open_connection("127.0.0.1", port) for _ in range(1100)]
    seconds = await five_health(port)
    for _, writer in held:
        writer.close()
    return f"health_seconds={shown(seconds)}"


async def slowloris(port):
    held = []
    for _ in range(600):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(f"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
        held.append(writer)
    stop = asyncio.Event()

    async def trickle():
        while not stop.is_set():
            try:
                await asyncio.wait_for(stop.wait(), 10)
            except asyncio.TimeoutError:
                for writer in held:
                    if not writer.is_closing():
                        writer.write(b"X-Slow: 1\r\n")

    trickling = asyncio.create_task(trickle())
    seconds = await five_health(port)
    stop.set()
    await trickling
    for writer in held:
        writer.close()
    return f"health_seconds={shown(seconds)}"


async def holders(port, n=2000, limit=90):
    began = time.monotonic()
    answered_at = []
    refused = {}  # other statuses, with how many got each
    late = 0  # requests written over a second after their connection was established
    writers = []

    async def one():
        nonlocal late
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            writers.append(writer)
            late += (since_connected_ms(writer) or 0) > 1000
            writer.write(health(port, keep_alive=True))
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), limit - (time.monotonic() - began))
            length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
            await asyncio.wait_for(reader.readexactly(length), limit)
            if head.startswith(b"HTTP/1.1 200"):
                answered_at.append(time.monotonic() - began)
            else:
                status = head[9:12].decode()
                refused[status] = refused.get(status, 0) + 1
        except (ConnectionError, OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, IndexError, ValueError):
            pass

    await asyncio.gather(*(one() for _ in range(n)))
    for writer in writers:
        writer.close()
    last = f"{max(answered_at):.3f}" if answered_at else "none"
    # A client whose write came late (this one process writes 2,000 requests) may be let go at the
    # cap: told 408 (not run), or closed without a word.
    other = " ".join(f"status_{k}={v}" for k, v in sorted(refused.items()))
    silent = n - len(answered_at) - sum(refused.values())
    return (f"clients={n} answered={len(answered_at)} {other + ' ' if other else ''}no_answer={silent} "
            f"written_over_1s_after_connecting={late} last_answer_seconds={last}")


async def flood(port, sockets=1100, clients=30, spacing=0.5, limit=15.0):
    connects = 0
    stop = asyncio.Event()

    async def reconnecting():
        nonlocal connects
        while not stop.is_set():
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", port)
            except (ConnectionError, OSError):
                await asyncio.sleep(0.05)  # refused or out of ports: try again
                continue
            connects += 1
            try:
                # Whatever the server says, until it closes.
                while not stop.is_set() and await reader.read(4096):
                    pass
            except (ConnectionError, OSError):
                pass
            writer.close()

    held = [asyncio.create_task(reconnecting()) for _ in range(sockets)]
    while connects < sockets:
        await asyncio.sleep(0.05)
    began = time.monotonic()
    connects_before = connects

    async def fresh(delay):
        await asyncio.sleep(delay)
        return await timed_health(port, limit)

    seconds = await asyncio.gather(*(fresh(i * spacing) for i in range(clients)))
    flood_rate = (connects - connects_before) / (time.monotonic() - began)
    stop.set()
    for task in held:
        task.cancel()
    await asyncio.gather(*held, return_exceptions=True)
    answered = sorted(s for s in seconds if s is not None)
    ranked = answered + [None] * (clients - len(answered))  # unanswered: slower than any answer

    def percentile(p):
        s = ranked[min(clients - 1, int(p * clients + 0.999999) - 1)]
        return f">{limit:g}" if s is None else f"{s:.3f}"

    return (f"answered={len(answered)}/{clients} p50={percentile(0.5)} p99={percentile(0.99)} "
            f"flood_connects_per_second={flood_rate:.0f}")


SCENARIOS = {"idle": idle, "slowloris": slowloris, "holders": holders, "flood": flood}


def main():
    binary, scenario = os.path.abspath(sys.argv[1]), sys.argv[2]
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the clients' own sockets
    with tempfile.TemporaryDirectory(prefix="zentu-cap-") as work:
        app, http_port = start_app(binary, work, limit)
        try:
            figures = asyncio.run(SCENARIOS[scenario](http_port))
        finally:
            app.stop()
    print(f"cap_latency: scenario={scenario} descriptor_limit={limit} {figures}", flush=True)


if __name__ == "__main__":
    main()
