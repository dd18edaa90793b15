#!/usr/bin/env python3
"""End-to-end runs of the host program, checked from the outside.

  host_run_test.py pattern HOST   the test core's pattern appears pixel for pixel in an offscreen screenshot
  host_run_test.py window HOST    the same through a window (run under xvfb-run)
  host_run_test.py no-data HOST   the real core without game data: one start-up message, exit code 1
  host_run_test.py bad-options HOST
                                  each option given a value it does not take stops the start before any
                                  window: exit code 2 and one line naming the option and its values
  host_run_test.py signals HOST   an offscreen run whose core never ends by itself stops on SIGTERM and on
                                  SIGINT, with exit code 0 once the core has stopped
  host_run_test.py input HOST     events injected into the host's window reach the test core as its input
                                  (run under xvfb-run)
  host_run_test.py impostors HOST an offscreen run over converted models with one valid and one tampered
                                  baked impostor: the log accepts one, names the other with its reason, and
                                  the texture pool's status line counts the accepted sheet's bytes
  host_run_test.py impostor-cards HOST GAME_WRITER ENV_WRITER
                                  the real core's Survivors hunt over the converted walkers and the walker's
                                  pack, whose cells carry a colour each: a monster the model budget leaves
                                  as a sprite shows the card cell of its facing, and with
                                  SKARVENDEL_V2A_IMPOSTORS=off no sprite shows a cell (see cards_hunt)

Offscreen runs must not leave their scratch folder (skarvendel-host-run-<pid>) in the temporary folder.

The screenshot is decoded here with zlib and struct only, independent of the engine's PNG code.
"""
import hashlib
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

WIDTH, HEIGHT = 320, 180


# The state report's flags: an entity's, the interface's and the pause menu's.
DEAD, HIDDEN, PLACED_3D = 0x02, 0x04, 0x10  # dead; out of the hero's sight; placed in the 3D view
UI_STORE, UI_INVENTORY, UI_MESSAGE = 0x4, 0x200, 0x100000  # an open store, the inventory, a game message
MENU_OPEN = 0x2


def decode_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise AssertionError(f"bad CRC in chunk {kind!r}")
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace != 0:
        raise AssertionError(f"unexpected PNG layout {header}")
    channels = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        kind, line = raw[base], bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise AssertionError(f"unknown filter {kind}")
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def rss_kb(pid):
    """The process's resident memory in KiB (0 once it is gone), for the tests' memory watchdogs."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pattern_rgb(x, y):
    # The test core's palette index at (x, y) and the colour of that index.
    index = 0 if x % 8 == 0 else (x + y) % 255 + 1
    return (index, 255 - index, (index * 7) & 0xFF)


# The host's frame-rate label in the top right corner (the core's option shows it) is not the core's frame,
# and its number differs from run to run. Its box stands 8 pixels from the corner, 25 rows high and 57 to 87
# columns wide as the rate has one to four digits: frame checks leave out the corner of this size.
FPS_LABEL_CORNER = (100, 40)


def in_fps_label_corner(x, y, width):
    """Whether the pixel (x, y) of a frame `width` pixels wide lies in the frame-rate label's corner."""
    return x >= width - FPS_LABEL_CORNER[0] and y < FPS_LABEL_CORNER[1]


def check_pattern(path):
    width, height, channels, rows = decode_png(path)
    if (width, height) != (WIDTH, HEIGHT):
        raise AssertionError(f"screenshot is {width}x{height}, expected {WIDTH}x{HEIGHT}")
    wrong = []
    for y in range(height):
        row = rows[y]
        for x in range(width):
            if in_fps_label_corner(x, y, width):
                continue
            got = tuple(row[x * channels:x * channels + 3])
            if got != pattern_rgb(x, y):
                wrong.append((x, y, got, pattern_rgb(x, y)))
    if wrong:
        raise AssertionError(f"{len(wrong)} pixels differ from the pattern, first {wrong[:5]}")


def attended_environment(cmd, env, settings):
    """A window run without a script is attended: the environment for `cmd` whose per-user settings (APPDATA,
    in the folder `settings`) hold a confirmed display brightness, so the calibration screen of a first run
    does not cover the core's picture; other runs keep `env`."""
    if "--offscreen" in cmd or "--script" in cmd:
        return env
    os.makedirs(os.path.join(settings, "skarvendel", "host"), exist_ok=True)
    with open(os.path.join(settings, "skarvendel", "host", "display.json"), "w") as f:
        f.write('{"version": 1, "brightness": 0.0, "configured": true}')
    return dict(os.environ if env is None else env, APPDATA=settings)


def run(cmd, timeout=120, env=None):
    with tempfile.TemporaryDirectory() as settings:
        return run_in(cmd, timeout, attended_environment(cmd, env, settings))


def run_in(cmd, timeout, env):
    print("running:", " ".join(cmd), flush=True)
    # A second's slack for file times kept more coarsely than the clock.
    started = time.time() - 1.0
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env) as proc:
        # The memory watchdog: a host above 4 GB resident is stopped.
        stop = threading.Event()

        def watch():
            while not stop.wait(2):
                if rss_kb(proc.pid) > 4_000_000:
                    proc.kill()
        watchdog = threading.Thread(target=watch, daemon=True)
        watchdog.start()
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            raise AssertionError(f"the host did not end within {timeout} s")
        # Offscreen runs give the core scratch folders named after the host's process id.
        stop.set()
        scratch = os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}")
        # A folder of that name older than this run is another process's, one that had the same id and
        # was killed before it could remove its folder.
        left = os.path.exists(scratch) and os.stat(scratch).st_mtime >= started
        shutil.rmtree(scratch, ignore_errors=True)
    sys.stdout.write(out)
    sys.stdout.write(err)
    if left and "--offscreen" in cmd:
        raise AssertionError(f"the run left its scratch folder {scratch}")
    return subprocess.CompletedProcess(cmd, proc.returncode, out, err)


def pattern_run(host, offscreen):
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "shot.png")
        cmd = [host, "--window", f"{WIDTH}x{HEIGHT}", "--ui-size", f"{WIDTH}x{HEIGHT}",
               "--screenshot", shot, "--screenshot-frame", "5"]
        if offscreen:
            cmd.insert(1, "--offscreen")
        result = run(cmd + ["--", "--pattern-frames", "40"])
        if result.returncode != 0:
            raise AssertionError(f"host exited with {result.returncode}, expected 0 when the core quits")
        if "the game core has ended" not in result.stderr:
            raise AssertionError("the host did not end because the core ended")
        if not os.path.exists(shot):
            raise AssertionError("no screenshot was written")
        check_pattern(shot)


def signal_run(host, sig):
    # The screenshot of frame 5 shows that the core runs; the core's own end lies far beyond the test.
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "running.png")
        cmd = [host, "--offscreen", "--window", "64x64", "--ui-size", "64x64",
               "--screenshot", shot, "--screenshot-frame", "5", "--", "--pattern-frames", "100000000"]
        print("running:", " ".join(cmd), "then", sig.name, flush=True)
        with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as proc:
            try:
                deadline = time.monotonic() + 60
                while not os.path.exists(shot):
                    if proc.poll() is not None:
                        raise AssertionError(f"the host ended with {proc.returncode} before it was sent {sig.name}")
                    if time.monotonic() > deadline:
                        raise AssertionError("the host did not reach frame 5 within 60 s")
                    time.sleep(0.05)
                proc.send_signal(sig)
                try:
                    out, err = proc.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    raise AssertionError(f"the host did not end within 30 s of {sig.name}")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
                shutil.rmtree(os.path.join(tempfile.gettempdir(), f"skarvendel-host-run-{proc.pid}"), ignore_errors=True)
        sys.stdout.write(out)
        sys.stdout.write(err)
        if proc.returncode != 0:
            raise AssertionError(f"host exited with {proc.returncode} after {sig.name}, expected 0 (a signal is negative)")


def no_data_run(host):
    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "no-game-data")
        os.mkdir(empty)
        result = run([host, "--offscreen", "--window", "64x64", "--", "--data-dir", empty])
        if result.returncode != 1:
            raise AssertionError(f"exit code {result.returncode}, expected 1 (a signal is negative)")
        log = result.stderr
        # One message: its first line, the reason naming the archive and the folders searched, each once.
        for text in ("Skarvendel could not start.", "Unable to open main data archive (VHORDAT.MPQ)", "Folders searched:"):
            if log.count(text) != 1:
                raise AssertionError(f"expected {text!r} once in the log, found it {log.count(text)} times")
        start = log.index("Skarvendel could not start.")
        message = log[start:]
        if not log[:start].endswith("] "):
            raise AssertionError("the message does not start a log line")
        if "\n" + empty + "/\n" not in message:
            raise AssertionError(f"the message does not list the data folder {empty}/ among the folders searched")
        empty_lines = [l for l in log.splitlines() if l.strip() in ("ERROR:", "ERROR: ")]
        if empty_lines:
            raise AssertionError(f"empty error lines in the log: {empty_lines}")


# Options with a value they do not take, and the words the refusal must name.
BAD_OPTIONS = [
    (("--ui-theme", "bogus"), "--ui-theme (expected v2a, auto or classic)"),
    (("--rt", "bogus"), "--rt (expected off, on, low, medium, high or ultra)"),
    (("--upscale", "bogus"), "unknown upscaler 'bogus'; use native, bilinear or metalfx"),
    (("--v2a-models", "bogus"), "--v2a-models (expected on or off)"),
    (("--v2a-env", "bogus"), "--v2a-env (expected on or off)"),
    (("--v2a", "bogus"), "--v2a (expected on or off)"),
    (("--class", "bogus", "--hero", "Aria"), "--class (expected warrior, rogue, sorcerer, monk, bard or barbarian)"),
    (("--render-mode", "bogus"), "--render-mode (expected 3d, classic, hd, 0, 1 or 2)"),
    (("--fps", "bogus"), "--fps (expected on or off)"),
    (("--hd", "bogus"), "--hd (expected on or off)"),
    (("--look-set", "bogus=1"), "look settings: --look-set: unknown key 'bogus'"),
]


def bad_options_run(host):
    with tempfile.TemporaryDirectory() as tmp:
        for bad, named in BAD_OPTIONS:
            result = run([host, "--offscreen", "--window", "64x64", *bad, "--", "--data-dir", tmp], timeout=60)
            if result.returncode != 2:
                raise AssertionError(f"{' '.join(bad)}: exit code {result.returncode}, expected 2")
            lines = [l for l in result.stderr.splitlines() if l.startswith("skarvendel_host: ")]
            if len(lines) != 1 or named not in lines[0] or "'bogus'" not in lines[0]:
                raise AssertionError(f"{' '.join(bad)}: expected one line naming {named!r}, got {lines}")
            if "Skarvendel could not start." in result.stderr:
                raise AssertionError(f"{' '.join(bad)}: the core started")


# What the input test core must get back, in order, for the events it injects into the host's window: the
# pointer, a click with a typed "a" and a wheel step, then Control held across frames (its M stays with the
# host).
LCTRL = 0x400000E0
EXPECTED_INPUT = [
    "motion 100 50",
    "button down 1 at 100 50",
    "key down 97",
    "key up 97",
    "text a",
    "button up 1 at 100 50",
    "wheel 0 1",
    f"key down {LCTRL}",
    f"key up {LCTRL}",
]


def input_run(host):
    result = run([host, "--window", f"{WIDTH}x{HEIGHT}", "--ui-size", f"{WIDTH}x{HEIGHT}"])
    if result.returncode != 0:
        raise AssertionError(f"host exited with {result.returncode}, expected 0 when the core quits")
    lines = [l[len("core input: "):] for l in result.stdout.splitlines() if l.startswith("core input: ")]
    if not any(l.startswith("host window ") for l in lines):
        raise AssertionError(f"the test core found no host window: {lines}")
    # Before the injected events the core may see where the window system put the pointer.
    got = lines[lines.index(EXPECTED_INPUT[0]):] if EXPECTED_INPUT[0] in lines else lines
    if got != EXPECTED_INPUT:
        raise AssertionError(f"the core got {got}, expected {EXPECTED_INPUT}")


def write_rgba_png(path, width, height, pixel=lambda x, y: (40, 80, 120, 255)):
    """An 8-bit RGBA PNG written with zlib and struct only, `pixel(x, y)` giving each pixel's RGBA."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# The impostor cards' fixture sheet: cell (frame f, facing r) of CELL pixels carries the colour of
# cell_colour(f, r), one of its own.
CELL = 64


def cell_colour(frame, facing):
    return (40 * frame + 20, 30 * facing + 10, 200)


def write_impostor_pack(models, folder, model, clip, frames, pivot=(32, 60), extent=2.0, pitch=30,
                        pixel=None):
    """An impostor folder below `models`: its sheet of `frames` x 8 cells (`pixel(x, y)` giving each pixel's
    RGBA, by default the cells' own colours) and a manifest for the looping clip `clip` of the model file
    `model` (relative to `models`), with the model's SHA-256 digest as it is now."""
    path = os.path.join(models, "impostors", folder)
    os.makedirs(path)
    if pixel is None:
        def pixel(x, y):
            return cell_colour(x // CELL, y // CELL) + (255,)
    write_rgba_png(os.path.join(path, "walk.png"), frames * CELL, 8 * CELL, pixel)
    digest = hashlib.sha256(open(os.path.join(models, model), "rb").read()).hexdigest()
    manifest = {"version": 1, "model": model, "source_sha256": digest, "cell_px": CELL,
                "extent_world": extent, "ground_pivot_px": list(pivot), "camera_yaw_degrees": 45,
                "camera_pitch_degrees": pitch, "model_scale": 1,
                "clips": [{"name": clip, "sheet": "walk.png", "duration_seconds": 1, "frames": frames,
                           "facings": 8, "looping": True}]}
    with open(os.path.join(path, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump(manifest, out)
    return manifest


def impostor_run(host):
    with tempfile.TemporaryDirectory() as models:
        with open(os.path.join(models, "ogre.glb"), "wb") as out:
            out.write(b"glTF\x02\x00\x00\x00 ogre")
        for folder in ("ogre", "tampered"):
            manifest = write_impostor_pack(models, folder, "ogre.glb", "walk", 4,
                                           pixel=lambda x, y: (40, 80, 120, 255))
        manifest["source_sha256"] = "0" * 64
        with open(os.path.join(models, "impostors", "tampered", "manifest.json"), "w", encoding="utf-8") as out:
            json.dump(manifest, out)
        cmd = [host, "--offscreen", "--window", "64x64", "--ui-size", "64x64", "--v2a-dir", models,
               "--", "--pattern-frames", "3"]
        env = dict(os.environ, SKARVENDEL_GPU_BACKEND="vulkan", SDL_AUDIODRIVER="dummy",
                   VK_INSTANCE_LAYERS="VK_LAYER_KHRONOS_validation")
        result = run(cmd, env=env)
        if result.returncode != 0:
            raise AssertionError(f"host exited with {result.returncode}")
        log = result.stdout + result.stderr
        for marker in ("Validation Error", "VUID-"):
            if marker in log:
                raise AssertionError("validation messages in the run")
        sheet_bytes = 64 * 64 * 4 * 32
        for expected in ('impostor "tampered" refused: model "ogre.glb" does not match its digest',
                         f"impostors: 1 accepted, 1 refused, 1 sheets of {sheet_bytes} bytes",
                         f"1 impostor sheets of {sheet_bytes} bytes"):
            if expected not in log:
                raise AssertionError(f"the log lacks: {expected}")


# The monsters' walking animation in the state report, and how near a pixel must come to a cell's colour to
# show that cell (the cells' colours lie 30 apart or more; a card's unlit cell reaches the screen unchanged,
# while a billboard's sprite came within 31 of a cell's colour).
WALK = 1
CELL_NEAR = 12
# The camera pitch of the host's default look, which the pack's bake camera must match within a degree (the
# host draws no card of a pack baked at another pitch: its silhouettes were seen from another height).
DEFAULT_LOOK_PITCH = 30
# The cells' colours reach the screen as they are: no tonemapping, bloom, grade or fog over the 3D view (bloom
# mixes the neighbourhood in, and the grade's lift and saturation move a cell's colour nearer another's).
PLAIN_COLOURS = [arg for setting in ("tonemapping=none", "bloom.intensity=0", "town.grade.enabled=false",
                                     "dungeon.grade.enabled=false", "town.fog.enabled=false",
                                     "dungeon.fog.enabled=false")
                 for arg in ("--look-set", setting)]
# The walker's pack: its cards' width in world units (their height is the width over the cosine of the bake's
# pitch, from the feet up). In a crowd one walker's card may lie over another's feet, showing its own facing
# there (seen), so a pixel that other walkers' cards may cover may show any of their facings' cells.
CARD_EXTENT = 2.0
# The points of a walker's card, in world units above its feet and across the view from them, whose pixels
# tell the card: all on the card, so that the interface's text or a model's limb over some leaves the others.
PROBE_HEIGHTS = (0.4, 0.9, 1.4)
PROBE_ACROSS = (-0.5, 0.0, 0.5)
# For runs that compare only the core's state, where the pointer's picks are ray casts on the CPU: the lights
# cast no shadows and the sun's shadow map is the smallest, so that lavapipe draws each frame in a fraction of
# the time.
STATE_ONLY_LOOK = [*(arg for scene in ("town", "dungeon") for key in ("lights", "hero_light")
                     for arg in ("--look-set", f"{scene}.{key}.shadows=false")),
                   "--look-set", "shadows.directional_map_size=256"]
# The view's height in world units with the camera backed off: twice the look's, so that the monsters the
# state report lists (within 12 tiles of the hero) are on the screen.
WIDE_VIEW_HEIGHT = 26


def nearest_cell(pixel, frames):
    """The (frame, facing) whose colour is nearest to an RGB pixel, and the distance (sum over channels)."""
    return min((sum(abs(p - c) for p, c in zip(pixel, cell_colour(f, r))), (f, r))
               for f in range(frames) for r in range(8))[::-1]


def cards_hunt(host_path, data, v2a, folder, impostors, frames):
    """A Survivors hunt of the real core on the converted walkers, paused in the 3D view on a crowd in which
    the model budget leaves walking monsters as sprites; with impostors on, frames until one of them shows its
    card: a pixel a little above its feet (PROBE_HEIGHTS, PROBE_ACROSS) has the colour of the cell of its
    facing (its direction turned by the camera's yaw against the bake's), and none shows another facing's
    cell (but where another walker's card may lie over it, that walker's). With impostors off, no such monster
    shows any cell's colour there."""
    from crowd_budget_run_test import NO_SHADOWS, VIEW_TICKS, WINDOW, counted, pause_on_crowd, shot, wait_for_crowd
    from frontend_run_test import Host
    from script_run_test import TICK_CLOCK_FPS, check_no_validation_messages, environment
    from survivors_draft_run_test import HUNT_SEED, enter_run
    from world_run_support import project

    env = environment(True, TICK_CLOCK_FPS)
    env["SKARVENDEL_SKIP_INTRO"] = "1"
    env["SKARVENDEL_HOST_GAME_SEED"] = HUNT_SEED
    env["SKARVENDEL_IMPOSTOR_DIAGNOSTICS"] = "1"
    env.pop("SKARVENDEL_EXPERIMENTAL_V2A_IMPOSTORS", None)
    if impostors:
        env.pop("SKARVENDEL_V2A_IMPOSTORS", None)
    else:
        env["SKARVENDEL_V2A_IMPOSTORS"] = "off"
    host = Host(host_path, data, os.path.join(folder, "on" if impostors else "off"),
                ["--offscreen", "--render-mode", "classic", "--v2a-dir", v2a, "--fps", "off", *NO_SHADOWS,
                 *PLAIN_COLOURS], env, WINDOW, WINDOW)

    def sprite_walkers(state):
        detailed = set(state["model_budget"]["detailed"])
        return [m for m in counted(state) if m["id"] not in detailed and m["anim"] == WALK]

    def card_point(camera, fov, monster, across, above):
        """The window point `above` units over a monster's feet and `across` units across the view from them."""
        x, y, z = monster["position"]
        eye, target = camera["eye"], camera["look_at"] or camera["focus"]
        side = (target[2] - eye[2], -(target[0] - eye[0]))
        norm = math.hypot(*side)
        return project(camera, fov, [x + across * side[0] / norm, y + above, z + across * side[1] / norm], WINDOW)

    def card_footprint(camera, fov, monster):
        """The window rectangle (x0, y0, x1, y1) a monster's card may cover, a fifth wider and taller than the
        card: it stands on the feet across the view, its height the width over the cosine of the pitch, which
        an upright rectangle as tall over that cosine again covers on the screen."""
        cosine = math.cos(math.radians(DEFAULT_LOOK_PITCH))
        reach, top = 0.6 * CARD_EXTENT, 1.2 * CARD_EXTENT / cosine / cosine
        corners = [card_point(camera, fov, monster, side * reach, h) for side in (-1, 1) for h in (-0.2, top)]
        return (min(p[0] for p in corners), min(p[1] for p in corners), max(p[0] for p in corners),
                max(p[1] for p in corners))

    def facings_at(state, camera, fov, monster, turn, px, py):
        """The facings whose cells a card may show at the pixel: the monster's, and those of the other sprite
        walkers whose cards may cover it."""
        facings = {(monster["direction"] + turn) % 8}
        for other in sprite_walkers(state):
            x0, y0, x1, y1 = card_footprint(camera, fov, other)
            if other["id"] != monster["id"] and x0 <= px <= x1 and y0 <= py <= y1:
                facings.add((other["direction"] + turn) % 8)
        return facings

    enter_run(host)
    switched = wait_for_crowd(host)
    host.step("0 mode 3d")
    host.state_until(lambda s: s["game_tick"] >= switched["game_tick"] + VIEW_TICKS, "the core's ticks in 3D")
    pause_on_crowd(host, also=lambda s: len(sprite_walkers(s)) > 0)
    # The camera backs off so that the whole crowd round the hero is in the view (the rig eases there over
    # a few frames; each frame below is measured with its own camera).
    host.step(f"0 look camera.view_height={WIDE_VIEW_HEIGHT}")

    seen = []
    for n in range(40 if impostors else 3):
        state = host.state()
        image = shot(host, f"cards{n}.png")
        capture_path = os.path.join(host.folder, f"cards{n}.capture.json")
        for _ in range(600):
            if os.path.exists(capture_path):
                break
            time.sleep(0.05)
        with open(capture_path) as f:
            capture = json.load(f)
        camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
        if abs(math.degrees(camera["pitch"]) - DEFAULT_LOOK_PITCH) > 1:
            host.fail(f"the view's pitch {math.degrees(camera['pitch']):.1f} is not the pack's {DEFAULT_LOOK_PITCH}: "
                      "no card can show")
        turn = round((math.degrees(camera["yaw"]) - 45) / 45)
        width, height, channels, rows = image
        seen = []
        for m in sprite_walkers(state):
            for across, above in ((a, h) for a in PROBE_ACROSS for h in PROBE_HEIGHTS):
                px, py = card_point(camera, fov, m, across, above)
                if not (0 <= px < width and 0 <= py < height):
                    continue
                row = rows[int(py)]
                pixel = tuple(row[int(px) * channels:int(px) * channels + 3])
                cell, distance = nearest_cell(pixel, frames)
                seen.append((m["id"], (m["direction"] + turn) % 8, cell, distance, pixel,
                             sorted(facings_at(state, camera, fov, m, turn, px, py))))
        print(f"frame {n}: camera yaw {math.degrees(camera['yaw']):.1f}, pitch {math.degrees(camera['pitch']):.1f}; "
              f"sprite walkers' pixels (id, facing, nearest cell, distance, pixel, facings the cards there may "
              f"show): {seen}", flush=True)
        shown = [s for s in seen if s[3] <= CELL_NEAR]
        if not impostors and shown:
            host.fail(f"with impostors off a sprite monster shows a card's cell: {shown}")
        if impostors and any(s[2][1] not in s[5] for s in shown):
            host.fail(f"a card shows the cell of a facing no walker there has: {shown}")
        if impostors and any(s[2][1] == s[1] for s in shown):
            break
    else:
        if impostors:
            host.fail(f"no sprite monster showed its card: {seen}")
        if not seen:
            host.fail("no sprite monster was in the view")
    host.finish()
    log = host.log()
    check_no_validation_messages(log)
    if impostors and "impostors: 1 accepted, 0 refused" not in log:
        raise AssertionError("the host did not accept the walker's impostor")
    if not impostors and "impostor diagnostics:" in log:
        raise AssertionError("the impostor runtime ran with SKARVENDEL_V2A_IMPOSTORS=off")
    return seen


def impostor_cards_run(host, game_writer, env_writer):
    """The host offscreen on lavapipe (validation layers on) over the converted walkers and the walker's
    fixture pack, whose cells carry a colour each: see cards_hunt, with impostors on and then off."""
    frames = 4
    folder = tempfile.mkdtemp(prefix="impostor_cards_")
    data, v2a = os.path.join(folder, "vhorak"), os.path.join(folder, "v2a")
    subprocess.run([game_writer, data, "1"], check=True)
    subprocess.run([env_writer, v2a, "crowd-clips"], check=True)
    # The card stands on the monster's feet (the pivot at the cell's bottom middle).
    write_impostor_pack(v2a, "walker", "models/walker.glb", "walk", frames, pivot=(32, 64), extent=CARD_EXTENT,
                        pitch=DEFAULT_LOOK_PITCH)
    # The two hunts are two hosts of their own (the switch is read at the start): they play side by side, as
    # each waits on its own crowd in game time.
    failures = {}

    def hunt(impostors):
        try:
            cards_hunt(host, data, v2a, folder, impostors, frames)
        except Exception as e:  # handed to the main thread
            failures[impostors] = e

    hunts = [threading.Thread(target=hunt, args=(impostors,)) for impostors in (True, False)]
    for t in hunts:
        t.start()
    for t in hunts:
        t.join()
    if failures:
        print(f"kept {folder}", flush=True)
        for impostors, e in failures.items():
            print(f"the hunt with impostors {'on' if impostors else 'off'} failed: {e}", flush=True)
        raise next(iter(failures.values()))
    shutil.rmtree(folder, ignore_errors=True)


def main():
    mode, host = sys.argv[1], sys.argv[2]
    if mode == "pattern":
        pattern_run(host, offscreen=True)
    elif mode == "window":
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            raise AssertionError("no display: run this under xvfb-run")
        pattern_run(host, offscreen=False)
    elif mode == "input":
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            raise AssertionError("no display: run this under xvfb-run")
        input_run(host)
    elif mode == "no-data":
        no_data_run(host)
    elif mode == "bad-options":
        bad_options_run(host)
    elif mode == "impostors":
        impostor_run(host)
    elif mode == "impostor-cards":
        impostor_cards_run(os.path.abspath(host), os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4]))
    elif mode == "signals":
        for sig in (signal.SIGTERM, signal.SIGINT):
            signal_run(host, sig)
    else:
        raise SystemExit(f"unknown mode {mode}")
    print("ok")


if __name__ == "__main__":
    main()
