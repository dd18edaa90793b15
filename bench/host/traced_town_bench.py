#!/usr/bin/env python3
"""The ray-traced town against the raster town on the software renderer (lavapipe), side by side in one run.

  traced_town_bench.py HOST WRITER [--size WxH] [--quality Q] [--windows N] [--rounds N]

HOST is skarvendel_host, WRITER sk_write_game_data. Two hosts run offscreen with --profile in the town of
the synthetic data with a new warrior standing still (town_frame_bench.host_command): the raster frame and
the one with "--rt Q" (default "on", the default quality), at 1280x720 unless --size says otherwise. Only
one of them runs at a time, the other stopped (SIGSTOP) between its profile windows, and they take turns
for --rounds rounds of --windows windows each (3 and 1), so that the load meets both frames alike. The window a
stop falls in is left out, as is each run's first (it holds the frames that made its pipelines). The
bench prints both frames (wall and GPU time) for each round and over all, their ratio, whether it is within
3x, and where the traced frame goes: the GPU time of each pass and step (the lighting's light tiles, its
world cache's ageing and compaction and its refresh, its paths, which trace and shade, and the denoiser's
steps), and the ray-traced scene's CPU work a frame (the hierarchies built, the skinned proxies posed and
refitted, the top level packed and sent). A run whose host ends, gives no settled window in time, or whose
traced frame shows no ray-traced lighting pass (or raster frame one) exits with status 1 and no figure.
On a machine busier than its cores the driver's threads wait for their turn at every pass, and the load
moves between one window and the next by more than a change to either frame does: the verdict holds only
from a quiet run. The bench prints the machine's load through the run. A step's figure holds that wait
too: on a busy machine a dispatch that does nothing still shows milliseconds, so compare steps between
runs of one machine state.
"""
import argparse
import os
import selectors
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from town_frame_bench import end_host, host_command, mean, profile_window, rss_watchdog  # noqa: E402

TARGET_RATIO = 3.0


class HostRun:
    """One profiled host process whose output the bench reads without blocking, and stops and resumes."""

    def __init__(self, name, host, data, size, saves, host_args=()):
        self.name = name
        cmd, env = host_command(host, data, size, 0, saves, host_args)
        print("running:", " ".join(cmd), flush=True)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.killed, self.windows, self.tail, self.pending = [], [], [], b""
        rss_watchdog(self.proc, self.killed)

    def read(self):
        """Takes in what the host has written; False once its output has ended."""
        try:
            chunk = self.proc.stdout.read()
        except BlockingIOError:
            return True
        if chunk is None:
            return True
        if not chunk:
            return False
        lines = (self.pending + chunk).split(b"\n")
        self.pending = lines.pop()
        for raw in lines:
            line = raw.decode(errors="replace")
            self.tail = (self.tail + [line + "\n"])[-40:]
            if (w := profile_window(line)) is not None:
                self.windows.append(w)
        return True

    def fail(self, why):
        raise SystemExit(f"{self.name}: {why}:\n" + "".join(self.tail))

    def wait_windows(self, count, deadline):
        """Reads until the run has given `count` settled windows in all."""
        with selectors.DefaultSelector() as sel:
            sel.register(self.proc.stdout, selectors.EVENT_READ)
            while len(self.windows) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    self.fail(f"{len(self.windows)} settled profile windows in time, {count} wanted")
                if sel.select(min(left, 5)) and not self.read():
                    self.fail("the host ended" + (" above 4 GB resident memory" if self.killed else ""))

    def pause(self):
        """Stops the process and takes in all it wrote before it stopped."""
        os.kill(self.proc.pid, signal.SIGSTOP)
        while self.state() not in ("T", "t", "Z", "X", ""):
            time.sleep(0.01)
        with selectors.DefaultSelector() as sel:
            sel.register(self.proc.stdout, selectors.EVENT_READ)
            while sel.select(0) and self.read():
                pass

    def resume(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    def state(self):
        try:
            with open(f"/proc/{self.proc.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return ""

    def end(self):
        if self.proc.poll() is None:
            self.resume()
        end_host(self.proc)


def split(windows, key):
    out = {}
    for w in windows:
        for label, ms in w[key].items():
            out.setdefault(label, []).append(ms)
    return sorted(((mean(v), k) for k, v in out.items()), reverse=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("writer")
    ap.add_argument("--size", default="1280x720")
    ap.add_argument("--quality", default="on")
    ap.add_argument("--windows", type=int, default=1)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=900)
    args = ap.parse_args()
    taken = {"raster": [], "traced": []}
    rounds = []
    loads = [os.getloadavg()[0]]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        subprocess.run([args.writer, data], check=True, stdout=subprocess.DEVNULL)
        runs = []
        try:
            # Each run's first settled window, with the other stopped, before the turns begin.
            for name, extra in (("raster", ()), ("traced", ("--rt", args.quality))):
                saves = os.path.join(tmp, name)
                os.mkdir(saves)
                run = HostRun(name, args.host, data, args.size, saves, extra)
                runs.append(run)
                run.wait_windows(1, time.monotonic() + args.timeout)
                run.pause()
            for _ in range(args.rounds):
                pair = {}
                for run in runs:
                    first = len(run.windows) + 1  # the window the stop fell in is left out
                    run.resume()
                    run.wait_windows(first + args.windows, time.monotonic() + args.timeout)
                    run.pause()
                    pair[run.name] = run.windows[first:first + args.windows]
                    taken[run.name] += pair[run.name]
                rounds.append(pair)
                loads.append(os.getloadavg()[0])
        finally:
            for run in runs:
                run.end()
    raster, traced = taken["raster"], taken["traced"]
    # A traced frame without the lighting's passes did not trace (no device support, or no game under way).
    if not any(label.startswith("varnel_lighting") for w in traced for label in w["passes"]):
        raise SystemExit("the traced run's profile shows no ray-traced lighting pass")
    if any(label.startswith("varnel_lighting") for w in raster for label in w["passes"]):
        raise SystemExit("the raster run's profile shows a ray-traced lighting pass")
    print(f"\nthe town at {args.size}, offscreen on lavapipe, {os.cpu_count()} cores, "
          f"{args.rounds} rounds of {args.windows} windows each; load {min(loads):.1f} to {max(loads):.1f}")
    print(f"{'round':>8} {'raster ms':>10} {'traced ms':>10} {'ratio':>7}")
    for i, pair in enumerate(rounds, 1):
        r, t = mean([w["wall_ms"] for w in pair["raster"]]), mean([w["wall_ms"] for w in pair["traced"]])
        print(f"{i:>8} {r:10.2f} {t:10.2f} {t / r:6.2f}x")
    rw, rg = mean([w["wall_ms"] for w in raster]), mean([w["gpu_ms"] for w in raster])
    tw, tg = mean([w["wall_ms"] for w in traced]), mean([w["gpu_ms"] for w in traced])
    ratio = tw / rw
    print(f"\n{'frame':>8} {'wall ms':>9} {'GPU ms':>8}")
    print(f"{'raster':>8} {rw:9.2f} {rg:8.2f}")
    print(f"{'traced':>8} {tw:9.2f} {tg:8.2f}   (--rt {args.quality})")
    print(f"\ntraced / raster: {ratio:.2f}x wall, {tg / rg:.2f}x GPU; within {TARGET_RATIO:.0f}x: "
          f"{'held' if ratio <= TARGET_RATIO else 'missed'}")
    if max(loads) > os.cpu_count():
        print("the machine was busier than its cores during the run: run it again on a quiet machine")
    print("\nthe traced frame's GPU time per pass and step (ms):")
    for ms, label in split(traced, "passes"):
        print(f"  {label:<48} {ms:8.3f}")
    cpu = split(traced, "scene_cpu")
    if cpu:
        print("\nthe ray-traced scene's CPU work a frame (ms):")
        for ms, label in cpu:
            print(f"  {label:<48} {ms:8.3f}")
    print("\nthe raster frame's GPU time per pass (ms):")
    for ms, label in split(raster, "passes"):
        print(f"  {label:<48} {ms:8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
