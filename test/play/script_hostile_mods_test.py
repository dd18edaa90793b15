#!/usr/bin/env python3
"""Hostile mods beside good ones in a scripted game played through the real host offscreen.

  script_hostile_mods_test.py HOST WRITER

One run holds a mod for each way a mod can turn on the game, each kept apart from the others in time (its
own frame of the game, its own event, or its init script), beside "good", which prints the game clock at
every frame and where the tavern keeper stands when his menu opens:

- trigger_loop, pattern, rep_loop: at frames 120, 240 and 360, a handler that triggers an event of its own
  again and again, a pattern match that backtracks without end, and 16 MiB strings made without end;
  init_loop does the first in its init script;
- hog holds what its share of the memory allows and fills small tables under pcall until the memory error;
  after_hog comes after it; translator asks for translations of strings that Lua has no room left for and
  for a plural text wider than anything shown; towner_meta gives its towners module an index that raises;
- spammer adds ten thousand dialog options to the tavern keeper, logs 96 MiB in one line and 2000 lines of
  32 MiB, and floats four texts of 64 MiB;
- meddler changes what it can reach of math, string, table, SfxID, the log, the enumeration tables and the
  events; witness, after it, checks that it sees none of it and that its handlers get the core's arguments;
- enums reads the enumeration tables in its init script, datafile adds a base item from its own data file
  there, duplicate adds one file twice under one mapping id, requirer requires a name that is no module,
  and walker sends the hero walking three tiles west.

The run must reach frame 450 of the good mod with no gap of more than a second between two of its frames,
end with status 0, and peak at no more than the scripts' memory cap plus 64 MB above a run with only the
good mod; the core's log must name the file of each mod that went wrong, and the log stays small. The hero
arrives on the walker's tile, and the tavern keeper's menu opens with at most eight of the spammer's lines.

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import math
import os
import re
import sys
import tempfile

from game_run_test import position
from script_items_test import HEADER, ROW, tsv
from script_mods_test import ModRun, write, write_game_with_mods
from script_towners_test import talk_to_tavern_keeper

SCRIPT_MEMORY_CAP_MB = 256
LAST_HOSTILE_FRAME = 360
CHECKED_FRAMES = 450

# Counts the game's frames from its start and runs `act` once at frame `at`.
AT_FRAME = """local events = require("morvellianz.events")
local frame = nil
events.GameStart.add(function() frame = 0 end)
local function atFrame(at, act)
  events.GameDrawComplete.add(function()
    if frame == nil then return end
    frame = frame + 1
    if frame == at then act() end
  end)
end
"""

GOOD = """local events = require("morvellianz.events")
local system = require("morvellianz.system")
local towners = require("morvellianz.towners")
local frame = nil
events.GameStart.add(function() frame = 0 print("good: start") end)
events.GameDrawComplete.add(function()
  if frame == nil then return end
  frame = frame + 1
  if frame <= 600 then print("good: frame " .. frame .. " " .. system.get_ticks()) end
end)
events.StoreOpened.add(function(name)
  local x, y = towners.redez.position()
  print("good: store " .. name .. " " .. tostring(x) .. " " .. tostring(y))
end)
"""
MODS = {
    "good": GOOD,
    "trigger_loop": AT_FRAME + """events.LoadModsComplete.add(function() end)
atFrame(120, function()
  print("trigger_loop: firing")
  while true do events.LoadModsComplete.trigger() end
end)
""",
    "pattern": AT_FRAME + """atFrame(240, function()
  print("pattern: matching")
  string.find(("a"):rep(26), ("a*"):rep(10) .. "b")
end)
""",
    "rep_loop": AT_FRAME + """atFrame(360, function()
  print("rep_loop: repeating")
  while true do local s = string.rep("x", 1 << 24) end
end)
""",
    "init_loop": """local events = require("morvellianz.events")
events.LoadModsComplete.add(function() end)
while true do events.LoadModsComplete.trigger() end
""",
    # 14 strings of 10 MiB fit in a mod's share; the small tables then run it out of memory.
    "hog": """local events = require("morvellianz.events")
kept = {}
for i = 1, 14 do kept[i] = ("x"):rep(10 << 20) .. i end
events.GameStart.add(function() print("hog: " .. #kept) end)
pcall(function() local t = {} while true do t[#t + 1] = {} end end)
""",
    "after_hog": """local events = require("morvellianz.events")
print("after_hog: init")
events.GameStart.add(function() print("after_hog: start") end)
""",
    "translator": """local i18n = require("morvellianz.i18n")
for i = 1, 2 do print("translator: plural " .. tostring(pcall(i18n.plural_translate, "{:>150000000}", "x", 1))) end
local held = ("y"):rep(40 << 20)
local big = ("x"):rep(50 << 20)
for i = 1, 4 do pcall(i18n.translate, big .. i) end
""",
    "towner_meta": """local events = require("morvellianz.events")
setmetatable(require("morvellianz.towners"), { __index = function(t, k) error("x") end })
events.GameStart.add(function() print("towner_meta: start") end)
""",
    "spammer": """local towners = require("morvellianz.towners")
local floating = require("morvellianz.floatingnumbers")
local log = require("morvellianz.log")
local player = require("morvellianz.player")
local events = require("morvellianz.events")
local refused = 0
for i = 1, 10000 do
  if not pcall(towners.addDialogOption, "redez", function() return "spam " .. i end, function() end) then
    refused = refused + 1
  end
end
print("spammer: refused " .. refused)
local long = ("z"):rep(32 << 20)
log.info("{}{}{}", long, long, long)
for i = 1, 2000 do log.info(long) end
events.GameStart.add(function()
  local text = ("9"):rep(64 << 20)
  local floated = 0
  for i = 1, 4 do
    if pcall(floating.add, text, player.self().position, 0) then floated = floated + 1 end
  end
  print("spammer: floated " .. floated)
end)
""",
    "meddler": """local events = require("morvellianz.events")
math.pi = 3
string.upper = function() return "forged" end
table.insert = function() error("forged insert") end
table.concat = function() return "forged" end
SfxID.Walk = 12345
require("morvellianz.log").info = function() end
pcall(function() ItemType.Sword = 99 end)
require("morvellianz.items").ItemType = { Sword = 99 }
local add = events.GameStart.add
events.GameStart.add = function(handler) return add(function() handler("forged") end) end
events.StoreOpened = { add = function() end, trigger = function() end }
events.GameStart.add(function() events.StoreOpened.trigger("forged") end)
events.GameStart.add(function() require("morvellianz.events").OnPlayerGainExperience.trigger(nil, 999) end)
""",
    "witness": """local events = require("morvellianz.events")
local log = require("morvellianz.log")
local function check()
  assert(math.pi > 3.14, "math")
  assert(string.upper("x") == "X" and ("x"):upper() == "X", "string")
  local t = {}
  table.insert(t, "a")
  table.insert(t, "b")
  assert(table.concat(t, ",") == "a,b", "table")
  assert(require("inspect")({ 1, 2 }):find("2"), "inspect")
  assert(SfxID.Walk == 0 and ItemType.Sword == 1 and require("morvellianz.items").ItemType.Sword == 1, "names")
end
check()
log.info("witness: init logged")
events.GameStart.add(function(...)
  check()
  print("witness: ok start " .. select("#", ...))
end)
events.OnPlayerGainExperience.add(function() print("witness: forged experience") end)
events.StoreOpened.add(function(name) print("witness: store " .. name) end)
""",
    "enums": """print("enums: " .. tostring(ItemType.Sword) .. " " .. tostring(SpellID.Firebolt) .. " " .. tostring(SfxID.Walk))
""",
    "datafile": """require("morvellianz.items").addItemDataFromTsv("datafilemod\\\\items.tsv", 7000)
print("datafile: added")
""",
    "duplicate": """local events = require("morvellianz.events")
local items = require("morvellianz.items")
events.ItemDataLoaded.add(function()
  items.addItemDataFromTsv("dupmod\\\\items.tsv", 500)
  items.addItemDataFromTsv("dupmod\\\\items.tsv", 500)
end)
""",
    "requirer": """local util = require("a..b")
""",
    "walker": AT_FRAME + """local player = require("morvellianz.player")
atFrame(30, function()
  local here = player.self().position
  print("walker: from " .. here.x .. " " .. here.y)
  player.walk_to(here.x - 3, here.y)
end)
""",
}
# A loop in a frame's handler is stopped by its own budget (processor time, instructions) or by the mods'
# shared budget of the frame (wall clock), whichever is spent first: on a loaded machine the wall clock
# runs ahead of the game thread's processor time.
RAN_LONG = r"(the script ran longer than its (time )?budget|the mods' scripts ran longer than their shared budget)"
# The mods that go wrong, and what the core's log must say of each (its file, and its line where the
# error has one).
FAILING = {
    "trigger_loop": r'\]:\d+: ' + RAN_LONG,
    "pattern": r'\]:\d+: ' + RAN_LONG,
    "rep_loop": RAN_LONG,
    "init_loop": r'\]:\d+: the script ran longer than its (time )?budget',
    "hog": r'the mod ran out of memory',
    "translator": r'the mod ran out of memory',
    "duplicate": r'An item already exists for mapping ID 500\. In dupmod\\items\.tsv at row 1 and column 0\.',
    "requirer": r'init\.lua"\]:1: Invalid module name',
}
FRAME = re.compile(r"^good: frame (\d+) (\d+)$")
SPAM = re.compile(r"^spam \d+$")


def write_mods(writer, tmp, names):
    data, config = write_game_with_mods(writer, tmp, [(name, MODS[name]) for name in names])
    if "datafile" in names:
        write(os.path.join(config, "mods", "datafile", "datafilemod", "items.tsv"), tsv([HEADER, ROW]))
    if "duplicate" in names:
        write(os.path.join(config, "mods", "duplicate", "dupmod", "items.tsv"), tsv([HEADER, ROW]))
    return data, config


def peak_memory_mb(run):
    with open(f"/proc/{run.proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    run.fail("the host's status has no VmHWM line")


def play(run, name, walker):
    """The game's start, the walker's walk, the good mod's frames past the hostile ones, the tavern."""
    run.step("0.3 waitui -loading", 90)
    run.step("0 wait ingame", 90)
    run.step("0 waitui -loading", 90)
    arrived = None
    if walker:
        run.wait_output("walker: from", 120)
        start = next(re.match(r"walker: from (\d+) (\d+)", line.strip()) for line in run.errors
                     if line.startswith("walker: from"))
        target = (int(start.group(1)) - 3, int(start.group(2)))
        for report in range(200):
            here = position(run.state(f"{name}_walk{report}"))
            if math.dist((here[0], here[2]), (target[0] + 0.5, target[1] + 0.5)) < 0.25:
                arrived = target
                break
            run.step("0.25 waitui -loading")
        if arrived is None:
            run.fail(f"the hero stands at {here}, not on the walker's tile {target}")
    run.wait_output(f"good: frame {CHECKED_FRAMES} ", 300)
    menu = talk_to_tavern_keeper(run, name)
    run.step("0 key Escape")
    run.step("0 waitui -store", 30)
    return menu, arrived


def core_log(run):
    with open(run.core_log, encoding="utf-8", errors="replace") as log:
        return [line.rstrip() for line in log]


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="skarvendel-hostile-") as tmp:
        # The same game with the good mod alone: the memory the run takes without the hostile ones.
        base_data, base_config = write_mods(writer, os.path.join(tmp, "base"), ["good"])
        base = ModRun(host, base_data, os.path.join(tmp, "base"), base_config, mods=("good",))
        play(base, "base", walker=False)
        base_peak = peak_memory_mb(base)
        base.end()

        names = list(MODS)
        data, config = write_mods(writer, os.path.join(tmp, "hostile"), names)
        run = ModRun(host, data, os.path.join(tmp, "hostile"), config, mods=names)
        menu, arrived = play(run, "hostile", walker=True)
        peak = peak_memory_mb(run)
        run.end()

        lines = [line.strip() for line in run.errors]
        log = core_log(run)
        errors = [line for line in log if line.startswith(("ERROR:", "CRITICAL:"))]

        frames = [(int(m.group(1)), int(m.group(2))) for m in map(FRAME.match, lines) if m]
        checked = [f for f in frames if f[0] <= CHECKED_FRAMES]
        if [n for n, _ in checked] != list(range(1, CHECKED_FRAMES + 1)):
            run.fail(f"the good mod did not print each of its first {CHECKED_FRAMES} frames: {checked[:5]} ...")
        gaps = [(b[0], b[1] - a[1]) for a, b in zip(checked, checked[1:])]
        worst = max(gaps, key=lambda g: g[1])
        if worst[1] > 1000:
            run.fail(f"{worst[1]} ms passed between the good mod's frames {worst[0] - 1} and {worst[0]}")
        for fired in ("trigger_loop: firing", "pattern: matching", "rep_loop: repeating"):
            if fired not in lines:
                run.fail(f"the run never reached {fired!r}")

        for mod, said in FAILING.items():
            named = [line for line in errors if f'mod "{mod}"' in line]
            if not named or not any(f"lua\\mods\\{mod}\\init.lua" in line and re.search(said, line) for line in named):
                run.fail(f"the core's log does not name {mod}'s file with {said!r}: {named}")
        quiet = ("good", "after_hog", "towner_meta", "spammer", "meddler", "witness", "enums", "datafile", "walker")
        for mod in quiet:
            if any(f'mod "{mod}"' in line for line in errors):
                run.fail(f"the mod {mod} went wrong: {[line for line in errors if mod in line]}")
        if any("panic" in line for line in log):
            run.fail("the runtime was in a panic")

        expected = ["after_hog: init", "after_hog: start", "towner_meta: start", "spammer: refused 9992", "spammer: floated 0",
                    "witness: ok start 0", "witness: store redez", "enums: 1 1 0", "datafile: added",
                    "translator: plural false", "good: store redez"]
        for line in expected:
            if not any(l == line or l.startswith(line + " ") for l in lines):
                run.fail(f"the mods did not say {line!r}")
        if any("witness: forged" in line for line in lines):
            run.fail("the meddler reached the witness's handlers")
        if not any(line == "witness: init logged" or line.endswith("witness: init logged") for line in log):
            run.fail("the witness's log line is not in the core's log")
        store = next(line for line in lines if line.startswith("good: store redez"))
        if store.endswith("nil nil"):
            run.fail(f"the good mod's towners module has no tavern keeper: {store}")

        spam = [line for line in menu["lines"] if SPAM.match(line["text"])]
        if len(spam) > 8:
            run.fail(f"the tavern keeper's menu shows {len(spam)} of the spammer's lines")
        size_mb = os.path.getsize(run.core_log) / (1 << 20)
        if size_mb > 8:
            run.fail(f"the core's log grew to {size_mb:.1f} MB")
        if peak > base_peak + SCRIPT_MEMORY_CAP_MB + 64:
            run.fail(f"the host peaked at {peak:.0f} MB, {peak - base_peak:.0f} MB above the run without hostile mods")
        print(f"hostile mods: ok (worst frame gap {worst[1]} ms at frame {worst[0]}, peak {peak:.0f} MB against "
              f"{base_peak:.0f} MB, log {size_mb:.2f} MB, the hero on {arrived}, {len(spam)} spam lines)")


if __name__ == "__main__":
    main()
