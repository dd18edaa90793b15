#!/usr/bin/env python3
"""The dungeon levels of solo games in the classic game, played through the real host offscreen.

  solo_game_levels_test.py HOST WRITER

Two new warriors, each in a host of its own and given no game seed, walk from the town onto level 1 side by
side; the first saves there (the quick-save key). Each game's level 1 is told by where its stairs lie (the
core's verbose log: "Level 1 trigger K at X,Y") and the barrels and doors round its arrival: the two new
games' must differ, as each draws a game seed of its own, and a third host continuing the first one's save
must make the first one's level 1 again (its stairs) from the level seeds saved with it.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_replay_test import CLASSIC_OFFSCREEN, enter_game  # noqa: E402
from game_run_test import TOWN_ENTRANCE, Run, walk_onto  # noqa: E402

# An empty seed is no seed: the game draws its own, as a player's does.
NO_SEED = {"SKARVENDEL_HOST_GAME_SEED": "", "SKARVENDEL_HOST_LOCAL_SEED": ""}


def stairs_of_level_one(run):
    """The stairs of level 1 the run's core logged; fails when it logged none."""
    stairs = run.triggers(1)
    if not stairs:
        run.fail("the core logged no stairs of level 1")
    return stairs


def around(state):
    """The tiles of the barrels and doors the arrival's report lists: with the stairs, what tells two level 1s
    apart (the synthetic data's level 1 puts its stairs on few tiles, and two games' stairs matched once)."""
    return tuple(sorted((kind, int(e["position"][0]), int(e["position"][2]))
                        for kind in ("barrels", "doors") for e in state.get(kind, [])))


def new_game(host, data, tmp, name, save, results):
    """A new hero's game from the town onto level 1, saved there when `save`; notes level 1's stairs."""
    try:
        saves = os.path.join(tmp, f"saves_{name}")
        os.makedirs(saves)
        run = Run(host, data, tmp, saves, name, extra=CLASSIC_OFFSCREEN, env=NO_SEED)
        enter_game(run)
        walk_onto(run, TOWN_ENTRANCE, 0, "entrance")
        arrival = run.enter_level(1)
        stairs = stairs_of_level_one(run)
        if save:
            run.step("0 key F2")
            run.step("2 waitui -loading")
        run.finish()
        if save and not os.path.exists(os.path.join(saves, "single_0.sv")):
            raise AssertionError("the quick save wrote no saved game")
        results[name] = (stairs, around(arrival), saves)
    except AssertionError as e:
        results[name] = e


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    tmp = tempfile.mkdtemp(prefix="skarvendel-play-")
    try:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1", "--classic-only"], check=True)
        results = {}
        games = [threading.Thread(target=new_game, args=(host, data, tmp, name, name == "first", results))
                 for name in ("first", "second")]
        for game in games:
            game.start()
        for game in games:
            game.join()
        for name, value in results.items():
            if isinstance(value, Exception):
                raise AssertionError(f"the {name} new game: {value}")
        (first, first_around, saves), (second, second_around, _) = results["first"], results["second"]
        print(f"level 1 stairs: first game {first}, second game {second}; barrels and doors at the arrival: "
              f"{len(first_around)} and {len(second_around)}", flush=True)
        if (first, first_around) == (second, second_around):
            raise AssertionError(f"two new games made the same level 1 (stairs at {first}, the same barrels and "
                                 f"doors round the arrival: {first_around})")

        continued = Run(host, data, tmp, saves, "continued", extra=(*CLASSIC_OFFSCREEN, "--continue"), env=NO_SEED)
        enter_game(continued)
        state = continued.enter_level(1)
        if state["level"] != 1:
            continued.fail(f"the continued game is not on level 1: {state}")
        again = stairs_of_level_one(continued)
        continued.finish()
        print(f"level 1 stairs: continued game {again}", flush=True)
        if again != first:
            raise AssertionError(f"the continued game made another level 1: stairs at {again}, saved at {first}")
        print("solo games: ok (each new game its own level 1, the continued game its saved one)")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
