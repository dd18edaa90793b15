#!/usr/bin/env python3
"""The frame-rate label and the settled frame-time windows of --profile in the real host.

  fps_profile_run_test.py frame HOST WRITER
      offscreen on lavapipe with the validation layers, the hero in the town, the game clock fixed at 30
      frames a second and the core held at one tick: with "--fps on --profile" the first frame-time line
      says the run is offscreen and settling, later full windows carry frame counts and percentiles, and
      the screenshot taken 300 frames on differs inside the label's corner from the same frame of a run
      with "--fps off" while every other pixel is the same

  fps_profile_run_test.py occlusion HOST WRITER     (under xvfb-run, which runs no window manager)
      the same game in a window with --profile: "xdotool windowminimize" logs the occluded visibility line
      with sampling suspended, mapping the window again ("xdotool windowmap"; windowactivate needs a window
      manager) logs the visible line with sampling settling, and a full window is reported after it

  fps_profile_run_test.py still HOST WRITER
      offscreen on lavapipe with the validation layers, a warrior standing in the town with --profile: from
      the first window after the town is shown in which no pipeline is being made, the next three windows
      (360 frames) draw no shadow map and keep the sun's and the hero light's

Every wait is on the host's log or its script acknowledgements; the deadlines only bound a hung host.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png, in_fps_label_corner  # noqa: E402
from hud_run_test import FollowRun  # noqa: E402
from world_run_support import run_host  # noqa: E402

OFFSCREEN_LINE = "rt-perf visibility=offscreen occluded=false sampling=settling"
OCCLUDED_LINE = "rt-perf visibility=occluded occluded=true sampling=suspended"
VISIBLE_LINE = "rt-perf visibility=visible occluded=false sampling=settling"
MAPS_LINE = re.compile(r"profile: frames (\d+)-(\d+): .*?; shadow maps drawn (\d+), kept (\d+); pipelines (\d+), (\d+) compiling")
WINDOW_LINE = re.compile(r"rt-perf rt=\S+ .*? frames=(\d+) frame_ms mean=([\d.]+) p50=([\d.]+) p95=([\d.]+) ")


def full_windows(text):
    """(frames, mean, p50, p95) of every reported frame-time window."""
    return [(int(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)))
            for m in WINDOW_LINE.finditer(text)]


def frame_run(host, writer):
    # The screenshot is taken 10 s of the fixed 30 fps clock after the core stops: 300 frames.
    script = ("0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 time stop 4\n0 wait tick 4\n"
              "10 screenshot town.png\n0 exit\n")
    shots, outputs = {}, {}
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        for fps in ("on", "off"):
            folder = os.path.join(tmp, fps)
            os.mkdir(folder)
            outputs[fps] = run_host(host, data, folder, script, {"SKARVENDEL_CAPTURE_FPS": "30"}, offscreen=True,
                                    timeout=560, host_args=("--fps", fps, "--profile"))
            shots[fps] = decode_png(os.path.join(folder, "town.png"))

    text = outputs["on"]
    first = next((line for line in text.splitlines() if "rt-perf " in line), "")
    if OFFSCREEN_LINE not in first:
        raise AssertionError(f"the first frame-time line is not the offscreen visibility: {first!r}\n{text[-4000:]}")
    windows = full_windows(text)
    # 2 s of the 30 fps clock: 60 frames (61 where the whole nanoseconds of a frame add up to just below 2 s)
    # of 33.33 ms each.
    if len(windows) < 2 or any(w[0] not in (60, 61) or not 33.3 < w[2] <= w[3] < 33.4 for w in windows):
        raise AssertionError(f"no settled frame-time windows with percentiles: {windows}\n{text[-4000:]}")
    if text.count("host-profile gpu_synchronized=false core_tick_ms p50=") != len(windows):
        raise AssertionError(f"not one host profile line beside each window\n{text[-4000:]}")
    # Without --rt-perf nothing waits for the GPU after a submission.
    if text.count("gpu_wait_ms mean=0.00 p50=0.00 p95=0.00 ") != len(windows):
        raise AssertionError(f"GPU waits reported without --rt-perf\n{text[-4000:]}")

    (width, height, channels, on), (_, _, _, off) = shots["on"], shots["off"]
    inside = outside = 0
    for y in range(height):
        for x in range(width):
            if on[y][x * channels:(x + 1) * channels] == off[y][x * channels:(x + 1) * channels]:
                continue
            if in_fps_label_corner(x, y, width):
                inside += 1
            else:
                outside += 1
    print(f"{len(windows)} frame-time windows; label corner: {inside} pixels differ, elsewhere {outside}")
    if inside < 100:
        raise AssertionError(f"the label's corner differs at {inside} pixels only between --fps on and off")
    if outside:
        raise AssertionError(f"--fps on and off differ at {outside} pixels outside the label's corner")


def wait_for_log(run, text, count=1, seconds=300):
    """Returns the log once `text` appears in it `count` times."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and run.proc.poll() is None:
        log = "".join(run.output)
        if log.count(text) >= count:
            return log
        time.sleep(0.05)
    run.fail(f"no {count} x {text!r} in the log")


def occlusion_run(host, writer):
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    with tempfile.TemporaryDirectory() as tmp:
        data, folder = os.path.join(tmp, "vhorak"), os.path.join(tmp, "run")
        subprocess.run([writer, data, "1"], check=True)
        os.mkdir(folder)
        run = FollowRun(host, folder, ["--profile", "--hero", "Aria", "--class", "rogue", "--", "--ashmourn", "--data-dir", data],
                        "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 gameplaystate town.json\n")
        run.wait_file("town.json")
        # Measuring has started in the town: a full window is reported before the window goes.
        log = wait_for_log(run, "rt-perf rt=")
        if not log.count(VISIBLE_LINE) == 1:
            run.fail("the start does not log the visible line once")
        window = run.window()
        subprocess.run(["xdotool", "windowminimize", window], check=True, timeout=30)
        log = wait_for_log(run, OCCLUDED_LINE)
        reports = len(full_windows(log))
        subprocess.run(["xdotool", "windowmap", window], check=True, timeout=30)
        log = wait_for_log(run, VISIBLE_LINE, 2)
        restored = log.rindex(VISIBLE_LINE)
        if log.index(OCCLUDED_LINE) > restored:
            run.fail("the visible line came before the occluded one")
        # Measuring goes on after the settling frames.
        deadline = time.monotonic() + 300
        while len(full_windows("".join(run.output)[restored:])) == 0:
            if time.monotonic() > deadline or run.proc.poll() is not None:
                run.fail("no full window after the window was restored")
            time.sleep(0.05)
        log = run.end()
        print(f"occluded and restored; {reports} windows before the restore, "
              f"{len(full_windows(log[restored:]))} after it")


def map_windows(text):
    """(last frame, maps drawn, maps kept, pipelines compiling) of every profile window, counts since the start."""
    return [(int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(6))) for m in MAPS_LINE.finditer(text)]


def still_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data, folder = os.path.join(tmp, "vhorak"), os.path.join(tmp, "run")
        subprocess.run([writer, data, "1"], check=True)
        os.mkdir(folder)
        run = FollowRun(host, folder, ["--profile", "--hero", "Aria", "--class", "warrior", "--", "--ashmourn", "--data-dir", data],
                        "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 gameplaystate town.json\n",
                        offscreen=True)
        run.wait_file("town.json")
        shown = len(map_windows("".join(run.output)))
        deadline = time.monotonic() + 600
        while True:
            later = map_windows("".join(run.output))[shown:]
            settled = next((i for i, w in enumerate(later) if w[3] == 0), None)
            if settled is not None and len(later) >= settled + 4:
                break
            if time.monotonic() > deadline or run.proc.poll() is not None:
                run.fail(f"no settled profile window and three after it: {later}")
            time.sleep(0.05)
        log = run.end()
    first, *after = later[settled:settled + 4]
    print(f"maps drawn and kept from frame {first[0]}: {[(w[1], w[2]) for w in [first, *after]]}")
    for w in after:
        if w[1] != first[1]:
            raise AssertionError(f"shadow maps drawn in a still town up to frame {w[0]}: {w[1] - first[1]} after "
                                 f"frame {first[0]}\n{log[-4000:]}")
    # The sun's cascade and the hero light's six faces are kept in each of the 120 frames of a window.
    if any(b[2] - a[2] < 120 * 7 for a, b in zip([first, *after], after)):
        raise AssertionError(f"fewer maps kept than the sun's and the hero light's: {[first, *after]}")


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"frame": frame_run, "occlusion": occlusion_run, "still": still_run}[mode](host, writer)
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
