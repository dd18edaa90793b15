#!/usr/bin/env python3
"""A scroll of Identify read with the pad lands on the item the controller points at, in a game played through
the real host offscreen.

  pad_identify_test.py HOST WRITER HERO_WRITER 3d|classic

The game runs in the 3D view or the classic one. A saved warrior (written by HERO_WRITER, sk_write_saved_hero FOLDER NAME) carries a Scroll of Identify in its
first inventory cell and an unidentified magic ring in the cell right of it. The script drives only the pad,
through the same input record a real pad fills: the right trigger opens the inventory with the controller on
the first cell, Y reads the scroll there (the identify cursor is armed and the inventory stays open), the
pad's right arrow moves the controller to the ring and X applies the cursor to it: the ring must be
identified (its name shows its magic power) and the scroll used up.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import subprocess
import sys
import tempfile

from game_run_test import UI_INVENTORY, wait_ticks
from script_mods_test import ModRun, write_game_with_mods



# The game time a step may take: the scroll's cast and the cursor's use each end within a few ticks.
STEP_TICKS = 60


def carried(state):
    hero = state.get("hero") or {}
    return [item["name"] for item in hero.get("inventory", [])]


def carried_until(run, name, done):
    """What the hero carries once `done` holds for it, or after STEP_TICKS game ticks (a slow frame on a busy
    machine lets few ticks pass in a second, so the wait counts the game's ticks, not the clock's)."""
    state = run.state(f"{name}0")
    first = state["game_tick"]
    for poll in range(1, 600):
        now = carried(state)
        if done(now) or state["game_tick"] >= first + STEP_TICKS:
            return now
        run.step("0.1 logpos")
        state = run.state(f"{name}{poll}")
    return carried(state)


def main():
    host, writer, hero_writer = (os.path.abspath(a) for a in sys.argv[1:4])
    mode = sys.argv[4]
    with tempfile.TemporaryDirectory(prefix="skarvendel-pad-") as tmp:
        data, config = write_game_with_mods(writer, tmp, ())
        os.makedirs(config, exist_ok=True)
        subprocess.run([hero_writer, config, "Aria"], check=True)
        run = ModRun(host, data, tmp, config, mods=())
        run.step(f"0 mode {mode}")
        run.step("0.3 waitui -loading", 90)
        run.step("0 wait ingame", 90)
        run.step("0 waitui -loading", 90)
        before = carried(run.state("before"))
        if before != ["Scroll of Identify", "Ring"]:
            run.fail(f"the saved hero carries {before}, not the scroll and the unidentified ring")

        run.step("0 pad trigger right 1")
        run.step("0.2 pad trigger right 0")
        run.step("0 waitui inventory", 30)
        run.step("0.3 pad tap y")
        # The scroll is read when the cast ends; then the identify cursor waits with the inventory open.
        now = carried_until(run, "read", lambda now: "Scroll of Identify" not in now)
        if "Scroll of Identify" in now:
            run.fail(f"the pad's Y did not read the scroll: the hero still carries {now}")
        state = run.state("armed")
        if not state["ui_flags"] & UI_INVENTORY:
            run.fail("the inventory closed when the scroll was read")
        # A quick press of the pad's right arrow: down for one frame. The inventory repeats a held arrow
        # every 150 ms of real time, so a press kept down over slow frames would step past the ring.
        run.step("0.3 pad hold dpright")
        run.step("0.01 pad release dpright")
        wait_ticks(run, "moved", 4)
        # The description box names the item under the controller.
        pointed = (run.state("pointed").get("info") or {}).get("text", "")
        if not pointed.startswith("Ring"):
            run.fail(f"the pad's right arrow did not put the controller on the ring: the box shows {pointed!r}")
        run.step("0.3 pad tap x")
        wait_ticks(run, "applied", 4)
        now = carried_until(run, "identified", lambda now: now != ["Ring"])
        if len(now) != 1 or now == ["Ring"] or "Ring" not in now[0]:
            run.fail(f"the ring the controller points at was not identified: the hero carries {now}")
        run.end()
        print(f"pad identify ({mode} view): ok (the ring became {now[0]!r})")


if __name__ == "__main__":
    main()
