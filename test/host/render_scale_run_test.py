#!/usr/bin/env python3
"""The reduced-size 3D view in offscreen runs of the host (software renderer, no display).

  render_scale_run_test.py HOST
      over the test core: a 3840 x 2160 run with "--render-scale auto" logs the 2048 x 1152 internal size and
      writes a screenshot of the full output size; a 1280 x 720 run at the fixed scale 0.9995 stays native and
      logs scale=1.000.
  render_scale_run_test.py game HOST WRITER COMPARE
      the real game in the town of the synthetic data that WRITER writes, the core held at tick 40: the 3D view
      of a 3840 x 2160 run at "--render-scale auto" (2048 x 1152 inside) matches a native 2048 x 1152 run of the
      same tick upscaled by the composite's CPU filter (COMPARE, sk_compare_upscaled) within 2 levels on 99 %
      of its pixels above the interface's panel.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import run  # noqa: E402
from world_run_support import run_host  # noqa: E402

# The share of the picture's rows above the classic panel and its flasks' domes.
VIEW_ABOVE_PANEL = 0.65


def shot(host, tmp, size, scale):
    path = os.path.join(tmp, f"{size}.png")
    cmd = [host, "--offscreen", "--window", size, "--render-scale", scale, "--screenshot", path,
           "--screenshot-frame", "5", "--", "--pattern-frames", "40"]
    result = run(cmd, timeout=900)
    if result.returncode != 0:
        raise AssertionError(f"{size}: host exited with {result.returncode}")
    if not os.path.exists(path):
        raise AssertionError(f"{size}: no screenshot was written")
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{size}: the screenshot is not a PNG file")
    return struct.unpack(">II", head[16:24]), result.stderr


def expect_line(log, line):
    if line not in log:
        raise AssertionError(f"the log lacks '{line}'")


def game_run(host, writer, compare):
    script = "0 wait ingame\n0 waitui -loading\n0 time stop 40\n0 wait tick 40\n0.5 screenshot shot.png\n0 exit\n"
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        shots = {}
        for name, window, scale in (("native", (2048, 1152), "1"), ("reduced", (3840, 2160), "auto")):
            folder = os.path.join(tmp, name)
            os.mkdir(folder)
            log = run_host(host, data, folder, script, offscreen=True, timeout=900, window=window,
                           host_args=("--render-scale", scale))
            if name == "reduced":
                expect_line(log, "render-scale active=true scale=0.533 internal=2048x1152 output=3840x2160")
            shots[name] = os.path.join(folder, "shot.png")
        done = subprocess.run([compare, shots["native"], shots["reduced"], str(VIEW_ABOVE_PANEL)], capture_output=True,
                              text=True)
        print(done.stdout.strip())
        if done.returncode != 0:
            raise AssertionError(f"the reduced run's 3D view does not match the upscaled native run: {done.stdout}"
                                 f"{done.stderr}")


def main():
    if sys.argv[1] == "game":
        game_run(*(os.path.abspath(a) for a in sys.argv[2:5]))
        print("ok")
        return
    host = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        size, log = shot(host, tmp, "3840x2160", "auto")
        expect_line(log, "render-scale active=true scale=0.533 internal=2048x1152 output=3840x2160 "
                         "filter=fsr choice=Auto")
        if size != (3840, 2160):
            raise AssertionError(f"the 4K screenshot is {size[0]}x{size[1]}")
        size, log = shot(host, tmp, "1280x720", "0.9995")
        expect_line(log, "render-scale active=false scale=1.000 internal=1280x720 output=1280x720 "
                         "filter=fsr choice=Fixed(0.9995)")
    print("ok")


if __name__ == "__main__":
    main()
