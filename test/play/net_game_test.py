#!/usr/bin/env python3
"""Two host programs play one network game over TCP on 127.0.0.1, chosen on the front end's screens.

  net_game_test.py town HOST WRITER

Both hosts run offscreen on the synthetic data folder (WRITER FOLDER writes it), each with its own save and
settings folder, following their scripts. Each takes "Multi Player" on the main menu and creates a hero on
the class choice and the name entry (a warrior for the first, a rogue for the second); the game selection
screens follow. The second host tries first: a broken address is refused on the address entry with its
reason, and a join of the first one's port before it listens fails and brings the connection screen back
with the reason. The first then takes "Client-Server (TCP)" and "Create Game" (its settings bind
127.0.0.1 on a free port), its difficulty and the game's password and enters the town; the second joins the typed
address with a wrong password, which brings the connection screen back with the network layer's reason,
then with the right one and enters the town. The state reports of each show both heroes (its own and the
other's class), and a walk of the first hero is seen by the second at the tile where the first reports
itself.

  net_game_test.py hunt HOST WRITER

The same two hosts take the Survivors camp's cooperative hunt instead: the screens follow the camp, the first
creates the hunt and the second joins it; both hunt act 1 of one hunt, each sees both hunters, and both report
the same act, act time and kills; that game has no password.

Every key and line is sent once the host has acknowledged the one before it, and every wait is on the
host's acknowledgements and state reports, bounded in count and time.
"""
import json
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

MAIN_MENU, CLASS_CHOICE, GAME_SELECTION, SURVIVORS_CAMP, NOT_DRIVABLE = 1, 3, 4, 5, 6


class Host:
    """A host following its script file; each appended line is waited for until the host acknowledges it."""

    def __init__(self, name, host, data, folder, env):
        os.makedirs(folder, exist_ok=True)
        self.name = name
        self.folder = folder
        self.script = os.path.join(folder, "run.txt")
        self.ack = self.script + ".ack"
        open(self.script, "w").close()
        self.save = os.path.join(folder, "save")
        os.makedirs(self.save, exist_ok=True)
        self.lines = 0
        self.reports = 0
        cmd = [host, "--offscreen", "--window", "320x240", "--ui-size", "640x480", "--mute", "--script", self.script,
               "--script-follow", "--", "--data-dir", data, "--save-dir", self.save, "--config-dir", self.save,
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


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def enter_camp_hunt(host):
    """From the main menu: "Survivors Mode", then the camp's cooperative hunt."""
    choose(host, MAIN_MENU, "Survivors Mode")
    state = host.state_until(mirrored(SURVIVORS_CAMP), "the Survivors camp")
    coop = [label for label in labels(state) if label.startswith("Cooperative hunt")]
    if len(coop) != 1:
        host.fail(f"the camp offers no cooperative hunt: {labels(state)}")
    choose(host, SURVIVORS_CAMP, coop[0])


def hunt(state):
    return state["survivors_draft"] if state["in_game"] and state["survivors_draft"]["in_run"] else None


def hunt_main(first, second, port):
    enter_camp_hunt(first)
    enter_camp_hunt(second)
    open_tcp(first, "Create Game")
    enter_password(first, "")
    first.state_until(lambda s: hunt(s) is not None, "the hunt", tries=600)
    open_tcp(second, "Join Game")
    type_address(second, f"127.0.0.1:{port}")
    enter_password(second, "")
    for run in (second, first):
        run.state_until(lambda s: hunt(s) is not None and len(heroes(s)) == 2, "the hunt with both hunters", tries=600)
    # The hunt goes on while the two are asked in turn: the reports agree once no kill fell between them.
    alike = None
    for _ in range(300):
        a, b = hunt(first.state()), hunt(second.state())
        if a is None or b is None:
            (first if a is None else second).fail("the hunt ended")
        if a["kills"] >= 1 and a["act"] == b["act"] and a["kills"] == b["kills"] and abs(a["act_seconds"] - b["act_seconds"]) <= 1:
            alike = (a, b)
            break
        time.sleep(0.2)
    if alike is None:
        second.fail(f"the hunters' reports never agreed: {a} and {b}")
    print("both hunters report act {act}, {act_seconds} s into it, {kills} kills".format(**alike[1]), flush=True)


def main(mode, host_path, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        env = dict(os.environ, SKARVENDEL_SKIP_INTRO="1", SKARVENDEL_USAGE_STATS="0")
        env.setdefault("SKARVENDEL_GPU_BACKEND", "null")
        port = free_port()
        first = Host("first", host_path, data, os.path.join(tmp, "first"), env)
        second = Host("second", host_path, data, os.path.join(tmp, "second"), env)
        # The first host's game listens on the loopback address only.
        with open(os.path.join(first.save, "vhorak.ini"), "w") as ini:
            ini.write(f"[Network]\nBind Address=127.0.0.1\nPort={port}\n")
        try:
            first.start()
            second.start()
            if mode == "hunt":
                hunt_main(first, second, port)
                first.finish()
                second.finish()
                return
            new_hero(first, "Warrior")
            new_hero(second, "Rogue")

            # The second host tries before the first listens: an empty address, then the port nobody serves.
            open_tcp(second, "Join Game")
            type_address(second, "[::1]x")
            state = second.state_until(lambda s: screen(NOT_DRIVABLE)(s) and s["frontend"]["subtitle"],
                                       "the reason the broken address is refused")
            print("second: broken address refused:", state["frontend"]["subtitle"], flush=True)
            for _ in range(len("[::1]x")):
                second.step("0 key Backspace")
            second.step(f"0 text 127.0.0.1:{port}")
            second.step("0.2 key Enter")
            enter_password(second, "")
            print("second: join before the game exists failed:",
                  failed_back_to_connections(second, "the join before the game exists"), flush=True)

            # The first host creates a Nightmare game with a password and enters the town alone.
            open_tcp(first, "Create Game")
            choose(first, GAME_SELECTION, "Nightmare")
            enter_password(first, "sesame")
            state = first.state_until(lambda s: s["in_game"] and s["level"] == 0 and s["player"] is not None,
                                      "the town", tries=600)
            if state["player"]["type"] != 0:
                first.fail(f"the first host's hero is not the warrior: {state['player']}")

            # The second joins the address it typed before (the entry starts with it): with a wrong password
            # the host cannot read its request, then with the game's password.
            for password in ("wrong", "sesame"):
                choose(second, GAME_SELECTION, "Client-Server (TCP)")
                choose(second, GAME_SELECTION, "Join Game")
                address_entry(second)
                second.step("0.2 key Enter")
                enter_password(second, password)
                if password == "wrong":
                    reason = failed_back_to_connections(second, "the join with a wrong password")
                    if "password" not in reason:
                        second.fail(f"the wrong password's failure does not name the password: {reason!r}")
                    print("second: join with a wrong password failed:", reason, flush=True)
            state = second.state_until(in_town_with_two, "the town with both heroes", tries=600)
            if state["player"]["type"] != 1 or other_hero(second, state)["type"] != 0:
                second.fail(f"the second host does not see its rogue and the warrior: {heroes(state)}")
            state = first.state_until(in_town_with_two, "the other hero in the town", tries=600)
            if other_hero(first, state)["type"] != 1:
                first.fail(f"the first host does not see the rogue: {heroes(state)}")

            # A walk of the first hero, seen by the second one where the first reports itself.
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
            print(f"the first hero walked from {start} to {walked[0]}; the second host sees it at {walked[1]}",
                  flush=True)
            first.finish()
            second.finish()
        except AssertionError:
            for run in (first, second):
                print(f"{run.name}'s core log:\n{run.core_log()[-3000:]}", flush=True)
            raise
        finally:
            first.kill()
            second.kill()


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("town", "hunt"):
        sys.exit(__doc__)
    main(sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    print("ok")
