#!/usr/bin/env python3
"""The running game answers the player, end to end under xvfb.

  game_answers_test.py PROBE_HOST WRITER

PROBE_HOST is the host with the real core and a probe that prints "probe: hero at X,Y" and
"probe: ui 0xFLAGS" as they change (test/host/game_probe_host.cpp); WRITER writes the synthetic classic
data folder. The host starts a created rogue in the town and follows a script that the test appends to
step by step: a left click on a floor tile five tiles away walks the hero there; C opens and closes the
character panel; the arrow key, which the host reads as its left stick, walks the hero with the pad;
Escape opens the in-game menu (a screenshot is taken) and closes it again.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_run_test import png_size  # noqa: E402

HeroAt = re.compile(r"probe: hero at (\d+),(\d+)")
UiFlags = re.compile(r"probe: ui 0x([0-9a-f]+)")
FrontEnd = 0x1
CharacterPanel = 0x100
GameMenu = 0x10


class Run:
    def __init__(self, host, folder, data, hero_class="rogue", extra_env=None, validation=True):
        self.script = os.path.join(folder, "run.txt")
        with open(self.script, "w") as f:
            f.write("0 wait ingame\n")
        env = dict(os.environ)
        env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
        env["SDL_AUDIODRIVER"] = "dummy"
        if validation:
            env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
        env.pop("SKARVENDEL_CAPTURE_FPS", None)
        env.update(extra_env or {})
        cmd = [host, "--window", "320x180", "--script", self.script, "--script-follow", "--mute", "--hero", "Aria",
               "--class", hero_class, "--", "--ashmourn", "--data-dir", data]
        self.proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(self.proc.stdout), daemon=True)
        self.reader.start()
        self.steps = 1

    def output(self):
        return "".join(self.lines)

    def fail(self, what):
        self.proc.kill()
        self.reader.join(5)
        raise AssertionError(f"{what}\n{self.output()}")

    def wait_for(self, found, what, seconds=30, must=True):
        """Waits until found(lines) gives a value other than None; that value, or None after `seconds` when the
        wait need not succeed."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = found(list(self.lines))
            if value is not None:
                return value
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if must or self.proc.poll() is not None:
            self.fail(f"no {what}")
        return None

    def append(self, line, seconds=30):
        with open(self.script, "a") as f:
            f.write(line + "\n")
        self.steps += 1
        step = self.steps
        self.wait_for(lambda _: "ok" if os.path.exists(self.script + ".ack")
                      and f"done {step}" in open(self.script + ".ack").read() else None, f"'done {step}' of '{line}'",
                      seconds)

    def hero(self, lines=None):
        tiles = [HeroAt.search(line) for line in (lines if lines is not None else self.lines)]
        tiles = [(int(m.group(1)), int(m.group(2))) for m in tiles if m]
        return tiles[-1] if tiles else None

    def ui(self, lines):
        flags = [UiFlags.search(line) for line in lines]
        flags = [int(m.group(1), 16) for m in flags if m]
        return flags[-1] if flags else None

    def wait_ui(self, bit, wanted, what):
        self.wait_for(lambda lines: "ok" if (self.ui(lines) or 0) & bit == (bit if wanted else 0) else None, what)

    def window(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                               capture_output=True, text=True, timeout=30)
        ids = found.stdout.split()
        if not ids:
            self.fail(f"the host's window was not found: {found.stderr}")
        return ids[0]


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        run = Run(host, folder, data)
        run.wait_for(lambda lines: "ok" if any("following appended lines" in l for l in lines) else None,
                     "script follow start")
        start = run.wait_for(lambda lines: run.hero(lines), "hero tile")
        # The hero is placed before the front end's flag clears, and the host's loading screen holds the
        # core's input after that; clicks before both are not the game's.
        run.wait_ui(FrontEnd, False, "the game past the front end")
        run.append("0 waitui -loading")

        # A left click on a floor tile five tiles away: the hero walks there and stops.
        target = (start[0] - 5, start[1])
        run.append(f"0 tile {target[0]} {target[1]} left")
        run.wait_for(lambda lines: "ok" if run.hero(lines) == target else None,
                     f"walk from {start} to {target}", seconds=60)
        time.sleep(0.5)
        if run.hero() != target:
            run.fail(f"the hero went on past {target} to {run.hero()}")

        # C opens the character panel and closes it again.
        run.append("0 key KeyC")
        run.wait_ui(CharacterPanel, True, "character panel")
        run.append("0 key KeyC")
        run.wait_ui(CharacterPanel, False, "closed character panel")

        # The arrow key is the host's left stick: held to the right, the pad walks the hero east on the
        # screen (one tile up in y for each tile in x) for as long as it is held.
        window = run.window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=30)
        before = run.hero()
        east = (before[0] + 2, before[1] - 2)
        # The probe prints the tile each frame it changes, so on a busy machine a long frame may pass a tile by:
        # the walk counts once the hero is two tiles or more along that diagonal.
        subprocess.run(["xdotool", "keydown", "Right"], check=True)
        try:
            run.wait_for(lambda lines: "ok" if (at := run.hero(lines)) and at[0] >= east[0] and at[1] <= east[1]
                         and at[0] - before[0] == before[1] - at[1] else None,
                         f"pad walk from {before} to {east} or past it", seconds=60)
        finally:
            subprocess.run(["xdotool", "keyup", "Right"], check=True)

        # Escape opens the in-game menu; a second Escape closes it.
        run.append("0 key Escape")
        run.wait_ui(GameMenu, True, "in-game menu")
        run.append("0.3 screenshot menu.png")
        run.append("0 key Escape")
        run.wait_ui(GameMenu, False, "closed in-game menu")
        with open(run.script, "a") as f:
            f.write("0 exit\n")
        try:
            run.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            run.fail("the host did not exit")
        run.reader.join(5)
        if run.proc.returncode != 0:
            run.fail(f"exit status {run.proc.returncode}")
        if png_size(os.path.join(folder, "menu.png")) != (320, 180):
            run.fail("the screenshot is not the window's size")
        for marker in ("Validation Error", "VUID-", "engine::render: validation"):
            if marker in run.output():
                run.fail("validation messages in the run")
    print("game answers: ok")


if __name__ == "__main__":
    main()
