#!/usr/bin/env python3
"""A solo hero's two hired companions in a real game of the host, offscreen on the synthetic data.

  companion_game_test.py HOST WRITER HERO_WRITER

A saved warrior with 500 gold (HERO_WRITER, sk_write_saved_hero FOLDER NAME GOLD) talks to the tavern
keeper and hires a Rogue and a Sorcerer through the host's store commands, walks to the cathedral's
entrance and down to level 1, and fights there. The core is held all the while and moved on by the script's
"time step N" alone, with every input given while it stands at a known tick, so the script that the first
run wrote (fed line by line, each step chosen from the state it saw) is a complete record of the game.
The companion bridge (SK_COMPANION_AI=quillimar on a free port of 127.0.0.1) reports the party:

- both companions stand within 4 tiles of the hero after it stood still for a while, in town and on level 1;
- monsters near the companions lose life while the hero strikes none (the companions' blows);
- a companion below its reflex threshold drinks: its belt's potion count falls and its life rises;
- on the same bridge during the game, malformed lines (broken JSON, NUL and 0xFF bytes, 300-digit numbers,
  10 MB without a line feed) each get one JSON refusal or drop their client, and the ticks go on.

A second process, started beside the first, plays the first run again from the same saved game, a write behind
it: the first run's script, with the bridge's orders (the only bridge lines that change the game) sent at the
ticks the first run sent them. From the tick at which both started hashing to the end, in town and on level 1,
its game state hashes equal the first run's tick for tick. When the hero leaves the town the game draws the town's seed for its next visit from the
process's own random generator, fresh by design and part of the saved state; both runs seed that generator
with one shared value (SKARVENDEL_HOST_LOCAL_SEED). The host presses a pointer button for a time of its own
frame clock, which the core sees only in the frames it ticks, so an input that presses is given with enough
ticks in the same write to cover the press and the release.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import ROUTE_GAME_SEED, UI_STORE  # noqa: E402
from play_run_test import free_port, reply_or_drop  # noqa: E402

TAVERN = 3
TOWN_ENTRANCE = (25, 29)
# The tavern menu's hire entry and the hire screen's lines of the Rogue and the Sorcerer.
HIRE_ENTRY, ROGUE_LINE, SORCERER_LINE = 14, 8, 10
FOLLOW_DISTANCE = 4
# The script's inputs that press a pointer button (0.15 s of the host's frame clock after the line, for 0.12 s),
# and the ticks, one a frame at 60 frames a second, that cover the press and its release.
PRESSING = ("tile", "entity")
PRESS_TICKS = 24
HASH_TICKS = 100000
# The core tick at which both runs stop first and start hashing: the loading screen lifts a tick or two after the
# game's start, at core tick 0.
HASH_FROM = 41
GOLD = 500
CASE_TICKS = 40
# The local random generator's seed of both runs.
LOCAL_SEED = "95"


def chebyshev(a, b):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]))


class Game:
    """One host process; its script is fed line by line (follow mode)."""

    def __init__(self, host, data, saves, folder, port):
        self.folder = folder
        os.makedirs(folder)
        self.script = os.path.join(folder, "run.txt")
        self.ack = self.script + ".ack"
        self.core_log = os.path.join(folder, "core.log")
        self.lines = []
        # The number of script lines after each write, and the bridge's orders with the number of script lines
        # written before each: a replay writes the same lines in the same writes and sends the orders there.
        self.writes = []
        self.orders = []
        self.done = 0
        self.port = port
        self.reports = 0
        self.tick = None
        open(self.script, "w").close()
        cmd = [host, "--offscreen", "--mute", "--window", "160x120", "--ui-size", "640x480", "--hero", "Aria", "--class", "warrior",
               "--script", self.script, "--script-follow", "--", "--data-dir", data,
               "--save-dir", saves, "--config-dir", saves, "--log-to-file", self.core_log]
        # The fixed frame clock (a frame never runs two ticks), the local generator's shared seed, the routes'
        # dungeon, the external companion program's bridge on the free port.
        env = dict(os.environ, SKARVENDEL_GPU_BACKEND="null", SDL_AUDIODRIVER="dummy", SKARVENDEL_CAPTURE_FPS="60",
                   SKARVENDEL_HOST_LOCAL_SEED=LOCAL_SEED, SKARVENDEL_HOST_GAME_SEED=ROUTE_GAME_SEED,
                   SK_COMPANION_AI="quillimar",
                   SK_QUILLIMAR_BRIDGE_PORT=str(port))
        print("running:", " ".join(cmd), flush=True)
        self.proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, errors="replace")
        self.output = []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()
        self.watchdog = threading.Thread(target=self.watch_memory, daemon=True)
        self.watchdog.start()
        self.wait_output("following appended lines")

    def wait_output(self, text, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(text in line for line in self.output):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.fail(f"the host did not say {text!r}")

    def watch_memory(self):
        """Stops the host above 4 GB of resident memory."""
        while self.proc.poll() is None:
            try:
                with open(f"/proc/{self.proc.pid}/status") as f:
                    rss = next((int(l.split()[1]) for l in f if l.startswith("VmRSS:")), 0)
            except (OSError, ValueError):
                return
            if rss > 4000000:
                self.proc.kill()
                return
            time.sleep(2)

    def fail(self, message):
        if self.proc.poll() is None:
            self.proc.kill()
        self.reader.join(5)
        ack = open(self.ack).read()[-3000:] if os.path.exists(self.ack) else "(none)"
        raise AssertionError(f"{message}\nacknowledged:\n{ack}\nhost output:\n{''.join(self.output)[-6000:]}")

    def run(self, *lines, seconds=120):
        """Appends the lines in one write (so that they run in one frame) and waits until the host has run them."""
        self.lines.extend(lines)
        self.writes.append(len(self.lines))
        with open(self.script, "a") as f:
            f.write("".join(line + "\n" for line in lines))
        last = len(self.lines)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            text = open(self.ack).read() if os.path.exists(self.ack) else ""
            if f"rejected {last} " in text or "rejected" in text.split(f"done {self.done}")[-1]:
                self.fail(f"the host rejected a line of {lines}")
            if f"done {last}" in text.splitlines():
                self.done = last
                return
            if self.proc.poll() is not None:
                self.fail(f"the host ended before {lines} were done")
            time.sleep(0.02)
        self.fail(f"{lines} were not done within {seconds} s")

    def state(self, *inputs):
        """Gives the inputs at the tick where the core stands, then a state report; the report."""
        self.reports += 1
        name = f"state{self.reports}.json"
        self.run(*inputs, f"0 gameplaystate {name}")
        with open(os.path.join(self.folder, name)) as f:
            return json.load(f)

    def advance(self, ticks, *inputs):
        """Gives the inputs and lets the core run exactly `ticks` ticks; the state report there. The host presses
        a pointer button and lets go of it a fixed number of its frames after the input's line, and the core
        takes the button only in frames in which it ticks: an input that presses runs at least PRESS_TICKS ticks
        in one go, so that the ticks the button is held over (over which the core repeats the walk toward the
        pointer's tile as the view moves) do not depend on how soon the script's next lines come."""
        if any(line.split()[1] in PRESSING for line in inputs):
            ticks = max(ticks, PRESS_TICKS)
        self.tick += ticks
        return self.state(*inputs, f"0 time step {ticks}", f"0 wait tick {self.tick}")

    def replay(self, first, first_over):
        """Runs the first run's script in the writes the first run made, each as soon as the first run has made it
        (until `first_over` is set and no write is left), each of its bridge orders sent before the write the
        first run sent it before (the one of its tick). An order is noted before the write it comes before."""
        start, write, order = 0, 0, 0
        while True:
            while write >= len(first.writes) and not first_over.is_set():
                if self.proc.poll() is not None:
                    self.fail("the host ended before the first run's script")
                time.sleep(0.02)
            if write >= len(first.writes):
                break
            end = first.writes[write]
            connection = None
            if order < len(first.orders) and first.orders[order][0] == start:
                request = first.orders[order][1]
                order += 1
                connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                connection.sendall(request.encode() + b"\n")
            self.run(*first.lines[start:end], seconds=180)
            if connection is not None:
                with connection:
                    print(f"  replayed at line {start}: {request!r}: {self.reply(connection)}", flush=True)
            start, write = end, write + 1
        if order < len(first.orders):
            self.fail(f"bridge orders past the script's end: {first.orders[order:]}")
        self.finish()

    def ask(self, request):
        """One request on the bridge, as the companion program sends it; its answer, given while the core runs
        one tick."""
        if request != "party state":
            self.orders.append((len(self.lines), request))
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as connection:
            connection.sendall(request.encode() + b"\n")
            self.advance(1)
            return self.reply(connection)

    def reply(self, connection):
        """The bridge's answer line on the connection."""
        connection.settimeout(60)
        data = b""
        while b"\n" not in data:
            chunk = connection.recv(65536)
            if not chunk:
                self.fail(f"the bridge closed the connection (got {data!r})")
            data += chunk
        return json.loads(data.split(b"\n")[0])

    def party(self):
        """The bridge's party state."""
        document = self.ask("party state")
        if document.get("ok") is not True:
            self.fail(f"the party state is refused: {document}")
        return document

    def finish(self):
        with open(self.script, "a") as f:
            f.write("0 exit\n")
        self.lines.append("0 exit")
        self.wait_exit()

    def wait_exit(self, seconds=600):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit on the script's exit")
        self.reader.join(5)
        if self.proc.returncode != 0:
            self.fail(f"exit status {self.proc.returncode}")
        with open(self.core_log, encoding="utf-8", errors="replace") as log:
            errors = [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]
        if errors:
            self.fail(f"errors in the core's log: {errors}")
        shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{self.proc.pid}"), ignore_errors=True)


def hero_tile(state):
    return (int(state["player"]["position"][0]), int(state["player"]["position"][2]))


def companions(party):
    heroes = [h for h in party["heroes"] if h["active"]]
    if len(heroes) != 2:
        raise AssertionError(f"not two active companions: {party['heroes']}")
    return heroes


def check_following(game, where):
    """Both companions within the follow distance of the hero once it has stood a while."""
    for _ in range(20):
        game.advance(20)
        party = game.party()
        owner = (party["owner"]["x"], party["owner"]["y"])
        far = [(h["name"], chebyshev(owner, (h["x"], h["y"]))) for h in companions(party)]
        if all(d <= FOLLOW_DISTANCE for _, d in far):
            print(f"  {where}: both companions follow the hero at {owner}: {far}", flush=True)
            return
    game.fail(f"{where}: the companions do not close up on the hero: {far}; party {json.dumps(party)}")


def step_toward(here, target, tiles):
    dx, dy = target[0] - here[0], target[1] - here[1]
    length = math.hypot(dx, dy) or 1
    scale = min(1, tiles / length)
    return round(here[0] + dx * scale), round(here[1] + dy * scale)


def walk_to_level_one(game):
    for _ in range(80):
        state = game.state()
        if state["level"] == 1 and state["player"] is not None:
            return state
        if state["level"] == 0 and state["player"] is not None:
            x, y = step_toward(hero_tile(state), TOWN_ENTRANCE, 8)
            game.advance(30, f"0 tile {x} {y}")
        else:
            game.advance(30)
    game.fail("the hero did not reach level 1")


def order_by_chat(game, text):
    """Types the order on the chat line: Enter opens it, the text, Enter sends it."""
    game.advance(4, "0 key Enter")
    game.advance(4, f"0 text {text}")
    state = game.advance(4, "0 key Enter")
    if state["ui_flags"] & 0x8000:
        game.fail(f"the chat line is still open after {text!r}")


def malformed_lines(game):
    """Each malformed line on the bridge gets one JSON refusal or drops its client; the ticks go on."""
    cases = [
        ("broken JSON", b'{"party": "state", \n'),
        ("NUL and 0xFF bytes", b"party \x00state\xff\xfe\n"),
        ("a 300-digit monster", b"party order 1 attack " + b"9" * 300 + b"\n"),
        ("a 300-digit slot", b"party order " + b"9" * 300 + b" follow\n"),
        ("a 300-digit step serial", b"party 1 " + b"7" * 300 + b" walk 10 10\n"),
        ("10 MB without a line feed", b"x" * (10 * 1024 * 1024)),
    ]
    for what, payload in cases:
        result = {}
        sender = threading.Thread(target=lambda: result.update(reply=reply_or_drop(game.port, payload)))
        sender.start()
        # The bridge answers while the core runs; each case takes the same ticks (unless its answer takes
        # longer), so that the game after them does not depend on the machine's pace.
        spent = 0
        while sender.is_alive() or spent < CASE_TICKS:
            game.advance(2)
            spent += 2
            sender.join(0.05)
        reply = result.get("reply")
        if reply is not None and reply.get("ok") is not False:
            game.fail(f"{what}: the reply is no refusal: {reply}")
        print(f"  bridge, {what}: {'client dropped' if reply is None else reply['error']}", flush=True)
    before = game.tick
    state = game.advance(5)
    if state["game_tick"] != before + 5:
        game.fail(f"the game's ticks stand at {state['game_tick']} after the malformed lines")


def fight_with_companions(game):
    """The party walks toward the stairs down; the hero strikes no monster. Once monsters are in sight the
    Sorcerer is told to hold and the hero steps back behind it, so that the monsters come at the Sorcerer.
    Returns what was seen: a monster's life falling two or more tiles from the hero (the companions' blows),
    and a companion drinking a potion of healing below its reflex threshold."""
    struck = drank = None
    last = None
    triggers = game.state()["triggers"]
    stairs = next(((t["tile"][0], t["tile"][1]) for t in triggers if t["kind"] == 0), None)
    if stairs is None:
        game.fail(f"no stairs down on level 1: {triggers}")
    # The stairs up (or, without them, where the hero arrived): the hero never steps back onto them.
    up = next(((t["tile"][0], t["tile"][1]) for t in triggers if t["kind"] == 1), None)
    path = []
    held = None
    held_since = held_life = 0
    # The monsters the Sorcerer was sent to: none of them is waited for again.
    sent = set()
    # Attempts since any life in the party or among the monsters last changed: a fight that stalls (a monster
    # that never notices the party, a Sorcerer out of mana) sends the hero a few steps toward the nearest monster.
    idle = 0
    for attempt in range(1800):
        party = game.party()
        if party["level"] == 0:
            # A walk back took the hero over the stairs up: the party goes down again and follows.
            print(f"  tick {party['tick']}: the hero walked back to the town; down again", flush=True)
            walk_to_level_one(game)
            order_by_chat(game, "Rogue, follow me!")
            order_by_chat(game, "Sorcerer, follow me!")
            path, held, last, idle = [], None, None, 0
            continue
        owner = (party["owner"]["x"], party["owner"]["y"])
        if not path or path[-1] != owner:
            path.append(owner)
        heroes = {h["slot"]: h for h in companions(party)}
        monsters = {m["id"]: m for m in party["monsters"]}
        idle += 1
        if last is not None:
            prev_heroes, prev_monsters = last
            if any(prev_monsters.get(mid, m)["hp"] != m["hp"] for mid, m in monsters.items()) or \
                    any(prev_heroes.get(slot, h)["hp"] != h["hp"] for slot, h in heroes.items()):
                idle = 0
            for mid, m in monsters.items():
                old = prev_monsters.get(mid)
                if old and m["hp"] < old["hp"] and chebyshev(owner, (old["x"], old["y"])) >= 2 and struck is None:
                    struck = (mid, old["hp"], m["hp"])
                    print(f"  monster {mid} ({m['name']}): life {old['hp']} -> {m['hp']}, "
                          f"{chebyshev(owner, (m['x'], m['y']))} tiles from the hero", flush=True)
            for slot, h in heroes.items():
                old = prev_heroes.get(slot)
                # The reflex drinks below 40 % of life, or below 60 % with two monsters adjacent.
                if old and drank is None and h["potions"] < old["potions"] and h["hp"] > old["hp"] and \
                        old["hp"] * 100 < old["maxhp"] * 60:
                    drank = (h["name"], old["hp"] >> 6, h["hp"] >> 6, old["potions"], h["potions"])
                    print(f"  {h['name']} drank: life {old['hp'] >> 6} -> {h['hp'] >> 6} of {h['maxhp'] >> 6}, "
                          f"potions {old['potions']} -> {h['potions']}", flush=True)
        if attempt % 10 == 0:
            print(f"  tick {party['tick']}: hero {owner}; " + "; ".join(
                f"{h['name']} {h['x']},{h['y']} life {h['hp'] >> 6}/{h['maxhp'] >> 6} potions {h['potions']} "
                f"{h['order']} {h['action']}" for h in heroes.values()), flush=True)
        last = (heroes, monsters)
        if struck and drank:
            return struck, drank
        sorcerer = heroes[2]
        seen = [mid for mid, m in monsters.items() if m["los"] and mid not in sent and
                chebyshev((sorcerer["x"], sorcerer["y"]), (m["x"], m["y"])) <= 7]
        if struck and seen and held is None:
            order_by_chat(game, "Sorcerer, hold!")
            # Back along the way the hero came, at least six tiles from the Sorcerer, but never onto the stairs
            # up at the way's start (they would take the hero to the town).
            away = [p for p in path if chebyshev(p, up or path[0]) >= 3] or path[-1:]
            held = next((p for p in reversed(away) if chebyshev(p, (sorcerer["x"], sorcerer["y"])) >= 6), away[0])
            held_since, held_life = attempt, sorcerer["hp"]
            game.advance(4, f"0 tile {held[0]} {held[1]}")
            continue
        if held is not None and sorcerer["hp"] < held_life:
            # Monsters are at the Sorcerer: the next 40 attempts count from this blow.
            held_since, held_life = attempt, sorcerer["hp"]
        if held is not None and attempt % 10 == 0 and chebyshev(owner, held) > 1:
            # Blows stop a walking hero: it sets off again until it stands back there.
            game.advance(4, f"0 tile {held[0]} {held[1]}")
            continue
        if held is not None and attempt - held_since >= 40 and sorcerer["hp"] >= held_life:
            # No monster came at the Sorcerer for 40 attempts: the companion program sends it to a monster within
            # six tiles (those in sight first, each once: it may find no way to one), whose blows bring its life
            # down to where it drinks. With none left to try it follows again, and the hero leads the party on.
            here = (sorcerer["x"], sorcerer["y"])
            near = sorted((mid in sent, not m["los"], chebyshev(here, (m["x"], m["y"])), mid)
                          for mid, m in monsters.items() if chebyshev(here, (m["x"], m["y"])) <= 6)
            if near and not near[0][0]:
                m = monsters[near[0][3]]
                sent.add(m["id"])
                answer = game.ask(f"party order 2 move {m['x']} {m['y']}")
                if answer.get("ok") is True:
                    print(f"  tick {party['tick']}: no monster came at the Sorcerer; it is sent to monster "
                          f"{m['id']} at {m['x']},{m['y']}", flush=True)
                    held_since, held_life = attempt, sorcerer["hp"]
                    continue
            order_by_chat(game, "Sorcerer, follow me!")
            held = None
            continue
        if held is None and idle >= 30 and monsters:
            nearest = min(monsters.values(), key=lambda m: (not m["los"], chebyshev(owner, (m["x"], m["y"]))))
            target = (nearest["x"], nearest["y"])
            x, y = step_toward(owner, target, min(6, max(0, chebyshev(owner, target) - 2)))
            print(f"  tick {party['tick']}: the fight stalls; the hero steps toward monster {nearest['id']} at "
                  f"{target}", flush=True)
            idle = 0
            game.advance(4, f"0 tile {x} {y}")
            continue
        if held is None and not seen and attempt % 10 == 0 and chebyshev(owner, stairs) > 3:
            x, y = step_toward(owner, stairs, 6)
            game.advance(4, f"0 tile {x} {y}")
        else:
            game.advance(4)
    game.fail(f"the companions did not both strike and drink: struck {struck}, drank {drank}; party {party}")


def first_run(first):
    """The first run: the saved hero hires, follows, goes down and fights (see the module's text); what the
    fight showed and the tick from which the state is hashed."""
    # The stop is armed in the frame the loading screen lifts, in the same write: a stop sent after a state
    # report would come as late as this process (or, in the replay, the first run) gets to write it, and the
    # core runs on until then.
    first.run("0.3 waitui -loading", "0 wait ingame", "0 waitui -loading", f"0 time stop {HASH_FROM}",
              f"0 wait tick {HASH_FROM}", f"0 state hash hashes.txt {HASH_TICKS} beside", seconds=180)
    start = first.state()
    if start["level"] != 0 or start["player"] is None or start["gold"] != GOLD:
        first.fail(f"the saved hero is not in the town with its gold: {start}")
    first.tick = hash_start = start["game_tick"]

    # The tavern: the keeper's menu, the hire screen, a Rogue and a Sorcerer.
    state = first.advance(10, f"0 entity nearest towner type {TAVERN}")
    for _ in range(100):
        if state["ui_flags"] == UI_STORE and state["store"] and state["store"]["lines"]:
            break
        state = first.advance(10)
    else:
        first.fail(f"the tavern keeper's menu did not open: {state}")
    gold = state["gold"]
    for line in (HIRE_ENTRY, ROGUE_LINE, SORCERER_LINE):
        state = first.advance(2, f"0 store select {line}")
    first.advance(2, "0 store leave")
    party = first.party()
    classes = sorted(h["class"] for h in companions(party))
    state = first.state()
    if classes != ["rogue", "sorcerer"] or state["gold"] != gold - 160:
        first.fail(f"hired {classes} for {gold - state['gold']} gold: {party['heroes']}")
    print(f"hired {classes} for 160 gold", flush=True)
    check_following(first, "in town")

    state = walk_to_level_one(first)
    print(f"level 1 at tick {state['game_tick']}, hero at {hero_tile(state)}", flush=True)
    # In town the companions hold; in the dungeon they are told to follow, as a player types it.
    order_by_chat(first, "Rogue, follow me!")
    order_by_chat(first, "Sorcerer, follow me!")
    orders = [h["order"] for h in companions(first.party())]
    if orders != ["follow", "follow"]:
        first.fail(f"the typed orders gave the orders {orders}")
    check_following(first, "on level 1")
    malformed_lines(first)
    struck, drank = fight_with_companions(first)
    first.finish()
    return struck, drank, hash_start


def main():
    host, writer, hero_writer = (os.path.abspath(a) for a in sys.argv[1:4])
    tmp = tempfile.mkdtemp(prefix="skarvendel-companions-")
    try:
        data, saves = os.path.join(tmp, "vhorak"), os.path.join(tmp, "saves")
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        os.makedirs(saves)
        subprocess.run([hero_writer, saves, "Aria", str(GOLD)], check=True)
        # The second run plays the first run again from the same saved game, with the same local seed, a write
        # behind the first: from saves of its own, copied before the first run changes them.
        replay_saves = os.path.join(tmp, "replay_saves")
        shutil.copytree(saves, replay_saves)

        first = Game(host, data, saves, os.path.join(tmp, "first"), free_port())
        second = Game(host, data, replay_saves, os.path.join(tmp, "second"), free_port())
        first_over = threading.Event()
        replay_failure = []

        def replay():
            try:
                second.replay(first, first_over)
            except Exception as e:  # handed to the main thread
                replay_failure.append(e)
                if second.proc.poll() is None:
                    second.proc.kill()

        replayer = threading.Thread(target=replay, daemon=True)
        replayer.start()
        try:
            struck, drank, hash_start = first_run(first)
        except BaseException:
            if second.proc.poll() is None:
                second.proc.kill()
            raise
        finally:
            first_over.set()
        replayer.join()
        if replay_failure:
            raise replay_failure[0]
        recorded = open(os.path.join(first.folder, "hashes.txt")).read().split()
        print(f"first run: {len(first.lines)} script lines, {len(first.orders)} bridge orders, {len(recorded)} ticks "
              f"hashed from {hash_start + 1}", flush=True)
        replayed = open(os.path.join(second.folder, "hashes.txt")).read().split()
        in_town = recorded.index("none") if "none" in recorded else len(recorded)
        on_level = sum(1 for h in recorded[in_town:] if h != "none")
        if in_town < 100 or on_level < 100:
            raise AssertionError(f"only {in_town} ticks were hashed in town and {on_level} after the level change")
        for index, (mine, theirs) in enumerate(zip(replayed, recorded)):
            if mine != theirs:
                where = "in town" if index < in_town else "after the level change"
                raise AssertionError(f"the second run's state differs from the first's at core tick "
                                     f"{hash_start + 1 + index}, {where} ({index} ticks alike)")
        if len(replayed) < len(recorded):
            raise AssertionError(f"the second run hashed {len(replayed)} ticks, the first {len(recorded)}")
        print(f"companions: ok (struck {struck}, drank {drank}; {len(recorded)} ticks alike in two runs, "
              f"{in_town} in town and {on_level} hashed after the level change)")
    finally:
        if os.environ.get("SKARVENDEL_PLAY_KEEP"):
            print(f"kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
