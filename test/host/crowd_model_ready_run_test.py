#!/usr/bin/env python3
"""The GPU crowd preparing a converted monster model in the real host, offscreen on lavapipe with the validation layers.

  crowd_model_ready_run_test.py ready|morph HOST WRITER ENV_WRITER
      the GPU crowd is on and every monster type has the fixture's converted walker as its model, its clips
      mapped by name. From the host's menu into a Survivors hunt in the classic view, then the 3D view, where the
      monsters near the hero are drawn as their models and the crowd asks for the walker.
      ready: the walker (two clips of equal coverage) is baked, and the log says so once: "GPU crowd KEY:
      baked 2 clips, 3 slots/frame, 20352 bytes".
      morph: the walker whose body carries a morph target is refused with one warning, "GPU crowd KEY:
      unsupported: morph targets unsupported", and stays refused: while the core runs on for FAILED_TICKS
      ticks with monsters on their models, no other line about the model comes and no monster goes to the
      crowd.
      No validation message comes.

Every step waits on the host's acknowledgement or its state report; waits are bounded in count and time.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crowd_budget_run_test import WINDOW, monsters  # noqa: E402
from crowd_gpu_run_test import crowd_ids  # noqa: E402
from frontend_run_test import Host  # noqa: E402
from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment  # noqa: E402
from survivors_draft_run_test import HUNT_SEED, draft, enter_run  # noqa: E402

# The walker of six segments: 32 frames of "walk" and 62 of "wave" at 30 a second, and the 12 frames the
# bake adds for this walker where a step curve jumps between two baked frames, three joint slots each, 64
# bytes a matrix.
POSE_BYTES = (32 + 62 + 12) * 3 * 64
# State reports asked for until the crowd's line comes (each a frame or more of the 3D view on lavapipe).
LINE_TRIES = 600
# How long the core runs on after the refusal, with the model refused for good.
FAILED_TICKS = 90
# The preparation's lines name the model's key, a GLB path; the crowd's other lines (its gameplay summary, the
# CPU profile) name none.
CROWD_LINE = re.compile(r"GPU crowd (\S+?walker\.glb): (.*)$")


def walker_lines(log):
    """The preparation's lines about the walker, (key, text) in order."""
    return [(m.group(1), m.group(2).rstrip()) for m in map(CROWD_LINE.search, log.splitlines()) if m]


def wait_for_line(host):
    """State reports in the 3D view until the preparation writes a line about the walker, a draft on the way
    settled by its first card; the first such line."""
    for _ in range(LINE_TRIES):
        lines = walker_lines(host.log())
        if lines:
            return lines[0]
        state = host.state()
        d = draft(state)
        if not d.get("in_run"):
            host.fail("the run ended before the crowd wrote about the walker")
        if d.get("active"):
            host.step("0.3 key Digit1")
    host.fail("the crowd never wrote about the walker")


def run(half, host_path, data, v2a, folder):
    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env["SKARVENDEL_HOST_GAME_SEED"] = HUNT_SEED
    env["SKARVENDEL_GPU_CROWD"] = "1"
    host = Host(host_path, data, os.path.join(folder, "crowd"),
                ["--offscreen", "--render-mode", "classic", "--v2a-dir", v2a, "--fps", "off"], env, WINDOW, WINDOW)
    host.step_seconds = 300  # a 3D frame takes seconds on lavapipe, longer on a loaded machine
    try:
        enter_run(host)
        host.state_until(lambda s: monsters(s), "a monster near the hero", tries=600)
        host.step("0 mode 3d")
        key, text = wait_for_line(host)
        print(f"{key}: {text}")
        if half == "ready":
            want = f"baked 2 clips, 3 slots/frame, {POSE_BYTES} bytes"
        else:
            want = "unsupported: morph targets unsupported"
            start = host.state()["game_tick"]
            state = host.state_until(lambda s: s["game_tick"] >= start + FAILED_TICKS or not draft(s).get("in_run"),
                                     f"{FAILED_TICKS} more ticks", tries=LINE_TRIES)
            if not draft(state).get("in_run"):
                host.fail("the run ended before the refused model was watched")
            if crowd_ids(state):
                host.fail(f"monsters went to the crowd with its model refused: {sorted(crowd_ids(state))}")
        host.finish()
    finally:
        with open(os.path.join(folder, "host.log"), "w") as f:
            f.write(host.log())
    log = host.log()
    check_no_validation_messages(log)
    lines = walker_lines(log)
    if lines != [(key, want)]:
        host.fail(f"the crowd's lines about the walker are {lines}, not one {want!r}")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("ready", "morph"):
        sys.exit(f"usage: {sys.argv[0]} ready|morph HOST WRITER ENV_WRITER")
    half = sys.argv[1]
    host, writer, env_writer = (os.path.abspath(p) for p in sys.argv[2:5])
    # The run's folder (its state reports and the host's log) stays when it fails.
    tmp = tempfile.mkdtemp(prefix=f"crowd_model_{half}_")
    data, v2a = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a")
    subprocess.run([writer, data, "1"], check=True)
    subprocess.run([env_writer, v2a, "crowd-clips" if half == "ready" else "crowd-morph"], check=True)
    try:
        run(half, host, data, v2a, tmp)
    except BaseException:
        print(f"kept {tmp}", flush=True)
        raise
    shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
