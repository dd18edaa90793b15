#!/usr/bin/env python3
"""Time to the first converted town frame with the start-up prefetch and without it, side by side.

  town_prefetch_bench.py HOST WRITER ENV_WRITER [--runs N]

HOST is skarvendel_host, WRITER sk_write_game_data, ENV_WRITER sk_write_env_contract (its "houses" town:
three cottages whose doorways are scanned, and a dirt of the town's own whose maps are decoded ahead). The
host runs offscreen on the software renderer into the town, N times with the prefetch and N times with
SKARVENDEL_V2A_PREFETCH=0, alternating; each run is timed from its start to the log line of the town's
first dressing ("V2A environment on town"). The bench prints both means and their ratio.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def first_town(host, data, v2a, folder, extra_env, timeout=280):
    script = os.path.join(folder, "run.txt")
    with open(script, "w") as f:
        f.write("0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 exit\n")
    env = dict(os.environ, SKARVENDEL_GPU_BACKEND="vulkan", SDL_AUDIODRIVER="dummy", **extra_env)
    env.pop("VK_INSTANCE_LAYERS", None)
    cmd = [host, "--offscreen", "--mute", "--window", "320x240", "--hero", "Aria", "--class", "rogue",
           "--script", script, "--v2a-dir", v2a, "--", "--data-dir", data]
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = None
    try:
        for line in proc.stdout:
            if seconds is None and "V2A environment on town r" in line:
                seconds = time.monotonic() - start
        proc.wait(timeout=timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
    if seconds is None:
        raise SystemExit("the host never dressed the town")
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("writer")
    parser.add_argument("env_writer")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a")
        subprocess.run([args.writer, data, "1"], check=True)
        subprocess.run([args.env_writer, v2a, "houses"], check=True)
        times = {"prefetch": [], "direct": []}
        for k in range(args.runs):
            for name, extra in (("prefetch", {}), ("direct", {"SKARVENDEL_V2A_PREFETCH": "0"})):
                run = os.path.join(tmp, f"{name}{k}")
                os.mkdir(run)
                times[name].append(first_town(os.path.abspath(args.host), data, v2a, run, extra))
        mean = {name: sum(t) / len(t) for name, t in times.items()}
        for name, t in times.items():
            print(f"{name:8s} first town {mean[name] * 1000:8.1f} ms  ({', '.join(f'{s * 1000:.0f}' for s in t)})")
        print(f"with the prefetch / without: {mean['prefetch'] / mean['direct']:.3f}")


if __name__ == "__main__":
    sys.exit(main())
