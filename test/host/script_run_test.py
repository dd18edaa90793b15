#!/usr/bin/env python3
"""End-to-end runs of scripted hosts, checked from the outside.

  script_run_test.py walk HOST      a window run (under xvfb-run, validation layers on): the script clicks a
                                    tile five tiles from the hero, waits, takes a screenshot with its capture
                                    record, writes the gameplay state and exits 0; the core walked there and
                                    the validation layers said nothing
  script_run_test.py exact HOST     offscreen on a fixed clock: a run to core tick 50 stops there exactly, and
                                    two runs write equal gameplay states
  script_run_test.py bad-line HOST  a script with a line that does not parse ends the run with status 2 and
                                    the line's number before the core starts
  script_run_test.py follow HOST    lines appended while the host runs are run and answered in PATH.ack
  script_run_test.py folder HOST    a folder given as the script, with and without follow mode, ends the run
                                    with status 2 and "script DIR: Is a directory"; a script file over the
                                    16 MiB cap likewise with the cap
  script_run_test.py outside HOST   reports and screenshots whose paths leave the script's folder are refused
  script_run_test.py real HOST WRITER
                                    the real host on the synthetic data folder that WRITER writes: a created
                                    hero's game is stopped exactly at core tick 80 twice with equal gameplay
                                    states, with a screenshot and its capture record, whose core lights
                                    hold the hero's light beside the hero
  script_run_test.py restore HOST WRITER
                                    two real hosts on that data folder: the first goes to the cathedral's
                                    second level, saves the game state at core tick 100 and hashes the state
                                    after every tick to 200; the second starts in the town, loads that state
                                    and hashes its next 100 ticks: the same hashes, tick by tick
  script_run_test.py rewind HOST WRITER
                                    the real host on that data folder: the hero walks and fights on the
                                    cathedral's first level, the run stops at core tick 300, goes back 100
                                    ticks to the checkpoint of tick 200 with the digest recorded there, and
                                    plays to 300 again: every replayed tick's digest equals the first pass's;
                                    then seeks to the middle of the kept checkpoints; twice with one local
                                    seed, and both runs record the same digests from tick 200 to 300

  script_run_test.py probe HOST WRITER
                                    the real host on that data folder, offscreen: "probe list" before the game
                                    and in the town writes JSON lists whose counts are integers, whose keys are
                                    sorted, and whose groups without a nearest object have null distance and
                                    position; the start-up line names the upscale mode, and a render scale
                                    outside 0.1 to 1.0 stops the run before the core starts

Except for "real", "restore" and "rewind", HOST is a host program whose test core walks its hero toward the tile the host's pointer hovers when the
left button goes down and prints "core: hero at X,Y" for each tile it reaches.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from host_run_test import STATE_ONLY_LOOK

HERO_AT_TARGET = "core: hero at 15,20"


def png_size(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG file")
    length, kind = struct.unpack(">I4s", data[8:16])
    body = data[16:16 + length]
    crc, = struct.unpack(">I", data[16 + length:20 + length])
    if kind != b"IHDR" or zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
        raise AssertionError(f"{path}: bad IHDR")
    width, height = struct.unpack(">II", body[:8])
    return width, height


def json_tool(path):
    # The document must be JSON that python3 -m json.tool accepts.
    checked = subprocess.run([sys.executable, "-m", "json.tool", path], capture_output=True, text=True)
    if checked.returncode != 0:
        raise AssertionError(f"{path} is not JSON: {checked.stderr}")
    return json.load(open(path))


# The fixed frame clock of runs that play the game by its ticks as fast as lavapipe draws them, not by the real
# time: 21 frames a second give a core tick in nearly every frame (never two).
TICK_CLOCK_FPS = "21"


def environment(fixed_clock, fps="30"):
    env = dict(os.environ)
    env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
    env["SDL_AUDIODRIVER"] = "dummy"
    env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
    if fixed_clock:
        env["SKARVENDEL_CAPTURE_FPS"] = fps
    else:
        env.pop("SKARVENDEL_CAPTURE_FPS", None)
    # A solo game otherwise takes a game seed of its own, and with it its levels and quests: every run plays
    # the same ones. Seed 71 leaves out the banner quest, whose level's way down the synthetic data's banner
    # piece does not hold.
    env.setdefault("SKARVENDEL_HOST_GAME_SEED", "71")
    return env


def run_host(host, folder, script, extra=(), offscreen=True, fixed_clock=True, timeout=300, env_changes=None):
    path = os.path.join(folder, "run.txt")
    with open(path, "w") as f:
        f.write(script)
    cmd = [host, "--window", "160x90", "--ui-size", "320x180", "--script", path, *extra]
    if offscreen:
        cmd.insert(1, "--offscreen")
    env = environment(fixed_clock)
    env.update(env_changes or {})
    done = subprocess.run(cmd, cwd=folder, env=env, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def check_no_validation_messages(output):
    for marker in ("Validation Error", "VUID-", "engine::render: validation"):
        if marker in output:
            raise AssertionError(f"validation messages in the run:\n{output}")


def walk_run(host):
    script = ("0.3 waitui -loading\n"
              "0 logpos\n"
              "0 tile 15 20\n"
              "2 screenshot shots/walk.png\n"
              "0 gameplaystate state.json\n"
              "0 exit\n")
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "shots"))
        code, output = run_host(host, folder, script, offscreen=False, fixed_clock=False)
        if code != 0:
            raise AssertionError(f"exit status {code}\n{output}")
        if HERO_AT_TARGET not in output or "core: hero at 10,20" not in output:
            raise AssertionError(f"the hero did not walk from 10,20 to 15,20\n{output}")
        if png_size(os.path.join(folder, "shots", "walk.png")) != (160, 90):
            raise AssertionError("the screenshot is not the window's size")
        capture = json_tool(os.path.join(folder, "shots", "walk.capture.json"))
        if capture["schema"] != 1 or capture["state"] != "screenshot-request" or capture["framebuffer"] != [160, 90]:
            raise AssertionError(f"unexpected capture record {capture}")
        state = json_tool(os.path.join(folder, "state.json"))
        if state["schema"] != 1 or state["in_game"] is not True or state["native_core"] is not True:
            raise AssertionError(f"unexpected gameplay state {state}")
        check_no_validation_messages(output)


def exact_run(host):
    script = ("0.3 waitui -loading\n"
              "0 tile 15 20\n"
              "0 time stop 50\n"
              "0 wait tick 50\n"
              "0 gameplaystate state.json\n"
              "0 time live\n"
              "0.2 exit\n")
    states = []
    for _ in range(2):
        with tempfile.TemporaryDirectory() as folder:
            code, output = run_host(host, folder, script)
            if code != 0:
                raise AssertionError(f"exit status {code}\n{output}")
            if "script: core tick target frozen exactly at 50" not in output or HERO_AT_TARGET not in output:
                raise AssertionError(f"the run did not stop at tick 50 with the hero at 15,20\n{output}")
            state = json_tool(os.path.join(folder, "state.json"))
            if state["game_tick"] != 50:
                raise AssertionError(f"stopped at tick {state['game_tick']}")
            states.append(open(os.path.join(folder, "state.json")).read())
            check_no_validation_messages(output)
    if states[0] != states[1]:
        raise AssertionError("two runs to tick 50 wrote different gameplay states")


def bad_line_run(host):
    with tempfile.TemporaryDirectory() as folder:
        code, output = run_host(host, folder, "0 logpos\n# fine\n1 jump\n0 exit\n")
        if code != 2:
            raise AssertionError(f"exit status {code}, expected 2\n{output}")
        if "script line 3: unknown command 'jump'" not in output:
            raise AssertionError(f"the message does not name the line\n{output}")
        if "core: hero" in output:
            raise AssertionError("the core started")


def unreadable_script_run(host):
    with tempfile.TemporaryDirectory() as folder:
        huge = os.path.join(folder, "huge.txt")
        with open(huge, "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)  # sparse: no disk space taken
        cases = [(folder, "Is a directory"), (huge, "larger than 16 MiB, the cap for a script")]
        for path, reason in cases:
            for extra in ([], ["--script-follow"]):
                cmd = [host, "--offscreen", "--script", path, *extra]
                done = subprocess.run(cmd, cwd=folder, env=environment(True), capture_output=True, text=True,
                                      timeout=60)
                output = done.stdout + done.stderr
                if done.returncode != 2:
                    raise AssertionError(f"{cmd}: exit status {done.returncode}, expected 2\n{output}")
                if f"skarvendel_host: script {path}: {reason}" not in done.stderr:
                    raise AssertionError(f"{cmd}: the message does not give the reason\n{output}")


def follow_run(host):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.txt")
        with open(path, "w") as f:
            f.write("0.2 waitui -loading\n")
        cmd = [host, "--offscreen", "--window", "160x90", "--ui-size", "320x180", "--script", path, "--script-follow"]
        proc = subprocess.Popen(cmd, cwd=folder, env=environment(True), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        ack = path + ".ack"
        output = []
        reader = threading.Thread(target=lambda: output.extend(proc.stdout), daemon=True)
        reader.start()

        def append(line):
            with open(path, "a") as f:
                f.write(line)

        def wait_for(text, in_log=False, seconds=30):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                if in_log and any(text in line for line in output):
                    return
                if not in_log and os.path.exists(ack) and text in open(ack).read():
                    return
                if proc.poll() is not None:
                    break
                time.sleep(0.05)
            proc.kill()
            reader.join(5)
            raise AssertionError(f"no '{text}' in {ack}: {open(ack).read() if os.path.exists(ack) else '(none)'}\n"
                                 f"{''.join(output)}")

        # Lines appended before the host follows the file would be read as part of the start-up script.
        wait_for("following appended lines", in_log=True)
        append("0 tile 15 20\n")
        wait_for("done 2")
        append("1 jump\n\n0.5 gameplaystate state.json\n")
        wait_for("done 5")
        append("0 ex")
        time.sleep(0.2)
        append("it\n")
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise AssertionError("the host did not exit on the appended exit")
        reader.join(5)
        output = "".join(output)
        if proc.returncode != 0:
            raise AssertionError(f"exit status {proc.returncode}\n{output}")
        lines = open(ack).read().splitlines()
        expected = ["accepted 2 0 tile 15 20", "done 2", "rejected 3 unknown command 'jump'",
                    "accepted 5 0.5 gameplaystate state.json", "done 5", "accepted 6 0 exit"]
        if lines[:len(expected)] != expected:
            raise AssertionError(f"acknowledgements {lines}")
        json_tool(os.path.join(folder, "state.json"))
        if HERO_AT_TARGET not in output:
            raise AssertionError(f"the appended click did not walk the hero\n{output}")


def outside_run(host):
    with tempfile.TemporaryDirectory() as parent:
        folder = os.path.join(parent, "run")
        os.mkdir(folder)
        outside = os.path.join(parent, "escape.json")
        script = (f"0.2 gameplaystate ../escape.json\n"
                  f"0 gameplaystate {outside}\n"
                  f"0 screenshot ../escape.png\n"
                  f"0 probe list ../probe.json\n"
                  f"0 gameplaystate inside.json\n"
                  f"0.3 exit\n")
        code, output = run_host(host, folder, script)
        if code != 0:
            raise AssertionError(f"exit status {code}\n{output}")
        if sorted(os.listdir(parent)) != ["run"]:
            raise AssertionError(f"files written outside the script's folder: {os.listdir(parent)}")
        if "lies outside the run's output folder" not in output:
            raise AssertionError(f"the refusals were not logged\n{output}")
        json_tool(os.path.join(folder, "inside.json"))


def check_probe_list(path):
    objects = json_tool(path)["objects"]
    if not isinstance(objects, list):
        raise AssertionError(f"{path}: objects is not a list")
    keys = ["count", "drawn", "hidden_by_probe", "name", "nearest_distance", "nearest_material",
            "nearest_position", "nearest_vertices"]
    for entry in objects:
        if list(entry) != keys:
            raise AssertionError(f"{path}: keys {list(entry)}")
        for key in ("count", "drawn", "hidden_by_probe", "nearest_vertices"):
            if type(entry[key]) is not int:
                raise AssertionError(f"{path}: {key} of {entry['name']} is not an integer: {entry[key]!r}")
        position, distance = entry["nearest_position"], entry["nearest_distance"]
        if position is None and distance is not None:
            raise AssertionError(f"{path}: {entry['name']} has a distance without a position")
        if distance is not None and not isinstance(distance, float) and type(distance) is not int:
            raise AssertionError(f"{path}: distance {distance!r}")
        if position is not None and len(position) != 3:
            raise AssertionError(f"{path}: position {position!r}")
    return objects


def probe_run(host, writer):
    script = ("0 probe list menu.json\n"
              "0 wait ingame\n"
              "0.1 probe list town.json\n"
              "0.2 exit\n")
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([writer, data, "1"], check=True)
        with tempfile.TemporaryDirectory() as folder:
            code, output = run_host(host, folder, script,
                                    extra=["--mute", "--hero", "Aria", "--class", "rogue", "--", "--ashmourn", "--data-dir", data])
            if code != 0:
                raise AssertionError(f"exit status {code}\n{output}")
            if "upscale mode=native scale=1 adaptive=false interpolation=false" not in output:
                raise AssertionError(f"no upscale start-up line\n{output}")
            menu = check_probe_list(os.path.join(folder, "menu.json"))
            # Interface objects have no place in the world: no nearest object.
            if not any(e["nearest_distance"] is None and e["nearest_position"] is None for e in menu):
                raise AssertionError(f"no group without a nearest object before the game: {menu}")
            town = check_probe_list(os.path.join(folder, "town.json"))
            if not town:
                raise AssertionError("the town's scene reported no objects")
        with tempfile.TemporaryDirectory() as folder:
            code, output = run_host(host, folder, "0 exit\n", extra=["--render-scale", "1.5", "--", "--ashmourn", "--data-dir", data])
            if code != 2 or "--render-scale must be finite and between 0.1 and 1.0" not in output:
                raise AssertionError(f"exit status {code}\n{output}")


def real_run(host, writer):
    script = ("0 wait ingame\n"
              "0 tile 15 20\n"
              "0.1 time stop 80\n"
              "0 wait tick 80\n"
              "0 screenshot shot.png\n"
              "0 gameplaystate state.json\n"
              "0 time live\n"
              "0.2 exit\n")
    states = []
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([writer, data, "1"], check=True)
        for _ in range(2):
            with tempfile.TemporaryDirectory() as folder:
                # Each game draws its town's seed from the local generator: both runs seed it alike. Only the
                # core's state, the capture's core lights and the image's size are compared: the look that
                # draws fastest (the walk's moving camera otherwise redraws the sun's 4096-texel shadow map
                # and the hero light's cube every frame).
                code, output = run_host(host, folder, script,
                                        extra=["--mute", "--hero", "Aria", "--class", "rogue", *STATE_ONLY_LOOK, "--",
                                               "--ashmourn", "--data-dir", data],
                                        env_changes={"SKARVENDEL_HOST_LOCAL_SEED": "7"})
                if code != 0 or "script: core tick target frozen exactly at 80" not in output:
                    raise AssertionError(f"exit status {code}, no exact stop at 80\n{output}")
                state = json_tool(os.path.join(folder, "state.json"))
                if state["game_tick"] != 80 or state["in_game"] is not True or state["level"] != 0:
                    raise AssertionError(f"unexpected gameplay state {state}")
                if png_size(os.path.join(folder, "shot.png")) != (160, 90):
                    raise AssertionError("the screenshot is not the offscreen image's size")
                capture = json_tool(os.path.join(folder, "shot.capture.json"))
                # The capture lists the core's lights as the core reports them: the hero's own light, of
                # radius 10, stands within half a tile of the hero.
                hero = state["player"]
                own = [light for light in capture["core_lights"] if light["entity_id"] == hero["id"]]
                if len(own) != 1 or own[0]["radius"] != 10.0 or \
                        any(abs(own[0]["position"][i] - hero["position"][i]) > 0.5 for i in (0, 2)):
                    raise AssertionError(f"the capture's core lights {capture['core_lights']} do not hold the "
                                         f"hero's light at {hero['position']}")
                check_no_validation_messages(output)
                states.append(open(os.path.join(folder, "state.json")).read())
    if states[0] != states[1]:
        raise AssertionError("two runs to tick 80 wrote different gameplay states")


# The small offscreen view of a warrior's run.
SMALL_WARRIOR = ("--window", "160x90", "--ui-size", "320x180", "--class", "warrior")


def real_core_run(host, data, folder, script, options, env_changes=None, timeout=500, name=None):
    """The output of the script's run in the real core offscreen, in `folder` with saves of its own, with the
    host's `options` and the environment's `env_changes`. One frame of the fixed clock is one game tick (50 ms),
    as the core's own restore test ticks; the game starts in the town unless the changes name a level, of the
    expansion's game (--ashmourn)."""
    saves = os.path.join(folder, "saves")
    os.makedirs(saves)
    with open(os.path.join(folder, "run.txt"), "w") as f:
        f.write(script)
    env = environment(True)
    env["SKARVENDEL_CAPTURE_FPS"] = "20"
    env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    env.update(env_changes or {})
    cmd = [host, "--offscreen", "--mute", "--hero", "Aria", *options, "--script", os.path.join(folder, "run.txt"),
           "--", "--ashmourn", "--data-dir", data, "--save-dir", saves, "--config-dir", saves]
    done = subprocess.run(cmd, cwd=folder, env=env, capture_output=True, text=True, timeout=timeout)
    output = done.stdout + done.stderr
    if done.returncode != 0:
        raise AssertionError(f"{name + ': ' if name else ''}exit status {done.returncode}\n{output[-6000:]}")
    return output


def restore_run(host, writer):
    first = ("0 wait ingame\n"
             "0 wait level 2\n"
             "0 waitui -loading\n"
             "0 time stop 100\n"
             "0 wait tick 100\n"
             "0 state save at-100.state\n"
             "0 time live\n"
             "0 state hash uninterrupted.txt 100\n"
             "0 exit\n")
    # The second game plays a little in the town before the load, as a player's game would.
    second = ("0 wait ingame\n"
              "0 waitui -loading\n"
              "0 time stop 20\n"
              "0 wait tick 20\n"
              "0 state load at-100.state\n"
              "0 time live\n"
              "0 state hash restored.txt 100\n"
              "0 exit\n")
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as root:
        subprocess.run([writer, data, "1"], check=True)
        hashes = {}
        for name, script, start_level in (("uninterrupted", first, "2"), ("restored", second, None)):
            folder = os.path.join(root, name)
            os.makedirs(folder)
            if start_level is None:
                shutil.copy(os.path.join(root, "uninterrupted", "at-100.state"), folder)
            output = real_core_run(host, data, folder, script, SMALL_WARRIOR,
                                   {"SKARVENDEL_HOST_START_LEVEL": start_level} if start_level else {}, 300, name)
            if (start_level is None) != ("HostLoadState: restored level 2" in output):
                raise AssertionError(f"{name}: the state was loaded {'not ' if start_level is None else ''}"
                                     f"once\n{output[-6000:]}")
            check_no_validation_messages(output)
            with open(os.path.join(folder, f"{name}.txt")) as f:
                hashes[name] = f.read().split()
    uninterrupted, restored = hashes["uninterrupted"], hashes["restored"]
    if len(uninterrupted) != 100 or len(restored) != 100:
        raise AssertionError(f"{len(uninterrupted)} and {len(restored)} hashes, not 100 each")
    if uninterrupted[0] == uninterrupted[-1]:
        raise AssertionError("the game did not move on between ticks 101 and 200")
    differing = [101 + i for i, (a, b) in enumerate(zip(uninterrupted, restored)) if a != b]
    if differing:
        shifts = sorted({restored.index(h) - i for i, h in enumerate(uninterrupted) if h in restored})
        raise AssertionError(f"the restored game differs from the uninterrupted one at ticks {differing}"
                             f" (equal hashes {shifts or 'none'} ticks apart)")


def rewind_run(host, writer):
    script = ("0 wait ingame\n"
              "0 wait level 1\n"
              "0 waitui -loading\n"
              "0 entity nearest monster\n"
              "1 entity nearest monster\n"
              "1 entity nearest monster\n"
              "0 time stop 300\n"
              "0 wait tick 300\n"
              "0 time step -100\n"
              "0 time live\n"
              "0 time stop 300\n"
              "0 wait tick 300\n"
              "0 time seek 0.5\n"
              "0 time live\n"
              "0 exit\n")
    with tempfile.TemporaryDirectory() as data:
        subprocess.run([writer, data, "1"], check=True)
        # Two runs of the script with one local seed record the same digest at every tick.
        first, second = (rewind_once(host, data, script) for _ in range(2))
    differing = [tick for (tick, a), (_, b) in zip(first, second) if a != b]
    if [tick for tick, _ in first] != [tick for tick, _ in second] or differing:
        raise AssertionError(f"two runs of one script and seed differ at ticks {differing[:5]}..")


def rewind_once(host, data, script):
    """The run's recorded digests from the restored tick 200 to 300, as (tick, digest) pairs."""
    with tempfile.TemporaryDirectory() as folder:
        output = real_core_run(host, data, folder, script, SMALL_WARRIOR,
                               {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LOCAL_SEED": "7"})
        if "time travel: back from core tick 300 to 200" not in output:
            raise AssertionError(f"the run did not go back from 300 to 200\n{output[-6000:]}")
        restored = [line for line in output.splitlines() if "time travel: restored core tick 200:" in line]
        if len(restored) != 1 or " equals the recorded " not in restored[0]:
            raise AssertionError(f"the restored tick's digest is not the recorded one: {restored}")
        replayed = [line for line in output.splitlines() if "time travel: replayed core tick" in line]
        differing = [line for line in replayed if "differs from" in line]
        ticks = [int(line.split("replayed core tick ")[1].split()[0]) for line in replayed]
        if ticks != list(range(201, 301)) or differing:
            raise AssertionError(f"replayed ticks {ticks[:3]}..{ticks[-3:]}, {len(differing)} differ:\n"
                                 + "\n".join(differing[:5]))
        if "replay done at core tick 300: 100 digests equal, 0 differ" not in output:
            raise AssertionError(f"no replay summary\n{output[-4000:]}")
        # Every tick from the first checkpoint on is kept: the seek lands on the middle one.
        seek = [line for line in output.splitlines() if "script: time SeekFraction(0.5)" in line]
        if len(seek) != 1 or "back from core tick 300 to " not in seek[0]:
            raise AssertionError(f"the seek did not go back: {seek}")
        landed = int(seek[0].split("back from core tick 300 to ")[1].split()[0])
        oldest, newest = map(int, seek[0].split("(checkpoints ")[1].rstrip(")").split(".."))
        if newest != 300 or landed != (oldest + newest + 1) // 2:
            raise AssertionError(f"the seek landed on {landed} of {oldest}..{newest}")
        check_no_validation_messages(output)
        digests = [(200, restored[0].split(" digest ")[1].split()[0])]
        return digests + [(tick, line.split(" digest ")[1].split()[0]) for tick, line in zip(ticks, replayed)]


def town_rewind_run(host, writer):
    """A rogue walks from the town's start toward a far tile; the host goes back from core tick 300 to 200 and
    steps the 100 ticks again. Right after going back the report is the restored tick's (the hero where tick
    200 had it), and every replayed tick equals its first pass, the towners' animation and the rest of the
    hero's long walk included."""
    script = ("0 wait ingame\n"
              "0 waitui -loading\n"
              "0 tile 15 20\n"
              "0 time stop 200\n"
              "0 wait tick 200\n"
              "0 gameplaystate first-200.json\n"
              "0 time live\n"
              "0 time stop 300\n"
              "0 wait tick 300\n"
              "0 gameplaystate first-300.json\n"
              "0 time step -100\n"
              "0 gameplaystate back-200.json\n"
              "0 time step 100\n"
              "0 wait tick 300\n"
              "0 gameplaystate again-300.json\n"
              "0 time live\n"
              "0 exit\n")
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        # The town's walk takes clicks on the world: a view large enough to hold the far tile's way. Only the
        # core's state is compared.
        output = real_core_run(host, data, folder, script,
                               ("--window", "640x360", "--class", "rogue", *STATE_ONLY_LOOK))
        states = {name: json_tool(os.path.join(folder, f"{name}.json"))
                  for name in ("first-200", "first-300", "back-200", "again-300")}
        if states["first-200"]["player"]["position"] == states["first-300"]["player"]["position"]:
            raise AssertionError(f"the hero did not walk between ticks 200 and 300: {states['first-200']['player']}")
        for first, later in (("first-200", "back-200"), ("first-300", "again-300")):
            seen = {key: [states[name][key] for name in (first, later)] for key in ("game_tick", "player", "towners")}
            for key, (a, b) in seen.items():
                if a != b:
                    raise AssertionError(f"{later} differs from {first} in {key}:\n {a}\n {b}")
        if "time travel: replay done at core tick 300: 100 digests equal, 0 differ" not in output:
            replayed = [line for line in output.splitlines() if "replay done" in line or "differs from" in line]
            raise AssertionError("the replay differs from the first pass:\n" + "\n".join(replayed[:6]))
        check_no_validation_messages(output)


def main():
    mode, host = sys.argv[1], os.path.abspath(sys.argv[2])
    if mode == "real":
        real_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "restore":
        restore_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "rewind":
        rewind_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "town-rewind":
        town_rewind_run(host, os.path.abspath(sys.argv[3]))
    elif mode == "probe":
        probe_run(host, os.path.abspath(sys.argv[3]))
    else:
        {"walk": walk_run, "exact": exact_run, "bad-line": bad_line_run, "follow": follow_run,
         "outside": outside_run, "folder": unreadable_script_run}[mode](host)
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
