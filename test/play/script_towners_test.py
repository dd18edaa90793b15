#!/usr/bin/env python3
"""A mod's own line in a towner's talk menu, in a game played through the real host offscreen.

  script_towners_test.py HOST WRITER

The mod "asker" adds "Ask about the mod" to the tavern keeper's menu; choosing it gives the hero a potion of
healing and floats "+1" over him. The mod "broken" adds an option to the same menu whose label raises an
error. The scripted hero walks up to the tavern keeper: the store lines of the gameplay-state report show
"Ask about the mod" on line 10 and nothing on the broken option's line 16; selecting line 10 closes the
screen and the report's inventory holds the potion. The core's log names the broken mod's file and line,
and the game goes on to end with status 0.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import sys
import tempfile

from script_mods_test import ModRun, write_game_with_mods

TAVERN = 3  # the tavern keeper's towner type

ASKER = """local towners = require("morvellianz.towners")
local player = require("morvellianz.player")
local items = require("morvellianz.items")
local floating = require("morvellianz.floatingnumbers")
local render = require("morvellianz.render")
towners.addDialogOption("redez", function() return "Ask about the mod" end, function()
  local hero = player.self()
  print("asker: potion " .. tostring(hero:addItem(items.ItemIndex.Heal)))
  floating.add("+1", hero.position, render.UiFlags.ColorWhite)
  print("asker: floated")
end)
"""
BROKEN = """local towners = require("morvellianz.towners")
towners.addDialogOption("redez", function()
  error("the label breaks")
end, function() end)
"""


def talk_to_tavern_keeper(run, name="town"):
    """Sends the hero to the tavern keeper until his menu is open; the menu's report (its state reports are
    named after `name`)."""
    state = run.state(name)
    keeper = next((t for t in state["towners"] if t["type"] == TAVERN), None)
    if keeper is None:
        run.fail(f"no tavern keeper among the towners: {state['towners']}")
    for attempt in range(8):
        run.step(f"0 entity id {keeper['id']}")
        run.step("0.5 waitui -loading")
        for report in range(20):
            state = run.state(f"{name}_talk{attempt}_{report}")
            if state["store"]:
                return state["store"]
            run.step("0.25 waitui -loading")
    run.fail("the hero did not open the tavern keeper's menu")


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="skarvendel-towners-") as tmp:
        data, config = write_game_with_mods(writer, tmp, (("asker", ASKER), ("broken", BROKEN)))

        run = ModRun(host, data, tmp, config, mods=("asker", "broken"))
        run.step("0.3 waitui -loading", 90)
        run.step("0 wait ingame", 90)
        run.step("0 waitui -loading", 90)
        opened = talk_to_tavern_keeper(run)
        lines = {line["line"]: line for line in opened["lines"]}
        asked = lines.get(10)
        if not asked or asked["text"] != "Ask about the mod" or not asked["choosable"]:
            run.fail(f"line 10 does not offer the mod's option: {opened['lines']}")
        if lines.get(16, {}).get("text"):
            run.fail(f"the broken option's line shows text: {lines[16]}")
        run.step("0 store select 10")
        run.step("0 waitui -store", 30)
        run.wait_output("asker: floated")
        state = run.state("after")
        if state["store"]:
            run.fail("the menu is still open after the mod's option was chosen")
        names = [item["name"] for item in (state["hero"] or {}).get("inventory", [])]
        if not any("Potion of Healing" in name for name in names):
            run.fail(f"the report's inventory does not show the mod's potion: {names}")
        run.step("1 waitui -loading")
        run.end()

        with open(run.core_log, encoding="utf-8", errors="replace") as log:
            errors = [line.rstrip() for line in log if line.startswith(("ERROR:", "CRITICAL:"))]
        if not errors or not all('mod "broken"' in line and 'lua\\mods\\broken\\init.lua"]:3: the label breaks' in line
                                 for line in errors):
            run.fail(f"the core's log does not name the broken mod's file and line: {errors}")
        print(f"towners: ok (the option on line 10 gave the potion; {len(errors)} label errors logged)")


if __name__ == "__main__":
    main()
