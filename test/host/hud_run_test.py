#!/usr/bin/env python3
"""The real host's native HUD and inventory with a converted interface (the converter's output of its
interface fixture, written by V2A_WRITER FOLDER), on the synthetic classic data folder.

  hud_run_test.py band HOST WRITER V2A_WRITER
        offscreen on lavapipe with the validation layers on, a created hero in the town: the screenshot's
        HUD band matches a composite of the converted panel, belt and button sprites placed by the HUD's
        geometry (nearest-texel sampling, as the interface draws images), the hidden information box's
        place with it (the classic theme's frame does not match it); the life, mana, level and gold, skill
        and belt-slot texts show whole in their colour within their boxes, centred where they are centred, and
        nothing else over the composite there; with the pointer on the inventory button the information box
        shows over the panel's top, its border and black fill with the button's white tooltip centred in it,
        and the level and gold line gives way to the tooltip; after the key I the inventory opens (the core's
        open-panel flags say so) and the top-right corner shows the converted inventory art at the panels'
        placement, the item pictures, texts and close button left out

  hud_run_test.py store HOST WRITER V2A_WRITER
        offscreen on lavapipe with validation, a created hero talks to the tavern keeper: the top-left corner
        shows the converted store art at the panels' placement (the texts, lines and close button left out),
        and a click on the panel's close button closes the keeper's menu

  hud_run_test.py belt HOST WRITER V2A_WRITER HERO_WRITER
        in a window under xvfb on lavapipe with the validation layers on, a saved warrior with two Potions of
        Healing in its belt (HERO_WRITER FOLDER NAME --belt-potions): an xdotool click on the native HUD's
        first belt slot, a real pointer event in the window, makes the core use the potion: the belt's first
        slot empties and the second keeps its potion

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import UI_INVENTORY, decode_png  # noqa: E402
from world_run_support import check_no_validation_messages, environment, run_host  # noqa: E402

SIZE = (640, 480)  # window and interface canvas alike: a canvas pixel is a window pixel
ART_W, ART_H = 2822.0, 415.0


def image(path):
    width, height, channels, rows = decode_png(path)
    return width, height, [[tuple(row[x * channels:x * channels + 4]) if channels == 4 else
                            tuple(row[x * channels:x * channels + 3]) + (255,) for x in range(width)] for row in rows]


def hud_geometry(window, canvas):
    ww, wh = window
    cw, ch = canvas
    p = min(1.25 * wh, 0.94 * ww)
    s = p / ART_W
    kx, ky = s * cw / ww, s * ch / wh
    ox, oy = (cw - ART_W * kx) * 0.5, ch - ART_H * ky

    def art(x, y, w, h):
        x0, y0, x1, y1 = ox + x * kx, oy + y * ky, ox + (x + w) * kx, oy + (y + h) * ky
        return (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))
    return art


class Sprites:
    def __init__(self, ui_folder):
        with open(os.path.join(ui_folder, "ui.resolved.json")) as f:
            self.manifest = json.load(f)
        self.folder = ui_folder
        self.loaded = {}

    def has(self, name):
        return name in self.manifest["images"]

    def first_frame(self, name):
        entry = self.manifest["images"][name]
        if name not in self.loaded:
            self.loaded[name] = image(os.path.join(self.folder, entry["file"]))
        width, height, pixels = self.loaded[name]
        frames = entry.get("frames") or []
        x, y, w, h = frames[0]["rect"] if frames else (0, 0, width, height)
        return (x, y, w, h), pixels


def composite(layers, size):
    """The top layer's texel at each pixel centre (sprites drawn stretched with nearest sampling), where it
    is opaque; None where no opaque layer covers the pixel."""
    width, height = size
    out = [[None] * width for _ in range(height)]
    for rect, (frame, pixels) in layers:
        x0, y0, x1, y1 = rect
        fx, fy, fw, fh = frame
        for py in range(max(0, int(y0)), min(height, int(y1) + 1)):
            cy = py + 0.5
            if not (y0 <= cy < y1):
                continue
            ty = fy + min(fh - 1, int((cy - y0) / (y1 - y0) * fh))
            for px in range(max(0, int(x0)), min(width, int(x1) + 1)):
                cx = px + 0.5
                if not (x0 <= cx < x1):
                    continue
                tx = fx + min(fw - 1, int((cx - x0) / (x1 - x0) * fw))
                texel = pixels[ty][tx]
                if texel[3] == 255:
                    out[py][px] = texel[:3]
    return out


def inside(rects, px, py, margin=1.5):
    return any(r[0] - margin <= px + 0.5 <= r[2] + margin and r[1] - margin <= py + 0.5 <= r[3] + margin for r in rects)


def mean_error(expected, shot, left_out, area):
    total, count = 0, 0
    ax0, ay0, ax1, ay1 = area
    _, _, pixels = shot
    for py in range(int(ay0), int(ay1)):
        for px in range(int(ax0), int(ax1)):
            e = expected[py][px]
            if e is None or inside(left_out, px, py):
                continue
            got = pixels[py][px]
            total += sum(abs(a - b) for a, b in zip(e, got[:3])) / 3
            count += 1
    return (total / count if count else float("inf")), count


def hud_layers(sprites, art):
    """The globes' liquid (the hero's life and mana full, a one-frame liquid), under the panel, then the
    panel, the belt and the buttons."""
    layers = []
    for name, x in (("health_fill", 260), ("mana_fill", 2234)):
        frames = sprites.manifest["images"][name].get("frames") or [None]
        if len(frames) != 1:
            raise AssertionError(f"{name} has {len(frames)} frames: the composite knows only a still liquid")
        layers.append((art(x, 65, 348, 350), sprites.first_frame(name)))
    layers.append((art(0, 0, ART_W, ART_H), sprites.first_frame("panel_background")))
    for row in (0, 1):
        layers.append((art(1670, 278 - 113 * row, 493, 113), sprites.first_frame("belt_background")))
    for name, x in (("button_character", 680), ("button_skills", 751), ("button_quests", 824),
                    ("button_inventory", 894), ("button_automap", 964), ("button_messages", 1034),
                    ("button_menu", 1104)):
        if sprites.has(name):
            layers.append((art(x, 324, 72, 72), sprites.first_frame(name)))
    if sprites.has("skill_sword"):
        layers.append((art(1223, 271, 130, 130), sprites.first_frame("skill_sword")))
    return layers


# The HUD's text colours, sRGB: the labels' and the belt slots' numbers.
TEXT_COLOUR, SLOT_COLOUR = (230, 217, 179), (217, 199, 153)
# The information box's border, sRGB (0.42, 0.35, 0.22).
INFO_BORDER = (107, 89, 56)


def hud_texts(art):
    """The HUD's texts as (name, box, colour, centred, over the composite): the life, mana, level and gold and
    skill labels and the belt slots' numbers. The skill's name lies over the right skill button, whose icon
    follows the hero's spell, and the slots' numbers over the belt's icons: neither is in the composite. The
    skill's box is wider than the button, so that the longest name fits."""
    texts = [("life", art(245, 30, 380, 40), TEXT_COLOUR, True, True),
             ("mana", art(2219, 30, 380, 40), TEXT_COLOUR, True, True),
             ("level and gold", art(680, 195, 1520, 40), TEXT_COLOUR, True, True),
             ("skill", art(1459, 355, 200, 45), TEXT_COLOUR, True, False)]
    for row in (0, 1):
        for c in range(4):
            texts.append((f"slot {4 * row + c + 1}", art(1686 + 123 * c, 356 - 113 * row, 90, 30), SLOT_COLOUR, False,
                          False))
    return texts


def hud_left_out(art):
    """The texts (checked by `check_texts`), the belt's icons and the right skill button (its icon follows the
    hero's spell)."""
    rects = [box for _, box, *_ in hud_texts(art)] + [art(1494, 271, 130, 130)]
    for row in (0, 1):
        for c in range(4):
            rects.append(art(1682 + 123 * c, 285 - 113 * row, 98, 98))
    return rects


def on_blend(pixel, ground, colour, tolerance=14):
    """Whether the pixel lies between the ground and the colour, as a glyph's coverage mixes them."""
    span = [c - g for g, c in zip(ground, colour)]
    length = sum(v * v for v in span)
    t = 0 if length == 0 else max(0.0, min(1.0, sum((p - g) * v for p, g, v in zip(pixel, ground, span)) / length))
    return all(abs(p - (g + t * v)) <= tolerance for p, g, v in zip(pixel, ground, span))


def text_ink(shot, expected, box, colour, margin=3):
    """The pixels round the box (grown by `margin`) that show the text's colour, and those that differ from
    the composite by more than a glyph's blend of it could."""
    _, _, pixels = shot
    x0, y0, x1, y1 = box
    ink, stray = [], []
    for py in range(max(0, int(y0) - margin), min(SIZE[1], int(y1) + margin + 1)):
        for px in range(max(0, int(x0) - margin), min(SIZE[0], int(x1) + margin + 1)):
            e, got = expected[py][px], pixels[py][px][:3]
            if e is None:
                continue
            if all(abs(a - b) <= 40 for a, b in zip(got, colour)):
                ink.append((px, py))
            elif max(abs(a - b) for a, b in zip(got, e)) > 24 and not on_blend(got, e, colour):
                stray.append((px, py))
    return ink, stray


def check_texts(shot, expected, art):
    """Each text shows in its colour inside its box (the interface cuts a text at its box), centred on the box
    where it is centred and clear of its left and right edges (a centred text cut at its box reaches both),
    and round it nothing but the composite and the text's blend over it where the ground is the composite's.
    Returns each text's ink by name."""
    inks = {}
    texts = hud_texts(art)
    for name, box, colour, centred, over_composite in texts:
        others = [b for _, b, *_ in texts if b != box]
        ink, stray = text_ink(shot, expected, box, colour)
        ink = [p for p in ink if inside([box], *p) or not inside(others, *p)]
        stray = [p for p in stray if not inside(others, *p)] if over_composite else []
        print(f"HUD text {name}: {len(ink)} pixels of its colour, {len(stray)} other pixels off the composite")
        if len(ink) < 4:
            raise AssertionError(f"the HUD's {name} text does not show in its box {box}")
        outside = [p for p in ink if not inside([box], *p)]
        if outside:
            raise AssertionError(f"the HUD's {name} text draws outside its box {box} at {outside[:5]}")
        if len(stray) > max(4, len(ink) // 10):
            raise AssertionError(f"round the HUD's {name} text {len(stray)} pixels are neither the composite nor the "
                                 f"text, first {stray[:5]}")
        if centred:
            middle = (min(x for x, _ in ink) + max(x for x, _ in ink) + 1) / 2
            if abs(middle - (box[0] + box[2]) / 2) > 3:
                raise AssertionError(f"the HUD's {name} text is not centred in its box {box}: its middle is at {middle}")
            if min(x for x, _ in ink) < box[0] + 1 or max(x for x, _ in ink) + 1 > box[2] - 1:
                raise AssertionError(f"the HUD's {name} text does not fit its box {box}: its ink spans "
                                     f"{min(x for x, _ in ink)} to {max(x for x, _ in ink) + 1}")
        inks[name] = set(ink)
    return inks


def check_hover_box(shot, expected, art, at_rest):
    """The information box over the panel's top: its border, its black fill and the tooltip's white text
    centred in it; the level and gold line shows the tooltip in its place."""
    _, _, pixels = shot
    x0, y0, x1, y1 = (int(round(v)) for v in art(680, -90, 1520, 250))
    border = [pixels[y][x][:3] for x in range(x0 + 2, x1 - 2) for y in (y0, y1 - 1)] + \
             [pixels[y][x][:3] for y in range(y0 + 2, y1 - 2) for x in (x0, x1 - 1)]
    bordered = sum(1 for p in border if all(abs(a - b) <= 12 for a, b in zip(p, INFO_BORDER))) / len(border)
    fill = [pixels[y][x][:3] for y in range(y0 + 2, y1 - 2) for x in range(x0 + 2, x1 - 2)]
    white = [(x0 + 2 + i % (x1 - x0 - 4), y0 + 2 + i // (x1 - x0 - 4)) for i, p in enumerate(fill) if min(p) > 200]
    dark = sum(1 for p in fill if max(p) <= 12) / len(fill)
    print(f"information box: {bordered:.0%} of its edge in the border colour, {dark:.0%} of it black, "
          f"{len(white)} white text pixels")
    if bordered < 0.9 or dark < 0.8 or len(white) < 20:
        raise AssertionError("the information box does not show over the panel with the pointer on a button")
    middle = (min(x for x, _ in white) + max(x for x, _ in white) + 1) / 2
    if abs(middle - (x0 + x1) / 2) > 3:
        raise AssertionError(f"the information box's text is not centred: its middle is at {middle}")
    if at_rest == check_texts(shot, expected, art)["level and gold"]:
        raise AssertionError("the level and gold line does not give way to the button's tooltip")


def panel_placement(panel, window, canvas):
    w, h = max(window[0], 1), max(window[1], 1)
    pw, ph = panel["size"]
    s = min(0.43 * w / pw, 0.73 * h / ph)
    sx, sy = s * canvas[0] / w, s * canvas[1] / h
    ox = canvas[0] - pw * sx

    def rect(r):
        return (ox + r[0] * sx, r[1] * sy, ox + (r[0] + r[2]) * sx, (r[1] + r[3]) * sy)
    return rect


def band_run(host, writer, v2a_writer):
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a, run = (os.path.join(tmp, n) for n in ("vhorak", "v2a", "run"))
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([v2a_writer, v2a], check=True)
        os.mkdir(run)
        art = hud_geometry(SIZE, SIZE)
        button = art(894, 324, 72, 72)  # the inventory button
        output = run_host(host, data, run,
                          "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n1 screenshot hud.png\n"
                          f"0 pointer {int((button[0] + button[2]) / 2)} {int((button[1] + button[3]) / 2)}\n"
                          "1 screenshot hover.png\n0 pointer 320 100\n"
                          "0 key KeyI\n0 waitui inventory\n1 screenshot inventory.png\n"
                          "0 gameplaystate inventory.json\n0 exit\n",
                          offscreen=True, window=SIZE, timeout=300,
                          host_args=("--v2a-dir", v2a, "--ui-theme", "v2a", "--fps", "off"))
        for line in ("V2A HUD: native imported UI from", "HUD theme: V2A (native imported artwork, Vhorak I controls)"):
            if line not in output:
                raise AssertionError(f"the host did not log {line!r}\n{output}")
        sprites = Sprites(os.path.join(v2a, "ui"))
        band = art(0, 0, ART_W, ART_H)
        expected = composite(hud_layers(sprites, art), SIZE)
        shot = image(os.path.join(run, "hud.png"))
        error, count = mean_error(expected, shot, hud_left_out(art), band)
        print(f"HUD band: mean channel error {error:.2f} over {count} pixels")
        if count < 5000:
            raise AssertionError(f"only {count} pixels of the HUD band could be compared")
        if error >= 3:
            raise AssertionError(f"the HUD band differs from the converted sprites: mean channel error {error:.2f}")
        inks = check_texts(shot, expected, art)
        check_hover_box(image(os.path.join(run, "hover.png")), expected, art, inks["level and gold"])

        # The same frame with the classic theme: the core's own HUD, which the composite must not match.
        classic = os.path.join(tmp, "classic")
        os.mkdir(classic)
        run_host(host, data, classic, "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n1 screenshot hud.png\n0 exit\n",
                 offscreen=True, window=SIZE, timeout=300,
                 host_args=("--v2a-dir", v2a, "--ui-theme", "classic", "--fps", "off"))
        classic_error, _ = mean_error(expected, image(os.path.join(classic, "hud.png")), hud_left_out(art), band)
        print(f"classic HUD against the composite: mean channel error {classic_error:.2f}")
        if classic_error < 10:
            raise AssertionError("the composite does not tell the native HUD from the classic one")

        with open(os.path.join(run, "inventory.json")) as f:
            state = json.load(f)
        hero = state["hero"]
        if hero["life"] != hero["max_life"] or hero["mana"] != hero["max_mana"]:
            raise AssertionError(f"the composite's globes are full, the hero's are not: {hero}")
        globe = art(260, 65, 348, 350)
        seen = sum(1 for py in range(int(globe[1]), int(globe[3])) for px in range(int(globe[0]), int(globe[2]))
                   if expected[py][px] is not None and expected[py][px] == sprites.first_frame("health_fill")[1][0][0][:3])
        if seen < 200:
            raise AssertionError(f"only {seen} pixels of the health globe show through the panel's opening")
        if not state["ui_flags"] & UI_INVENTORY:
            raise AssertionError(f"the key I did not open the inventory: ui flags {state['ui_flags']:#x}")
        panel = sprites.manifest["panels"]["inventory"]
        rect = panel_placement(panel, SIZE, SIZE)
        whole = rect([0, 0] + list(panel["size"]))
        expected = composite([(whole, sprites.first_frame("inventory_v1_background"))], SIZE)
        left_out = [rect(panel["title_rect"]), rect(panel["gold_rect"]), rect(panel["grid_rect"]),
                    rect(list(panel["close_origin"]) + [80, 80])] + [rect(r) for r in panel["equipment_rects"]]
        error, count = mean_error(expected, image(os.path.join(run, "inventory.png")), left_out, whole)
        print(f"inventory panel: mean channel error {error:.2f} over {count} pixels")
        if count < 5000 or error >= 3:
            raise AssertionError(f"the native inventory does not show: mean channel error {error:.2f} over {count} "
                                 f"pixels")


class FollowRun:
    """The host in a window, following a script that the test appends to; every step waits on the host's
    acknowledgement, the deadlines only bound a hung host. The window and the interface canvas are both `size`."""

    def __init__(self, host, folder, args, start, offscreen=False, extra_env=None, size=SIZE):
        self.folder = folder
        self.script = os.path.join(folder, "run.txt")
        with open(self.script, "w") as f:
            f.write(start)
        self.lines = len(start.splitlines())
        cmd = [host, *(["--offscreen"] if offscreen else []), "--mute", "--fps", "off", "--window",
               f"{size[0]}x{size[1]}", "--ui-size", f"{size[0]}x{size[1]}", "--script", self.script, "--script-follow",
               *([] if offscreen else ["--script-observe"]), *args]
        self.proc = subprocess.Popen(cmd, cwd=folder, env=environment(extra_env), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.output = []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()

    def fail(self, message):
        self.proc.kill()
        self.reader.join(5)
        raise AssertionError(f"{message}\n{''.join(self.output)[-6000:]}")

    def step(self, line, seconds=120):
        with open(self.script, "a") as f:
            f.write(line + "\n")
        self.lines += 1
        done = f"done {self.lines}"
        ack = self.script + ".ack"
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.proc.poll() is None:
            if os.path.exists(ack) and done in open(ack).read().splitlines():
                return
            time.sleep(0.05)
        self.fail(f"{line!r} was not done")

    def wait_file(self, name, seconds=120):
        """The lines of the start script get no acknowledgement: the file one of them writes says they ran."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.proc.poll() is None:
            if os.path.exists(os.path.join(self.folder, name)):
                self.step("0 waitui -loading", seconds)
                return
            time.sleep(0.05)
        self.fail(f"no {name}")

    def state(self, name):
        self.step(f"0 gameplaystate {name}.json")
        with open(os.path.join(self.folder, f"{name}.json")) as f:
            return json.load(f)

    def window(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                               capture_output=True, text=True, timeout=30)
        ids = found.stdout.split()
        if not ids:
            self.fail(f"the host's window was not found: {found.stderr}")
        return ids[0]

    def end(self):
        with open(self.script, "a") as f:
            f.write("0 exit\n")
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the host did not exit on the script's exit")
        self.reader.join(5)
        log = "".join(self.output)
        if self.proc.returncode != 0:
            raise AssertionError(f"exit status {self.proc.returncode}\n{log}")
        check_no_validation_messages(log)
        return log


def belt_counts(state):
    return [slot["count"] for slot in state["belt"]]


def belt_run(host, writer, v2a_writer, hero_writer):
    if shutil.which("xdotool") is None:
        raise AssertionError("xdotool is missing (scripts/install-deps.sh installs it)")
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a, config, folder = (os.path.join(tmp, n) for n in ("vhorak", "v2a", "config", "run"))
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([v2a_writer, v2a], check=True)
        os.makedirs(config)
        os.mkdir(folder)
        subprocess.run([hero_writer, config, "Aria", "--belt-potions"], check=True)
        run = FollowRun(host, folder, ["--hero", "Aria", "--class", "warrior", "--v2a-dir", v2a, "--ui-theme", "v2a",
                                       "--", "--ashmourn", "--data-dir", data, "--save-dir", config, "--config-dir", config],
                        "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 gameplaystate before.json\n")
        run.wait_file("before.json")
        with open(os.path.join(folder, "before.json")) as f:
            before = belt_counts(json.load(f))
        if before[:2] != [1, 1]:
            run.fail(f"the saved hero's belt holds {before}, not two potions")
        art = hud_geometry(SIZE, SIZE)
        x0, y0, x1, y1 = art(1682, 285, 98, 98)
        x, y = round((x0 + x1) / 2), round((y0 + y1) / 2)
        window = run.window()
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True, timeout=30)
        run.step("0.2 waitui -loading")
        subprocess.run(["xdotool", "click", "--window", window, "1"], check=True, timeout=30)
        after = before
        for report in range(60):
            after = belt_counts(run.state(f"after{report}"))
            if after[0] == 0:
                break
            run.step("0.05 waitui -loading")
        log = run.end()
        print(f"belt before {before[:2]}, after the click {after[:2]}")
        if after[0] != 0 or after[1] != 1:
            raise AssertionError(f"the click on the first belt slot did not use its potion: {after}\n{log[-4000:]}")


TAVERN = 3  # the tavern keeper's towner type


def panel_at_origin(panel, window, canvas):
    w, h = max(window[0], 1), max(window[1], 1)
    pw, ph = panel["size"]
    s = min(0.43 * w / pw, 0.73 * h / ph)
    sx, sy = s * canvas[0] / w, s * canvas[1] / h

    def rect(r):
        return (r[0] * sx, r[1] * sy, (r[0] + r[2]) * sx, (r[1] + r[3]) * sy)
    return rect


def store_run(host, writer, v2a_writer):
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a, folder = (os.path.join(tmp, n) for n in ("vhorak", "v2a", "run"))
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([v2a_writer, v2a], check=True)
        os.mkdir(folder)
        run = FollowRun(host, folder, ["--hero", "Aria", "--class", "rogue", "--v2a-dir", v2a, "--ui-theme", "v2a",
                                       "--", "--ashmourn", "--data-dir", data],
                        "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 gameplaystate town.json\n",
                        offscreen=True)
        run.wait_file("town.json")
        with open(os.path.join(folder, "town.json")) as f:
            town = json.load(f)
        keeper = next((t for t in town["towners"] if t["type"] == TAVERN), None)
        if keeper is None:
            run.fail(f"no tavern keeper among the towners: {town['towners']}")
        opened = None
        for attempt in range(8):
            run.step(f"0 entity id {keeper['id']}")
            run.step("0.5 waitui -loading")
            for report in range(20):
                state = run.state(f"talk{attempt}_{report}")
                if state["store"]:
                    opened = state["store"]
                    break
                run.step("0.25 waitui -loading")
            if opened:
                break
        if not opened:
            run.fail("the hero did not open the tavern keeper's menu")
        run.step("0.5 screenshot store.png")
        sprites = Sprites(os.path.join(v2a, "ui"))
        panel = sprites.manifest["panels"]["shop"]
        rect = panel_at_origin(panel, SIZE, SIZE)
        whole = rect([0, 0] + list(panel["size"]))
        expected = composite([(whole, sprites.first_frame("shop_background"))], SIZE)
        left_out = [rect(panel["title_rect"]), rect(panel["gold_rect"]), rect(panel.get("content_rect") or panel["grid_rect"]),
                    rect(list(panel["close_origin"]) + [80, 80])]
        error, count = mean_error(expected, image(os.path.join(folder, "store.png")), left_out, whole)
        print(f"store panel: mean channel error {error:.2f} over {count} pixels")
        if count < 5000 or error >= 3:
            run.fail(f"the native store does not show: mean channel error {error:.2f} over {count} pixels")
        # A left click on the panel's close button goes to the core as the store's back command: the
        # tavern keeper's menu closes.
        x0, y0, x1, y1 = rect(list(panel["close_origin"]) + [80, 80])
        run.step(f"0 click left {round((x0 + x1) / 2)} {round((y0 + y1) / 2)}")
        closed = False
        for report in range(40):
            if not run.state(f"closed{report}")["store"]:
                closed = True
                break
            run.step("0.05 waitui -loading")
        log = run.end()
        if not closed:
            raise AssertionError(f"the click on the store's close button did not close it\n{log[-4000:]}")
        if "native panel action=13" not in log and "HUD theme: V2A" not in log:
            raise AssertionError(f"the run did not use the native interface\n{log[-4000:]}")


def main():
    mode = sys.argv[1]
    if mode == "band":
        band_run(*(os.path.abspath(a) for a in sys.argv[2:5]))
    elif mode == "store":
        store_run(*(os.path.abspath(a) for a in sys.argv[2:5]))
    elif mode == "belt":
        belt_run(*(os.path.abspath(a) for a in sys.argv[2:6]))
    else:
        raise SystemExit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
