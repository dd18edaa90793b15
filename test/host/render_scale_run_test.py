#!/usr/bin/env python3
"""The reduced-size 3D view in offscreen runs of the host over the test core (software renderer, no display).

  render_scale_run_test.py HOST

A 3840 x 2160 run with "--render-scale auto" logs the 2048 x 1152 internal size and writes a screenshot of
the full output size; a 1280 x 720 run at the fixed scale 0.9995 stays native and logs scale=1.000.
"""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import run  # noqa: E402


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


def main():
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
