#!/usr/bin/env python3
"""A mod's own base item, log line and sound effect in a game played through the real host offscreen.

  script_items_test.py HOST WRITER

Two mods lie in the configuration folder: "lantern" adds a base item from its own data file when the
item data is loaded, and at the game's start logs the item's name and plays an effect; "broken" adds a
data file with a field that does not parse. The game must start and end with status 0; the core's log
file holds the lantern mod's line and an error that names the broken mod and its file; the host's
standard error shows that the effect reached the host's sound events.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import os
import sys
import tempfile

from script_mods_test import ModRun, write, write_game_with_mods

HEADER = ["id", "dropRate", "class", "equipType", "cursorGraphic", "itemType", "uniqueBaseItem", "name", "shortName",
          "minMonsterLevel", "durability", "minDamage", "maxDamage", "minArmor", "maxArmor", "minStrength", "minMagic",
          "minDexterity", "specialEffects", "miscId", "spell", "usable", "value"]
ROW = ["lantern", "0", "Misc", "None", "", "Misc", "NONE", "Mod Lantern", "Lantern", "0", "0", "0", "0", "0", "0", "0",
       "0", "0", "", "NONE", "Null", "false", "10"]
# The effect the lantern mod plays: Cow2, which nothing at a game's start plays.
EFFECT = 193

LANTERN = """local events = require("morvellianz.events")
local items = require("morvellianz.items")
local log = require("morvellianz.log")
local audio = require("morvellianz.audio")
local name = "Mod Lantern"
events.ItemDataLoaded.add(function() items.addItemDataFromTsv("lanternmod\\\\items.tsv", 5000) end)
events.GameStart.add(function()
  log.info("lantern: added {} at mapping {}", name, 5000)
  audio.playSfx(SfxID.Cow2)
end)
"""
BROKEN = """local events = require("morvellianz.events")
local items = require("morvellianz.items")
events.ItemDataLoaded.add(function() items.addItemDataFromTsv("brokenmod\\\\items.tsv", 6000) end)
"""


def tsv(rows):
    return "".join("\t".join(row) + "\n" for row in rows)


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="skarvendel-items-") as tmp:
        data, config = write_game_with_mods(writer, tmp, (("lantern", LANTERN), ("broken", BROKEN)))
        write(os.path.join(config, "mods", "lantern", "lanternmod", "items.tsv"), tsv([HEADER, ROW]))
        broken = list(ROW)
        broken[1] = "many"
        write(os.path.join(config, "mods", "broken", "brokenmod", "items.tsv"), tsv([HEADER, broken]))

        run = ModRun(host, data, tmp, config, mods=("lantern", "broken"))
        run.step("0.3 waitui -loading", 90)
        run.step("0 wait ingame", 90)
        run.step("0 waitui -loading", 90)
        run.end()

        with open(run.core_log, encoding="utf-8", errors="replace") as log:
            lines = [line.rstrip() for line in log]
        if not any("lantern: added Mod Lantern at mapping 5000" in line for line in lines):
            run.fail("the core's log does not hold the lantern mod's line")
        errors = [line for line in lines if line.startswith(("ERROR:", "CRITICAL:"))]
        if not any('mod "broken"' in line and "brokenmod\\items.tsv" in line for line in errors):
            run.fail(f"the core's log does not name the broken mod and its file: {errors}")
        if any('mod "lantern"' in line for line in errors):
            run.fail(f"the lantern mod failed: {errors}")
        sound = f"sound {EFFECT:#x}"
        if not any(sound in line for line in run.errors):
            run.fail(f"the host did not take the effect {EFFECT} from the sound events")
        print("items: ok (the mod's item added, its line logged, its effect played; the broken mod named)")


if __name__ == "__main__":
    main()
