#!/usr/bin/env python3
"""The host's resident memory over a fixed count of frames of a Survivors hunt in the 3D view, offscreen on
lavapipe, with a converted environment contract (the walker as every monster's model).

  hunt_memory_run_test.py HOST WRITER ENV_WRITER

From the host's menu into the hunt in the classic view, then "mode 3d". Once the loading screen has lifted
and the core has played VIEW_TICKS ticks in the 3D view (the level's models and textures are in by then),
and WARM_UP frames more, the resident memory is read, then again after MEASURED more frames, counted by the
frame times of the state reports whatever the pace of the machine. It may grow by at most GROWTH_MB: on
lavapipe the host grew by some 6-15 MB a frame in this view.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "play"))
from frontend_run_test import Host  # noqa: E402
from script_run_test import environment  # noqa: E402
from survivors_draft_run_test import HUNT_SEED, VIEW_TICKS, enter_run  # noqa: E402
from view_memory_test import resident_mb  # noqa: E402

WINDOW = (480, 270)
WARM_UP = 20
MEASURED = 60
GROWTH_MB = 64
LOADING = 0x2  # the state report's interface flag of the loading screen
# State reports asked for until the core plays in the 3D view: the loading takes long on a loaded machine.
VIEW_TRIES = 3000


def wait_frames(host, count):
    """Waits until the host has drawn `count` frames in all; returns how many it has."""
    drawn = host.state()["frame_times"]["count"]
    for _ in range(10 * count):
        if drawn >= count:
            return drawn
        host.step("0.2 logpos")
        drawn = host.state()["frame_times"]["count"]
    host.fail(f"the host drew {drawn} frames, not {count}")


def main():
    host_path, writer, env_writer = (os.path.abspath(p) for p in sys.argv[1:4])
    tmp = tempfile.mkdtemp(prefix="hunt_memory_")
    try:
        data, v2a = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a")
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([env_writer, v2a, "crowd"], check=True)
        env = environment(False)
        env["SKARVENDEL_SKIP_INTRO"] = "1"
        env["SKARVENDEL_HOST_GAME_SEED"] = HUNT_SEED
        host = Host(host_path, data, os.path.join(tmp, "hunt"),
                    ["--offscreen", "--render-mode", "classic", "--v2a-dir", v2a, "--fps", "off"], env, WINDOW, WINDOW)
        enter_run(host)
        switched = host.state()["game_tick"]
        host.step("0 mode 3d")
        # While the loading screen holds the core the level's models and textures load: memory that grows then
        # is the level's, not the frames'.
        host.state_until(lambda s: not s["ui_flags"] & LOADING and s["game_tick"] >= switched + VIEW_TICKS,
                         "the core's ticks in the 3D view", tries=VIEW_TRIES)
        start = wait_frames(host, host.state()["frame_times"]["count"] + WARM_UP)
        before = resident_mb(host.proc.pid)
        end = wait_frames(host, start + MEASURED)
        after = resident_mb(host.proc.pid)
        growth = after - before
        print(f"hunt in 3D: {after:.0f} MB resident, {growth:+.1f} MB over {end - start} frames "
              f"({growth / max(end - start, 1):.2f} MB a frame)", flush=True)
        if growth > GROWTH_MB:
            host.fail(f"the host's memory grew by {growth:.0f} MB over {end - start} frames of the hunt in the 3D "
                      f"view (at most {GROWTH_MB} MB)")
        host.finish()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
