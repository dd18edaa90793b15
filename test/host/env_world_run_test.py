#!/usr/bin/env python3
"""The real host on the synthetic classic data folder dressed with a converted environment, in a window
under xvfb-run or offscreen on Vulkan with the validation layers on, driven by short scripts; the
screenshots are read back by a PNG decoder of our own.

  env_world_run_test.py env HOST WRITER ENV_WRITER
                                        cathedral level 1 with a V2A folder holding a converted environment
                                        contract (written by ENV_WRITER FOLDER): the host logs the contract and
                                        the dressed level, and the 3D view differs from the same run without it

  env_world_run_test.py oom HOST WRITER ENV_WRITER
                                        an offscreen run of cathedral level 1 dressed with a converted
                                        environment, with 256 MiB of simulated video memory and three
                                        injected out-of-memory errors (SKARVENDEL_INJECT_OOM=2,1,3): each is
                                        recovered with a "(injected)" warning, no low-video-memory marker is
                                        written and the run ends with status 0

  env_world_run_test.py lod HOST WRITER ENV_WRITER
                                        an offscreen run of the town dressed with a converted environment whose
                                        models are static spheres (ENV_WRITER FOLDER --models), with the render
                                        statistics on: the models' selected triangles fall as the camera moves
                                        away; a second run reads the levels from the disk cache

  env_world_run_test.py well HOST WRITER ENV_WRITER
                                        an offscreen run of the town dressed with a converted environment whose
                                        town places a cottage over the towner at (62.5, 63.5) and a fountain of
                                        scale 1.5 near the hero: the log has one clearance line for the moved
                                        cottage and the town well's report; the well's basins show blue where
                                        the same town with the fountain under another model name (no well)
                                        shows none, and the towner shows where the cottage stood (the view
                                        differs there from the run with SKARVENDEL_HIDE_ENTITIES=1)

  env_world_run_test.py prefetch HOST WRITER ENV_WRITER
                                        an offscreen run of the town dressed with three converted cottages
                                        (ENV_WRITER FOLDER houses), entities hidden: the log has the terrain and
                                        the house prefetch's closing lines, and the first town screenshot equals
                                        byte for byte the one of the same run with SKARVENDEL_V2A_PREFETCH=0,
                                        and less than 0.5 % of its view lies on one- and two-pixel streaks
                                        (no depth fight between the ground's layers and its floor decals)

  env_world_run_test.py streaks HOST WRITER ENV_WRITER
                                        offscreen runs at 1280x720 and 1920x1080 of the houses town with its
                                        grass (entities hidden, held at one tick) and of the relief town
                                        (ENV_WRITER FOLDER relief): at most 0.1 % of either view lies on one-
                                        and two-pixel streaks, in the houses town outside the pixels its grass
                                        changes against the same frame with SK_V2A_GRASS=0

  env_world_run_test.py label HOST WRITER ENV_WRITER
                                        the same town at 1280x720 with the exposure at +2 and at -2 (the
                                        interface layer takes none of it): the "Walk" label over the bright
                                        ground stands out at least 3:1 against what lies round its words

  env_world_run_test.py houses HOST WRITER ENV_WRITER
                                        the same town at night: with the environment details the view is brighter
                                        around the cottages' doorways and windows than with SKARVENDEL_V2A_DETAILS=0,
                                        the doorway of each placed cottage was measured (its chamber logged) and
                                        the house prefetch scanned the one cottage model once

  env_world_run_test.py decor HOST WRITER ENV_WRITER
                                        an offscreen run of cathedral level 1 dressed with a converted
                                        environment that holds the dungeon props (ENV_WRITER FOLDER decor),
                                        entities hidden and the core held at one tick: the log counts the
                                        masonry bays, the sconces and the decor sets, and the view differs
                                        from the same frame with SKARVENDEL_V2A_DECOR=0 where the level's walls
                                        stand (the walls of the level mesh, dumped by the run, projected by the
                                        capture's camera), more there than over the rest of the view; with
                                        "--rt on", 60 frames on, the view's mean level is within 35 % of the
                                        raster one's and at most 2 % of the view is near-black where the
                                        raster view is lit

  env_world_run_test.py traced HOST WRITER ENV_WRITER
                                        ray tracing on ("--rt on", lavapipe) with the render budget reports
                                        ("--profile"): the traced scene's instances (the budget report's
                                        rt_instances, of known triangle counts) hold the town's grass (the houses
                                        town against SK_V2A_GRASS=0), and in cathedral level 1 dressed with the
                                        dungeon props the decor (against SKARVENDEL_V2A_DECOR=0, at least as
                                        many instances as the decor's models) and the raised ground (against
                                        SK_V2A_RELIEF=0); no run logs a validation message

  env_world_run_test.py sizes HOST WRITER ENV_WRITER
                                        the same dressed cathedral level 1 held at one tick, offscreen at 640x480,
                                        1280x720 and 1920x1080: the mean level of the view's middle 4:3 part (the
                                        world every aspect shows) at each larger size is that of the 640x480
                                        view within 10 %

  env_world_run_test.py water HOST WRITER ENV_WRITER
                                        offscreen runs of the town whose data holds a river of solid water
                                        pieces (WRITER FOLDER 1 --town-river), dressed with the converter's
                                        output of the fixture environment whose town asks for water
                                        (ENV_WRITER FOLDER --river), entities hidden: the town captured at
                                        core ticks 12 and 22 has visible river chunks, its water animation on
                                        and a later water clock in the second capture, and the river's
                                        pixels differ between the two; with SKARVENDEL_WATER=0 the capture
                                        reports the water off and the river's pixels show the ground beside
                                        it instead of the water
  env_world_run_test.py haze HOST WRITER ENV_WRITER
                                        the same dressed cathedral level 1 held at one tick: the log shows the
                                        source haze active with a volume; in a view of a wall sconce, the
                                        region above the sconce's logged embers, projected by the capture's
                                        camera, differs from the same frame with SKARVENDEL_PARTICLES=0 (40 or
                                        more of its pixels by at least 24 levels) and the rest of the view
                                        hardly; and in a view of the chapel lancet near
                                        the hero, with SKARVENDEL_LOCAL_FOG=0 (haze off, logged so), the
                                        lancet's beam volume projected by the capture's camera darkens (40 or
                                        more of its pixels by at least 5 levels) and the rest of the view does
                                        not

WRITER is the fixture program that writes the data folder (sk_write_game_data FOLDER [SEED]).
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png, in_fps_label_corner  # noqa: E402
from world_run_support import (HOUSES_SCRIPT, LEVEL_ONE_OF_SEED_ZERO, VIEW_ROWS, WINDOW,  # noqa: E402
                               black_where_lit_share, central_view_mean, check_no_validation_messages, differing_near,
                               differing_points, differing_share, houses_runs, project, run_host, view_pixels,
                               wall_mask)


def env_run(host, writer, env_writer):
    script = "0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n1 screenshot level.png\n0 exit\n"
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        v2a = os.path.join(tmp, "v2a")
        subprocess.run([env_writer, v2a], check=True)
        views = {}
        for name, args in (("classic", ()), ("dressed", ("--v2a-dir", v2a))):
            run = os.path.join(tmp, name)
            os.mkdir(run)
            output = run_host(host, data, run, script, {"SKARVENDEL_HOST_START_LEVEL": "1"}, host_args=args)
            views[name] = view_pixels(os.path.join(run, "level.png"))
            dressed = "V2A environment on cathedral r" in output
            if dressed != (name == "dressed"):
                raise AssertionError(f"the {name} run {'did not dress' if not dressed else 'dressed'} the level\n{output}")
        if "V2A environment: 2 models, 2 materials" not in output:
            raise AssertionError(f"the contract in force was not logged\n{output}")
        share = differing_share(views["classic"], views["dressed"])
        print(f"the dressed view differs from the classic one by {share:.3f}")
        if share < 0.2:
            raise AssertionError("the converted ground and walls do not show")


def relief_run(host, writer, env_writer):
    # The town with forges and cottages all over it: the view with the ground relief differs from the same
    # frame without it, and the relief's closing line counts its patches and triangles.
    script = "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n1 screenshot town.png\n0 exit\n"
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        v2a = os.path.join(tmp, "v2a")
        subprocess.run([env_writer, v2a, "relief"], check=True)
        views = {}
        for name, relief in (("relief", None), ("flat", "0")):
            run = os.path.join(tmp, name)
            os.mkdir(run)
            extra = {"SK_V2A_RELIEF": relief} if relief else {}
            output = run_host(host, data, run, script, extra, offscreen=True, host_args=("--v2a-dir", v2a))
            if "V2A environment on town r" not in output:
                raise AssertionError(f"the {name} run did not dress the town\n{output}")
            closing = re.search(r"V2A raised ground: (\d+) bounded patches, (\d+) near triangles", output)
            if name == "relief":
                if not closing or int(closing.group(1)) == 0 or int(closing.group(2)) == 0:
                    raise AssertionError(f"the relief's closing line counts no patches or triangles\n{output}")
                print(closing.group(0))
            elif closing:
                raise AssertionError(f"SK_V2A_RELIEF=0 still built the relief\n{output}")
            views[name] = view_pixels(os.path.join(run, "town.png"))
        share = differing_share(views["relief"], views["flat"])
        print(f"the view with relief differs from the flat one by {share:.4f}")
        if share <= 0.0:
            raise AssertionError("the ground relief does not show")


def oom_run(host, writer, env_writer):
    # The injections come 2, 3 and 4 s after start; the run ends 6 s after the level is shown.
    script = "0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n6 exit\n"
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        v2a = os.path.join(tmp, "v2a")
        subprocess.run([env_writer, v2a], check=True)
        run = os.path.join(tmp, "run")
        os.mkdir(run)
        local = os.path.join(tmp, "local")
        output = run_host(host, data, run, script,
                          {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_VRAM_MB": "256",
                           "SKARVENDEL_INJECT_OOM": "2,1,3", "LOCALAPPDATA": local},
                          offscreen=True, host_args=("--v2a-dir", v2a), timeout=280)
        if "V2A environment on cathedral r" not in output:
            raise AssertionError(f"the run did not dress the level\n{output}")
        if "256 MiB (simulated by SKARVENDEL_VRAM_MB)" not in output or "model texture budget 96 MiB" not in output:
            raise AssertionError(f"the simulated video memory did not set the budget\n{output}")
        recovered = [line for line in output.splitlines()
                     if "graphics card out of video memory (injected); recovering (" in line]
        if len(recovered) != 3 or not all("WARN" in line.upper() for line in recovered):
            raise AssertionError(f"expected three recovery warnings, found {len(recovered)}\n{output}")
        if os.path.exists(os.path.join(local, "skarvendel", "host", "low-video-memory")):
            raise AssertionError("an injected error wrote the low-video-memory marker")
        if "Quitting the application" in output:
            raise AssertionError(f"the run gave up\n{output}")
        print("\n".join(recovered))


def lod_run(host, writer, env_writer):
    # The look's camera frames 4 units of view height at the start, some 23 units from the hero, and 40 units,
    # some 230 away, from 5 s into the game on; a statistics line comes every 2 s. (The look's own framing
    # holds the rock beside the hero at its coarsest level already.) The way back in is checked by the unit
    # test of the selection.
    script = ("0.3 waitui -loading\n0 wait ingame\n0 look camera.view_height=4\n0 waitui -loading\n"
              "5 look camera.view_height=40\n11 exit\n")
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a, cache = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a"), os.path.join(tmp, "cache")
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([env_writer, v2a, "--models"], check=True)
        env = {"SKARVENDEL_RENDER_STATS": "1", "SKARVENDEL_MODEL_LOD_CACHE": cache}
        outputs = []
        for name in ("first", "second"):
            run = os.path.join(tmp, name)
            os.mkdir(run)
            outputs.append(run_host(host, data, run, script, env, offscreen=True, host_args=("--v2a-dir", v2a)))
        selected = [int(line.split("triangles selected=")[1].split()[0]) for line in outputs[0].splitlines()
                    if "model-lod primitives=" in line]
        print(f"selected model triangles every 2 s: {selected}")
        if len(selected) < 2 or min(selected) >= selected[0]:
            raise AssertionError(f"the selected triangles did not fall as the camera moved away: {selected}\n"
                                 f"{outputs[0]}")
        if "model LOD: 1 primitives simplified, 0 from cache" not in outputs[0]:
            raise AssertionError(f"the first run did not build the levels\n{outputs[0]}")
        if "model LOD: 0 primitives simplified, 1 from cache" not in outputs[1]:
            raise AssertionError(f"the second run did not read the levels from the cache\n{outputs[1]}")


def box_pixels(pixels, width, centre, box):
    cx, cy = (int(round(v)) for v in centre)
    return [pixels[y * width + x] for y in range(cy - box[1], cy + box[1] + 1)
            for x in range(cx - box[0], cx + box[0] + 1)]


def blue_share(pixels, width, centre, box):
    region = box_pixels(pixels, width, centre, box)
    return sum(1 for r, g, b in region if b > r + 40 and b > g + 20) / len(region)


def well_run(host, writer, env_writer):
    size = (640, 640)
    script = "0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n2 screenshot town.png\n0 exit\n"
    fountain, well_height, upper_height = (72.5, 65.5), 0.57, 1.39
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        views, outputs, capture = {}, {}, None
        for name, model, extra in (("well", "fountain", {}), ("plain", "fountain_b", {}),
                                   ("hidden", "fountain", {"SKARVENDEL_HIDE_ENTITIES": "1"})):
            v2a = os.path.join(tmp, f"v2a_{name}")
            subprocess.run([env_writer, v2a, "town-well", model], check=True)
            run = os.path.join(tmp, name)
            os.mkdir(run)
            outputs[name] = run_host(host, data, run, script, extra, offscreen=True, window=size,
                                     host_args=("--v2a-dir", v2a), timeout=280)
            views[name] = view_pixels(os.path.join(run, "town.png"), size)
            if name == "well":
                with open(os.path.join(run, "town.capture.json")) as f:
                    capture = json.load(f)
        well = outputs["well"]
        moved = [line for line in well.splitlines() if "V2A town: smithy moved [62, 63] -> [" in line]
        if len(moved) != 1 or "clear of towners" not in moved[0]:
            raise AssertionError(f"expected one clearance line for the cottage, found {len(moved)}\n{well}")
        reports = [line for line in well.splitlines() if "Town well: two bounded blue water basins" in line]
        if len(reports) != 1 or f"primary at Vec3({fountain[0]}, " not in reports[0]:
            raise AssertionError(f"expected one town well report for the fountain, found {len(reports)}\n{well}")
        if "Town well:" in outputs["plain"]:
            raise AssertionError(f"the town without a fountain model got a well\n{outputs['plain']}")
        camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
        for height, box in ((well_height, (40, 8)), (upper_height, (16, 5))):
            centre = project(camera, fov, [fountain[0], height, fountain[1]], size)
            shown, plain = blue_share(views["well"], size[0], centre, box), blue_share(views["plain"], size[0], centre, box)
            changed = max(abs(a - b) for a, b in zip(median_colour(box_pixels(views["well"], size[0], centre, box)),
                                                     median_colour(box_pixels(views["plain"], size[0], centre, box))))
            print(f"basin at height {height}: blue {shown:.3f} with the well, {plain:.3f} without; the median "
                  f"colour {changed} levels apart")
            # The basins are blue, and the blue is theirs: the same place without the well shows another colour
            # (the plain town's ground there may read blue as well, where the classic floor's decals lie over
            # it, and under the night light).
            if shown < 0.6 or changed < 40:
                raise AssertionError(f"the basin at height {height} does not show blue at {centre}")
        towner = next((t for t in capture.get("towners") or [] if t["position"][0] == 62.5 and t["position"][2] == 63.5),
                      None)
        if towner is None:
            raise AssertionError(f"the capture lists no towner at (62.5, 63.5): {capture.get('towners')}")
        centre = project(camera, fov, [62.5, 0.6, 63.5], size)
        near = differing_near(views["well"], views["hidden"], size[0], centre, (40, 30))
        print(f"towner at {centre}: {near} pixels differ from the run without entities")
        if near < 100:
            raise AssertionError("the towner at (62.5, 63.5) does not show")


def streak_share(shot, threshold=24, reach=3, aside=None):
    """The share of the view's pixels (above the classic panel) on horizontal streaks one or two pixels
    high, as two surfaces in one plane fighting for the depth leave them: a run of one or two rows brighter
    or darker by more than `threshold` than the rows just above and below it, while those two agree within
    half of it, over at least `reach` pixels side by side. Pixels in the set `aside` of (x, y) are not
    counted."""
    aside = aside or set()
    width, height, channels, rows = shot
    h = int(height * VIEW_ROWS)
    lum = [[(row[x * channels] * 2 + row[x * channels + 1] * 5 + row[x * channels + 2]) / 8 for x in range(width)]
           for row in rows[:h]]
    on = [[False] * width for _ in range(h)]
    for y in range(1, h - 1):
        for x in range(width):
            for span in (1, 2):
                if y + span >= h:
                    continue
                above, below = lum[y - 1][x], lum[y + span][x]
                if abs(above - below) > threshold / 2:
                    continue
                middle = (above + below) / 2
                inside = [lum[y + k][x] - middle for k in range(span)]
                if all(d > threshold for d in inside) or all(d < -threshold for d in inside):
                    for k in range(span):
                        on[y + k][x] = True
                    break
    streaked = 0
    for y, row in enumerate(on):
        run = 0
        for x in range(width + 1):
            if x < width and row[x]:
                run += 1
                continue
            if run >= reach:
                streaked += sum(1 for k in range(x - run, x) if (k, y) not in aside)
            run = 0
    return streaked / (width * h)


def prefetch_run(host, writer, env_writer):
    # Without the grass: its tufts are picked round the camera's focus where it stood at the last re-pick,
    # which depends on how the frames fell while the camera settled.
    no_grass = {"SK_V2A_GRASS": "0"}
    outputs, _, shots, _ = houses_runs(host, writer, env_writer,
                                       (("prefetch", no_grass), ("direct", {**no_grass, "SKARVENDEL_V2A_PREFETCH": "0"})))
    for line in ("V2A town terrain prefetched: ", "V2A house doorways prefetched: 1 models in "):
        if line not in outputs["prefetch"]:
            raise AssertionError(f"the prefetch run does not log {line!r}\n{outputs['prefetch']}")
        if line in outputs["direct"]:
            raise AssertionError(f"SKARVENDEL_V2A_PREFETCH=0 still logs {line!r}\n{outputs['direct']}")
    # Every byte of the two screenshots but the frame-rate label's corner (its number is the one thing that
    # differs between runs of the same town).
    (width, height, channels, a), (_, _, _, b) = shots["prefetch"], shots["direct"]
    differing = [(x, y) for y in range(height) for x in range(width)
                 if not in_fps_label_corner(x, y, width) and
                 a[y][x * channels:(x + 1) * channels] != b[y][x * channels:(x + 1) * channels]]
    if differing:
        raise AssertionError(f"the town with the prefetch differs from the town without it at {len(differing)} pixels, "
                             f"first {differing[0]}")
    print("the first town screenshot is the same with and without the prefetch, the frame-rate label aside")
    # The converted ground, its blended layers and the floor decals cut from the classic floor lie one over
    # the other, none in another's plane: no depth fight streaks the ground.
    share = streak_share(shots["prefetch"])
    print(f"{100 * share:.2f} % of the view on one- and two-pixel streaks")
    if share >= 0.005:
        raise AssertionError(f"{100 * share:.2f} % of the town's view lies on streaks (at most 0.5 %)")


def streaks_run(host, writer, env_writer):
    # The converted ground at 1280x720 and 1920x1080: the houses town with its grass and the bare relief
    # town. Each layer, decal and stair of the ground lies once where the classic floor lay, so no bands
    # one or two pixels high cross its tiles: at most 0.1 % of the view, as the classic town has. The
    # grass's blades are thin strokes of their own; the houses town's share leaves out the pixels the grass
    # changes (against the same frame without it).
    failures = []
    for window in ((1280, 720), (1920, 1080)):
        _, _, houses, _ = houses_runs(host, writer, env_writer, (("grass", {}), ("bare", {"SK_V2A_GRASS": "0"})),
                                      window=window)
        _, _, relief, _ = houses_runs(host, writer, env_writer, (("relief", {}),), form="relief", window=window)
        (width, height, channels, a), (_, _, _, b) = houses["grass"], houses["bare"]
        grass = {(x, y) for y in range(int(height * VIEW_ROWS)) for x in range(width)
                 if a[y][x * channels:x * channels + 3] != b[y][x * channels:x * channels + 3]}
        shares = {"houses town with grass, the grass aside": streak_share(houses["grass"], aside=grass),
                  "houses town with grass": streak_share(houses["grass"]),
                  "relief town": streak_share(relief["relief"])}
        for name, share in shares.items():
            print(f"{window[0]}x{window[1]} {name}: {100 * share:.3f} % of the view on one- and two-pixel streaks")
        for name in ("houses town with grass, the grass aside", "relief town"):
            if shares[name] > 0.001:
                failures.append(f"{window[0]}x{window[1]} {name}: {100 * shares[name]:.3f} % on streaks (at most 0.1 %)")
    if failures:
        raise AssertionError("; ".join(failures))


def relative_luminance(pixel):
    """The relative luminance (linear light, 0 to 1) of an sRGB pixel."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(pixel[0]) + 0.7152 * linear(pixel[1]) + 0.0722 * linear(pixel[2])


def label_run(host, writer, env_writer):
    # The converted town at 1280x720, its ground made brighter and darker by the exposure (the interface
    # layer takes none of it): the pixels of the "Walk" label's box that are the same in both frames are the
    # label's own, the others the ground; over the bright ground the words stand out at least 3:1 against
    # what lies round them (the least contrast asked of large text and interface parts).
    window = (1280, 720)
    _, _, shots, _ = houses_runs(host, writer, env_writer,
                                 (("bright", {}, ("exposure=2",)), ("dark", {}, ("exposure=-2",))), window=window)
    # The label's box: 120x20 interface pixels centred over the run button, 23 above it (the button lies at
    # (559, 313) of the 640x480 interface, 41 wide); the layer is centred at the largest scale that fits.
    scale = min(window[0] / 640, window[1] / 480)
    left, top = (window[0] - 640 * scale) / 2, (window[1] - 480 * scale) / 2
    x0, y0 = int(left + (559 + 20 - 60) * scale), int(top + 290 * scale)
    x1, y1 = int(left + (559 + 20 + 60) * scale), int(top + 310 * scale)
    (_, _, channels, bright), (_, _, _, dark) = shots["bright"], shots["dark"]

    def pixel(rows, x, y):
        return rows[y][x * channels:x * channels + 3]

    own = {(x, y) for y in range(y0, y1) for x in range(x0, x1) if pixel(bright, x, y) == pixel(dark, x, y)}
    if len(own) < 40:
        raise AssertionError(f"only {len(own)} pixels of the label's box ({x0}, {y0})-({x1}, {y1}) are the label's")
    round_words = {(x + dx, y + dy) for x, y in own for dx in (-2, -1, 0, 1, 2) for dy in (-2, -1, 0, 1, 2)} - own
    ground = sorted(relative_luminance(pixel(bright, x, y)) for x, y in round_words if x0 <= x < x1 and y0 <= y < y1)
    words = sorted(relative_luminance(pixel(bright, x, y)) for x, y in own)
    # The words' typical pixel against the brighter part of what lies round them.
    word, behind = words[len(words) // 2], ground[len(ground) * 4 // 5]
    ratio = (max(word, behind) + 0.05) / (min(word, behind) + 0.05)
    print(f"the label: {len(own)} pixels of its own, luminance {word:.3f} against {behind:.3f} round it: "
          f"contrast {ratio:.1f}:1")
    if ratio < 3:
        raise AssertionError(f"the label stands out only {ratio:.1f}:1 against the bright ground round it")


def grass_run(host, writer, env_writer):
    # The town held at tick 4, then at tick 34: the wind bends the tufts by the game tick, so the pixels the
    # grass covers change between the two frames; with SK_V2A_GRASS=0 those pixels show the ground and the
    # budget report counts no clumps.
    script = ("0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 time stop 4\n0 wait tick 4\n"
              "0.5 screenshot town.png\n0 time live\n0 time stop 34\n0 wait tick 34\n0.5 screenshot later.png\n0 exit\n")
    outputs, _, shots, _ = houses_runs(host, writer, env_writer, (("grass", {}), ("no_grass", {"SK_V2A_GRASS": "0"})),
                                       script=script, later_shots=("later",), host_args=("--rt-perf",))
    clumps = {}
    for name, output in outputs.items():
        found = [int(n) for n in re.findall(r"detail-budget .* grass_clumps=(\d+) ", output)]
        if not found:
            raise AssertionError(f"the {name} run logs no detail budget\n{output}")
        clumps[name] = found
    if max(clumps["grass"]) == 0 or max(clumps["grass"]) > 640:
        raise AssertionError(f"the grass run counts {clumps['grass']} clumps")
    if any(clumps["no_grass"]):
        raise AssertionError(f"SK_V2A_GRASS=0 still counts clumps: {clumps['no_grass']}")

    def pixel(shot, x, y):
        width, _, channels, rows = shot
        return rows[y][x * channels:x * channels + 3]

    width, height = shots["grass"][0], shots["grass"][1]
    rows = range(int(height * VIEW_ROWS))
    # The verges: where the grass run's first frame differs from the same frame without the grass (the
    # frame-rate label's corner aside).
    verge = [(x, y) for y in rows for x in range(width) if not in_fps_label_corner(x, y, width) and
             pixel(shots["grass"], x, y) != pixel(shots["no_grass"], x, y)]
    if len(verge) < 100:
        raise AssertionError(f"the grass covers only {len(verge)} pixels of the view")

    def moved(name):
        return sum(1 for x, y in verge if pixel(shots[name], x, y) != pixel(shots[name, "later"], x, y))
    swayed, still = moved("grass"), moved("no_grass")
    print(f"grass clumps {max(clumps['grass'])}; verge {len(verge)} pixels: {swayed} change between ticks 4 and 34 "
          f"with the grass, {still} without it")
    if swayed <= still or swayed < 0.02 * len(verge):
        raise AssertionError("the grass does not sway between the two frames")


# The town at night: no sun, a dim sky and ambient light. By day a bare doorway is a hole onto the sunlit
# ground behind the cottage, brighter than any lit chamber.
NIGHT = ("town.sun_lux=0", "town.sky_intensity=20", "town.ambient=40")


def houses_run(host, writer, env_writer):
    outputs, views, _, capture = houses_runs(host, writer, env_writer,
                                             (("details", {}), ("bare", {"SKARVENDEL_V2A_DETAILS": "0"})), NIGHT)
    measured = [line for line in outputs["details"].splitlines() if "V2A actual doorway cottage_a: local=" in line]
    if len(measured) != 3:
        raise AssertionError(f"expected the doorway of each of the three cottages measured\n{outputs['details']}")
    if outputs["details"].count("V2A house doorways prefetched: 1 models in ") != 1:
        raise AssertionError(f"the house prefetch did not scan the one cottage model once\n{outputs['details']}")
    if "V2A actual doorway" in outputs["bare"]:
        raise AssertionError(f"SKARVENDEL_V2A_DETAILS=0 still placed details\n{outputs['bare']}")
    camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
    width, rows = WINDOW[0], int(WINDOW[1] * VIEW_ROWS)

    def brightness(pixels, centre, box):
        cx, cy = (int(round(v)) for v in centre)
        return sum(sum(pixels[y * width + x]) for y in range(max(cy - box[1], 0), min(cy + box[1] + 1, rows))
                   for x in range(max(cx - box[0], 0), min(cx + box[0] + 1, width)))
    seen = 0
    # The doorway's and the window's light on each cottage's front wall (z = 58 + 4 x 0.75), model units x 0.75.
    for x in (66.0, 75.0, 84.0):
        for dx, height in ((0.0, 1.4), (3.0 * 0.75, 1.65)):
            centre = project(camera, fov, [x + dx, height, 61.1], WINDOW)
            if not (0 <= centre[0] < width and 0 <= centre[1] < rows):
                continue
            seen += 1
            lit, bare = brightness(views["details"], centre, (10, 8)), brightness(views["bare"], centre, (10, 8))
            print(f"cottage at x {x}, opening {dx}: brightness {lit} with the details, {bare} without")
            if lit <= bare:
                raise AssertionError(f"the opening at {centre} is not brighter with the details")
    if seen == 0:
        raise AssertionError(f"no cottage opening lies in the view: camera {camera}")


# Cathedral level 1 held at tick 40 and dressed with the fixture environment's dungeon props, entities
# hidden: one host run per variant (its name and extra environment), each in its own folder of `tmp`.
# Returns each run's log, view pixels and folder.
DRESSED_CATHEDRAL_SCRIPT = ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n0 time stop 40\n0 wait tick 40\n"
                            "0.5 screenshot level.png\n0 exit\n")


def dressed_cathedral_runs(host, writer, env_writer, tmp, variants, host_args=()):
    """A variant is (name, extra environment) or (name, extra environment, its own host arguments, script
    lines run just before the screenshot[, its window size])."""
    data = os.path.join(tmp, "vhorak")
    subprocess.run([writer, data, "1"], check=True)
    v2a = os.path.join(tmp, "v2a")
    subprocess.run([env_writer, v2a, "decor"], check=True)
    outputs, views, folders = {}, {}, {}
    for name, extra, *own in variants:
        own_args, before_shot, *sized = own if own else ((), "")
        window = sized[0] if sized else WINDOW
        script = DRESSED_CATHEDRAL_SCRIPT.replace("0.5 screenshot", before_shot + "0.5 screenshot")
        run = os.path.join(tmp, name)
        os.mkdir(run)
        outputs[name] = run_host(host, data, run, script,
                                 {"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": LEVEL_ONE_OF_SEED_ZERO,
                                  "SKARVENDEL_HIDE_ENTITIES": "1", **extra},
                                 offscreen=True, host_args=("--v2a-dir", v2a, *host_args, *own_args),
                                 timeout=420 if window == WINDOW else 900, window=window)
        if "V2A environment on cathedral r" not in outputs[name]:
            raise AssertionError(f"the {name} run did not dress the level\n{outputs[name]}")
        views[name] = view_pixels(os.path.join(run, "level.png"), window)
        folders[name] = run
    return outputs, views, folders


def traced_instances(name, output, dressed):
    """The rt_instances and rt_asset_triangles of the run's last budget report after the level was dressed
    (the line `dressed` logs it), whose triangles are all known."""
    after = output[output.find(dressed):] if dressed in output else ""
    found = re.findall(r"scene-budget .* rt_instances=(\d+) rt_asset_triangles=(\d+) rt_triangle_count_unavailable=(\d+) ",
                       after)
    if "ray tracing: supported" not in output or not found:
        raise AssertionError(f"the {name} run traces nothing or logs no budget report after dressing\n{output[-4000:]}")
    check_no_validation_messages(output)
    instances, triangles, unknown = (int(v) for v in found[-1])
    if unknown:
        raise AssertionError(f"the {name} run's traced scene holds {unknown} meshes of unknown triangle counts")
    return instances, triangles


def traced_run(host, writer, env_writer):
    # Each run waits five seconds past the held tick, over which the budget report (every two seconds) comes
    # at least twice; the last one counts.
    traced = ("--rt", "on", "--profile")
    town_script = HOUSES_SCRIPT.replace("0.5 screenshot", "5 screenshot")
    outputs, _, _, _ = houses_runs(host, writer, env_writer, (("grass", {}), ("no_grass", {"SK_V2A_GRASS": "0"})),
                                   script=town_script, host_args=traced)
    town = {name: traced_instances(name, output, "V2A environment on town r") for name, output in outputs.items()}
    with tempfile.TemporaryDirectory() as tmp:
        outputs, _, _ = dressed_cathedral_runs(
            host, writer, env_writer, tmp,
            [(name, extra, (), "5 logpos\n") for name, extra in
             (("dressed", {}), ("no_decor", {"SKARVENDEL_V2A_DECOR": "0"}), ("no_relief", {"SK_V2A_RELIEF": "0"}))],
            host_args=traced)
    decor_models = re.search(r"V2A dungeon decor: .*?(\d+) models", outputs["dressed"])
    cathedral = {name: traced_instances(name, output, "V2A environment on cathedral r")
                 for name, output in outputs.items()}
    grass = town["grass"][0] - town["no_grass"][0]
    decor = cathedral["dressed"][0] - cathedral["no_decor"][0]
    relief = cathedral["dressed"][0] - cathedral["no_relief"][0]
    print(f"traced instances: town {town['grass'][0]} ({grass} grass), cathedral {cathedral['dressed'][0]} "
          f"({decor} decor of {decor_models.group(1) if decor_models else '?'} models, {relief} raised ground)")
    if grass <= 0 or town["grass"][1] <= town["no_grass"][1]:
        raise AssertionError(f"the town's grass is not traced: {town}")
    if not decor_models or decor < int(decor_models.group(1)) or cathedral["dressed"][1] <= cathedral["no_decor"][1]:
        raise AssertionError(f"the dungeon decor is not traced: {cathedral}\n{outputs['dressed'][-4000:]}")
    if relief <= 0 or cathedral["dressed"][1] <= cathedral["no_relief"][1]:
        raise AssertionError(f"the raised ground is not traced: {cathedral}")


def sizes_run(host, writer, env_writer):
    # The dressed cathedral's haze, bloom and lights at the sizes where a single pixel that is not a finite
    # number once took the whole view black: the same world shows as bright as in the 640x480 picture.
    sizes = ((640, 480), (1280, 720), (1920, 1080))
    with tempfile.TemporaryDirectory() as tmp:
        _, _, folders = dressed_cathedral_runs(
            host, writer, env_writer, tmp, [(f"{w}x{h}", {}, (), "", (w, h)) for w, h in sizes])
        means = {name: central_view_mean(os.path.join(folder, "level.png"), tuple(map(int, name.split("x"))))
                 for name, folder in folders.items()}
    print("mean level of the view's middle: " + ", ".join(f"{name} {m:.2f}" for name, m in means.items()))
    small = means["640x480"]
    if small < 4:
        raise AssertionError(f"the 640x480 view is dark: mean level {small:.2f}")
    for name, m in means.items():
        if abs(m - small) > 0.1 * small:
            raise AssertionError(f"the {name} view's mean level {m:.2f} is not within 10 % of the 640x480 "
                                 f"view's {small:.2f}")


def decor_run(host, writer, env_writer):
    # Held at an early tick: the props stand still, only their flames move with the ticks.
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "dump")
        outputs, views, folders = dressed_cathedral_runs(
            host, writer, env_writer, tmp,
            (("decor", {"SKARVENDEL_DUMP_LEVEL": dump}), ("bare", {"SKARVENDEL_V2A_DECOR": "0"}),
             ("traced", {"SKARVENDEL_CAPTURE_FPS": "20"}, ("--rt", "on"), "3 logpos\n")))
        with open(os.path.join(folders["decor"], "level.capture.json")) as f:
            capture = json.load(f)
        shown = outputs["decor"]
        counts = {}
        for key, pattern in (("bays", r"V2A native architecture: (\d+) textured wall bays"),
                             ("sconces", r"V2A dungeon: (\d+) topology-anchored fire baskets"),
                             ("sets", r"V2A dungeon decor: (\d+) wall sets, (\d+) corner sets")):
            found = re.search(pattern, shown)
            if not found:
                raise AssertionError(f"the log does not count the {key}\n{shown}")
            counts[key] = sum(int(g) for g in found.groups())
        print(f"bays {counts['bays']}, sconces {counts['sconces']}, decor sets {counts['sets']}")
        if min(counts.values()) == 0:
            raise AssertionError(f"the level got no bays, sconces or decor sets: {counts}\n{shown}")
        if "V2A dungeon decor:" in outputs["bare"]:
            raise AssertionError(f"SKARVENDEL_V2A_DECOR=0 still placed decor\n{outputs['bare']}")
        stems = sorted(f[:-6] for f in os.listdir(dump) if f.startswith("level_t1_") and f.endswith(".verts"))
        if not stems:
            raise AssertionError(f"the run dumped no cathedral level mesh: {os.listdir(dump)}")
        mask = wall_mask(os.path.join(dump, stems[-1]), capture["camera"], capture["look"]["camera"]["fov"], WINDOW)
        # Every pixel but the frame-rate label's corner, whose number differs between runs.
        differing = [p for p in differing_points(views["decor"], views["bare"], WINDOW[0])
                     if not in_fps_label_corner(*p, WINDOW[0])]
        at_walls = sum(1 for p in differing if p in mask)
        wall_share = len(mask) / len(views["decor"])
        print(f"{len(differing)} view pixels differ from the frame without decor, {at_walls} of them at the walls "
              f"(the walls cover {wall_share:.2f} of the view)")
        if at_walls < 100:
            raise AssertionError("the decor does not show at the level's walls")
        if at_walls / len(differing) <= wall_share:
            raise AssertionError("the frame with decor differs no more at the walls than elsewhere")
        # Traced, the dressed level is lit by its own lights as in raster: the town's sun, kept from the
        # start in town, no longer lights it, and 60 frames on (a frame is 0.05 s of script time on the
        # fixed frame clock) its bounce light has not grown past that (a base colour above 1 fed it back).
        # Both checks are reported, so that one failing does not hide how the other went.
        raster_mean = central_view_mean(os.path.join(folders["decor"], "level.png"), WINDOW)
        traced_mean = central_view_mean(os.path.join(folders["traced"], "level.png"), WINDOW)
        print(f"mean level of the view: traced {traced_mean:.2f}, raster {raster_mean:.2f}")
        unlike = []
        if abs(traced_mean - raster_mean) > 0.35 * raster_mean:
            unlike.append(f"the traced view's mean level {traced_mean:.2f} is not within 35 % of the raster view's "
                          f"{raster_mean:.2f}")
        # No floor the raster view lights goes black traced: those lit by the dungeon's ambient light alone
        # get it in the traced view too.
        black = black_where_lit_share(views["decor"], views["traced"])
        print(f"near-black traced where raster is lit: {black:.4f} of the 3D view")
        if black > 0.02:
            unlike.append(f"{black:.4f} of the 3D view is near-black in the traced view where the raster one is lit")
        if unlike:
            raise AssertionError("\n".join(unlike))


# The river of the town that sk_write_game_data writes with --town-river (gamedata/level_files.hpp): step k
# covers the 2 x 2 tile blocks with north corners (70 + 2k, 60 + 2k) and (72 + 2k, 60 + 2k), k = 0..7.
RIVER_STEPS = [(70 + 2 * k, 60 + 2 * k) for k in range(8)]


def river_cells():
    return [(x + dx, y + dy) for (x0, y) in RIVER_STEPS for x in (x0, x0 + 2) for dx in (0, 1) for dy in (0, 1)]


def region_pixels(camera, fov, cells, size, box=2):
    """The window pixels within `box` of where the centres of the cells (on the ground) are seen."""
    points = set()
    for x, z in cells:
        cx, cy = (int(round(v)) for v in project(camera, fov, [x + 0.5, 0.0, z + 0.5], size))
        for py in range(cy - box, cy + box + 1):
            for px in range(cx - box, cx + box + 1):
                if 0 <= px < size[0] and 0 <= py < int(size[1] * VIEW_ROWS):
                    points.add((px, py))
    return sorted(points)


def rgb_at(shot, points):
    width, _, channels, rows = shot
    return [tuple(rows[y][x * channels:x * channels + 3]) for x, y in points]


def median_colour(pixels):
    return [sorted(p[i] for p in pixels)[len(pixels) // 2] for i in range(3)]


def water_run(host, writer, env_writer):
    size = (480, 360)
    script = ("0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 time stop 12\n0 wait tick 12\n"
              "0.5 screenshot first.png\n0 time live\n0 time stop 22\n0 wait tick 22\n"
              "0.5 screenshot second.png\n0 time live\n0 exit\n")
    with tempfile.TemporaryDirectory() as tmp:
        data, v2a = os.path.join(tmp, "vhorak"), os.path.join(tmp, "v2a")
        subprocess.run([writer, data, "1", "--town-river"], check=True)
        subprocess.run([env_writer, v2a, "--river"], check=True)
        shots, captures = {}, {}
        for name, extra in (("water", {}), ("off", {"SKARVENDEL_WATER": "0"})):
            run = os.path.join(tmp, name)
            os.mkdir(run)
            output = run_host(host, data, run, script, {"SKARVENDEL_HIDE_ENTITIES": "1", **extra}, offscreen=True,
                              window=size, host_args=("--v2a-dir", v2a), timeout=400)
            if "V2A environment on town r" not in output:
                raise AssertionError(f"the {name} run did not dress the town\n{output}")
            builds = re.findall(r"water-build basin=false triangles=(\d+)", output)
            if not builds or int(builds[0]) == 0:
                raise AssertionError(f"the {name} run built no river triangles\n{output}")
            for shot in ("first", "second"):
                shots[name, shot] = decode_png(os.path.join(run, f"{shot}.png"))
                with open(os.path.join(run, f"{shot}.capture.json")) as f:
                    captures[name, shot] = json.load(f)
        first, second = captures["water", "first"]["water"], captures["water", "second"]["water"]
        print(f"water: chunks {first['visible_chunks']} / {second['visible_chunks']}, clock "
              f"{first['clock_seconds']} -> {second['clock_seconds']}")
        for report in (first, second):
            if not report["enabled"] or not report["animation_enabled"] or report["visible_chunks"] == 0:
                raise AssertionError(f"the water is not shown and animated: {report}")
            if not any(c["visible"] for c in report["river_chunks"]):
                raise AssertionError(f"no river chunk is visible: {report}")
        if not second["clock_seconds"] > first["clock_seconds"]:
            raise AssertionError(f"the water clock did not advance: {first['clock_seconds']} -> "
                                 f"{second['clock_seconds']}")
        off = captures["off", "first"]["water"]
        if off["enabled"] or off["visible_chunks"] != 0:
            raise AssertionError(f"SKARVENDEL_WATER=0 still shows water: {off}")

        capture = captures["water", "first"]
        camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
        if camera != captures["off", "first"]["camera"] or camera != captures["water", "second"]["camera"]:
            raise AssertionError("the captures were taken from different cameras")
        # The river's inner cells (water on all four sides), and the ground three tiles beside the river.
        cells = set(river_cells())
        inner = [c for c in cells if all((c[0] + dx, c[1] + dy) in cells for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)))]
        beside = sorted({(x + dx, y) for x, y in cells for dx in (-3, 3)} - cells
                        - {(x + dx, y) for x, y in cells for dx in (-2, -1, 1, 2)})
        region = region_pixels(camera, fov, inner, size)
        ground = region_pixels(camera, fov, beside, size)
        if len(region) < 200 or len(ground) < 200:
            raise AssertionError(f"the river is hardly in view: {len(region)} river and {len(ground)} ground pixels")
        # The held core keeps everything else still but the grass; the dark water's ripples and waves move
        # its pixels by a level or two.
        a, b = rgb_at(shots["water", "first"], region), rgb_at(shots["water", "second"], region)
        moved = sum(1 for p, q in zip(a, b) if p != q) / len(region)
        dry = rgb_at(shots["off", "first"], region)
        ground_colour = median_colour(rgb_at(shots["off", "first"], ground))

        def distance(pixels):
            return max(abs(x - y) for x, y in zip(median_colour(pixels), ground_colour))
        print(f"river region {len(region)} pixels: {moved:.3f} change between the captures; median colour "
              f"{median_colour(a)} with water, {median_colour(dry)} without, ground beside it {ground_colour}")
        if moved < 0.4:
            raise AssertionError("the river's pixels hardly change between the two captures")
        # Without the water the river's cells show their bank, lit as the ground beside them: as bright within a
        # third and far from the water's colour (the classic floor's decals over the ground beside keep the two
        # colours apart).
        bank, water = median_colour(dry), median_colour(a)
        if abs(sum(bank) - sum(ground_colour)) > sum(ground_colour) / 3 or \
                max(abs(x - y) for x, y in zip(bank, water)) < 40:
            raise AssertionError("without the water the river's cells do not show the ground beside them")
        # The ground beside is the converted town's, graded dark for night: the dark water stands at least 40 levels off it.
        if distance(a) < 40:
            raise AssertionError("with the water the river's cells look like the ground beside them")


# The haze's window view: close to the floor in front of the fixture level's chapel lancet at (45.18, 62.0),
# which faces +x, looking at it from the room (yaw 90 puts the eye on the +x side of the look target).
HAZE_VIEW = ("--look-set", "camera.fov=40", "--look-set", "camera.view_height=4", "--look-set", "camera.pitch=12",
             "--look-set", "camera.yaw=90")
HAZE_VIEW_SCRIPT = "0 look 46 61\n"


def box_region(capture, centre, axes, size):
    """The view pixels of a box in the world (its centre and three edge vectors, each the full edge) as the
    capture's camera sees it: the convex hull of its projected corners."""
    fov = capture["look"]["camera"]["fov"]
    corners = sorted(project(capture["camera"], fov,
                             [centre[j] + sum(k * axis[j] / 2 for k, axis in zip(signs, axes)) for j in range(3)], size)
                     for signs in ((a, b, c) for a in (-1, 1) for b in (-1, 1) for c in (-1, 1)))

    def half(points):
        chain = []
        for p in points:
            while len(chain) >= 2 and ((chain[-1][0] - chain[-2][0]) * (p[1] - chain[-2][1])
                                       - (chain[-1][1] - chain[-2][1]) * (p[0] - chain[-2][0])) <= 0:
                chain.pop()
            chain.append(p)
        return chain
    hull = half(corners)[:-1] + half(corners[::-1])[:-1]

    def inside(px, py):
        return all((bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0
                   for (ax, ay), (bx, by) in zip(hull, hull[1:] + hull[:1]))
    rows = int(size[1] * VIEW_ROWS)
    return {(px, py) for py in range(rows) for px in range(size[0]) if inside(px + 0.5, py + 0.5)}


def haze_beam_region(output, capture, size):
    """The view pixels of the beam volume that the haze hangs in front of the lancet nearest the haze's focus
    (the hero), or None when no lancet lies within the haze's 9 units."""
    listed = re.search(r"chapel window accents at \[([^\]]*)\]", output)
    pairs = re.findall(r"\(([-\d.]+), ([-\d.]+)\)", listed.group(1)) if listed else []
    lancets = [(float(x), float(z)) for x, z in pairs]
    focus = capture["camera"]["focus"]
    near = sorted((math.dist((x, z), (focus[0], focus[2])), x, z) for x, z in lancets)
    if not near or near[0][0] >= 9:
        return None
    _, x, z = near[0]
    # A lancet stands 0.18 off its wall line on the floor's side: that side is its normal.
    fx, fz = x - round(x), z - round(z)
    nx, nz = (math.copysign(1, fx), 0) if abs(fx) > abs(fz) else (0, math.copysign(1, fz))
    # Its light hangs 0.38 out at the anchor's height of 0.72; the beam's box is 0.48 below and 1.35 out
    # from the light, turned 0.24 down about the side axis, 1.25 wide, 1.3 high and 3.2 long.
    light = (x + nx * 0.38, 0.72, z + nz * 0.38)
    centre = (light[0] + nx * 1.35, light[1] - 0.48, light[2] + nz * 1.35)
    side, turn = (nz, 0, -nx), 0.24
    forward = (nx * math.cos(turn), -math.sin(turn), nz * math.cos(turn))
    up = (nx * math.sin(turn), math.cos(turn), nz * math.sin(turn))
    return box_region(capture, centre, ([v * 1.25 for v in side], [v * 1.3 for v in up], [v * 3.2 for v in forward]),
                      size)


# The sparks' view: at the height of the fixture level's wall sconce at (45.59, 1.62, 73.6) on the wall line
# x = 46, from about 3 units out in the room (yaw 270 puts the eye on the -x side of the look target). The look
# target lies 9 units behind the wall, so that the view's centre meets the wall just above the sconce.
SPARKS_VIEW = ("--look-set", "camera.fov=20", "--look-set", "camera.view_height=5", "--look-set", "camera.pitch=12",
               "--look-set", "camera.yaw=270")
SPARKS_VIEW_SCRIPT = "0 look 54 73\n"


def sconce_sparks_region(output, capture, size):
    """The view pixels above the sconce nearest the eye among those whose embers' origin (logged with the fire
    baskets) the capture's camera sees, or None when it sees none: a box 0.6 wide and 1.2 high from just below
    the origin, which holds the flame tongues and the sparks of an ember emitter of the sconce's scale."""
    listed = re.search(r"topology-anchored fire baskets, embers at \[([^\]]*)\]", output)
    fires = [tuple(float(v) for v in t)
             for t in re.findall(r"\(([-\d.]+), ([-\d.]+), ([-\d.]+)\)", listed.group(1))] if listed else []
    camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
    eye = camera["eye"]
    target = camera["look_at"] or camera["focus"]
    forward = [t - e for t, e in zip(target, eye)]
    rows = int(size[1] * VIEW_ROWS)

    def seen(p):
        if sum((a - e) * f for a, e, f in zip(p, eye, forward)) <= 0:
            return False
        x, y = project(camera, fov, list(p), size)
        return 0 <= x < size[0] and 0 <= y < rows
    near = sorted((math.dist(p, eye), p) for p in fires if seen(p))
    if not near:
        return None
    x, y, z = near[0][1]
    return box_region(capture, (x, y + 0.5, z), ((0.6, 0, 0), (0, 1.2, 0), (0, 0, 0.6)), size)


def haze_run(host, writer, env_writer):
    # Held at one tick: the cards and the haze stand still, so the runs show the same frame but for them.
    # The particles are compared in the sparks' view of a wall sconce, the haze in the window view, each
    # turned off in the second of its two runs.
    with tempfile.TemporaryDirectory() as tmp:
        outputs, views, folders = dressed_cathedral_runs(
            host, writer, env_writer, tmp,
            (("shown", {}, SPARKS_VIEW, SPARKS_VIEW_SCRIPT),
             ("no_particles", {"SKARVENDEL_PARTICLES": "0"}, SPARKS_VIEW, SPARKS_VIEW_SCRIPT),
             ("haze", {}, HAZE_VIEW, HAZE_VIEW_SCRIPT),
             ("no_haze", {"SKARVENDEL_LOCAL_FOG": "0"}, HAZE_VIEW, HAZE_VIEW_SCRIPT)),
            # The look's distance fog tints what lies behind the haze: left out, so that only the haze differs.
            host_args=("--look-set", "dungeon.fog.enabled=false"))
        lines = re.findall(r"source haze: revision=(\d+) active=(\w+) selected_volumes=(\d+) max_volumes=(\d+) "
                           r"ray_steps=(\d+)", outputs["haze"])
        print(f"haze lines: {lines}")
        if not any(a == "true" and int(n) > 0 and m == "1" and k == "8" for _, a, n, m, k in lines):
            raise AssertionError(f"the haze never selected a volume\n{outputs['haze']}")
        off = re.findall(r"source haze: revision=\d+ active=(\w+) selected_volumes=\d+ max_volumes=0 ray_steps=0",
                         outputs["no_haze"])
        if not off or any(a != "false" for a in off):
            raise AssertionError(f"SKARVENDEL_LOCAL_FOG=0 left the haze on\n{outputs['no_haze']}")

        def label(p):
            # The frame-rate label's corner, whose number differs between runs.
            return in_fps_label_corner(*p, WINDOW[0])

        with open(os.path.join(folders["shown"], "level.capture.json")) as f:
            capture = json.load(f)
        sparks = sconce_sparks_region(outputs["shown"], capture, WINDOW)
        if sparks is None:
            raise AssertionError(f"no sconce's embers lie in the sparks' view: {capture['camera']}\n{outputs['shown']}")
        # The sconces' lights flicker by their entities' indices, which the card pool shifts: without the
        # particles the lit walls differ by up to about 16 levels. The glowing cards differ by more.
        moved = {(i % WINDOW[0], i // WINDOW[0]): max(abs(p - q) for p, q in zip(a, b))
                 for i, (a, b) in enumerate(zip(views["shown"], views["no_particles"]))}
        clear = sum(1 for p, v in moved.items() if p in sparks and v >= 24)
        stray = sum(1 for p, v in moved.items() if p not in sparks and not label(p) and v >= 24)
        print(f"sparks region {len(sparks)} pixels: {clear} differ by at least 24 levels from the frame without "
              f"particles, {sum(1 for p, v in moved.items() if p in sparks and v >= 9)} by more than 8; outside it "
              f"{stray} by at least 24")
        if clear < 40:
            raise AssertionError("the region above the sconce does not show the particles")
        if stray * 5 > clear:
            raise AssertionError("the frame without particles differs as much away from the sconce")

        with open(os.path.join(folders["haze"], "level.capture.json")) as f:
            capture = json.load(f)
        region = haze_beam_region(outputs["haze"], capture, WINDOW)
        if region is None:
            raise AssertionError(f"no chapel lancet lies within the haze's reach of the hero\n{outputs['haze']}")
        if len(region) < 500:
            raise AssertionError(f"the haze's beam is hardly in the window view: {len(region)} pixels")
        # What each pixel loses without the haze, in its most changed channel.
        lost = {(i % WINDOW[0], i // WINDOW[0]): max(p - q for p, q in zip(a, b))
                for i, (a, b) in enumerate(zip(views["haze"], views["no_haze"]))}
        inside = [v for p, v in lost.items() if p in region]
        outside = [v for p, v in lost.items() if p not in region and not label(p)]
        clear = sum(1 for v in inside if v >= 5)
        stray = sum(1 for v in outside if v >= 3)
        print(f"haze region {len(region)} pixels: {clear} lose at least 5 levels without the haze (most "
              f"{max(inside)}), {sum(1 for v in inside if v >= 3)} at least 3; outside it {stray} lose 3 or more")
        # The beam's thin haze lies mostly in front of the lit lancet and its wall: it brightens them by a few
        # levels, up to about 8, and nothing beyond its box.
        if clear < 40:
            raise AssertionError("the haze region does not darken clearly where the haze is taken away")
        if stray * 10 > sum(1 for v in inside if v >= 3):
            raise AssertionError("the view darkens without the haze outside the haze's region")


def main():
    mode, host, writer = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"env": env_run, "relief": relief_run, "oom": oom_run, "lod": lod_run, "well": well_run,
     "prefetch": prefetch_run, "grass": grass_run, "streaks": streaks_run, "label": label_run,
     "houses": houses_run, "decor": decor_run, "traced": traced_run, "sizes": sizes_run, "water": water_run,
     "haze": haze_run}[mode](host, writer, os.path.abspath(sys.argv[4]))
    print(f"{mode}: ok")


if __name__ == "__main__":
    main()
