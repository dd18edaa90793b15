#!/usr/bin/env python3
"""The 3D look of the real host, chosen on the command line and changed while playing.

  look_run_test.py change HOST WRITER
      the real host offscreen on lavapipe with the validation layers on, in the town of the synthetic data
      folder that WRITER writes: the script's "look camera.fov=40" logs the look status line, the screenshot
      after it differs from the one before and its capture.json holds the field of view 40; "look
      camera.fov=bad" logs an error and leaves the next capture's look as it was; Ctrl+K (held Control,
      tapped K) switches to the legacy look; the validation layers say nothing
  look_run_test.py scene HOST WRITER
      the real host offscreen on lavapipe, validation on, in the town of that data folder, once per look:
      the screenshots with --look v2a and --look legacy differ, and --look-set exposure=1 raises the mean
      luminance of the 3D view (a CPU sum over the PNG above the interface's panel) against exposure=0
  look_run_test.py refuse HOST
      bad looks stop the host before a window opens: "--look sepia" (status 2), a missing look file and a
      look file with an unknown tone mapper (status 1, "look settings: " and the path)
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402
from script_run_test import check_no_validation_messages, environment, json_tool, run_host  # noqa: E402


def lines_with(output, text):
    return [line for line in output.splitlines() if text in line]


def change_run(host, writer):
    script = ("0 wait ingame\n"
              "0 waitui -loading\n"
              "0.5 screenshot before.png\n"
              "0 look camera.fov=40\n"
              "0.3 screenshot after.png\n"
              "0 look camera.fov=bad\n"
              "0.3 screenshot bad.png\n"
              "0 hold ctrl\n"
              "0.1 key KeyK\n"
              "0.1 release ctrl\n"
              "0.3 exit\n")
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        code, output = run_host(host, folder, script, timeout=240,
                                extra=["--mute", "--hero", "Aria", "--class", "rogue", "--", "--data-dir", data])
        if code != 0:
            raise AssertionError(f"exit status {code}\n{output[-6000:]}")
        start = lines_with(output, "look V2a: tonemap Neutral  exp +0.0  AA Smaa")
        if not start:
            raise AssertionError(f"no start-up look line\n{output[-6000:]}")
        changed = lines_with(output, "script: look camera.fov=40: look V2a: tonemap Neutral")
        if len(changed) != 1 or "[info]" not in changed[0]:
            raise AssertionError(f"the look command's line: {changed}\n{output[-6000:]}")
        refused = lines_with(output, "script: look camera.fov=bad: --look-set camera.fov=bad: invalid type")
        if len(refused) != 1 or "[error]" not in refused[0]:
            raise AssertionError(f"the refused look command's line: {refused}\n{output[-6000:]}")
        if not lines_with(output, "look Legacy: tonemap Tony  exp +0.0  AA Msaa"):
            raise AssertionError(f"Ctrl+K did not switch to the legacy look\n{output[-6000:]}")
        check_no_validation_messages(output)

        shots = {name: open(os.path.join(folder, f"{name}.png"), "rb").read() for name in ("before", "after")}
        if shots["before"] == shots["after"]:
            raise AssertionError("the screenshot after the field of view change equals the one before")
        looks = {name: json_tool(os.path.join(folder, f"{name}.capture.json"))["look"]
                 for name in ("before", "after", "bad")}
        if looks["before"]["camera"]["fov"] != 10 or looks["after"]["camera"]["fov"] != 40:
            raise AssertionError(f"capture fov {looks['before']['camera']} then {looks['after']['camera']}")
        if looks["bad"] != looks["after"]:
            raise AssertionError("the refused look command changed the look")
        if list(looks["after"]) != sorted(looks["after"]) or looks["after"]["preset"] != "v2a":
            raise AssertionError(f"the capture's look member: {json.dumps(looks['after'])[:400]}")


def mean_luminance(path):
    """The mean Rec. 709 luma of the upper two thirds of the picture (the 3D view above the panel)."""
    width, height, channels, rows = decode_png(path)
    total, count = 0.0, 0
    for row in rows[:height * 2 // 3]:
        for x in range(width):
            r, g, b = row[x * channels:x * channels + 3]
            total += 0.2126 * r + 0.7152 * g + 0.0722 * b
            count += 1
    return total / count


def scene_run(host, writer):
    script = ("0 wait ingame\n"
              "0 waitui -loading\n"
              "0.5 screenshot shot.png\n"
              "0 exit\n")
    looks = {"v2a": ["--look", "v2a"], "legacy": ["--look", "legacy"], "dark": ["--look-set", "exposure=0"],
             "bright": ["--look-set", "exposure=1"]}
    shots = {}
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([writer, data, "1"], check=True)
        for name, extra in looks.items():
            with tempfile.TemporaryDirectory() as folder:
                code, output = run_host(host, folder, script, timeout=240,
                                        extra=[*extra, "--mute", "--hero", "Aria", "--class", "rogue", "--",
                                               "--data-dir", data])
                if code != 0:
                    raise AssertionError(f"{name}: exit status {code}\n{output[-6000:]}")
                check_no_validation_messages(output)
                path = os.path.join(folder, "shot.png")
                shots[name] = (open(path, "rb").read(), mean_luminance(path))
    if shots["v2a"][0] == shots["legacy"][0]:
        raise AssertionError("the v2a and legacy looks give the same screenshot")
    if not shots["bright"][1] > shots["dark"][1] + 1.0:
        raise AssertionError(f"exposure 1 gives a mean luminance of {shots['bright'][1]:.2f} against "
                             f"{shots['dark'][1]:.2f} at exposure 0")


def refuse_run(host):
    with tempfile.TemporaryDirectory() as folder:
        bad = os.path.join(folder, "aces.toml")
        with open(bad, "w") as f:
            f.write('tonemapping = "ACES"\n')
        missing = os.path.join(folder, "missing.toml")
        cases = [
            (["--look", "sepia"], 2, "unknown look 'sepia' (v2a, legacy)"),
            (["--look-file", missing], 1, f"look settings: {missing}: No such file or directory"),
            (["--look-file", bad], 1, f"look settings: {bad}: unknown variant `ACES`"),
            (["--look-set", "exposure"], 1, "look settings: --look-set exposure: expected key=value"),
        ]
        for extra, status, text in cases:
            cmd = [host, "--offscreen", "--window", "160x90", "--mute", *extra]
            done = subprocess.run(cmd, cwd=folder, env=environment(True), capture_output=True, text=True, timeout=60)
            output = done.stdout + done.stderr
            if done.returncode != status or text not in output:
                raise AssertionError(f"{extra}: status {done.returncode}, expected {status} and {text!r}\n{output}")
            if "game core arguments" in output:
                raise AssertionError(f"{extra}: the host went on to start the core\n{output}")


def main():
    mode, host = sys.argv[1], os.path.abspath(sys.argv[2])
    if mode == "change":
        change_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "scene":
        scene_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "refuse":
        refuse_run(host)
    else:
        raise SystemExit(f"unknown mode {mode}")
    print("ok")


if __name__ == "__main__":
    main()
