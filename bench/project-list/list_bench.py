#!/usr/bin/env python3
"""The projects list and a refused `projectId` on a store of many large projects against one of a
few small ones, for two builds side by side (an earlier one, say main's, and this one):

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 bench/project-list/list_bench.py \\
      BEFORE_BINARY AFTER_BINARY [--large 50] [--small 5] [--elements 3000] [--rounds 3] [--samples 15]

Two stores are filled once, by BEFORE_BINARY's page (through the page probe, as an outside writer
puts records): `--large` projects of `--elements` clips each with a full-size card picture (a PNG
of a frame's size, partly grained) beside `--small` projects with an empty timeline and a small card picture, and a store
of the `--small` projects alone. Each build then gets its own copy of each store's data folders
(AFTER_BINARY's first start upgrades its copy the way an existing profile is upgraded). Each round
starts every build on every store in turn, waits for the page's bridge and its first list, then
times `--samples` answers of `GET /api/projects` and of `GET /api/projects/snapshot?projectId=`
naming no stored project (404), alternating the two; an answer the route gave up on (408, past its
10 s wait) counts with the time it took, and the calls past the wait are counted. Printed: one line per start with its medians,
then the medians over all rounds per build and store, and the ratio large / small per build and
after / before per store.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "apps", "desktop", "tests", "e2e")
sys.path.insert(0, E2E)
from e2e_support import PageProbe, http, ok, start_app  # noqa: E402

# Puts `count` copies of the template record under new ids, each in a transaction of its own, with
# `elements` video clips on the main track and a card picture `width` pixels wide (16:9; noise in
# blocks, so that the PNG is about as large as one of a real frame).
FILL = r"""
(async ({ templateId, count, elements, width, prefix }) => {
  const request = (r) => new Promise((ok, fail) => { r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
  const db = await request(indexedDB.open('video-editor-projects'));
  const template = await request(db.transaction('projects').objectStore('projects').get(templateId));
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = Math.round(width * 9 / 16);
  const g = canvas.getContext('2d');
  for (let y = 0; y < canvas.height; y += 8) for (let x = 0; x < canvas.width; x += 8) {
    g.fillStyle = `rgb(${(x * 7 + y) % 256},${(x * y) % 256},${Math.floor(Math.random() * 256)})`;
    g.fillRect(x, y, 8, 8);
  }
  // A quarter of the picture in fine grain, as a photographed frame has.
  const grain = g.getImageData(0, 0, canvas.width, Math.round(canvas.height / 4));
  for (let i = 0; i < grain.data.length; i += 4) grain.data[i] = (grain.data[i] + Math.random() * 64) & 255;
  g.putImageData(grain, 0, 0);
  const thumbnail = canvas.toDataURL('image/png');
  const tick = 120000;
  for (let n = 0; n < count; n += 1) {
    const record = structuredClone(template);
    const id = crypto.randomUUID();
    const scene = record.scenes[0];
    scene.tracks.main.elements = Array.from({ length: elements }, (_, i) => ({
      id: crypto.randomUUID(), type: 'video', name: `clip-${i}.mp4`, mediaId: 'bench-media',
      startTime: i * 2 * tick, duration: 2 * tick, trimStart: 0, trimEnd: 0, sourceDuration: 2 * tick,
      isSourceAudioEnabled: true, hidden: false,
      transform: { scaleX: 1, scaleY: 1, position: { x: 0, y: 0 }, rotate: 0 }, opacity: 1,
      params: { 'transform.positionX': 0, 'transform.positionY': 0, 'transform.scaleX': 1, 'transform.scaleY': 1,
                'transform.rotate': 0, opacity: 1, volume: 0, muted: false },
    }));
    const at = new Date(Date.UTC(2026, 0, 1) + n * 60000).toISOString();
    Object.assign(record, { id });
    Object.assign(record.metadata, { id, name: `${prefix} ${n + 1}`, duration: elements * 2 * tick, createdAt: at, updatedAt: at, thumbnail });
    const tx = db.transaction('projects', 'readwrite');
    tx.objectStore('projects').put(record);
    await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error); });
  }
  db.close();
  return thumbnail.length;
})
"""


def fill(binary, work, large, small, elements):
    """Fills the store under `work` with BEFORE's page; answers the size of each kind of card picture."""
    probe = PageProbe()
    hook = probe.hook_file(work, os.path.join(E2E, "probe_page.js"))
    app, port, _ = start_app(binary, work, hook)
    try:
        template = ok(*http(port, "POST", "/api/projects/create", {"name": "模板"}), "create the template")["id"]
        sizes = {}
        for kind, count, clips, width in (("large", large, elements, 1920), ("small", small, 0, 320)):
            if count == 0:
                continue
            args = json.dumps({"templateId": template, "count": count, "elements": clips, "width": width, "prefix": kind})
            sizes[kind] = probe.ask(f"({FILL})({args})", timeout=900)
        return sizes
    finally:
        app.stop()
        probe.close()


def median_ms(samples):
    return statistics.median(samples) * 1000


def measure(binary, work, samples):
    """One start of `binary` on the data under `work`: the first list's time, then the medians."""
    began = time.monotonic()
    app, port, _ = start_app(binary, work)
    try:
        started = time.monotonic() - began
        t = time.perf_counter()
        code, first = http(port, "GET", "/api/projects")
        first_s = time.perf_counter() - t
        for _ in range(10):
            if code == 200:
                break
            code, first = http(port, "GET", "/api/projects")
        assert code == 200, ("first list", code, first)
        lists, refusals, timeouts = [], [], 0
        for _ in range(samples):
            # An answer the route gave up on (408, after its wait) counts with the time it took.
            t = time.perf_counter()
            code, listed = http(port, "GET", "/api/projects")
            lists.append(time.perf_counter() - t)
            assert code in (200, 408), (code, listed)
            timeouts += code == 408
            assert code == 408 or len(listed) == len(first), (len(listed), len(first))
            t = time.perf_counter()
            code, body = http(port, "GET", f"/api/projects/snapshot?projectId={uuid.uuid4()}")
            refusals.append(time.perf_counter() - t)
            refused = code == 404 and (body.get("bridgeResult") or {}).get("code") == "project_not_found"
            assert refused or code == 408, (code, body)
            timeouts += code == 408
        return {"projects": len(first), "start_s": started, "first_ms": first_s * 1000,
                "list_ms": median_ms(lists), "refusal_ms": median_ms(refusals), "timeouts": timeouts}
    finally:
        app.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--large", type=int, default=50)
    parser.add_argument("--small", type=int, default=5)
    parser.add_argument("--elements", type=int, default=3000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--samples", type=int, default=15)
    args = parser.parse_args()
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    builds = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    with tempfile.TemporaryDirectory(prefix="zentu-list-bench-", ignore_cleanup_errors=True) as root:
        stores = {"large": (args.large, args.small), "small": (0, args.small)}
        for store, (large, small) in stores.items():
            filled = os.path.join(root, f"fill-{store}")
            os.makedirs(filled)
            sizes = fill(builds["before"], filled, large, small, args.elements)
            print(f"filled {store}: {large} large + {small} small projects; card pictures {sizes} characters", flush=True)
            for build in builds:
                shutil.copytree(filled, os.path.join(root, f"{build}-{store}"), symlinks=True,
                                ignore=shutil.ignore_patterns("probe_page.js"))
            shutil.rmtree(filled)
        results = {(build, store): [] for build in builds for store in stores}
        for round_ in range(1, args.rounds + 1):
            for store in stores:
                for build, binary in builds.items():
                    figures = measure(binary, os.path.join(root, f"{build}-{store}"), args.samples)
                    results[(build, store)].append(figures)
                    print(f"round {round_} {build:6} {store:5}: {figures['projects']} projects, started in "
                          f"{figures['start_s']:.1f} s, first list {figures['first_ms']:.0f} ms, "
                          f"list {figures['list_ms']:.0f} ms, refusal {figures['refusal_ms']:.0f} ms, "
                          f"{figures['timeouts']} of {2 * args.samples} calls past the route's wait", flush=True)
        print("\nmedians over the rounds (ms):")
        medians = {}
        for (build, store), runs in results.items():
            medians[(build, store)] = {k: statistics.median(r[k] for r in runs) for k in ("list_ms", "refusal_ms", "first_ms")}
            m = medians[(build, store)]
            print(f"  {build:6} {store:5}: list {m['list_ms']:.0f}, refusal {m['refusal_ms']:.0f}, first list {m['first_ms']:.0f}")
        for build in builds:
            large, small = medians[(build, "large")], medians[(build, "small")]
            print(f"  {build:6} large/small: list {large['list_ms'] / small['list_ms']:.2f}, "
                  f"refusal {large['refusal_ms'] / small['refusal_ms']:.2f}")
        for store in stores:
            before, after = medians[("before", store)], medians[("after", store)]
            print(f"  {store:5} after/before: list {after['list_ms'] / before['list_ms']:.3f}, "
                  f"refusal {after['refusal_ms'] / before['refusal_ms']:.3f}")


if __name__ == "__main__":
    main()
