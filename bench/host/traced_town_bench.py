#!/usr/bin/env python3
"""The ray-traced town against the raster town on the software renderer (lavapipe), side by side in one run.

  traced_town_bench.py HOST WRITER [--size WxH] [--quality Q] [--windows N] [--rounds N]

HOST is skarvendel_host, WRITER sk_write_game_data. The host runs offscreen with --profile in the town of the
synthetic data with a new warrior standing still (town_frame_bench.host_run), once as the raster frame and
once with "--rt Q" (default "on", the default quality), the two in turn for each round, N settled profile
windows each. The bench prints both frames (wall and GPU time), their ratio, whether it is within 5x, and
where the traced frame goes: the GPU time of each pass and step (the lighting's light tiles, its world
cache's ageing and compaction and its refresh, its paths, which trace and shade, and the denoiser's
steps), and the ray-traced scene's CPU work a frame (the hierarchies built, the skinned proxies posed and
refitted, the top level packed and sent).
Both frames share the machine with whatever else runs on it, so the ratio of one run is what to read;
the bench prints the machine's load through the run. On a machine busier than its cores the driver's
threads wait for their turn at every pass, which costs the raster frame far more of its time than the
traced one (its passes are short), so the ratio then reads low: the verdict holds only from a quiet run.
A step's figure holds that wait too: on a busy machine a dispatch that does nothing still shows
milliseconds, so compare steps between runs of one machine state.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from town_frame_bench import host_run, mean  # noqa: E402

TARGET_RATIO = 5.0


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
    ap.add_argument("--size", default="320x180")
    ap.add_argument("--quality", default="on")
    ap.add_argument("--windows", type=int, default=2)
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=900)
    args = ap.parse_args()
    runs = {"raster": [], "traced": []}
    loads = [os.getloadavg()[0]]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        subprocess.run([args.writer, data], check=True, stdout=subprocess.DEVNULL)
        for _ in range(args.rounds):
            runs["raster"] += host_run(args.host, data, args.size, args.windows, 0, args.timeout)
            runs["traced"] += host_run(args.host, data, args.size, args.windows, 0, args.timeout,
                                       host_args=("--rt", args.quality))
            loads.append(os.getloadavg()[0])
    raster, traced = runs["raster"], runs["traced"]
    # A traced frame without the lighting's passes did not trace (no device support, or no game under way).
    if not any(label.startswith("varnel_lighting") for w in traced for label in w["passes"]):
        raise SystemExit("the traced run's profile shows no ray-traced lighting pass")
    rw, rg = mean([w["wall_ms"] for w in raster]), mean([w["gpu_ms"] for w in raster])
    tw, tg = mean([w["wall_ms"] for w in traced]), mean([w["gpu_ms"] for w in traced])
    ratio = tw / rw
    print(f"\nthe town at {args.size}, offscreen on lavapipe, {os.cpu_count()} cores, "
          f"{args.rounds} rounds of {args.windows} windows each; load {min(loads):.1f} to {max(loads):.1f}")
    print(f"{'frame':>8} {'wall ms':>9} {'GPU ms':>8}")
    print(f"{'raster':>8} {rw:9.2f} {rg:8.2f}")
    print(f"{'traced':>8} {tw:9.2f} {tg:8.2f}   (--rt {args.quality})")
    print(f"\ntraced / raster: {ratio:.2f}x wall, {tg / rg:.2f}x GPU; within {TARGET_RATIO:.0f}x: "
          f"{'held' if ratio <= TARGET_RATIO else 'missed'}")
    if max(loads) > os.cpu_count():
        print("the machine was busier than its cores during the run: the ratio reads low, run it again on a "
              "quiet machine")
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
