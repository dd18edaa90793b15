#!/usr/bin/env python3
"""The host's memory over a fixed count of frames in the 3D view, in a 1280x720 window (Vulkan).

  view_memory_test.py HOST WRITER

A new warrior stands in the town on the synthetic data folder while the host draws frame after frame (the
lit level, the towners, the hero). After WARM_UP frames the host's resident memory is read, then again
after MEASURED more frames, counted by the frame times of the script's state reports, whatever the pace
of the machine. It may grow by at most GROWTH_MB: a driver that compiled and kept a new copy of the lit
shader on every draw grew by some 4 MB a frame.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run  # noqa: E402

WINDOW = (1280, 720)
WARM_UP = 20
MEASURED = 60
GROWTH_MB = 64


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError(f"no resident size for process {pid}")


def frames(run, name):
    return run.state(name)["frame_times"]["count"]


def wait_frames(run, count, name):
    """Waits until the host has drawn `count` frames in all; returns how many it has."""
    polls = 0
    drawn = frames(run, f"{name}{polls}")
    while drawn < count:
        polls += 1
        run.step("0.5 logpos", 120)
        drawn = frames(run, f"{name}{polls}")
    return drawn


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    tmp = tempfile.mkdtemp(prefix="skarvendel-memory-")
    try:
        data = os.path.join(tmp, "vhorak")
        saves = os.path.join(tmp, "saves")
        os.makedirs(saves)
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        run = Run(host, data, tmp, saves, "idle", extra=["--render-mode", "3d"], window=WINDOW, ui=())
        run.step("0.3 waitui -loading", 180)
        run.step("0 wait ingame", 180)
        run.step("0 waitui -loading", 180)
        start = wait_frames(run, frames(run, "loaded") + WARM_UP, "warm")
        before = resident_mb(run.proc.pid)
        end = wait_frames(run, start + MEASURED, "measured")
        after = resident_mb(run.proc.pid)
        growth = after - before
        print(f"3D view: {after:.0f} MB resident, {growth:+.1f} MB over {end - start} frames "
              f"({growth / max(end - start, 1):.2f} MB a frame)", flush=True)
        if growth > GROWTH_MB:
            run.fail(f"the host's memory grew by {growth:.0f} MB over {end - start} frames in the 3D view "
                     f"(at most {GROWTH_MB} MB)")
        run.finish()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
