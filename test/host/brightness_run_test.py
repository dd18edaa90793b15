#!/usr/bin/env python3
"""The display brightness calibration of the real host, kept across two runs.

  brightness_run_test.py HOST WRITER
      the real host offscreen with --brightness-setup on the synthetic data folder that WRITER writes, its
      per-user settings folder (APPDATA) pointed at a fresh folder: the first run steps the value up five
      times and confirms it, which writes display.json; the second run starts from that value, reports it
      in its gameplay state and, the value being confirmed once, leaves the screen with Escape keeping it,
      and the game goes on. Every key is sent once the host has logged the state before it.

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
from host_run_test import rss_kb  # noqa: E402
from script_run_test import check_no_validation_messages, environment  # noqa: E402

RSS_LIMIT_KB = 4_000_000


class FollowedHost:
    """A host following its script file: lines are appended once the log shows the state they need."""

    def __init__(self, host, data, folder, settings, extra_args=(), extra_env=None):
        self.folder = folder
        self.path = os.path.join(folder, "run.txt")
        open(self.path, "w").close()
        env = environment(True)
        env["APPDATA"] = settings
        env.update(extra_env or {})
        cmd = [host, "--offscreen", "--window", "160x90", "--ui-size", "320x180", "--mute", "--brightness-setup",
               *extra_args, "--hero", "Aria", "--class", "rogue", "--script", self.path, "--script-follow", "--",
               "--data-dir", data]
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


def main():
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
