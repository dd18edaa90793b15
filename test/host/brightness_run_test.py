#!/usr/bin/env python3
"""The display brightness calibration of the real host, kept across two runs.

  brightness_run_test.py HOST WRITER
      the real host offscreen with --brightness-setup on the synthetic data folder that WRITER writes, its
      per-user settings folder (APPDATA) pointed at a fresh folder: the first run steps the value up five
      times and confirms it, which writes display.json; the second run starts from that value, reports it
      in its gameplay state and, the value being confirmed once, leaves the screen with Escape keeping it,
      and the game goes on. Every key is sent once the host has logged the state before it.

  brightness_run_test.py pictures HOST WRITER
      a first run (no display.json) with the calibration pictures in the host's art folder
      (SKARVENDEL_ASSETS/brightness): the screenshot of the open screen shows the classic picture in the
      preview's place, Escape and pad B leave the screen open, ten steps up show the picture brightened by
      the display brightness curve, and Enter closes the screen and writes display.json.

The host runs beside a watchdog that kills it above 4 GB of resident memory.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png, rss_kb, write_rgba_png  # noqa: E402
from script_run_test import check_no_validation_messages, environment  # noqa: E402

RSS_LIMIT_KB = 4_000_000


class FollowedHost:
    """A host following its script file: lines are appended once the log shows the state they need."""

    def __init__(self, host, data, folder, settings, extra_args=(), extra_env=None, window="160x90"):
        self.folder = folder
        self.path = os.path.join(folder, "run.txt")
        open(self.path, "w").close()
        env = environment(True)
        env["APPDATA"] = settings
        env.update(extra_env or {})
        cmd = [host, "--offscreen", "--window", window, "--ui-size", "320x180", "--mute", "--brightness-setup",
               *extra_args, "--hero", "Aria", "--class", "rogue", "--script", self.path, "--script-follow", "--",
               "--ashmourn", "--data-dir", data]
        self.proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.output = []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()

    def log(self):
        return "".join(self.output)

    def lines_with(self, text):
        return [line for line in list(self.output) if text in line]

    def fail(self, why):
        self.proc.kill()
        self.reader.join(5)
        raise AssertionError(f"{why}\n{self.log()[-6000:]}")

    def wait_for(self, text, count=1, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if len(self.lines_with(text)) >= count:
                return self.lines_with(text)
            if self.proc.poll() is not None:
                self.fail(f"the host ended with {self.proc.returncode} before logging {text!r}")
            if rss_kb(self.proc.pid) > RSS_LIMIT_KB:
                self.fail("the host went above 4 GB of resident memory")
            time.sleep(0.05)
        self.fail(f"no {count} x {text!r} in the log")

    def append(self, line):
        with open(self.path, "a") as f:
            f.write(line + "\n")

    def exit(self):
        self.append("0 exit")
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit on the appended exit")
        self.reader.join(5)
        if self.proc.returncode != 0:
            self.fail(f"exit status {self.proc.returncode}")
        check_no_validation_messages(self.log())


def logged_value(line):
    return line.rsplit(" ", 1)[1].strip()


# The calibration pictures: 96 x 36 pixels of four flat bands, other colours in each picture.
PICTURE_SIZE = (96, 36)
PICTURES = {
    "reference-classic.png": [(200, 40, 30), (30, 160, 60), (20, 50, 190), (96, 96, 96)],
    "reference-hd.png": [(250, 250, 0)] * 4,
    "reference-v2a.png": [(0, 250, 250)] * 4,
}
# A 524 x 404 window puts the canvas at scale 0.5 from (12, 12): the preview (canvas 60, 158, 880 wide)
# covers window x 42..482 and y 91..256, each band 110 pixels wide.
WINDOW, PREVIEW = "524x404", (42, 91, 440, 165)


def preview_off(path, bands, table):
    """The preview's pixels of the screenshot, away from band edges, more than 2 levels off `table` applied
    to the picture's band there."""
    width, height, channels, rows = decode_png(path)
    if (width, height) != (524, 404):
        raise AssertionError(f"{path}: {width} x {height}")
    left, top, w, h = PREVIEW
    off = []
    for y in range(top + 4, top + h - 4, 3):
        for x in range(left + 4, left + w - 4, 3):
            band = (x - left) * 4 // w
            if min((x - left) % (w // 4), w // 4 - (x - left) % (w // 4)) < 4:
                continue
            got = rows[y][x * channels:x * channels + 3]
            want = [table[v] for v in bands[band]]
            if any(abs(g - v) > 2 for g, v in zip(got, want)):
                off.append((x, y, tuple(got), want))
    return off


def pictures_run(host, writer):
    from look_run_test import brightness_table  # look_run_test imports this file's FollowedHost
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as settings, \
            tempfile.TemporaryDirectory() as root:
        subprocess.run([writer, data, "1"], check=True)
        art, home, folder = os.path.join(root, "art"), os.path.join(root, "home"), os.path.join(root, "run")
        for path in (os.path.join(art, "brightness"), home, os.path.join(folder, "shots")):
            os.makedirs(path)
        for name, bands in PICTURES.items():
            write_rgba_png(os.path.join(art, "brightness", name), *PICTURE_SIZE,
                           lambda x, y, b=bands: (*b[x * 4 // PICTURE_SIZE[0]], 255))
        # A fresh HOME holds no converted models, so the classic picture is the one in use.
        run = FollowedHost(host, data, folder, settings, window=WINDOW,
                           extra_env={"SKARVENDEL_ASSETS": art, "HOME": home})
        run.wait_for("following appended lines")
        run.wait_for("brightness: calibrating from 0")
        run.wait_for("brightness: reference picture Classic 96 x 36")
        run.append("0 wait brightness")
        run.append("0 screenshot shots/open.png")
        run.wait_for("screenshot saved to shots/open.png")
        run.append("0 key Escape")
        run.append("0 pad tap b")
        run.append("0 key ArrowRight")
        run.wait_for("brightness: value ")
        if run.lines_with("the calibration screen closed"):
            run.fail("Escape or pad B closed the screen of a first run")
        for step in range(2, 11):
            run.append("0 key ArrowRight")
            values = run.wait_for("brightness: value ", step)
        value = logged_value(values[-1])
        run.append("0 screenshot shots/bright.png")
        run.wait_for("screenshot saved to shots/bright.png")
        run.append("0 gameplaystate open.json")
        run.wait_for("script: gameplay state open.json")
        run.append("0 key Enter")
        run.wait_for("brightness: the calibration screen closed at " + value)
        run.append("0 wait ingame")
        run.exit()
        if abs(float(value) - 0.5) > 1e-6:
            raise AssertionError(f"ten steps up gave {value}")
        classic = PICTURES["reference-classic.png"]
        for shot, b in (("open.png", 0.0), ("bright.png", float(value))):
            off = preview_off(os.path.join(folder, "shots", shot), classic, brightness_table(b))
            if off:
                raise AssertionError(f"{shot}: {len(off)} preview pixels off the picture, first {off[:4]}")
        with open(os.path.join(folder, "open.json")) as f:
            state = json.load(f)["brightness"]
        if state["preview_kind"] != "Classic" or state["preview_ready"] is not True or state["configured"]:
            raise AssertionError(f"the calibration state {state}")
        with open(os.path.join(settings, "skarvendel", "host", "display.json")) as f:
            stored = json.load(f)
        if stored != {"version": 1, "brightness": float(value), "configured": True}:
            raise AssertionError(f"display.json holds {stored}")
    print("ok")


def main():
    if sys.argv[1] == "pictures":
        pictures_run(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
        return
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as settings, \
            tempfile.TemporaryDirectory() as root:
        subprocess.run([writer, data, "1"], check=True)
        display_json = os.path.join(settings, "skarvendel", "host", "display.json")

        first_folder = os.path.join(root, "first")
        os.makedirs(first_folder)
        first = FollowedHost(host, data, first_folder, settings)
        first.wait_for("following appended lines")
        first.wait_for("brightness: calibrating from 0")
        for step in range(1, 6):
            first.append("0 key ArrowRight")
            values = first.wait_for("brightness: value ", step)
        written = logged_value(values[-1])
        first.append("0 key Enter")
        first.wait_for("brightness: the calibration screen closed at " + written)
        first.append("0 wait ingame")
        first.exit()
        if abs(float(written) - 0.25) > 1e-6:
            raise AssertionError(f"five steps up gave {written}")
        with open(display_json) as f:
            text = f.read()
        if text != '{\n  "version": 1,\n  "brightness": %s,\n  "configured": true\n}' % written:
            raise AssertionError(f"display.json holds {text!r}")
        if sorted(os.listdir(os.path.dirname(display_json))) != ["display.json"]:
            raise AssertionError(f"files beside display.json: {os.listdir(os.path.dirname(display_json))}")

        second_folder = os.path.join(root, "second")
        os.makedirs(second_folder)
        second = FollowedHost(host, data, second_folder, settings)
        second.wait_for("following appended lines")
        second.wait_for("brightness: calibrating from " + written)
        second.append("0 gameplaystate open.json")
        second.wait_for("script: gameplay state open.json")
        second.append("0 key Escape")
        second.wait_for("brightness: the calibration screen closed at " + written)
        second.append("0 wait ingame")
        second.append("0 gameplaystate closed.json")
        second.wait_for("script: gameplay state closed.json")
        second.exit()
        for name, active in (("open.json", True), ("closed.json", False)):
            with open(os.path.join(second_folder, name)) as f:
                state = json.load(f)["brightness"]
            if state["active"] is not active or state["configured"] is not True or \
                    abs(state["brightness"] - 0.25) > 1e-6:
                raise AssertionError(f"{name}: the calibration state {state}")
    print("ok")


if __name__ == "__main__":
    main()
