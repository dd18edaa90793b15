#!/usr/bin/env python3
"""Mods' scripts in a scripted game, played through the real host offscreen.

  script_mods_test.py HOST WRITER

Two mods lie in the configuration folder and are switched on with --set: "good" prints a line at the
game's start and at every hit a monster takes (with the damage and its type), "bad" raises an error on
its first hit. A new warrior walks from the town to level 1 and fights until a monster dies. The run must
end with status 0; the host's standard error holds the good mod's lines (integer damage, type 0); the
core's log holds exactly one error, naming lua\\mods\\bad\\init.lua and the line, and the bad mod says
nothing after its first hit.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import game_run_test
from game_run_test import fight, go_down_from_town

GOOD = """local events = require("morvellianz.events")
events.GameStart.add(function() print("good: game start") end)
events.OnMonsterTakeDamage.add(function(monster, damage, kind)
  print("good: damage " .. math.type(damage) .. " " .. damage .. " type " .. kind .. " " .. type(monster))
end)
"""
BAD = """local events = require("morvellianz.events")
events.OnMonsterTakeDamage.add(function()
  print("bad: hit")
  error("the bad mod breaks")
end)
"""
DAMAGE = re.compile(r"^good: damage integer (-?\d+) type 0 userdata$")


class ModRun(game_run_test.Run):
    """The follow-mode run of the scripted game, offscreen, with the host's standard error kept apart."""

    def __init__(self, host, data, folder, config, mods=("good", "bad"), settings=(), extra=(), env=None, name="run",
                 window="160x120"):
        self.folder = os.path.join(folder, name)
        os.makedirs(self.folder)
        self.script = os.path.join(self.folder, "run.txt")
        self.ack = self.script + ".ack"
        self.core_log = os.path.join(self.folder, "core.log")
        open(self.script, "w").close()
        self.lines = 0
        cmd = [host, "--offscreen", "--mute", "--window", window, "--ui-size", "640x480", "--hero", "Aria",
               "--class", "warrior", *extra, "--script", self.script, "--script-follow", "--",
               "--data-dir", data, "--save-dir", config, "--config-dir", config, "--verbose",
               "--log-to-file", self.core_log]
        for mod in mods:
            cmd += ["--set", f"Mods.{mod}=1"]
        for setting in settings:
            cmd += ["--set", setting]
        print("running:", " ".join(cmd), flush=True)
        environment = dict(os.environ, SKARVENDEL_GPU_BACKEND="null", SDL_AUDIODRIVER="dummy")
        # A solo game otherwise takes a game seed of its own, and with it its levels and quests: every run plays
        # the routes' ones (see game_run_test.environment).
        environment.setdefault("SKARVENDEL_HOST_GAME_SEED", game_run_test.ROUTE_GAME_SEED)
        environment.update(env or {})
        self.proc = subprocess.Popen(cmd, cwd=self.folder, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.output, self.errors = [], []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.error_reader = threading.Thread(target=lambda: self.errors.extend(self.proc.stderr), daemon=True)
        self.reader.start()
        self.error_reader.start()
        self.wait_output("following appended lines")

    def wait_output(self, text, seconds=60):
        # The host logs to its standard error.
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(text in line for line in self.output + self.errors):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.fail(f"the host did not say {text!r}")

    def fail(self, message):
        super().fail(f"{message}\nhost standard error:\n{''.join(self.errors)[-4000:]}")

    def end(self):
        with open(self.script, "a") as f:
            f.write("0 exit\n")
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit on the script's exit")
        self.reader.join(5)
        self.error_reader.join(5)
        if self.proc.returncode != 0:
            self.fail(f"exit status {self.proc.returncode}")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def write_game_with_mods(writer, tmp, mods):
    """Writes the classic-only game data and each (name, init script) mod under tmp; the data and config
    folders."""
    data, config = os.path.join(tmp, "vhorak"), os.path.join(tmp, "config")
    subprocess.run([writer, data, "1", "--classic-only"], check=True)
    for mod, text in mods:
        write(os.path.join(config, "mods", mod, "lua", "mods", mod, "init.lua"), text)
    return data, config


def walk_to_level_one(run):
    """From the game's start in the town down the entrance to level 1, until it has loaded."""
    run.step("0.3 waitui -loading", 90)
    run.step("0 wait ingame", 90)
    run.step("0 waitui -loading", 90)
    go_down_from_town(run, "entrance")


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="skarvendel-mods-") as tmp:
        data, config = write_game_with_mods(writer, tmp, (("good", GOOD), ("bad", BAD)))

        run = ModRun(host, data, tmp, config)
        walk_to_level_one(run)
        kills, _ = fight(run, 1)
        run.end()

        lines = [line.strip() for line in run.errors]
        hits = [line for line in lines if line.startswith("good: damage")]
        if "good: game start" not in lines:
            run.fail("the good mod did not print at the game's start")
        if not hits or not all(DAMAGE.match(line) for line in hits):
            run.fail(f"the good mod's hits are not integer damage of type 0: {hits}")
        if lines.count("bad: hit") != 1:
            run.fail(f"the bad mod spoke {lines.count('bad: hit')} times, not once before it was dropped")
        with open(run.core_log, encoding="utf-8", errors="replace") as log:
            errors = [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]
        expected = re.compile(r'Lua error: mod "bad": \[string "lua\\mods\\bad\\init\.lua"\]:4: the bad mod breaks')
        if len(errors) != 1 or not expected.search(errors[0]):
            run.fail(f"the core's log should hold one error from the bad mod, with its file and line: {errors}")
        print(f"mods: ok ({len(hits)} hits seen by the good mod, {kills} monster(s) dead)")


if __name__ == "__main__":
    main()
