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
      the screenshots with --look v2a and --look legacy differ, --look-set exposure=1 raises the mean
      luminance of the 3D view (a CPU sum over the PNG above the interface's panel) against exposure=0, a
      white town fog from distance 0 brightens the 3D view, a vignette of 1 darkens its upper corners, and
      ambient occlusion with contact shadows (the town's ambient lit, without its environment fill) changes
      the picture and lowers its mean luminance against the same look without them
  look_run_test.py brightness HOST WRITER
      the real host offscreen on lavapipe, validation on, in the town of that data folder, twice, its
      display.json (under a fresh APPDATA) holding a confirmed brightness of 0 and then of 1: each run opens
      the calibration screen (--brightness-setup), leaves it with Escape once the host logs it, holds the
      core at one tick and takes a screenshot, and a third time after a first run on an empty settings folder
      stepped the calibration screen up ten times and confirmed +0.5 with Enter (display.json holds it); every
      pixel of the brightness-1 and of the calibrated screenshot lies within 2 levels of the display
      brightness curve applied on the CPU to the brightness-0 screenshot (allowing the half level that
      screenshot rounded away)
  look_run_test.py refuse HOST
      bad looks stop the host before a window opens with status 2, as every bad option value does: "--look
      sepia", a missing look file, a look file with an unknown tone mapper, look files with a key or table
      header of 40,000 parts and --look-file /dev/zero ("look settings: " and the path)
  look_run_test.py antialiasing HOST WRITER
      the real host offscreen on lavapipe, validation on, on cathedral level 1 of that data folder held at
      one tick with its entities hidden, under the default look with --look-set antialiasing=off and =msaa:
      with 4x MSAA a quarter or more of the hard steps of the view without it (40 levels or more between
      flat sides) take an intermediate value, a fifth of the step or more away from either side, and the
      view has no more pixels brighter than all 8 neighbours by more than 20 levels than without MSAA
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from brightness_run_test import FollowedHost  # noqa: E402
from host_run_test import decode_png  # noqa: E402
from script_run_test import check_no_validation_messages, environment, json_tool, run_host  # noqa: E402
from world_run_support import VIEW_ROWS, run_host as run_world_host  # noqa: E402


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
                                extra=["--mute", "--hero", "Aria", "--class", "rogue", "--", "--ashmourn", "--data-dir", data])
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


def corner_luminance(path):
    """The mean Rec. 709 luma of the two upper corners of the picture, a tenth of its width square each."""
    width, height, channels, rows = decode_png(path)
    side = max(width // 10, 1)
    total, count = 0.0, 0
    for row in rows[:side]:
        for x in list(range(side)) + list(range(width - side, width)):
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
             "bright": ["--look-set", "exposure=1"],
             "fog": ["--look-set", "town.fog.start=0.0", "--look-set", "town.fog.end=1.0",
                     "--look-set", "town.fog.color=[1.0, 1.0, 1.0, 1.0]"],
             "vignette": ["--look-set", "vignette=1.0"],
             # The v2a town's ambient light is all environment fill; without it the ambient is lit.
             "ambient": ["--look-set", "town.ambient_env_fill=0.0"],
             "occlusion": ["--look-set", "town.ambient_env_fill=0.0", "--look-set", "ssao=true",
                           "--look-set", "contact_shadows=true"]}
    shots = {}
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([writer, data, "1"], check=True)
        for name, extra in looks.items():
            with tempfile.TemporaryDirectory() as folder:
                code, output = run_host(host, folder, script, timeout=240,
                                        extra=[*extra, "--mute", "--hero", "Aria", "--class", "rogue", "--",
                                               "--ashmourn", "--data-dir", data])
                if code != 0:
                    raise AssertionError(f"{name}: exit status {code}\n{output[-6000:]}")
                check_no_validation_messages(output)
                path = os.path.join(folder, "shot.png")
                shots[name] = (open(path, "rb").read(), mean_luminance(path), corner_luminance(path))
    if shots["v2a"][0] == shots["legacy"][0]:
        raise AssertionError("the v2a and legacy looks give the same screenshot")
    if not shots["bright"][1] > shots["dark"][1] + 1.0:
        raise AssertionError(f"exposure 1 gives a mean luminance of {shots['bright'][1]:.2f} against "
                             f"{shots['dark'][1]:.2f} at exposure 0")
    # A white fog from the camera on covers the drawn town with white (tone mapped and graded after it).
    if not shots["fog"][1] > shots["v2a"][1] + 40.0:
        raise AssertionError(f"a white fog from distance 0 gives a mean luminance of {shots['fog'][1]:.2f} against "
                             f"{shots['v2a'][1]:.2f} without it")
    # Ambient occlusion and contact shadows only take light away, in the creases and at the contacts.
    if shots["occlusion"][0] == shots["ambient"][0] or not shots["occlusion"][1] < shots["ambient"][1]:
        raise AssertionError(f"ambient occlusion and contact shadows give a mean luminance of "
                             f"{shots['occlusion'][1]:.4f} against {shots['ambient'][1]:.4f} without them")
    # The vignette darkens the corners of the view.
    if not shots["vignette"][2] < shots["v2a"][2] * 0.7:
        raise AssertionError(f"the vignette leaves the corners at {shots['vignette'][2]:.2f} against "
                             f"{shots['v2a'][2]:.2f} without it")


def brightness_table(b):
    """The display brightness curve on 8-bit values: (i / 255)^(2^-b), rounded half away from zero."""
    p = 2.0 ** -max(-1.0, min(b, 1.0))
    return [min(255, max(0, math.floor((i / 255) ** p * 255 + 0.5))) for i in range(256)]


def calibrate(host, data, folder, settings, steps):
    """A first run on an empty settings folder: the calibration screen opens with --brightness-setup, the
    value is stepped up `steps` times with the right arrow and confirmed with Enter; returns the value the
    host logged, as it wrote it to display.json."""
    os.mkdir(folder)
    run = FollowedHost(host, data, folder, settings, extra_args=("--fps", "off"))
    run.wait_for("following appended lines")
    run.wait_for("brightness: calibrating from 0")
    for step in range(1, steps + 1):
        run.append("0 key ArrowRight")
        values = run.wait_for("brightness: value ", step)
    written = values[-1].rsplit(" ", 1)[1].strip()
    run.append("0 key Enter")
    run.wait_for("brightness: the calibration screen closed at " + written)
    run.exit()
    with open(os.path.join(settings, "skarvendel", "host", "display.json")) as f:
        stored = json.load(f)
    if stored.get("configured") is not True or abs(stored.get("brightness", 0) - float(written)) > 1e-6:
        raise AssertionError(f"the confirmed calibration stored {stored}, not {written}")
    return written


def off_curve(dark, bright, b):
    """The channels of `bright` that lie more than 2 levels off the display brightness curve of `b` applied to
    `dark` (allowing the half level that `dark` rounded away, where the curve is steep), and the count of
    channels that changed."""
    (width, height, channels, dark), (_, _, _, bright) = dark, bright
    table = brightness_table(b)
    p = 2.0 ** -b

    def curve(v):
        return max(0.0, min(v, 255.0)) ** p * 255.0 ** (1 - p)

    worst, changed = [], 0
    for y in range(height):
        for x in range(width * channels):
            if x % channels == 3:
                continue
            v, got = dark[y][x], bright[y][x]
            want = table[v]
            changed += got != v
            lo, hi = min(want, curve(v - 0.5)) - 2, max(want, curve(v + 0.5)) + 2
            if not lo <= got <= hi:
                worst.append((x // channels, y, x % channels, v, got, want))
    return worst, changed, width * height


def brightness_run(host, writer):
    freeze = 120
    shots = {}
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as root:
        subprocess.run([writer, data, "1"], check=True)
        for value in ("0", "1", "calibrated"):
            folder, settings = os.path.join(root, f"run{value}"), os.path.join(root, f"settings{value}")
            os.makedirs(os.path.join(settings, "skarvendel", "host"))
            if value == "calibrated":
                # Ten steps of 0.05 on the calibration screen of a first run, confirmed: +0.5.
                logged = calibrate(host, data, os.path.join(root, "calibration"), settings, 10)
                if abs(float(logged) - 0.5) > 1e-6:
                    raise AssertionError(f"ten steps up gave {logged}")
            else:
                logged = value
                with open(os.path.join(settings, "skarvendel", "host", "display.json"), "w") as f:
                    f.write('{"version": 1, "brightness": %s, "configured": true}' % value)
            os.mkdir(folder)
            # The game waits while the calibration screen is open: it is left with Escape once it shows,
            # then the core is held at one tick so that every run shows the same moment.
            run = FollowedHost(host, data, folder, settings, extra_args=("--fps", "off"),
                               extra_env={"SKARVENDEL_HOST_LOCAL_SEED": "7"})
            run.wait_for("following appended lines")
            run.wait_for(f"brightness: calibrating from {logged}")
            run.append("0 key Escape")
            run.wait_for(f"brightness: the calibration screen closed at {logged}")
            for line in ("0 wait ingame", "0 waitui -loading", f"0 time stop {freeze}", f"0 wait tick {freeze}",
                         "0.5 screenshot shot.png", "0 gameplaystate state.json"):
                run.append(line)
            run.wait_for("script: gameplay state state.json", seconds=240)
            run.exit()
            state = json_tool(os.path.join(folder, "state.json"))["brightness"]
            if state["active"] is not False or abs(state["brightness"] - float(logged)) > 1e-6:
                raise AssertionError(f"brightness {value}: the calibration state {state}")
            shots[value] = decode_png(os.path.join(folder, "shot.png"))
    for value, b in (("1", 1.0), ("calibrated", 0.5)):
        worst, changed, pixels = off_curve(shots["0"], shots[value], b)
        if worst:
            raise AssertionError(f"{len(worst)} channels of the brightness-{b} screenshot lie off the CPU curve of "
                                 f"the brightness-0 one (x, y, channel, at 0, at {b}, curve): {worst[:8]}")
        if changed < pixels:
            raise AssertionError(f"brightness {b} changed only {changed} channels of the screenshot")


def refuse_run(host):
    with tempfile.TemporaryDirectory() as folder:
        bad = os.path.join(folder, "aces.toml")
        with open(bad, "w") as f:
            f.write('tonemapping = "ACES"\n')
        missing = os.path.join(folder, "missing.toml")
        cases = [
            (["--look", "sepia"], 2, "unknown look 'sepia' (v2a, legacy)"),
            (["--look-file", missing], 2, f"look settings: {missing}: No such file or directory"),
            (["--look-file", bad], 2, f"look settings: {bad}: unknown variant `ACES`"),
            (["--look-set", "exposure"], 2, "look settings: --look-set exposure: expected key=value"),
        ]
        for extra, status, text in cases:
            cmd = [host, "--offscreen", "--window", "160x90", "--mute", *extra]
            done = subprocess.run(cmd, cwd=folder, env=environment(True), capture_output=True, text=True, timeout=60)
            output = done.stdout + done.stderr
            if done.returncode != status or text not in output:
                raise AssertionError(f"{extra}: status {done.returncode}, expected {status} and {text!r}\n{output}")
            if "game core arguments" in output:
                raise AssertionError(f"{extra}: the host went on to start the core\n{output}")

        # Look files the TOML library would recurse through once per key part (it overflowed its stack at
        # 40,000 parts), and one that never ends, are refused with their name before any window: the run
        # has no display, so a host that went on would log the window's failure instead.
        deep_key = ".".join(["a"] * 40000)
        dotted = os.path.join(folder, "dotted.toml")
        with open(dotted, "w") as f:
            f.write(f"{deep_key} = 1\n")
        header = os.path.join(folder, "header.toml")
        with open(header, "w") as f:
            f.write(f"exposure = 1.0\n[{deep_key}]\n")
        deep = "a key of 40000 parts; at most 128 levels of nesting are read"
        cases = [
            (dotted, f"look settings: {dotted}: {deep} (line 1, column 1)"),
            (header, f"look settings: {header}: {deep} (line 2, column 1)"),
            ("/dev/zero", "look settings: /dev/zero: larger than 1 MiB, the cap for a look file"),
        ]
        windowless = {k: v for k, v in environment(True).items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for path, text in cases:
            cmd = [host, "--window", "160x90", "--mute", "--look-file", path]
            done = subprocess.run(cmd, cwd=folder, env=windowless, capture_output=True, text=True, timeout=60)
            output = done.stdout + done.stderr
            if done.returncode != 2 or text not in output:
                raise AssertionError(f"{path}: status {done.returncode}, expected 2 and {text!r}\n{output[-4000:]}")
            if "engine::window" in output or "game core arguments" in output:
                raise AssertionError(f"{path}: the host went on to open its window\n{output[-4000:]}")


def luma_rows(path):
    """The 3D view above the classic panel as rows of Rec. 709 luma."""
    width, height, channels, rows = decode_png(path)
    return [[0.2126 * row[x * channels] + 0.7152 * row[x * channels + 1] + 0.0722 * row[x * channels + 2]
             for x in range(width)] for row in rows[:int(height * VIEW_ROWS)]]


def isolated_bright_pixels(rows, margin=20):
    """The pixels of the luma rows brighter than each of their 8 neighbours by more than `margin` levels."""
    found = []
    for y in range(1, len(rows) - 1):
        above, row, below = rows[y - 1], rows[y], rows[y + 1]
        for x in range(1, len(row) - 1):
            v = row[x] - margin
            if (v > above[x - 1] and v > above[x] and v > above[x + 1] and v > row[x - 1] and v > row[x + 1]
                    and v > below[x - 1] and v > below[x] and v > below[x + 1]):
                found.append((x, y))
    return found


def antialiasing_run(host, writer):
    # Cathedral level 1 held at one tick: its walls' silhouettes against the floor and the dark (the town's
    # flat ground has none).
    script = ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n0 time stop 60\n0 wait tick 60\n"
              "0.5 screenshot level.png\n0 exit\n")
    views = {}
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        for aa in ("off", "msaa"):
            folder = os.path.join(tmp, aa)
            os.mkdir(folder)
            output = run_world_host(host, data, folder, script,
                                    {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HIDE_ENTITIES": "1"},
                                    offscreen=True, timeout=240,
                                    host_args=("--fps", "off", "--look-set", f"antialiasing={aa}"))
            if not lines_with(output, f"AA {aa.capitalize()}"):
                raise AssertionError(f"the run with antialiasing={aa} logs no such look\n{output[-6000:]}")
            views[aa] = luma_rows(os.path.join(folder, "level.png"))
    plain, msaa = views["off"], views["msaa"]
    height, width = len(plain), len(plain[0])
    # Hard steps of the picture without MSAA, across rows and across columns: two pixels 40 levels or more
    # apart, each as its outer neighbour within 6 levels (a silhouette, not a gradient).
    steps = []
    for y in range(height):
        for x in range(1, width - 2):
            steps.append([(x + k, y) for k in range(-1, 3)])
    for x in range(width):
        for y in range(1, height - 2):
            steps.append([(x, y + k) for k in range(-1, 3)])
    hard = intermediate = 0
    for run in steps:
        p = [plain[y][x] for x, y in run]
        if abs(p[1] - p[2]) < 40 or abs(p[0] - p[1]) > 6 or abs(p[2] - p[3]) > 6:
            continue
        hard += 1
        low, high = sorted((p[1], p[2]))
        margin = 0.2 * (high - low)
        if any(low + margin < msaa[y][x] < high - margin for x, y in run[1:3]):
            intermediate += 1
    print(f"4x MSAA: {intermediate} of the {hard} hard steps of the view without it take an intermediate value")
    # The samples of the two surfaces meeting in a partly covered pixel resolve to a value between theirs;
    # with one sample a pixel the step stays as hard as without MSAA.
    if hard < 100:
        raise AssertionError(f"the view without MSAA has only {hard} hard steps")
    if intermediate * 4 < hard:
        raise AssertionError(f"with 4x MSAA only {intermediate} of the {hard} hard steps take an intermediate value")
    # The samples of a partly covered pixel see only what its centre could: no surface that the view without
    # MSAA hides (a riser cut away by its texture's transparent texels, a texel of the next atlas cell along
    # a face's edge) shows as a dotted line of lone bright pixels.
    dots = {aa: isolated_bright_pixels(view) for aa, view in views.items()}
    print(f"lone bright pixels: {len(dots['msaa'])} with 4x MSAA, {len(dots['off'])} without")
    if len(dots["msaa"]) > len(dots["off"]):
        raise AssertionError(f"4x MSAA leaves {len(dots['msaa'])} pixels brighter than all their neighbours by more "
                             f"than 20 levels, the view without it {len(dots['off'])}: {dots['msaa'][:12]}")


def main():
    mode, host = sys.argv[1], os.path.abspath(sys.argv[2])
    if mode == "change":
        change_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "scene":
        scene_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "brightness":
        brightness_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "refuse":
        refuse_run(host)
    elif mode == "antialiasing":
        antialiasing_run(host, os.path.abspath(sys.argv[3]))
    else:
        raise SystemExit(f"unknown mode {mode}")
    print("ok")


if __name__ == "__main__":
    main()
