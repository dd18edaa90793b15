#!/usr/bin/env python3
"""The dungeon as a player meets it, end to end under xvfb on Vulkan with the validation layers on.

  world_player_test.py hover PROBE_HOST WRITER
      cathedral level 1 with a seed that puts a monster in the hero's sight: the pointer goes where the
      monster is seen (projected by the classic orbit's camera from the screenshot's capture sidecar) and
      the info box the host reads names the monster with its class and kills and, with 30 kills of each
      type counted by the probe, its hit points

PROBE_HOST is the host with the real core and the probe of test/host/game_probe_host.cpp (its "probe: info"
lines, SKARVENDEL_PROBE_INFO=1); WRITER writes the synthetic classic data folder.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world_run_support import check_no_validation_messages, environment, project  # noqa: E402

SIZE = (640, 480)
InfoLine = re.compile(r"^probe: info (\{.*\})$")


class FollowedRun:
    """The probe host following a script the test appends to; its output is read as it comes."""

    def __init__(self, host, folder, data, start, extra_env, core_args=()):
        self.folder = folder
        self.script = os.path.join(folder, "run.txt")
        with open(self.script, "w") as f:
            f.write(start)
        cmd = [host, "--mute", "--window", f"{SIZE[0]}x{SIZE[1]}", "--ui-size", f"{SIZE[0]}x{SIZE[1]}", "--hero",
               "Aria", "--class", "rogue", "--script", self.script, "--script-follow", "--", "--ashmourn", "--data-dir", data,
               *core_args]
        self.proc = subprocess.Popen(cmd, cwd=folder, env=environment(extra_env), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(self.proc.stdout), daemon=True)
        self.reader.start()

    def output(self):
        return "".join(self.lines)

    def fail(self, what):
        self.proc.kill()
        self.reader.join(5)
        raise AssertionError(f"{what}\n{self.output()}")

    def append(self, text):
        with open(self.script, "a") as f:
            f.write(text)

    def wait_for(self, found, what, seconds=90):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.proc.poll() is None:
            value = found()
            if value is not None:
                return value
            time.sleep(0.05)
        self.fail(f"no {what}")

    def wait_file(self, name):
        path = os.path.join(self.folder, name)

        def read():
            if not os.path.exists(path):
                return None
            try:
                with open(path) as f:
                    return json.load(f)
            except ValueError:  # still being written
                return None
        return self.wait_for(read, name)

    def infos(self):
        out = []
        for line in list(self.lines):
            m = InfoLine.match(line.strip())
            if m:
                out.append(json.loads(m.group(1)))
        return out

    def finish(self):
        self.append("0 exit\n")
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.reader.join(5)
        if self.proc.returncode != 0:
            raise AssertionError(f"exit status {self.proc.returncode}\n{self.output()}")
        check_no_validation_messages(self.output())


def monster_info_lines(text):
    """The hovered monster's lines when the text is one: name, class with kills, hit points."""
    lines = text.split("\n")
    if len(lines) < 3 or not lines[0]:
        return None
    if not re.fullmatch(r"Type: (Undead|Demon|Animal)  Kills: 30", lines[1]):
        return None
    if not re.fullmatch(r"Hit Points: \d+-\d+", lines[2]):
        return None
    return lines


def hover_run(host, writer):
    start = "0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n8 screenshot s0.png\n0 gameplaystate s0.json\n"
    # The level's seed puts a monster in the hero's sight where the hero enters level 1 (see world_run_test's
    # attack run); it comes to stand next to the hero.
    start_env = {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": "105", "SKARVENDEL_PROBE_INFO": "1"}
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        run = FollowedRun(host, folder, data, start, start_env, ("--set", "Game.Show Monster Type=1"))
        # A monster keeps moving while it fights: the pointer follows where the state says it stands.
        for attempt in range(6):
            state = run.wait_file(f"s{attempt}.json")
            capture = run.wait_file(f"s{attempt}.capture.json")
            hero = state["player"]["position"]
            seen = [m for m in state["monsters"] if not m["dead"] and not m["flags"] & 4]
            if not seen:
                run.fail("the core shows no monster in the hero's sight")
            monster = min(seen, key=lambda m: math.dist(m["position"], hero))
            x, y, z = monster["position"]
            px, py = project(capture["camera"], capture["look"]["camera"]["fov"], [x, y + 0.6, z], SIZE)
            shown = len(run.infos())
            run.append(f"0 pointer {round(px)} {round(py)}\n")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline and run.proc.poll() is None:
                found = [monster_info_lines(i["text"]) for i in run.infos()[shown:]]
                found = [f for f in found if f]
                if found:
                    print(f"monster {monster['id']:#x} seen at ({px:.0f}, {py:.0f}): info box {found[0]}")
                    run.finish()
                    return
                time.sleep(0.05)
            print(f"attempt {attempt}: the pointer at ({px:.0f}, {py:.0f}) shows {run.infos()[-1:] or 'nothing'}")
            run.append(f"0 screenshot s{attempt + 1}.png\n0 gameplaystate s{attempt + 1}.json\n")
        run.fail("the pointer over the monster never showed its class, kills and hit points")


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"hover": hover_run}[mode](host, writer)
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
