#!/usr/bin/env python3
"""The 3D view's frame on the software renderer (lavapipe), measured from outside the host.

  town_frame_bench.py HOST WRITER CLEAR_BENCH [--windows N] [--sizes WxH,...] [--level N]

HOST is skarvendel_host, WRITER the fixture program that writes the synthetic data folder
(sk_write_game_data), CLEAR_BENCH bench_engine_clear_frame. The host runs offscreen with --profile in the
town (or, with --level, on that dungeon level of the synthetic data) with a new warrior standing still, so
that the camera does not move; once its pipelines are made it is timed over N windows of the profile's
frames. For each size the bench prints the town frame, the frame that only clears the same target (the
clear bench), their ratio and the GPU time per pass; then the frame time against the pixel count and the
longest frame of every window from the start.
The arrival is timed in a second run as a player meets it, without --profile (whose timed frames, one in
eight, wait on timestamp queries): from the loading screen's trace (SKARVENDEL_LOAD_TIMING), the frames
behind the loading screen of the level (the town, without --level), where its one-time work is done, and
against 33 ms every frame from its gate's opening until the trace ends 12 s later, with the stages of the
frames over 33 ms (render_prepare_assets, render_until_draw and render_frame count from the render world's
frame start, so each holds the one before it). A run whose level never arrives (no gate opened for it)
ends the bench with exit status 1, as does one whose host gives too few settled windows.
The frame budget is 33 ms at 1280 x 720 (50 ms on a dungeon level); the bench says whether it held.
Each host process runs beside a watchdog that ends it above 4 GB resident memory.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "host"))
from host_run_test import rss_kb  # noqa: E402

PROFILE = re.compile(r"profile: frames (\d+)-(\d+): ([\d.]+) ms a frame; GPU ([\d.]+) ms over (\d+) frames:(.*?); "
                     r"shadow maps drawn (\d+), kept (\d+); pipelines (\d+), (\d+) compiling")
# The ray-traced scene's CPU work a frame, after the pipelines where the scene is kept.
SCENE_CPU = re.compile(r"compiling; ray-traced scene CPU ms a frame: (.*)$")
LONGEST = re.compile(r"profile: frames (\d+)-(\d+): longest frame ([\d.]+) ms")
RSS_LIMIT_KB = 4_000_000
ARRIVAL_WAIT_S = 120
# The loading screen's trace: a line a frame from when it covers a level, and the line of its gate opening.
LOAD_FRAME = re.compile(r"load-timing \+([\d.]+)s dt=([\d.]+)ms gate=(\w+)(.*)$")
LOAD_GATE = re.compile(r"load-timing: level \((\d+), (\d+)\) gate opened after ([\d.]+)s")
LOAD_END = re.compile(r"load-timing: level \((\d+), (\d+)\) trace ended")
STAGE = re.compile(r"(\w+)=([\d.]+)ms")


def host_command(host, data, size, level, saves, host_args=(), extra_env=None, profile=True):
    """The command line and environment of one offscreen host run (profiled unless `profile` is false) in
    the town (or on dungeon level `level`) with a new warrior, its saves and configuration in `saves`."""
    # The usage statistics stay off: their consent question would wait for an answer.
    env = dict(os.environ, SKARVENDEL_GPU_BACKEND="vulkan", SDL_AUDIODRIVER="dummy", SKARVENDEL_USAGE_STATS="0")
    env.update(extra_env or {})
    env.pop("VK_INSTANCE_LAYERS", None)
    if level:
        env["SKARVENDEL_HOST_START_LEVEL"] = str(level)
    else:
        env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    cmd = [host, "--mute", "--offscreen", *(["--profile"] if profile else []), "--window", size, "--render-mode", "3d", "--hero", "Aria",
           "--class", "warrior", *host_args, "--", "--ashmourn", "--data-dir", data, "--save-dir", saves,
           "--config-dir", saves]
    return cmd, env


def profile_window(line):
    """The profile window a host output line reports once the pipelines are made (none are compiling), as a
    dict; None for any other line."""
    m = PROFILE.search(line)
    if not m or int(m.group(10)) != 0 or int(m.group(9)) == 0:
        return None
    passes = {}
    for item in m.group(6).split(","):
        item = item.strip()
        if item:
            label, ms = item.rsplit(" ", 1)
            passes[label] = float(ms)
    cpu = {}
    if c := SCENE_CPU.search(line.rstrip()):
        for item in c.group(1).split(","):
            label, ms = item.strip().rsplit(" ", 1)
            cpu[label] = float(ms)
    return {"first_frame": int(m.group(1)), "last_frame": int(m.group(2)), "wall_ms": float(m.group(3)),
            "gpu_ms": float(m.group(4)), "passes": passes, "maps_drawn": int(m.group(7)),
            "maps_kept": int(m.group(8)), "scene_cpu": cpu}


def rss_watchdog(proc, killed):
    """Ends `proc` above RSS_LIMIT_KB resident memory (noted in the list `killed`), on a thread of its own."""
    def watch():
        while proc.poll() is None:
            if rss_kb(proc.pid) > RSS_LIMIT_KB:
                killed.append(True)
                proc.kill()
            time.sleep(2)

    threading.Thread(target=watch, daemon=True).start()


def end_host(proc):
    """Stops a host run (SIGINT, then a kill after 30 s) and removes its scratch folder."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)


def host_run(host, data, size, windows, level, timeout, host_args=(), extra_env=None, longest=None):
    """The profile windows of one run once its pipelines are made: a list of dicts. `longest`, a list, gets
    the longest frame of every window from the first (the start-up, the level's arrival and its pipelines'
    making)."""
    with tempfile.TemporaryDirectory() as saves:
        cmd, env = host_command(host, data, size, level, saves, host_args, extra_env)
        print("running:", " ".join(cmd), flush=True)
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        killed = []
        rss_watchdog(proc, killed)
        found, tail = [], []
        deadline = time.monotonic() + timeout
        try:
            for line in proc.stdout:
                tail = (tail + [line])[-40:]
                if (lm := LONGEST.search(line)) and longest is not None:
                    longest.append((int(lm.group(1)), int(lm.group(2)), float(lm.group(3))))
                if (w := profile_window(line)) is not None:
                    found.append(w)
                    # The first settled window still holds the frames that made the last pipelines.
                    if len(found) > windows:
                        break
                if time.monotonic() > deadline:
                    break
        finally:
            end_host(proc)
        if killed:
            raise SystemExit(f"{size}: the host passed 4 GB resident memory and was ended")
        if len(found) <= windows:
            raise SystemExit(f"{size}: the host gave {len(found)} settled profile windows, {windows + 1} wanted:\n"
                             + "".join(tail))
        return found[1:]


def arrival_run(host, data, size, level, timeout):
    """The level's arrival in a run without --profile, from the loading screen's trace: a dict of "frames",
    a list of (seconds since the screen covered the level, frame ms, gate, {stage: ms}, new pipelines), and
    "gate_s", when its gate opened; ends once the trace of the level ended. A run in which no gate opened
    for the level ends the bench."""
    sequences = []  # the loading screen's traces, one per level it covered: {"level", "gate_s", "frames"}
    with tempfile.TemporaryDirectory() as saves:
        cmd, env = host_command(host, data, size, level, saves, extra_env={"SKARVENDEL_LOAD_TIMING": "1"},
                                profile=False)
        print("running:", " ".join(cmd), flush=True)
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        killed = []
        rss_watchdog(proc, killed)
        start = time.monotonic()
        try:
            for line in proc.stdout:
                # Without its gate open the level is waited for ARRIVAL_WAIT_S at most, then `timeout`.
                now = time.monotonic() - start
                if now > timeout or (now > ARRIVAL_WAIT_S and not any(q["level"] == level for q in sequences)):
                    break
                if lf := LOAD_FRAME.search(line.rstrip()):
                    since = float(lf.group(1))
                    if not sequences or (sequences[-1]["frames"] and since < sequences[-1]["frames"][-1][0]):
                        sequences.append({"level": None, "gate_s": None, "frames": []})
                    rest = lf.group(4)
                    stages = {name: float(ms) for name, ms in STAGE.findall(rest)}
                    notes = rest[rest.find("new_pipelines"):] if "new_pipelines" in rest else ""
                    sequences[-1]["frames"].append((since, float(lf.group(2)), lf.group(3), stages, notes))
                if lg := LOAD_GATE.search(line):
                    if not sequences:
                        sequences.append({"level": None, "gate_s": None, "frames": []})
                    sequences[-1]["level"], sequences[-1]["gate_s"] = int(lg.group(1)), float(lg.group(3))
                if (le := LOAD_END.search(line)) and int(le.group(1)) == level:
                    break
        finally:
            end_host(proc)
        if killed:
            raise SystemExit(f"{size}: the host passed 4 GB resident memory and was ended")
        arrived = [q for q in sequences if q["level"] == level]
        if not arrived:
            raise SystemExit(f"{size}: level {level} never arrived: no loading screen opened its gate for it "
                             f"(gates opened for {[q['level'] for q in sequences if q['level'] is not None]})")
        return {"frames": arrived[-1]["frames"], "gate_s": arrived[-1]["gate_s"]}


def clear_runs(clear_bench):
    out = subprocess.run([clear_bench, "--benchmark_format=json", "--benchmark_min_time=1"], capture_output=True,
                         text=True, check=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        w, h = b["name"].split("/")[1:3]
        runs[f"{w}x{h}"] = {"wall_ms": b["real_time"], "gpu_ms": b.get("gpu_ms", 0.0)}
    return runs


def pixels(size):
    w, h = size.split("x")
    return int(w) * int(h)


def mean(values):
    return sum(values) / len(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("writer")
    ap.add_argument("clear_bench")
    ap.add_argument("--windows", type=int, default=2)
    ap.add_argument("--sizes", default="640x360,1280x720,1920x1080")
    ap.add_argument("--level", type=int, default=0)
    ap.add_argument("--timeout", type=float, default=900)
    args = ap.parse_args()
    sizes = args.sizes.split(",")
    clear = clear_runs(args.clear_bench)
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        subprocess.run([args.writer, data], check=True, stdout=subprocess.DEVNULL)
        longest = {s: [] for s in sizes}
        results = {s: host_run(args.host, data, s, args.windows, args.level, args.timeout, longest=longest[s])
                   for s in sizes}
        arrivals = {s: arrival_run(args.host, data, s, args.level, args.timeout) for s in sizes}
    place = f"dungeon level {args.level}" if args.level else "town"
    print(f"\nthe 3D view in the {place}, offscreen on lavapipe, {os.cpu_count()} cores")
    print(f"{'size':>10} {'frame ms':>9} {'GPU ms':>8} {'clear ms':>9} {'clear GPU':>9} {'ratio':>7} {'maps drawn':>10}")
    rows = []
    for s in sizes:
        r = results[s]
        frame, gpu = mean([w["wall_ms"] for w in r]), mean([w["gpu_ms"] for w in r])
        c = clear.get(s, {"wall_ms": 0.0, "gpu_ms": 0.0})
        ratio = frame / c["wall_ms"] if c["wall_ms"] else float("inf")
        drawn = r[-1]["maps_drawn"] - r[0]["maps_drawn"]
        print(f"{s:>10} {frame:9.2f} {gpu:9.2f} {c['wall_ms']:9.3f} {c['gpu_ms']:9.3f} {ratio:7.1f} {drawn:10d}")
        rows.append((s, frame))
    for s in sizes:
        passes = {}
        for w in results[s]:
            for label, ms in w["passes"].items():
                passes.setdefault(label, []).append(ms)
        split = sorted(((mean(v), k) for k, v in passes.items()), reverse=True)
        print(f"\n{s} GPU time per pass (ms):")
        for ms, label in split:
            print(f"  {label:<32} {ms:8.3f}")
    if len(rows) > 1:
        (s0, f0) = rows[0]
        px0 = pixels(s0)
        print("\nframe time against pixels (the first size = 1):")
        for s, f in rows:
            px = pixels(s)
            print(f"  {s:>10}: pixels x{px / px0:5.2f}, frame time x{f / f0:5.2f}"
                  f" ({'at most linear' if f / f0 <= px / px0 else 'more than linear'})")
    for s in sizes:
        windows = longest[s]
        print(f"\n{s}: the longest frame of each window from the start: "
              + ", ".join(f"{a}-{b} {ms:.1f} ms" for a, b, ms in windows))
    # The arrival: the frames behind the loading screen, then from the gate's opening no frame over 33 ms.
    for s in sizes:
        frames, gate_s = arrivals[s]["frames"], arrivals[s]["gate_s"]
        behind = [f for f in frames if f[2] == "closed"]
        played = [f for f in frames if f[2] == "open"]
        if behind:
            print(f"\n{s}: the loading screen of the {place}: {len(behind)} frames to its gate at +{gate_s:.2f} s, "
                  f"longest {max(f[1] for f in behind):.1f} ms")
        if not played:
            print(f"{s}: no frame after the gate of the {place}: missed")
            continue
        worst = max(f[1] for f in played)
        over = sorted((f for f in played if f[1] > 33.0), key=lambda f: -f[1])
        print(f"{s}: the arrival in the {place}: {len(played)} frames from its gate to +{played[-1][0]:.2f} s; "
              f"longest {worst:.1f} ms, {worst / 33.0:.2f} of 33 ms, {len(over)} over 33 ms: "
              f"{'held' if worst <= 33.0 else 'missed'}")
        for since, dt, gate, stages, notes in over[:10]:
            top = sorted(stages.items(), key=lambda kv: -kv[1])[:5]
            print(f"  +{since:.2f} s {dt:.1f} ms: " + ", ".join(f"{k} {v:.1f}" for k, v in top)
                  + (f"; {notes}" if notes else ""))
    budget = 50.0 if args.level else 33.0
    for s, f in rows:
        if s == "1280x720":
            print(f"\n1280x720: {f:.2f} ms a frame, budget {budget:.0f} ms: {'held' if f < budget else 'missed'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
