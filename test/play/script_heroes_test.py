#!/usr/bin/env python3
"""A mod's handlers acting on the hero and on the monsters it hits, in a game played through the real host
offscreen.

  script_heroes_test.py HOST WRITER

The mod "healer" gives the local hero a potion of healing and heals it when the game starts; whenever a
monster takes damage it prints the monster's id and sends the hero walking to the tile the hero stood on at
the first hit. A new warrior walks to level 1 and fights until a monster dies. The run must end with
status 0 and no error from the mod; the gameplay-state report shows the potion in the inventory and,
after the last hit, the hero on the mod's tile; every id printed is the index of a monster of the report.
The hero plays with its own life: it drinks a potion of healing from its belt once its life falls below
half; a death is a state the game handles, and the run then starts again with a new hero, at most three
times in all.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import math
import os
import re
import sys
import tempfile

from game_run_test import drink_when_low, fight, go_down_from_town, hero_alive, play_again_after_death, position
from script_mods_test import ModRun, write_game_with_mods

HEALER = """local events = require("morvellianz.events")
local player = require("morvellianz.player")
local items = require("morvellianz.items")
local target = nil
events.GameStart.add(function()
  local hero = player.self()
  print("healer: potion " .. tostring(hero:addItem(items.ItemIndex.Heal)) .. " for " .. hero.name)
  hero:restoreFullLife()
end)
events.OnMonsterTakeDamage.add(function(monster)
  if target == nil then
    local here = player.self().position
    target = { here.x, here.y }
  end
  print("healer: hit " .. monster.id .. " walk " .. target[1] .. " " .. target[2])
  player.walk_to(target[1], target[2])
end)
"""
HIT = re.compile(r"^healer: hit (\d+) walk (\d+) (\d+)$")
# The game ticks a round of the walk to the mod's tile may take (eight seconds of game time).
WALK_TICKS = 160
# A hero that dies in the fight (it plays with its own life) starts again as a new hero, at most this many
# times in all.
TRIES = 3


def play(host, writer, tmp, attempt):
    """One try of the run in a folder of its own (a try after the hero's death starts a new hero)."""
    tmp = os.path.join(tmp, f"try{attempt}")
    data, config = write_game_with_mods(writer, tmp, (("healer", HEALER),))

    run = ModRun(host, data, tmp, config, mods=("healer",))
    run.step("0.3 waitui -loading", 90)
    run.step("0 wait ingame", 90)
    run.step("0 waitui -loading", 90)
    run.wait_output("healer: potion true for Aria")
    run.step("0 key KeyI")
    run.step("0 waitui inventory", 30)
    carried = run.state("inventory")["inventory"]
    names = [item["name"] for item in (carried or {}).get("items", [])]
    if not any("Potion of Healing" in name for name in names):
        run.fail(f"the inventory report does not show the mod's potion: {names}")
    run.step("0 key KeyI")
    run.step("0 waitui -inventory", 30)

    go_down_from_town(run, "entrance")
    _, fought = fight(run, 1)
    hits = [HIT.match(line.strip()) for line in run.errors if line.startswith("healer: hit")]
    if not hits or not all(hits):
        run.fail(f"the mod's hit lines are not as expected: {hits}")
    target = (int(hits[0].group(2)), int(hits[0].group(3)))
    # The last hit's walk takes the hero to the mod's tile. A monster that strikes the hero on the way
    # stops the walk; then the hero strikes a monster once more, and that hit sends it walking again.
    # Each round gives the walk a span of game ticks, not of wall-clock time: on a busy machine the host's
    # frames come slowly and fewer game ticks pass between two reports.
    # A monster may step onto the mod's tile: then the hero strikes that one until it dies (each hit sends
    # the hero walking to the tile again), else the nearest. A round ends when the hero arrives, stands
    # still for three reports, or after a span of game ticks; the rounds are bounded in count.
    here, arrived = None, False
    for round_ in range(40):
        start, still, last = None, 0, None
        for report in range(10000):
            state = run.state(f"walked{round_}_{report}")
            hero_alive(run, state, "on the way to the mod's tile")
            drink_when_low(run, state)
            here = position(state)
            # A hero standing on a tile is reported near its middle.
            if math.dist((here[0], here[2]), (target[0] + 0.5, target[1] + 0.5)) < 0.25:
                arrived = True
                break
            still = still + 1 if here == last else 0
            last = here
            start = state["game_tick"] if start is None else start
            if still >= 3 or state["game_tick"] - start >= WALK_TICKS:
                break
            run.step("0.5 waitui -loading")
        if arrived:
            break
        alive = [m for m in state["monsters"] if not m["dead"]]
        if not alive:
            break
        blocker = next((m for m in alive if (math.floor(m["position"][0]), math.floor(m["position"][2])) == target),
                       None)
        struck = blocker or min(alive, key=lambda m: math.dist((here[0], here[2]),
                                                                (m["position"][0], m["position"][2])))
        run.step(f"0 entity id {struck['id']}")
        run.step("1 waitui -loading")
    if not arrived:
        run.fail(f"the hero stands at {here}, not on the mod's tile {target}")
    hits = [HIT.match(line.strip()) for line in run.errors if line.startswith("healer: hit")]
    if not all(hits) or any((int(hit.group(2)), int(hit.group(3))) != target for hit in hits):
        run.fail(f"the mod's hit lines are not as expected: {hits}")
    # The report's entity of a monster carries the monster's index plus one.
    indexes = {(m["id"] & 0xFFFFFF) - 1 for m in fought["monsters"] + state["monsters"]}
    printed = {int(hit.group(1)) for hit in hits}
    if not printed <= indexes:
        run.fail(f"the printed ids {printed} are not indexes of the report's monsters {indexes}")
    run.end()

    with open(run.core_log, encoding="utf-8", errors="replace") as log:
        errors = [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]
    if errors:
        run.fail(f"the core's log holds errors: {errors}")
    print(f"heroes: ok ({len(hits)} hits, the potion given, the hero on {target})")


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="skarvendel-heroes-") as tmp:
        play_again_after_death(TRIES, lambda attempt: play(host, writer, tmp, attempt))


if __name__ == "__main__":
    main()
