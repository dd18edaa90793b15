#!/usr/bin/env python3
"""The host driven on the front end's screens for the network games: a host following its script file, each
appended line waited for until the host acknowledges it, and the screens' steps (the main menu, the class
choice and the name entry, the connection and address screens, the password) with the checks on both
heroes in the town."""
import json
import math
import os
import shutil
import subprocess
import tempfile
import threading
import time

MAIN_MENU, CLASS_CHOICE, GAME_SELECTION, SURVIVORS_CAMP, NOT_DRIVABLE = 1, 3, 4, 5, 6


class Host:
    """A host following its script file; each appended line is waited for until the host acknowledges it."""

    def __init__(self, name, host, data, folder, env, save=None):
        """`save` is the save and settings folder (a new one in `folder` when none is given)."""
        os.makedirs(folder, exist_ok=True)
        self.name = name
        self.folder = folder
        self.script = os.path.join(folder, "run.txt")
        self.ack = self.script + ".ack"
        open(self.script, "w").close()
        self.save = save or os.path.join(folder, "save")
        self.data = data
        os.makedirs(self.save, exist_ok=True)
        self.lines = 0
        self.reports = 0
        cmd = [host, "--offscreen", "--window", "320x240", "--ui-size", "640x480", "--mute", "--script", self.script,
               "--script-follow", "--", "--ashmourn", "--data-dir", data, "--save-dir", self.save, "--config-dir", self.save,
               "--log-to-file", os.path.join(folder, "core.log")]
        self.cmd = cmd
        self.env = env
        self.proc = None
        self.output = []

    def start(self):
        print(f"{self.name}: running:", " ".join(self.cmd), flush=True)
        self.proc = subprocess.Popen(self.cmd, cwd=self.folder, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()
        deadline = time.monotonic() + 90
        while not any("following appended lines" in line for line in self.output):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.fail("the host did not start following its script")
            time.sleep(0.05)

    def core_log(self):
        path = os.path.join(self.folder, "core.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def fail(self, why):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.reader.join(5)
        raise AssertionError(f"{self.name}: {why}\nhost output:\n{''.join(self.output)[-5000:]}\n"
                             f"core log:\n{self.core_log()[-4000:]}")

    def step(self, line, seconds=60):
        self.lines += 1
        with open(self.script, "a") as f:
            f.write(line + "\n")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            text = open(self.ack).read() if os.path.exists(self.ack) else ""
            if f"rejected {self.lines} " in text:
                self.fail(f"the host rejected {line!r}")
            if f"done {self.lines}" in text.splitlines():
                return
            if self.proc.poll() is not None:
                self.fail(f"the host ended before {line!r} was done")
            time.sleep(0.05)
        self.fail(f"{line!r} was not done within {seconds} s")

    def state(self):
        self.reports += 1
        name = f"state{self.reports:03}.json"
        self.step(f"0 gameplaystate {name}")
        with open(os.path.join(self.folder, name)) as f:
            return json.load(f)

    def state_until(self, test, what, tries=300):
        """Reports the state frame after frame (a short pause between) until `test` holds."""
        state = None
        for _ in range(tries):
            state = self.state()
            if test(state):
                return state
            time.sleep(0.1)
        shown = {k: state.get(k) for k in ("in_game", "level", "game_tick", "player", "players", "frontend")}
        self.fail(f"the state never showed {what}: {json.dumps(shown)[:3000]}")

    def finish(self):
        """Ends the run: the host leaves with the exit line (before it can acknowledge it)."""
        with open(self.script, "a") as f:
            f.write("0 exit\n")
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit")
        self.reader.join(5)

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        if self.proc is not None:
            shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{self.proc.pid}"),
                          ignore_errors=True)


def screen(stage):
    return lambda s: s["frontend"] and s["frontend"]["stage"] == stage


def mirrored(stage):
    return lambda s: s["frontend"] and s["frontend"]["mirrored"] and s["frontend"]["stage"] == stage


def labels(state):
    return [e["label"] for e in state["frontend"]["entries"]]


def choose(host, stage, label):
    """Moves the host's focus to the entry with the label on the mirrored screen of that kind and takes it."""
    # The entry names the screen: the one before may still be shown for a frame after its key.
    state = host.state_until(lambda s: mirrored(stage)(s) and label in labels(s),
                             f"the screen of kind {stage} with {label!r}")
    wanted = labels(state).index(label)
    for _ in range(len(labels(state))):
        if state["frontend"]["focus"] == wanted:
            break
        host.step("0.3 key ArrowDown")
        state = host.state_until(lambda s, f=state["frontend"]["focus"]: mirrored(stage)(s) and s["frontend"]["focus"] != f,
                                 "the focus moving")
    if state["frontend"]["focus"] != wanted:
        host.fail(f"the focus did not reach {label!r}: {state['frontend']}")
    # A pause before each key: the host's menu ignores a key pressed while the one before is still held.
    host.step("0.3 key Enter")
    return state


def new_hero(host, hero_class):
    """From the main menu: "Multi Player", the class, and the name entry's proposed name."""
    choose(host, MAIN_MENU, "Multi Player")
    choose(host, CLASS_CHOICE, hero_class)
    host.state_until(screen(NOT_DRIVABLE), "the name entry")
    host.step("0.3 key Enter")


def connection_screen(host):
    """Waits for the first game selection screen, the connection choice; returns its state."""
    state = host.state_until(lambda s: mirrored(GAME_SELECTION)(s) and "Client-Server (TCP)" in labels(s),
                             "the connection choice")
    if labels(state)[0] != "Client-Server (TCP)":
        host.fail(f"the connection choice does not start with TCP: {labels(state)}")
    return state


def address_entry(host):
    return host.state_until(lambda s: screen(NOT_DRIVABLE)(s) and s["frontend"]["title"] == "Enter Address",
                            "the address entry")


def open_tcp(host, action):
    """Waits for the connection choice, then takes the TCP connection and `action` ("Create Game" or "Join Game")."""
    connection_screen(host)
    choose(host, GAME_SELECTION, "Client-Server (TCP)")
    choose(host, GAME_SELECTION, action)


def type_address(host, address):
    """Waits for the address entry, types `address` and confirms it."""
    address_entry(host)
    host.step(f"0 text {address}")
    host.step("0.2 key Enter")


def enter_password(host, password):
    """Waits for the password entry, types `password` (none: a public game) and confirms it."""
    host.state_until(lambda s: screen(NOT_DRIVABLE)(s) and s["frontend"]["title"] == "Enter Password",
                     "the password entry")
    if password:
        host.step(f"0 text {password}")
    host.step("0.2 key Enter")


def failed_back_to_connections(host, what):
    """Waits for the connection choice showing why the last start failed; returns that reason."""
    state = host.state_until(lambda s: mirrored(GAME_SELECTION)(s) and "Client-Server (TCP)" in labels(s)
                             and s["frontend"]["subtitle"], f"the connection choice with the failure of {what}")
    return state["frontend"]["subtitle"]


def heroes(state):
    return state["players"] if state["in_game"] and state["player"] else []


def in_town_with_two(state):
    return state["in_game"] and state["level"] == 0 and len(heroes(state)) == 2


def other_hero(host, state):
    others = [p for p in heroes(state) if not p["local"]]
    if len(others) != 1:
        host.fail(f"not one other hero: {heroes(state)}")
    return others[0]


def both_in_town(first, second):
    """Waits until each host's state shows both heroes in the town, its own and the other's class (the first's
    a warrior, the second's a rogue); returns the first one's state."""
    state = second.state_until(in_town_with_two, "the town with both heroes", tries=600)
    if state["player"]["type"] != 1 or other_hero(second, state)["type"] != 0:
        second.fail(f"the second host does not see its rogue and the warrior: {heroes(state)}")
    state = first.state_until(in_town_with_two, "the other hero in the town", tries=600)
    if other_hero(first, state)["type"] != 1:
        first.fail(f"the first host does not see the rogue: {heroes(state)}")
    return state


def walk_seen(first, second, state):
    """A walk of the first hero from where `state` (the first one's) shows it, seen by the second one where
    the first reports itself."""
    start = state["player"]["position"]
    target = (math.floor(start[0]) + 4, math.floor(start[2]) + 1)
    first.step(f"0 walkto {target[0]} {target[1]} 2")
    seen_from = other_hero(second, second.state())["position"]
    walked = None
    for _ in range(300):
        here = first.state()["player"]["position"]
        seen = other_hero(second, second.state())["position"]
        arrived = math.dist((here[0], here[2]), (target[0] + 0.5, target[1] + 0.5)) < 0.3
        if arrived and math.dist(here, seen) < 0.75:
            walked = (here, seen)
            break
        time.sleep(0.1)
    if walked is None:
        second.fail(f"the walk of the first hero from {start} to {target} was not seen: first at {here}, seen at {seen} "
                    f"(before the walk at {seen_from})")
    print(f"the first hero walked from {start} to {walked[0]}; the second host sees it at {walked[1]}", flush=True)
