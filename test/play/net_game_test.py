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

The same two hosts take the Survivors camp's cooperative hunt instead, sharing a co-op storage folder
(SKARVENDE_SURVIVORS_SHARED_DIR), on new profiles (no camp upgrade bought): the screens follow the camp, the
first creates the hunt and the second joins it; both hunt act 1 of one hunt, each sees both hunters, and both
report the same act, act time, wave, kills and every hunter's level and souls. The client's first draft is
taken with "1" on its screen and decided by the authority: the client's hunter is a level higher on both; the
authority's player takes its own first draft too (the level it gives heals its hunter). Once its copy of its
ledger is stored, the
client is killed (SIGKILL): the authority lets its hunter go, and the storage folder holds the two ledgers and
nothing half written. Started again on the same save folder, the client joins again, its hunter is admitted at
the ledger sequence it had, it stores a copy of that ledger or a later one, and its hero wears and carries
what it did before. That game has no password. The hunters stand where the hunt puts them; the authority's player
takes each later draft as it opens (a level heals a standing hunter). They may fall: when every hunter has
fallen the hunt is over, Escape takes each host in it back to the camp, and the hunt is played again by two
new hosts, four hunts at most.

  net_game_test.py dungeon HOST WRITER

The same two hosts (a warrior and a rogue), whose lobby origin is a closed local port: the first takes the
Public Lobby first, whose game screen keeps its rows and says in a line that the lobby cannot be reached,
and goes back. Then both play a public TCP game of Normal difficulty: in the town a chat line
typed by each (Enter, the text, Enter) shows among the messages above the main panel on both; a raw client
joins as the third player and sends a departure of the second player, which the host's server refuses and
logs while both heroes play on. Then the first hero walks onto the cathedral entrance and at once takes the
stairs up beside which it arrives: the second follows it onto level 1 and back to the town. Down again, a
monster the two kill there lies dead on both. A hero below half its life drinks from its belt; when both
heroes fall before a monster dies, or every fight takes the first up the stairs, two new hosts play the game
again (its seed lays level 1 out anew), three games at most.

  net_game_test.py relay HOST WRITER LOBBY

The same two hosts (a warrior and a rogue) play a public game through a secure relay room of the local lobby
program LOBBY, which serves HTTPS on 127.0.0.1 with a certificate made for the run that both trust through
SKARVENDEL_LOBBY_CA: the first takes the Public Lobby and creates a game of Normal difficulty, the second
finds that game in the lobby's list and joins it. The state reports of each show both heroes, and a walk of
the first hero is seen by the second; the lobby saw both open the game's relay room over its TLS port.

Every key and line is sent once the host has acknowledged the one before it, and every wait is on the
host's acknowledgements and state reports, bounded in count and time.
"""
import contextlib
import math
import re
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import HIDDEN, TOWN_ENTRANCE, TRIGGER_PREVIOUS_LEVEL, segment_distance, walk_onto  # noqa: E402
from play_run_test import free_port  # noqa: E402,F401
from net_game_host import (  # noqa: E402,F401
    MAIN_MENU, CLASS_CHOICE, GAME_SELECTION, SURVIVORS_CAMP, NOT_DRIVABLE, Host, screen, mirrored,
    labels, choose, new_hero, connection_screen, address_entry, open_tcp, type_address,
    enter_password, failed_back_to_connections, heroes, in_town_with_two, both_in_town, walk_seen)


def name_hunter(host, hero_class="Warrior"):
    """The hunt's hero selection: the class, and the name entry's proposed name."""
    choose(host, CLASS_CHOICE, hero_class)
    host.state_until(screen(NOT_DRIVABLE), "the hunter's name entry")
    host.step("0.3 key Enter")


def enter_camp_hunt(host):
    """From the main menu: "Survivors Mode", the camp's cooperative hunt, and its hunter."""
    choose(host, MAIN_MENU, "Survivors Mode")
    state = host.state_until(mirrored(SURVIVORS_CAMP), "the Survivors camp")
    coop = [label for label in labels(state) if label.startswith("Cooperative hunt")]
    if len(coop) != 1:
        host.fail(f"the camp offers no cooperative hunt: {labels(state)}")
    choose(host, SURVIVORS_CAMP, coop[0])
    name_hunter(host)


def hunt(state):
    return state["survivors_draft"] if state["in_game"] and state["survivors_draft"]["in_run"] else None


def shared(state):
    """The run's numbers that the peers of a co-op hunt share (wave, broadcast, hunters); None outside a run."""
    return state["survivors_hunt"] if hunt(state) is not None else None


# How many hunts the two hosts may play before one keeps a hunter standing through the checks.
HUNT_TRIES = 4


DUNGEON_TRIES = 3


class PlayAgain(Exception):
    """The dungeon game's fight ended without a dead monster: both heroes fell, every fight took the first
    hero up the stairs, or no monster came within the fight's attempts (the game's seed lays the level out
    anew in another game)."""


class HuntLost(Exception):
    """Every hunter fell: the hunt is over on the host that reported it."""

    def __init__(self, host):
        super().__init__(f"{host.name}: every hunter fell")
        self.host = host


def run_over(state):
    return state["in_game"] and bool((state["survivors_hunt"] or {}).get("run_over"))


def hunting(host, test, drafts=False):
    """A state test of a running hunt: raises HuntLost once the host reports the hunt over. With `drafts` the
    host's player takes the first card of each draft that opens meanwhile (a level heals a standing hunter)."""
    def check(state):
        if run_over(state):
            raise HuntLost(host)
        if drafts and hunt(state) is not None and hunt(state)["active"] and len(hunt(state)["cards"]) == 3 \
                and not hunt(state)["waiting"]:
            host.step("0.3 key Digit1")
            return False
        return hunt(state) is not None and test(state)
    return check


class DraftPicker(threading.Thread):
    """Reports the host's state while the test drives another host, taking the first card of each draft that
    opens; stops when asked or once the hunt is over."""

    def __init__(self, host):
        super().__init__(daemon=True)
        self.host = host
        self.halt = threading.Event()
        self.lost = False
        self.error = None

    def run(self):
        try:
            while not self.halt.is_set():
                hunting(self.host, lambda s: False, drafts=True)(self.host.state())
                time.sleep(0.3)
        except HuntLost:
            self.lost = True
        except AssertionError as error:
            self.error = error

    def stopped(self):
        """Stops the reports; whether the hunt was over by then (or the host failed)."""
        self.halt.set()
        self.join(120)
        if self.error is not None:
            raise self.error
        return self.lost


def back_to_camp(host):
    """The lost hunt ends on the host's screen and Escape takes it back to the Survivors camp."""
    host.state_until(run_over, "the hunt over", tries=600)
    host.step("0.3 key Escape")
    host.state_until(lambda s: mirrored(SURVIVORS_CAMP)(s) and not s["in_game"], "the camp after the lost hunt")
    print(f"{host.name}: every hunter fell; Escape returned to the camp", flush=True)


def join_camp_hunt(host, port):
    enter_camp_hunt(host)
    open_tcp(host, "Join Game")
    type_address(host, f"127.0.0.1:{port}")
    enter_password(host, "")
    return host.state_until(hunting(host, lambda s: hunt(s) is not None and len(heroes(s)) == 2),
                            "the hunt with both hunters", tries=600)


def hunters_alike(a, b):
    """The act, act time (within a second), wave, kills and each hunter slot's presence, level and souls agree."""
    da, db, sa, sb = hunt(a), hunt(b), shared(a), shared(b)
    slots = lambda s: [(h["in_run"], h["level"], h["souls"]) for h in s["hunters"]]
    return (da["act"] == db["act"] and abs(da["act_seconds"] - db["act_seconds"]) <= 1 and da["kills"] == db["kills"]
            and sa["wave"] == sb["wave"] and slots(sa) == slots(sb))


def gear(state):
    return {k: [item["name"] for item in state["hero"][k]] for k in ("equipped", "inventory", "belt")}


def hunt_main(first, second, port, hosts):
    choose(first, MAIN_MENU, "Survivors Mode")
    camp = labels(first.state_until(mirrored(SURVIVORS_CAMP), "the Survivors camp"))
    choose(first, SURVIVORS_CAMP, next(label for label in camp if label.startswith("Cooperative hunt")))
    name_hunter(first)
    open_tcp(first, "Create Game")
    enter_password(first, "")
    first.state_until(lambda s: hunt(s) is not None, "the hunt", tries=600)
    client = shared(join_camp_hunt(second, port))["local_slot"]
    first.state_until(hunting(first, lambda s: hunt(s) is not None and len(heroes(s)) == 2),
                      "the hunt with both hunters", tries=600)
    if client == 0 or shared(first.state())["local_slot"] != 0:
        second.fail(f"the client's hunter is in slot {client}, the authority's is not in slot 0")

    # The hunt goes on while the two are asked in turn: the reports agree once no kill fell between them.
    alike = None
    for _ in range(300):
        a, b = first.state(), second.state()
        for host, state in ((first, a), (second, b)):
            if not hunting(host, lambda s: True)(state):
                host.fail("the hunt ended")
        if (hunt(a)["kills"] >= 1 and shared(b)["hunters"][client]["souls"] >= 1 and shared(b)["broadcast"] > 0
                and hunters_alike(a, b)):
            alike = (a, b)
            break
        time.sleep(0.2)
    if alike is None:
        second.fail(f"the hunters' reports never agreed: {hunt(a)} {shared(a)} and {hunt(b)} {shared(b)}")
    print("both hunters report act {act}, {act_seconds} s into it, {kills} kills".format(**hunt(alike[1])),
          "wave {wave}, hunters {hunters}".format(**shared(alike[1])), flush=True)

    # The client's first draft: "1" takes its first card; the authority decides it, and the client's hunter is a
    # level higher on both.
    state = second.state_until(hunting(second, lambda s: hunt(s)["active"] and len(hunt(s)["cards"]) == 3),
                               "the client's first draft", tries=900)
    level = hunt(state)["level"]
    second.step("0.3 key Digit1")
    # The authority's hunter reached its level with the same souls: its player takes its first card at once
    # too, and the level heals a hunter who still stands.
    own = first.state_until(hunting(first, lambda s: hunt(s)["active"] and len(hunt(s)["cards"]) == 3),
                            "the authority's first draft", tries=900)
    first.step("0.3 key Digit1")
    state = second.state_until(hunting(second, lambda s: hunt(s)["last_action"] == "Choose(0): accepted"
                                       and hunt(s)["level"] > level), "the client's pick applied")
    level = hunt(state)["level"]
    first.state_until(hunting(first, lambda s: shared(s)["hunters"][client]["level"] == level),
                      f"the client's hunter at level {level} on the authority")
    print(f"the client's pick raised its hunter to level {level} on both", flush=True)
    first.state_until(hunting(first, lambda s: hunt(s)["last_action"] == "Choose(0): accepted"
                              and hunt(s)["level"] > hunt(own)["level"]), "the authority's pick applied")

    # Killed once its copy of its ledger is stored (gear status 2), the client leaves the storage whole.
    state = second.state_until(hunting(second, lambda s: shared(s)["gear_status"] == 2),
                               "the client's ledger copy stored")
    worn = gear(state)
    ledger = shared(first.state_until(hunting(first, lambda s: True), "the hunt"))["hunters"][client]["ledger"]
    second.kill()
    first.state_until(hunting(first, lambda s: len(heroes(s)) == 1 and not shared(s)["hunters"][client]["in_run"],
                              drafts=True), "the killed client's hunter gone")
    names = sorted(os.listdir(first.env["SKARVENDE_SURVIVORS_SHARED_DIR"]))
    if [n for n in names if not (n.endswith(".sv") or n.endswith(".lock"))] or \
            len([n for n in names if n.startswith("survivors-coop-ledger-")]) != 2:
        first.fail(f"the storage folder is not whole after the kill (the two hunters' ledgers, the ground file and "
                   f"the lock): {names}")

    # Started again on its save folder, the client joins again: its hunter is admitted at the ledger sequence
    # it had (or a later one: its gear may change again once it is back), and its hero wears and carries what
    # its ledger holds.
    again = Host("again", second.cmd[0], second.data, os.path.join(os.path.dirname(second.folder), "again"),
                 second.env, save=second.save)
    hosts.append(again)
    # Meanwhile the authority's hunter holds the hunt alone, its player taking each draft that opens.
    picker = DraftPicker(first)
    picker.start()
    try:
        again.start()
        join_camp_hunt(again, port)
    except AssertionError:
        if not picker.stopped():
            raise
        raise HuntLost(first)
    if picker.stopped():
        raise HuntLost(first)
    first.state_until(hunting(first, lambda s: shared(s)["hunters"][client]["in_run"]
                              and shared(s)["hunters"][client]["ledger"] >= ledger, drafts=True),
                      f"the rejoined client's hunter admitted at ledger {ledger} or later", tries=600)
    state = again.state_until(hunting(again, lambda s: shared(s)["gear_status"] == 2),
                              "the rejoined client's ledger copy stored", tries=600)
    if gear(state) != worn:
        again.fail(f"the rejoined client's hero has {gear(state)}, before the kill it had {worn}")
    print(f"the rejoined client's hunter is admitted at ledger {ledger} or later with its gear: {worn}", flush=True)


class Driven:
    """A host as the single-host play helpers drive it (a named state report, the level's triggers)."""

    def __init__(self, host):
        self.host = host

    def step(self, line, seconds=60):
        self.host.step(line, seconds)

    def state(self, name=None):
        return self.host.state()

    def fail(self, why):
        self.host.fail(why)

    def triggers(self, level):
        """The stairs and entrances of the level, by kind, while the host is on it."""
        state = self.host.state()
        return {t["kind"]: tuple(t["tile"]) for t in state["triggers"]} if state["level"] == level else {}


def say(host, line):
    """Types a chat line: Enter opens the chat box, the text, Enter sends it to every player."""
    host.step("0.3 key Enter")
    host.step(f"0 text {line}")
    host.step("0.3 key Enter")


def shows_line(line):
    return lambda s: s["in_game"] and any(m.endswith(line) and m != line for m in s["messages"])


def frames(sock):
    """The TCP transport's frames read from the socket: each its payload."""
    pending = b""
    while True:
        while len(pending) < 4 or len(pending) < 4 + (int.from_bytes(pending[:4], "little") & 0xFFFF):
            block = sock.recv(65536)
            if not block:
                return
            pending += block
        size = int.from_bytes(pending[:4], "little") & 0xFFFF
        yield pending[4:4 + size]
        pending = pending[4 + size:]


def frame(payload):
    return len(payload).to_bytes(4, "little") + payload


def raw_join(port):
    """A client of the public game written by hand: it sends a join request and returns its socket and slot."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    cookie = 0x5EC7E7
    sock.sendall(frame(bytes([0x11, 255, 254]) + cookie.to_bytes(4, "little") + bytes(40)))
    for payload in frames(sock):
        # PT_JOIN_ACCEPT: kind, source, destination, the cookie, the player number, the game info.
        if payload[0] == 0x12 and int.from_bytes(payload[3:7], "little") == cookie:
            return sock, payload[7]
    raise AssertionError("the raw client's join was not accepted")


def wait_log(host, pattern, what, tries=300):
    for _ in range(tries):
        if re.search(pattern, host.core_log()):
            return
        time.sleep(0.1)
    host.fail(f"the core log never showed {what}")


def monster_deaths(state):
    return {m["id"] for m in state["monsters"] if m["dead"]} if state["in_game"] else set()


def kill_a_monster(host, level, helper):
    """Attacks monsters near the hero, with the helper's hero (if any) attacking the same one, until one lies dead;
    returns that state (None when the fight took the hero up the stairs it came by, "fallen" when the hero
    died). The hero arrives beside
    the stairs up: it first steps away until it stands at least 4 tiles from every stairs (or for 12 steps at
    most, where the level leaves no such room near them; the level's seed, and with it where they lie, is
    the game's own), and from then on no click or step goes to within 3 tiles of them or passes over them,
    nor farther than 6 tiles from where it stood then, so that the way back to the stairs up stays short (a
    hero pushed up them comes down again); while no monster has been in the hero's sight for 40 looks, the
    hero goes up to 20 tiles from there to find one. With no monster beside it, it steps to another spot, where
    monsters find it. A fight that runs out of its attempts plays the game again (PlayAgain)."""
    wander = [(5, 0), (0, 5), (-5, 0), (0, -5), (4, 4), (-4, -4), (4, -4), (-4, 4)]
    begun = None
    last_seen = 0
    drank_at = -99
    for attempt in range(240):
        state = host.state()
        if state["level"] == level - 1 and state["in_game"] and state["player"] is not None:
            return None  # pushed onto the stairs up by the fight
        if state["player"] is None and state["level"] in (level - 1, level):
            time.sleep(0.1)  # on the way up: the town is being made
            continue
        if state["level"] != level or state["player"] is None:
            host.fail(f"the hero left level {level} during the fight, for level {state['level']}")
        if state["player"]["dead"]:
            return "fallen"
        if monster_deaths(state):
            return state
        hero = state.get("hero")
        if hero and hero["belt"] and 2 * hero["life"] < hero["max_life"] and attempt >= drank_at + 4:
            # Below half its life the hero drinks from its belt, as a careful player does, and fights on.
            host.step(f"0 key Digit{hero['belt'][0]['slot'] + 1}")
            drank_at = attempt
            print(f"  fight {attempt}: life {hero['life']}/{hero['max_life']}, drinks from belt slot "
                  f"{hero['belt'][0]['slot'] + 1}", flush=True)
            continue
        here = (state["player"]["position"][0], state["player"]["position"][2])
        stairs = [tuple(t["tile"]) for t in state["triggers"]]
        nearest_stairs = min((math.dist(tile, here) for tile in stairs), default=99)
        if begun is None and (nearest_stairs >= 4 or attempt >= 12):
            begun = here
        if attempt % 20 == 0:
            near = sorted((round(math.dist(here, (m["position"][0], m["position"][2])), 1), m["flags"])
                          for m in state["monsters"] if not m["dead"])[:4]
            print(f"  fight {attempt}: hero at {here}, life {hero['life'] if hero else None}, "
                  f"{nearest_stairs:.1f} tiles from the stairs, {len(near)} monsters near, the nearest (distance, "
                  f"flags) {near}, began at {begun}", flush=True)
        passes_clear = lambda to: all(segment_distance(tile, here, to) >= 1.5 for tile in stairs)
        if begun is None:
            # Away from the stairs first: the step that ends farthest from them.
            steps = [(round(here[0] + dx), round(here[1] + dy)) for dx, dy in wander]
            steps = [to for to in steps if passes_clear(to)]
            if steps:
                to = max(steps, key=lambda t: min(math.dist(tile, t) for tile in stairs))
                host.step(f"0 walkto {to[0]} {to[1]} 1")
                host.step("1.5 waitui -loading")
            continue
        if any(not m["dead"] and not m["flags"] & HIDDEN for m in state["monsters"]):
            last_seen = attempt
        if attempt - last_seen >= 40 and (attempt - last_seen) % 10 == 0:
            # No monster in the hero's sight for long (a game's own seed may leave none near the stairs, or
            # only some behind walls that never come): a click on the level's nearest one walks the hero
            # toward it, and the fight starts anew where the walk ends.
            host.step("0 entity nearest monster")
            host.step("3 waitui -loading")
            begun = None
            continue
        reach = 6 if attempt - last_seen < 40 else 20
        clear = lambda to: (math.dist(begun, to) <= reach and passes_clear(to)
                            and all(math.dist(tile, to) >= 3 for tile in stairs))
        alive = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"]) for m in state["monsters"]
                       if not m["dead"] and clear((m["position"][0], m["position"][2])))
        # A click on a monster walks the hero to it: only one near, on a straight way clear of the stairs.
        if alive and alive[0][0] <= 5:
            if helper is not None:
                helper.step(f"0 entity id {alive[0][1]}")
            host.step(f"0 entity id {alive[0][1]}")
            host.step("0.5 waitui -loading")
            continue
        for dx, dy in wander[attempt % len(wander):] + wander[:attempt % len(wander)]:
            to = (round(here[0] + dx), round(here[1] + dy))
            if clear(to):
                host.step(f"0 walkto {to[0]} {to[1]} 1")
                host.step("1.5 waitui -loading")
                break
    # A level whose monsters all keep away (behind walls, asleep out of sight) is that game's layout:
    # another game lays the level out anew.
    raise PlayAgain(f"{host.name}: no monster died within the fight's attempts")


UNREACHABLE_LOBBY = "Could not reach the lobby service."


def lobby_unreachable(host):
    """The public lobby's origin is a closed local port: its game screen keeps its two rows and says in a line
    why no game is listed; Escape goes back to the connection choice."""
    connection_screen(host)
    choose(host, GAME_SELECTION, "Public Lobby")
    choose(host, GAME_SELECTION, "Accept")
    state = host.state_until(lambda s: mirrored(GAME_SELECTION)(s) and labels(s) == ["Create Game", "Join Game"]
                             and UNREACHABLE_LOBBY in (s["frontend"]["subtitle"] or ""),
                             "the lobby's game screen with the reason no game is listed")
    print(f"{host.name}: the lobby's game screen says {state['frontend']['subtitle']!r}", flush=True)
    host.step("0.3 key Escape")


def dungeon_main(first, second, port):
    new_hero(first, "Warrior")
    new_hero(second, "Rogue")
    lobby_unreachable(first)
    open_tcp(first, "Create Game")
    choose(first, GAME_SELECTION, "Normal")
    enter_password(first, "")
    first.state_until(lambda s: s["in_game"] and s["level"] == 0 and s["player"] is not None, "the town", tries=600)
    open_tcp(second, "Join Game")
    type_address(second, f"127.0.0.1:{port}")
    enter_password(second, "")
    second.state_until(in_town_with_two, "the town with both heroes", tries=600)
    first.state_until(in_town_with_two, "the other hero in the town", tries=600)

    # A chat line typed by each shows on both screens, after its sender's name and level.
    for sender, line in ((first, "hail from the warrior"), (second, "the rogue answers")):
        say(sender, line)
        for host in (first, second):
            state = host.state_until(shows_line(line), f"the chat line {line!r} among the messages")
            print(f"{host.name}: shows {next(m for m in state['messages'] if m.endswith(line))!r}", flush=True)

    # A raw third player announces the departure of the second: the server refuses it and logs it.
    raw, slot = raw_join(port)
    try:
        raw.sendall(frame(bytes([0x14, slot, 255, 1]) + (0x40000006).to_bytes(4, "little")))
        wait_log(first, rf"Refused a departure of player 1 sent by player {slot}", "the forged departure refused")
    finally:
        raw.close()
    for host in (first, second):
        state = host.state()
        if not in_town_with_two(state):
            host.fail(f"after the forged departure the town does not hold both heroes: {heroes(state)}")
    print(f"the departure of player 1 sent by the raw player {slot} was refused; both heroes play on", flush=True)

    # Into the dungeon and at once back up the stairs beside which the first hero arrives: the second
    # follows it both ways.
    def down():
        walk_onto(Driven(first), TOWN_ENTRANCE, 0, "entrance")
        first.state_until(lambda s: s["in_game"] and s["level"] == 1 and s["player"] is not None, "level 1", tries=600)
        second.state_until(lambda s: s["in_game"] and s["level"] == 1 and len(heroes(s)) == 2,
                           "level 1 with both heroes", tries=600)

    down()
    up = Driven(first).triggers(1).get(TRIGGER_PREVIOUS_LEVEL)
    if up is None:
        first.fail("no stairs up on level 1")
    walk_onto(Driven(first), up, 1, "stairs up")
    first.state_until(in_town_with_two, "the town again with both heroes", tries=600)
    second.state_until(in_town_with_two, "the town again with both heroes", tries=600)
    print("the second hero followed the first onto level 1 and back to the town", flush=True)

    # Down again: a monster the two kill there lies dead on both. A fight that takes the first hero up the
    # stairs takes the second back with it, and they go down again; once the first hero has fallen, the
    # second fights on alone.
    fought = None
    for attempt in range(3):
        down()
        fought = kill_a_monster(first, 1, second)
        if fought is not None:
            break
        print("the fight took the first hero up the stairs; the second comes back with it", flush=True)
        second.state_until(in_town_with_two, "the town again with both heroes", tries=600)
    if fought is None:
        raise PlayAgain("every fight took the first hero up the stairs")
    if fought == "fallen":
        print("the first hero fell; the second fights on", flush=True)
        fought = kill_a_monster(second, 1, None)
        if fought == "fallen":
            raise PlayAgain("both heroes fell before a monster died")
        if fought is None:
            second.fail("the second hero could not finish the fight")
    dead = monster_deaths(fought)
    for host in (first, second):
        seen = host.state_until(lambda s: s["level"] == 1 and monster_deaths(s) & dead, f"one of the monsters {dead} dead")
        print(f"level 1: {host.name} sees the monster(s) {sorted(monster_deaths(seen) & dead)} dead", flush=True)


@contextlib.contextmanager
def running(hosts, lobby=None):
    """Starts the hosts; a failure prints each one's core log (of those in the list by then); every host is
    stopped at the end, and the lobby, when there is one, closed."""
    try:
        for run in hosts:
            run.start()
        yield
    except AssertionError:
        for run in hosts:
            print(f"{run.name}'s core log:\n{run.core_log()[-3000:]}", flush=True)
        raise
    finally:
        for run in hosts:
            run.kill()
        if lobby is not None:
            lobby.close()


def two_hosts(host_path, data, folder, env, port):
    first = Host("first", host_path, data, os.path.join(folder, "first"), env)
    second = Host("second", host_path, data, os.path.join(folder, "second"), env)
    # The first host's game listens on the loopback address only.
    with open(os.path.join(first.save, "vhorak.ini"), "w") as ini:
        ini.write(f"[Network]\nBind Address=127.0.0.1\nPort={port}\n")
    return first, second


def hunt_tries(host_path, data, tmp, env):
    """The cooperative hunt by two new hosts on their own storage folder, again while every hunter falls."""
    for attempt in range(HUNT_TRIES):
        folder = os.path.join(tmp, f"hunt{attempt}")
        env = dict(env, SKARVENDE_SURVIVORS_SHARED_DIR=os.path.join(folder, "shared"))
        os.makedirs(env["SKARVENDE_SURVIVORS_SHARED_DIR"])
        port = free_port()
        first, second = two_hosts(host_path, data, folder, env, port)
        hosts = [first, second]
        with running(hosts):
            try:
                hunt_main(first, second, port, hosts)
            except HuntLost as lost:
                print(f"hunt {attempt + 1}: {lost}", flush=True)
                for host in hosts:
                    if host.proc.poll() is None and host.state()["in_game"]:
                        back_to_camp(host)
                continue
            for run in (first, hosts[-1]):
                run.finish()
            return
    raise AssertionError(f"every hunter fell in each of {HUNT_TRIES} hunts")


def dungeon_tries(host_path, data, tmp, env):
    """The dungeon game by two new hosts on their own folders, again while its fight ends with no monster dead."""
    for attempt in range(DUNGEON_TRIES):
        port = free_port()
        first, second = two_hosts(host_path, data, os.path.join(tmp, f"dungeon{attempt}"), env, port)
        with running([first, second]):
            try:
                dungeon_main(first, second, port)
            except PlayAgain as why:
                print(f"dungeon game {attempt + 1}: {why}; two new hosts play it again", flush=True)
                continue
            first.finish()
            second.finish()
            return
    raise AssertionError(f"no monster died in each of {DUNGEON_TRIES} dungeon games")


class Lobby:
    """The local lobby program on 127.0.0.1 over HTTPS, with the certificate it made written to `ca`."""

    def __init__(self, program, ca):
        self.proc = subprocess.Popen([program, ca], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("origin https://"):
            self.proc.kill()
            raise AssertionError(f"the lobby did not start: {line!r}")
        self.origin = line[len("origin "):]

    def report(self):
        """The WebSocket handshakes' targets and the games' ids the lobby saw so far."""
        self.proc.stdin.write("report\n")
        self.proc.stdin.flush()
        targets, games = [], []
        for line in iter(self.proc.stdout.readline, ""):
            line = line.strip()
            if line == "end":
                break
            kind, _, value = line.partition(" ")
            (targets if kind == "handshake" else games).append(value)
        return targets, games

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def open_lobby(host):
    """From the connection choice: the Public Lobby and its notice, up to its game screen; returns its state."""
    connection_screen(host)
    choose(host, GAME_SELECTION, "Public Lobby")
    choose(host, GAME_SELECTION, "Accept")
    return host.state_until(lambda s: mirrored(GAME_SELECTION)(s) and labels(s)[:2] == ["Create Game", "Join Game"],
                            "the lobby's game screen")


def relay_main(first, second, lobby):
    new_hero(first, "Warrior")
    new_hero(second, "Rogue")
    open_lobby(first)
    choose(first, GAME_SELECTION, "Create Game")
    choose(first, GAME_SELECTION, "Normal")
    enter_password(first, "")
    first.state_until(lambda s: s["in_game"] and s["level"] == 0 and s["player"] is not None, "the town", tries=600)
    _, games = lobby.report()
    if len(games) != 1:
        first.fail(f"the lobby does not hold the one game created: {games}")
    # The second finds the first one's game in the lobby's list and joins it.
    open_lobby(second)
    state = second.state_until(lambda s: mirrored(GAME_SELECTION)(s) and len(labels(s)) == 3,
                               "the lobby's list with the first one's game")
    choose(second, GAME_SELECTION, labels(state)[2])
    enter_password(second, "")
    walk_seen(first, second, both_in_town(first, second))
    # Both played through the game's relay room, opened over the lobby's TLS port.
    targets, _ = lobby.report()
    rooms = [t for t in targets if t.startswith(f"/ws/relay/{games[0]}")]
    if len(rooms) != 2:
        first.fail(f"not both hosts opened the game's secure relay room: {targets}")
    print(f"both hosts play through the secure relay room of game {games[0]}", flush=True)


def main(mode, host_path, writer, lobby_program=None):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        env = dict(os.environ, SKARVENDEL_SKIP_INTRO="1", SKARVENDEL_USAGE_STATS="0")
        env.setdefault("SKARVENDEL_GPU_BACKEND", "null")
        if mode == "dungeon":
            env["SKARVENDEL_LOBBY_ORIGIN"] = f"http://127.0.0.1:{free_port()}"
        lobby = None
        if mode == "relay":
            # The hosts trust the local lobby's certificate through the lobby CA setting.
            env["SKARVENDEL_LOBBY_CA"] = os.path.join(tmp, "lobby-ca.pem")
            lobby = Lobby(lobby_program, env["SKARVENDEL_LOBBY_CA"])
            env["SKARVENDEL_LOBBY_ORIGIN"] = lobby.origin
        if mode == "hunt":
            return hunt_tries(host_path, data, tmp, env)
        if mode == "dungeon":
            return dungeon_tries(host_path, data, tmp, env)
        port = free_port()
        first, second = two_hosts(host_path, data, tmp, env, port)
        with running([first, second], lobby):
            if mode == "relay":
                relay_main(first, second, lobby)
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
            walk_seen(first, second, both_in_town(first, second))
            first.finish()
            second.finish()


if __name__ == "__main__":
    relay = len(sys.argv) == 5 and sys.argv[1] == "relay"
    if not relay and (len(sys.argv) != 4 or sys.argv[1] not in ("town", "hunt", "dungeon")):
        sys.exit(__doc__)
    main(sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]),
         os.path.abspath(sys.argv[4]) if relay else None)
    print("ok")
