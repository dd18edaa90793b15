#!/usr/bin/env python3
"""The converted town's frame with its ground relief against the same frame without it (SK_V2A_RELIEF=0),
offscreen on lavapipe, measured from outside the host by its --profile windows.

  relief_frame_bench.py HOST WRITER ENV_WRITER [--windows N] [--sizes WxH,...]

HOST is skarvendel_host, WRITER sk_write_game_data, ENV_WRITER sk_write_env_contract (written with its
"relief" town: forges and cottages all over it). For each size the bench prints both frames, their
difference and the GPU time of each. Each host process runs beside a watchdog that ends it above 4 GB
resident memory (town_frame_bench.host_run).
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from town_frame_bench import host_run, mean  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("writer")
    ap.add_argument("env_writer")
    ap.add_argument("--windows", type=int, default=2)
    ap.add_argument("--sizes", default="640x360,1280x720")
    ap.add_argument("--timeout", type=float, default=900)
    args = ap.parse_args()
    sizes = args.sizes.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        subprocess.run([args.writer, data], check=True, stdout=subprocess.DEVNULL)
        v2a = os.path.join(tmp, "v2a")
        subprocess.run([args.env_writer, v2a, "relief"], check=True)
        results = {}
        for s in sizes:
            for name, env in (("relief", {}), ("flat", {"SK_V2A_RELIEF": "0"})):
                results[(s, name)] = host_run(args.host, data, s, args.windows, 0, args.timeout,
                                              host_args=("--v2a-dir", v2a), extra_env=env)
    print(f"\nthe converted town with and without its ground relief, offscreen on lavapipe, {os.cpu_count()} cores")
    print(f"{'size':>10} {'relief ms':>10} {'flat ms':>8} {'delta ms':>9} {'relief GPU':>10} {'flat GPU':>9}")
    for s in sizes:
        r, f = results[(s, "relief")], results[(s, "flat")]
        rw, fw = mean([w["wall_ms"] for w in r]), mean([w["wall_ms"] for w in f])
        rg, fg = mean([w["gpu_ms"] for w in r]), mean([w["gpu_ms"] for w in f])
        print(f"{s:>10} {rw:10.2f} {fw:8.2f} {rw - fw:9.2f} {rg:10.2f} {fg:9.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
