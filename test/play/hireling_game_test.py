#!/usr/bin/env python3
"""Three host programs play one host-authoritative network game over TCP on 127.0.0.1, and player 1 hires,
orders and dismisses a hireling that every peer sees alike.

  hireling_game_test.py HOST WRITER

The hosts run offscreen on the synthetic data folder (WRITER FOLDER writes it), each with its own save and
settings folder, following their scripts. Each creates a hero for "Multi Player" on the front end (a warrior,
a rogue and a sorcerer); the first takes "Client-Server (TCP)" and "Create Game" at "Normal" with no
password (its settings bind 127.0.0.1 on a free port) and is the authority, player 0; the second and the
third join its address and are players 1 and 2. Then player 1:

- talks to the tavern keeper and hires a Rogue on the hire screen: it takes the free player record 3;
- orders it with a Ctrl+click to a tile a few steps away: the record's order is "move" to that tile, and
  the hireling's hero walks there;
- talks to the tavern keeper again and dismisses it: the table is empty again.

After each step the hireling table of every peer's state report (a client's as the authority's world state
gave it) equals the authority's, and every peer shows the hireling's hero while it is hired. The refusals
of single-player and lockstep rooms are the hireling requests' unit rows (this system makes every network
game host-authoritative, so no host here can create a lockstep one).

Every key and line is sent once the host has acknowledged the one before it, and every wait is on the
host's acknowledgements and state reports, bounded in count and time.
"""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import UI_STORE  # noqa: E402
from play_run_test import free_port  # noqa: E402
from net_game_host import (GAME_SELECTION, Host, choose, enter_password, heroes, new_hero,  # noqa: E402
                           open_tcp, type_address)

TAVERN = 3
# The tavern menu's hire entry, the hire screen's Rogue line and its first dismiss line.
HIRE_ENTRY, ROGUE_LINE, DISMISS_LINE = 14, 8, 12
ROGUE, MOVE = 1, 5
FREE_SEAT = 3


def table(state):
    return state["hirelings"] if state["in_game"] else None


def in_town_with(count):
    return lambda s: s["in_game"] and s["level"] == 0 and s["player"] is not None and len(heroes(s)) == count


def local_index(host, state):
    """The local player's index: its hero's entity id less 1."""
    if state["player"] is None:
        host.fail("no local hero")
    return state["player"]["id"] - 1


def hero_tile(state):
    position = state["player"]["position"]
    return math.floor(position[0]), math.floor(position[2])


def join(host, port, count):
    open_tcp(host, "Join Game")
    type_address(host, f"127.0.0.1:{port}")
    enter_password(host, "")
    return host.state_until(in_town_with(count), f"the town with {count} heroes", tries=600)


def tables_alike(hosts, authority_test, what):
    """Waits until the authority's table passes `authority_test`, then until every other peer's table equals
    it; returns the table."""
    authority = hosts[0]
    expected = table(authority.state_until(lambda s: table(s) is not None and authority_test(table(s)),
                                           f"{what} in the authority's table"))
    for peer in hosts[1:]:
        peer.state_until(lambda s: table(s) == expected, f"the authority's table {expected} ({what})")
    print(f"{what}: every peer holds {expected}", flush=True)
    return expected


def open_hire_screen(host):
    """Talks to the tavern keeper and takes the menu's hire entry; the hire screen's state."""
    host.step(f"0 entity nearest towner type {TAVERN}")
    host.state_until(lambda s: s["ui_flags"] & UI_STORE and s["store"] and s["store"]["lines"],
                     "the tavern keeper's menu", tries=300)
    host.step(f"0.2 store select {HIRE_ENTRY}")
    return host.state_until(lambda s: s["store"] and any("Rogue" in line["text"] for line in s["store"]["lines"]),
                            "the hire screen")


def hireling_heroes(state, seat):
    return [p for p in state["players"] if p["id"] == seat + 1 and not p["local"]]


def main(host_path, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        env = dict(os.environ, SKARVENDEL_SKIP_INTRO="1", SKARVENDEL_USAGE_STATS="0")
        env.setdefault("SKARVENDEL_GPU_BACKEND", "null")
        port = free_port()
        hosts = [Host(name, host_path, data, os.path.join(tmp, name), env) for name in ("authority", "first", "second")]
        authority, first, second = hosts
        # The authority's game listens on the loopback address only.
        with open(os.path.join(authority.save, "vhorak.ini"), "w") as ini:
            ini.write(f"[Network]\nBind Address=127.0.0.1\nPort={port}\n")
        try:
            for host in hosts:
                host.start()
            for host, hero_class in zip(hosts, ("Warrior", "Rogue", "Sorcerer")):
                new_hero(host, hero_class)

            open_tcp(authority, "Create Game")
            choose(authority, GAME_SELECTION, "Normal")
            enter_password(authority, "")
            authority.state_until(in_town_with(1), "the town", tries=600)
            join(first, port, 2)
            join(second, port, 3)
            for index, host in enumerate(hosts):
                state = host.state_until(in_town_with(3), "the town with three heroes", tries=600)
                if local_index(host, state) != index:
                    host.fail(f"the host plays player {local_index(host, state)}, not {index}")
            tables_alike(hosts, lambda t: t == [], "no hireling")

            # Player 1 hires a Rogue at the tavern.
            state = open_hire_screen(first)
            gold = state["gold"]
            first.step(f"0.2 store select {ROGUE_LINE}")
            hired = tables_alike(hosts, lambda t: len(t) == 1, "the hire")
            record = hired[0]
            if (record["owner"], record["seat"], record["class"], record["order"]) != (1, FREE_SEAT, ROGUE, 0):
                authority.fail(f"the hire is not player 1's Rogue in record {FREE_SEAT} with order follow: {record}")
            state = first.state_until(lambda s: s["gold"] < gold, "the price paid")
            print(f"player 1 paid {gold - state['gold']} gold", flush=True)
            first.step("0.2 store leave")
            for host in hosts:
                state = host.state_until(lambda s: len(hireling_heroes(s, FREE_SEAT)) == 1, "the hireling's hero")
                if hireling_heroes(state, FREE_SEAT)[0]["type"] != ROGUE:
                    host.fail(f"the hireling's hero is no Rogue: {hireling_heroes(state, FREE_SEAT)}")

            # A Ctrl+click on a tile a few steps from the hero orders the hireling to move there.
            state = first.state_until(lambda s: not s["ui_flags"] & UI_STORE, "the store closed")
            here = hero_tile(state)
            target = (here[0] + 4, here[1])
            first.step("0 hold ctrl")
            first.step(f"0.2 tile {target[0]} {target[1]} left")
            ordered = tables_alike(hosts, lambda t: len(t) == 1 and t[0]["order"] == MOVE, "the move order")
            first.step("0 release ctrl")
            tile = tuple(ordered[0]["tile"])
            if max(abs(tile[0] - target[0]), abs(tile[1] - target[1])) > 2:
                authority.fail(f"the move order's tile {tile} is not by the clicked tile {target}")
            # The hireling walks there, as every peer sees it.
            for host in hosts:
                host.state_until(lambda s: any(math.floor(h["position"][0]) == tile[0] and
                                               math.floor(h["position"][2]) == tile[1]
                                               for h in hireling_heroes(s, FREE_SEAT)), f"the hireling at {tile}")
            if {k: ordered[0][k] for k in ("id", "owner", "seat", "class")} != \
                    {k: record[k] for k in ("id", "owner", "seat", "class")}:
                authority.fail(f"the order changed the record: {record} -> {ordered[0]}")

            # Player 1 dismisses it at the tavern.
            state = open_hire_screen(first)
            lines = {line["line"]: line["text"] for line in state["store"]["lines"]}
            if "Dismiss the Rogue" not in lines.get(DISMISS_LINE, ""):
                first.fail(f"no dismiss line for the Rogue: {lines}")
            first.step(f"0.2 store select {DISMISS_LINE}")
            tables_alike(hosts, lambda t: t == [], "the dismissal")
            first.step("0.2 store leave")
            for host in hosts:
                host.state_until(lambda s: not hireling_heroes(s, FREE_SEAT) and len(heroes(s)) == 3,
                                 "the hireling's hero gone")
            for host in hosts:
                host.finish()
        except AssertionError:
            for host in hosts:
                print(f"{host.name}'s core log:\n{host.core_log()[-3000:]}", flush=True)
            raise
        finally:
            for host in hosts:
                host.kill()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    print("ok")
