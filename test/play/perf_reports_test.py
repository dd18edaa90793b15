#!/usr/bin/env python3
"""The host's performance reports in a real offscreen run on the synthetic classic data folder.

  perf_reports_test.py HOST WRITER   offscreen on lavapipe with the validation layers on, a created hero
                                     stands in the town with --profile and
                                     SKARVENDEL_RENDER_STATS=1: the log holds at least two render budget
                                     blocks and two view-statistics blocks, and in each period the triangles
                                     the cameras see add up to the visible triangles of the budget line (both
                                     are counted from the same mesh inventory), and a shadowed light lists
                                     the casters of its cube faces; the same run without --profile logs none
                                     of them; the profiled run first logs that it is offscreen,
                                     then settled frame-time windows with percentiles, and times the
                                     core's tick, its snapshot copy and its runtime checkpoint (kept by a
                                     scripted run), none of them reading 0.00 in a window after the
                                     loading screen let the core go; no run logs a validation message

The host runs beside a watchdog that kills it above 4 GB of resident memory.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from play_run_test import LAVAPIPE_ICD, clean_up_host, stop_host, write_data
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_run_test import rss_kb  # noqa: E402
from world_run_support import check_no_validation_messages, environment  # noqa: E402

RSS_LIMIT_KB = 4_000_000


def run_host(host, data, tmp, profile, until):
    """Runs the host in the town until `until(log text)` holds (or, when None, for 5 s); returns the log. The
    profiled run follows an empty script, so that it keeps the core's checkpoints, as scripted runs do."""
    log_path = os.path.join(tmp, f"host-{int(profile)}.log")
    script = os.path.join(tmp, "follow.txt")
    open(script, "w").close()
    cmd = [host, "--offscreen", "--mute", "--window", "320x240", "--ui-size", "640x480", "--hero", "Aria",
           "--class", "rogue"] + (["--profile", "--script", script, "--script-follow"] if profile else []) + \
        ["--", "--data-dir", data]
    env = environment({"SKARVENDEL_RENDER_STATS": "1", "VK_ICD_FILENAMES": LAVAPIPE_ICD})
    print("running:", " ".join(cmd), flush=True)
    with open(log_path, "w", encoding="utf-8") as log, \
            subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, text=True, env=env) as proc:
        try:
            deadline = time.monotonic() + 90
            started = None
            while True:
                if proc.poll() is not None:
                    raise AssertionError(f"the host ended with {proc.returncode}:\n{open(log_path).read()}")
                if rss_kb(proc.pid) > RSS_LIMIT_KB:
                    proc.kill()
                    raise AssertionError("the host went above 4 GB of resident memory")
                text = open(log_path, encoding="utf-8", errors="replace").read()
                if until is not None and until(text):
                    break
                if until is None:
                    # The town is shown once the core has started the game; the run then lasts 5 s.
                    if started is None and "Starting a single-player game" in text:
                        started = time.monotonic()
                    if started is not None and time.monotonic() - started >= 5:
                        break
                if time.monotonic() > deadline:
                    raise AssertionError(f"the run did not reach its state within 90 s:\n{text[-4000:]}")
                time.sleep(0.1)
            stop_host(proc)
        finally:
            clean_up_host(proc)
    text = open(log_path, encoding="utf-8", errors="replace").read()
    check_no_validation_messages(text)
    return text


def periods(text):
    """Per report period: the budget line's visible triangles and the cameras' triangles."""
    out = []
    for line in text.splitlines():
        m = re.search(r"scene-budget visible_mesh_instances=\d+ visible_asset_triangles=(\d+)", line)
        if m:
            out.append([int(m.group(1)), None])
        m = re.search(r"view-stats camera=.*? entity=\S+ order=-?\d+ mesh_instances=\d+ triangles=(\d+)", line)
        if m and out:
            out[-1][1] = (out[-1][1] or 0) + int(m.group(1))
    return out


def profiles_after_loading(text):
    """The host profile lines logged after the loading screen let the core go."""
    opened = text.find("3D loading finished: ")
    if opened < 0:
        return []
    return [line for line in text[opened:].splitlines() if "host-profile " in line]


def main():
    host, writer = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        write_data(writer, data, classic_only=True)

        def enough(text):
            return sum(1 for p in periods(text) if p[1] is not None) >= 2 and "rt-perf rt=" in text and \
                len(profiles_after_loading(text)) >= 2

        text = run_host(host, data, tmp, True, enough)
        if text.count("scene-budget ") < 2 or text.count("source-budget ") < 2:
            raise AssertionError(f"fewer than two budget blocks:\n{text[-4000:]}")
        seen = [p for p in periods(text) if p[1] is not None]
        if len(seen) < 2:
            raise AssertionError(f"fewer than two view-statistics blocks:\n{text[-4000:]}")
        for visible, cameras in seen:
            if visible != cameras:
                raise AssertionError(f"the cameras see {cameras} triangles, the budget counts {visible}")
        if not any(visible > 0 for visible, _ in seen):
            raise AssertionError("no report counted a visible triangle")
        # A light of the town casts shadows: its cube faces' casters, as the renderer took them, are listed.
        if not re.search(r"view-stats point_shadow range=\S+ faces=6 mesh_instances=[1-9]\d* triangles=[1-9]", text) \
                or "view-stats   point group instances=" not in text:
            raise AssertionError(f"no shadow view listed its casters:\n{text[-4000:]}")

        # The frame-time windows: an offscreen run says so first, then reports settled windows with percentiles.
        first = next((line for line in text.splitlines() if "rt-perf " in line), "")
        if "rt-perf visibility=offscreen occluded=false sampling=settling" not in first:
            raise AssertionError(f"the first frame-time line is not the offscreen visibility: {first!r}")
        window = re.search(r"rt-perf rt=off .*? frames=([1-9]\d*) frame_ms mean=[\d.]+ p50=([\d.]+) p95=([\d.]+) ", text)
        if not window or float(window.group(3)) < float(window.group(2)) or float(window.group(2)) <= 0:
            raise AssertionError(f"no settled frame-time window with percentiles:\n{text[-4000:]}")
        if not re.search(r"host-profile gpu_synchronized=\S+ core_tick_ms p50=[\d.]+ p95=[\d.]+ .*visibility=offscreen", text):
            raise AssertionError(f"no host profile line beside the window:\n{text[-4000:]}")
        # The core's tick, its snapshot copy and its runtime checkpoint are timed (a scripted run keeps a
        # checkpoint a tick), each reading more than 0.00 however short it is, in every window wholly after
        # the loading screen let the core go (while it holds the core no tick runs, and its windows read 0.00).
        for line in profiles_after_loading(text)[1:]:
            profile = re.search(r"host-profile .* core_tick_ms p50=([\d.]+) p95=([\d.]+) snapshot_ms p50=([\d.]+) "
                                r"p95=([\d.]+) flecs_checkpoint_ms p50=([\d.]+) p95=([\d.]+) ", line)
            if not profile or any(float(profile.group(k)) <= 0 for k in (1, 3, 5)):
                raise AssertionError(f"the host profile does not time the core's tick, snapshot and checkpoint: "
                                     f"{line}\n{text[-4000:]}")

        quiet = run_host(host, data, tmp, False, None)
        for word in ("scene-budget", "source-budget", "image-budget", "view-stats", "rt-perf"):
            if word in quiet:
                raise AssertionError(f"a run without --profile logs {word!r}")
    print("ok")


if __name__ == "__main__":
    main()
