#!/usr/bin/env python3
"""A single-player hero's death and the Escape after it, or a game left by the pause menu, played through the
window's own input.

  hero_death_window_test.py MODE HOST WRITER HERO_WRITER

A saved warrior with one point of life left (HERO_WRITER FOLDER NAME --wounded) starts a game in a 1280x720
window under Xvfb, taken to level 4 by the host's start-level switch (a fixed level seed, no life switch). The
script only watches (--script-observe); xdotool's clicks send the hero at the nearest monster until a blow kills
it. Neither the death nor the Escape after it may write the hero's save. With MODE "saved" the game was saved
through the pause menu first: Escape loads that game, and the hero stands alive where it was saved, with the
life it had. With MODE "unsaved" there is no saved game: Escape leaves to the main menu, and the hero chosen
there again comes back from its save alive, in the town. With MODE "left" the living hero's game is left by the
pause menu's "Exit to main menu": the same main menu comes up, not the game started over, and the save is not
written.
"""
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_run_test import Run, keep_shots  # noqa: E402
from window_route import HIDDEN, WINDOW, Route, choose_normal_difficulty, classic_game_folders, hero_record, \
    ui_flags_wait, wait_death_settled, wait_frontend, xdotool  # noqa: E402

MAIN_MENU, HERO_SELECTION = 1, 2
LEVEL = 4


def save_bytes(saves):
    with open(os.path.join(saves, "single_0.sv"), "rb") as f:
        return f.read()


def die(route, tries=150):
    """Sends the hero at the nearest monster in sight (toward the nearest one when none is in sight) until it
    is dead."""
    for _ in range(tries):
        state = route.player.state()
        if state["player"] is None or state["player"]["dead"]:
            return state
        here = route.hero(state)
        alive = sorted((math.dist(here, (m["position"][0], m["position"][2])), m["id"], m)
                       for m in state["monsters"] if not m["dead"])
        if not alive:
            route.run.fail("no monster is left on the level to kill the hero")
        seen = [entry for entry in alive if not entry[2]["flags"] & HIDDEN]
        if seen and route.click_entity(seen[0][1]):
            route.run.step("0.3 waitui -loading")
        else:
            monster = alive[0][2]["position"]
            route.walk_toward((math.floor(monster[0]), math.floor(monster[2])), stop=2, tries=2, must=False)
    route.run.fail(f"the hero with one point of life did not die in {tries} attempts")


def main():
    mode, host, writer, hero_writer = sys.argv[1], *(os.path.abspath(a) for a in sys.argv[2:5])
    keep = os.environ.get("SKARVENDEL_PLAY_KEEP")
    tmp, data, saves = classic_game_folders(writer, "skarvendel-death-")
    try:
        subprocess.run([hero_writer, saves, "Aria", "--wounded"], check=True)
        run = Run(host, data, tmp, saves, "first", extra=["--script-observe"], window=WINDOW, ui=(),
                  hero=("--hero", "Aria"),
                  env={"SKARVENDEL_HOST_START_LEVEL": str(LEVEL), "SKARVENDEL_HOST_LEVEL_SEED": "12"})
        run.step("0.3 waitui -loading", 120)
        run.step("0 wait ingame", 120)
        run.step(f"0 wait level {LEVEL}", 120)
        run.step("0 waitui -loading", 120)
        route = Route(run, "3d")
        if mode == "saved":
            route.pause_menu("save")
            ui_flags_wait(run, "gamemenu", wanted=False, seconds=120)
            run.step("0 waitui -loading", 120)
        saved = hero_record(route.player.state())
        if saved["life"] != 1:
            run.fail(f"the wounded hero has {saved['life']} life, not 1")
        before = save_bytes(saves)

        if mode == "left":
            route.confirm_leaving("exit_main")
        else:
            die(route)
            ui_flags_wait(run, "dead", seconds=60)
            route.shot("dead")
            if save_bytes(saves) != before:
                run.fail("the hero's death wrote its save")
            wait_death_settled(route)
            xdotool("key", "Escape")
        if mode == "saved":
            ui_flags_wait(run, "dead", wanted=False, seconds=120)
            run.step("0 waitui -loading", 120)
            state = route.player.state()
            if state["player"] is None or state["player"]["dead"]:
                run.fail(f"Escape did not bring the saved hero back: {state['player']}")
            loaded = hero_record(state)
            if loaded != saved:
                run.fail(f"the loaded game differs from the saved one:\n saved  {saved}\n loaded {loaded}")
            route.shot("loaded")
            if save_bytes(saves) != before:
                run.fail("loading the saved game after the hero's death wrote its save")
        else:
            menu = wait_frontend(run, MAIN_MENU, "the main menu", mirrored=True)
            route.shot("main_menu")
            if save_bytes(saves) != before:
                run.fail(f"leaving the {'living' if mode == 'left' else 'dead'} hero's game for the main menu "
                         "wrote its save")
            if menu["entries"][menu["focus"]]["label"] != "Single Player":
                run.fail(f"the main menu does not stand on Single Player: {menu}")
            xdotool("key", "Return")
            heroes = wait_frontend(run, HERO_SELECTION, "the hero selection", mirrored=True)
            if heroes["entries"][heroes["focus"]]["label"] != "Aria":
                run.fail(f"the hero selection does not stand on Aria: {heroes}")
            xdotool("key", "Return")
            choose_normal_difficulty(run)
            run.step("0 wait ingame", 120)
            run.step("0 waitui -loading", 120)
            state = route.player.state()
            if state["level"] != 0 or state["player"] is None or state["player"]["dead"] or \
                    state["hero"]["life"] != saved["life"]:
                run.fail(f"the hero chosen again is not its saved self in the town: level {state['level']}, "
                         f"{state['player']}, {state['hero']}")
            route.shot("chosen_again")
        run.finish()
        print(f"hero death ({mode}): ok")
    finally:
        keep_shots(tmp, f"hero_death_shots_{mode}", keep)


if __name__ == "__main__":
    main()
