"""The host's ray-traced lighting as the player meets it, on the synthetic game data.

  raytrace_run_test.py cathedral HOST WRITER   offscreen on lavapipe with the validation layers: the warrior
                                               enters cathedral level 1 with "--rt on" and the core is held
                                               at one tick. The log reports ray tracing as supported, the
                                               3D view differs from the raster run's at that tick while the
                                               interface (its layer and the panel rows) is pixel-equal, and
                                               after Ctrl+T the frame matches the raster run's within 2
                                               levels on 99 % of its pixels; "--rt medium" (ReSTIR) runs
                                               without validation messages and lights the view too. The
                                               level's own lights light the traced views: their mean levels
                                               are within 35 % of the raster view's, that of the "--rt on" run
                                               with the dungeon look's sun and sky at 0 and that of the ReSTIR
                                               run with the default look (the town's sun, kept from the start
                                               in town, lit the traced dungeon). At most 2 % of the 3D view
                                               is near-black in the "--rt on" view, or in the ReSTIR one,
                                               where the raster one is lit.
  raytrace_run_test.py null HOST WRITER        the same start on the Null back-end: the probe reports the
                                               missing features, Ctrl+T warns that the GPU cannot ray-trace
                                               and ray tracing is never switched on.
  raytrace_run_test.py medium HOST WRITER PACK_WRITER
                                               "--rt medium" with the HD pack's skinned warrior model on the
                                               fixed frame clock: the warrior walks, the core is held at one
                                               tick and 8 consecutive frames follow, camera and hero still.
                                               The denoised frames' per-pixel variance over the 8 frames is
                                               below half that of the run with SKARVENDEL_RT_DEBUG=nodenoise;
                                               the denoiser's albedo, normal and distance views each give a
                                               frame of their own. The hero's silhouette is lit in the traced
                                               frame, and round the hero, outside its silhouette (as the
                                               rim light's presence view paints it) and outside what the hero
                                               changes in the raster frames (its shadow-mapped shadow), the
                                               frame is darker than in the run with the hero hidden ("probe
                                               hide player"): the hero's traced shadow and occlusion darken
                                               more pixels there than twice the frame noise (those one still
                                               frame darkens against the next) and than in the raster frames.
                                               No run logs a validation message.
  raytrace_run_test.py still HOST WRITER       "--rt on" at the default look in the town and in cathedral level
                                               1 on the fixed frame clock, the core held and the camera still:
                                               3.3 s after the first held frame, at most 0.5 % of the 3D view
                                               changes by more than 8 levels in the second that follows (the
                                               temporal anti-aliasing's jitter cycle no longer shimmers along
                                               the tile edges). No run logs a validation message.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from first_person_body_run_test import humanoid_glb  # noqa: E402
from host_run_test import decode_png  # noqa: E402
from world_run_support import (LEVEL_ONE_OF_SEED_ZERO, VIEW_ROWS, black_where_lit_share, central_view_mean,  # noqa: E402
                               check_no_validation_messages, environment, luminance, project, view_pixels)

WINDOW = (320, 240)
TICK = 60
START = (f"0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n0 time stop {TICK}\n0 wait tick {TICK}\n"
         "0.5 screenshot level.png\n0 uilayer ui.png\n")
# The dungeon look's sun and sky at 0: only the level's own lights are left to light a level.
NO_SUN_OR_SKY = ("--look-set", "dungeon.sun_lux=0", "--look-set", "dungeon.sky_intensity=0")
# Ctrl+T through the script's key input. A screenshot ends the frame's steps, so the later one comes frames
# after the switch; it waits two seconds of frame time, over which the fades that follow the ray-tracing
# flag (the light shadows and the fog near the hero) settle back to their raster values.
CTRL_T = "0 hold ctrl\n0.1 key KeyT\n0.1 release ctrl\n0.2 screenshot switching.png\n2 screenshot back.png\n"


def run_host(host, data, folder, script, extra_env=None, host_args=(), level_one=True):
    path = os.path.join(folder, "run.txt")
    with open(path, "w") as f:
        f.write(script)
    cmd = [host, "--offscreen", "--mute", "--fps", "off", "--window", f"{WINDOW[0]}x{WINDOW[1]}", "--ui-size",
           "640x480", "--hero", "Aria", "--class", "warrior", "--script", path, *host_args, "--", "--ashmourn", "--data-dir", data]
    # The switches of the calling environment are dropped; those the run names are kept.
    # The views were framed on the first level of seed 0.
    env = environment({"SKARVENDEL_HOST_START_LEVEL": "1", "SKARVENDEL_HOST_LEVEL_SEED": LEVEL_ONE_OF_SEED_ZERO}
                      if level_one else None)
    env.pop("SKARVENDEL_RT", None)
    env.pop("SKARVENDEL_RT_DEBUG", None)
    env.update(extra_env or {})
    done = subprocess.run(cmd, cwd=folder, env=env, capture_output=True, text=True, timeout=900)
    output = done.stdout + done.stderr
    if done.returncode != 0:
        raise AssertionError(f"exit status {done.returncode}\n{output[-8000:]}")
    return output


def pixels(path):
    width, height, channels, rows = decode_png(path)
    if (width, height) != WINDOW:
        raise AssertionError(f"{path} is {width}x{height}, not the window's size")
    return [[tuple(row[i:i + 3]) for i in range(0, width * channels, channels)] for row in rows]


def largest_difference(p, q):
    return max(abs(a - b) for a, b in zip(p, q))


def cathedral_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        runs = {}
        for name, args, script in (("raster", (), START + "0 exit\n"),
                                   ("traced", ("--rt", "on", *NO_SUN_OR_SKY), START + CTRL_T + "0 exit\n"),
                                   ("restir", ("--rt", "medium"), START + "0 exit\n")):
            folder = os.path.join(tmp, name)
            os.mkdir(folder)
            output = run_host(host, data, folder, script, host_args=args)
            check_no_validation_messages(output)
            runs[name] = (folder, output)
        raster_folder, raster_log = runs["raster"]
        traced_folder, traced_log = runs["traced"]
        for log in (raster_log, traced_log):
            if "ray tracing: supported (Varnel)" not in log:
                raise AssertionError(f"the probe did not report ray tracing as supported\n{log[-8000:]}")
        if "ray tracing on (" in raster_log:
            raise AssertionError(f"the run without --rt switched ray tracing on\n{raster_log[-8000:]}")
        for line in ("ray tracing on (low quality)", "ray tracing: off", "ray tracing off: raster PBR"):
            if line not in traced_log:
                raise AssertionError(f"the traced run does not log {line!r}\n{traced_log[-8000:]}")
        restir_folder, restir_log = runs["restir"]
        if "ray tracing on (medium quality)" not in restir_log:
            raise AssertionError(f"the medium run does not switch ReSTIR on\n{restir_log[-8000:]}")

        raster = pixels(os.path.join(raster_folder, "level.png"))
        traced = pixels(os.path.join(traced_folder, "level.png"))
        view_rows = int(WINDOW[1] * VIEW_ROWS)
        differing = sum(1 for y in range(view_rows) for x in range(WINDOW[0])
                        if largest_difference(raster[y][x], traced[y][x]) > 8)
        share = differing / (view_rows * WINDOW[0])
        print(f"traced against raster at tick {TICK}: {share:.3f} of the 3D view differs by more than 8 levels")
        if share < 0.05:
            raise AssertionError(f"the traced 3D view hardly differs from the raster one ({share:.3f})")
        restir = pixels(os.path.join(restir_folder, "level.png"))
        restir_share = sum(1 for y in range(view_rows) for x in range(WINDOW[0])
                           if largest_difference(raster[y][x], restir[y][x]) > 8) / (view_rows * WINDOW[0])
        print(f"ReSTIR (medium) against raster: {restir_share:.3f} of the 3D view differs by more than 8 levels")
        if restir_share < 0.05:
            raise AssertionError(f"the ReSTIR 3D view hardly differs from the raster one ({restir_share:.3f})")
        # The traced views are lit by the level's lights as the raster one is; what they add is those lights'
        # bounce, not a sun or a sky the look does not have.
        # Both are reported, so that one failing does not hide how the other went.
        raster_mean = central_view_mean(os.path.join(raster_folder, "level.png"), WINDOW)
        unlike = []
        for name, folder in (("traced (sun and sky at 0)", traced_folder), ("ReSTIR", restir_folder)):
            mean = central_view_mean(os.path.join(folder, "level.png"), WINDOW)
            print(f"mean level of the view: {name} {mean:.2f}, raster {raster_mean:.2f}")
            if abs(mean - raster_mean) > 0.35 * raster_mean:
                unlike.append(f"the {name} view's mean level {mean:.2f} is not within 35 % of the raster view's "
                              f"{raster_mean:.2f}")
        # No surface the raster view lights goes black in the traced ones (a wall seen from behind is lit from
        # its normal's side in both; the dungeon's ambient light reaches both views' surfaces).
        raster_view = view_pixels(os.path.join(raster_folder, "level.png"))
        for name, folder in (("traced", traced_folder), ("ReSTIR", restir_folder)):
            black = black_where_lit_share(raster_view, view_pixels(os.path.join(folder, "level.png")))
            print(f"near-black {name} where raster is lit: {black:.4f} of the 3D view")
            if black > 0.02:
                unlike.append(f"{black:.4f} of the 3D view is near-black in the {name} view where the raster one "
                              "is lit")
        if unlike:
            raise AssertionError("\n".join(unlike))
        # The panel below the 3D view comes from the interface layer alone.
        panel = [(x, y) for y in range(WINDOW[1] - 48, WINDOW[1]) for x in range(WINDOW[0])
                 if raster[y][x] != traced[y][x]]
        if panel:
            raise AssertionError(f"the panel rows differ at {len(panel)} pixels, first {panel[0]}")
        if decode_png(os.path.join(raster_folder, "ui.png")) != decode_png(os.path.join(traced_folder, "ui.png")):
            raise AssertionError("the interface layer differs between the traced and the raster run")

        back = pixels(os.path.join(traced_folder, "back.png"))
        close = sum(1 for y in range(WINDOW[1]) for x in range(WINDOW[0])
                    if largest_difference(raster[y][x], back[y][x]) <= 2)
        close_share = close / (WINDOW[0] * WINDOW[1])
        print(f"after Ctrl+T: {close_share:.4f} of the frame within 2 levels of the raster run")
        if close_share < 0.99:
            raise AssertionError(f"after Ctrl+T only {close_share:.4f} of the frame matches the raster run")


def null_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        script = ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n0 hold ctrl\n0.1 key KeyT\n"
                  "0.1 release ctrl\n0.2 gameplaystate state.json\n0 exit\n")
        output = run_host(host, data, tmp, script, {"SKARVENDEL_GPU_BACKEND": "null"}, ("--rt", "on"))
        for line in ("ray tracing: not supported by this GPU (missing ", "ray tracing is not supported on this GPU"):
            if line not in output:
                raise AssertionError(f"the Null back-end run does not log {line!r}\n{output[-8000:]}")
        for line in ("ray tracing on (", "ray tracing: on", "ray tracing: off", "ray tracing off: raster PBR"):
            if line in output:
                raise AssertionError(f"the Null back-end run logs {line!r}\n{output[-8000:]}")
        print("Null back-end: Ctrl+T warns and leaves ray tracing off")


# The medium runs. The fixed frame clock (a frame is one game tick, 0.05 s of script time) plays the same
# ticks in every run, so that the hero stands on the same spot at the held tick however slowly the machine
# draws. The warrior walks three tiles west from its start (49.5, 68.5) and is held mid-walk; one second of
# frames later the camera has settled, and the 8 frames after the screenshot are consecutive (a screenshot
# ends its frame's steps).
WALK_TICK = 50
CLOCK = {"SKARVENDEL_CAPTURE_FPS": "20"}
WINDOW_FRAMES = 8


def walk_script(hidden=False, window=False):
    return ("0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n"
            + ("0 probe hide player\n" if hidden else "")
            + f"0 walkto 46 68 3\n0 time stop {WALK_TICK}\n0 wait tick {WALK_TICK}\n1 screenshot hero.png\n"
            + ("".join(f"0 screenshot frame{i}.png\n" for i in range(WINDOW_FRAMES)) if window else "")
            + "0 exit\n")


def darkened(lit, dark, region):
    """The pixels of the region where `dark` is darker than `lit` by more than 3 levels of luminance: two
    traced runs of one script on the fixed clock differ by up to 3 levels on single pixels, a shadow darkens
    a patch of pixels beyond that."""
    return sum(1 for x, y in region if luminance(lit[y][x]) - luminance(dark[y][x]) > 3)


def view_variance(frames):
    """The per-pixel variance of the channels over the frames, the mean over the 3D view."""
    rows = int(WINDOW[1] * VIEW_ROWS)
    total = 0.0
    for y in range(rows):
        for x in range(WINDOW[0]):
            for c in range(3):
                values = [f[y][x][c] for f in frames]
                mean = sum(values) / len(values)
                total += sum((v - mean) ** 2 for v in values) / len(values)
    return total / (rows * WINDOW[0] * 3)


def view_share(a, b, threshold=8):
    rows = int(WINDOW[1] * VIEW_ROWS)
    return sum(1 for y in range(rows) for x in range(WINDOW[0])
               if largest_difference(a[y][x], b[y][x]) > threshold) / (rows * WINDOW[0])


def grown(pixels_set, by):
    return {(x + dx, y + dy) for x, y in pixels_set for dx in range(-by, by + 1) for dy in range(-by, by + 1)}


def hero_region(capture, silhouette, raster_changed):
    """The window pixels round the hero where only traced light can tell the hero is there: the box that the
    ground 1.5 units round the hero's position and 1.8 units above it project to, less the silhouette grown
    by the 2 pixels that the temporal anti-aliasing spreads an edge over, and less what the hero changes in
    the raster frames (its shadow-mapped shadow) grown by a pixel."""
    camera, fov = capture["camera"], capture["look"]["camera"]["fov"]
    x, y, z = capture["player"]["position"]
    seen = [project(camera, fov, (x + dx, y + h, z + dz), WINDOW) for dx in (-1.5, 1.5) for dz in (-1.5, 1.5)
            for h in (0.0, 1.8)]
    x0, y0 = max(0, min(p[0] for p in seen)), max(0, min(p[1] for p in seen))
    x1, y1 = min(WINDOW[0], max(p[0] for p in seen)), min(int(WINDOW[1] * VIEW_ROWS), max(p[1] for p in seen))
    near = grown(silhouette, 2) | grown(raster_changed, 1)
    return [(px, py) for py in range(int(y0), int(y1) + 1) for px in range(int(x0), int(x1) + 1)
            if px < WINDOW[0] and py < int(WINDOW[1] * VIEW_ROWS) and x0 <= px + 0.5 <= x1 and y0 <= py + 0.5 <= y1
            and (px, py) not in near]


def medium_run(host, writer, pack_writer):
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack")
        subprocess.run([writer, data, "1"], check=True)
        subprocess.run([pack_writer, pack, "1"], check=True)
        model = os.path.join(pack, "3d", "warrior", "warrior.glb")
        os.makedirs(os.path.dirname(model), exist_ok=True)
        with open(model, "wb") as f:
            f.write(humanoid_glb())
        medium = ("--rt", "medium", "--hd-dir", pack)
        raster = ("--hd-dir", pack)
        plan = (("traced", medium, {}, walk_script(window=True)),
                ("nodenoise", medium, {"SKARVENDEL_RT_DEBUG": "nodenoise"}, walk_script(window=True)),
                ("albedo", medium, {"SKARVENDEL_RT_DEBUG": "albedo"}, walk_script()),
                ("normal", medium, {"SKARVENDEL_RT_DEBUG": "normal"}, walk_script()),
                ("distance", medium, {"SKARVENDEL_RT_DEBUG": "distance"}, walk_script()),
                ("traced_hidden", medium, {}, walk_script(hidden=True)),
                ("raster", raster, {}, walk_script()),
                ("raster_hidden", raster, {}, walk_script(hidden=True)),
                ("presence", raster, {"SKARVENDEL_CHARACTER_RIM_DEBUG": "presence"}, walk_script()))
        runs = {}
        for name, args, switches, script in plan:
            folder = os.path.join(tmp, name)
            os.mkdir(folder)
            output = run_host(host, data, folder, script, {**CLOCK, **switches}, args)
            check_no_validation_messages(output)
            traced = args == medium
            if traced and "ray tracing on (medium quality)" not in output:
                raise AssertionError(f"the {name} run does not switch ReSTIR on\n{output[-8000:]}")
            if not traced and "ray tracing on (" in output:
                raise AssertionError(f"the {name} run switched ray tracing on\n{output[-8000:]}")
            if "probe hide player" in script and "probe: hide objects named '*player*'" not in output:
                raise AssertionError(f"the {name} run did not hide the hero\n{output[-8000:]}")
            with open(os.path.join(folder, "hero.capture.json")) as f:
                capture = json.load(f)
            runs[name] = (folder, capture, pixels(os.path.join(folder, "hero.png")))
        # Every run shows the same moment: the held tick, the hero on the same spot, the same camera.
        _, first, _ = runs["traced"]
        for name, (_, capture, _) in runs.items():
            seen = (capture["game_tick"], capture["player"]["position"], capture["camera"]["eye"])
            if seen != (first["game_tick"], first["player"]["position"], first["camera"]["eye"]):
                raise AssertionError(f"the {name} run's screenshot shows another moment: {seen}")
        if first["game_tick"] != WALK_TICK or first["player"]["animation"] != 1:
            raise AssertionError(f"the hero is not walking at tick {WALK_TICK}: {first['player']}")

        def window_of(name):
            return [pixels(os.path.join(runs[name][0], f"frame{i}.png")) for i in range(WINDOW_FRAMES)]

        # The denoiser over the still window.
        traced_window = window_of("traced")
        denoised, noisy = view_variance(traced_window), view_variance(window_of("nodenoise"))
        print(f"pixel variance over {WINDOW_FRAMES} still frames: {denoised:.3f} denoised, {noisy:.3f} with "
              f"nodenoise")
        failures = []
        if not denoised < 0.5 * noisy:
            failures.append(f"the denoised frames vary {denoised:.3f}, not below half of {noisy:.3f}")

        # The debug views: each its own frame, unlike the normal one and unlike each other.
        traced = runs["traced"][2]
        views = ("albedo", "normal", "distance")
        for i, name in enumerate(views):
            for other, frame in [("normal frame", traced)] + [(v, runs[v][2]) for v in views[i + 1:]]:
                share = view_share(runs[name][2], frame)
                print(f"the {name} view against the {other}: {share:.3f} of the 3D view differs by more than 8")
                if share < 0.2:
                    failures.append(f"the denoiser's {name} view hardly differs from the {other} ({share:.3f})")

        # The hero in the traced frame: its silhouette is where the presence view paints the model.
        raster_frame, presence = runs["raster"][2], runs["presence"][2]
        rows = int(WINDOW[1] * VIEW_ROWS)
        silhouette = {(x, y) for y in range(rows) for x in range(WINDOW[0])
                      if largest_difference(presence[y][x], raster_frame[y][x]) > 2}
        hidden = runs["traced_hidden"][2]
        lit = sum(largest_difference(traced[y][x], hidden[y][x]) for x, y in silhouette) / max(len(silhouette), 1)
        print(f"the hero's silhouette: {len(silhouette)} pixels, differing by {lit:.1f} levels on average from the "
              "traced run with the hero hidden")
        if len(silhouette) < 40 or lit < 24:
            failures.append("the traced frame does not show the hero's lit silhouette")
        raster_hidden = runs["raster_hidden"][2]
        raster_changed = {(x, y) for y in range(rows) for x in range(WINDOW[0])
                          if largest_difference(raster_frame[y][x], raster_hidden[y][x]) > 2}
        region = hero_region(first, silhouette, raster_changed)
        traced_shadow = darkened(hidden, traced, region)
        raster_shadow = darkened(raster_hidden, raster_frame, region)
        # The frame noise: the pixels that one frame of the still window darkens against the next, either way,
        # the mean over the window's pairs.
        noise = sum(max(darkened(a, b, region), darkened(b, a, region))
                    for a, b in zip(traced_window, traced_window[1:])) / (WINDOW_FRAMES - 1)
        print(f"round the hero, outside its silhouette and its raster shadow ({len(region)} pixels), the hero "
              f"darkens {traced_shadow} pixels of the traced frame (frame noise {noise:.1f}) and {raster_shadow} of "
              "the raster frame")
        if not traced_shadow > max(2 * noise, raster_shadow):
            failures.append(f"the hero casts no traced shadow or occlusion round itself: it darkens {traced_shadow} "
                            f"pixels of the traced frame there, against {noise:.1f} of frame noise and "
                            f"{raster_shadow} of the raster frame")
        # Every check is reported, so that one failing does not hide how the others went.
        if failures:
            raise AssertionError("\n".join(failures))


# The still runs: 20 frames a second of the fixed clock, so that a second is 20 presented frames however
# slowly the machine draws them (not a multiple of the jitter's eight).
STILL_CLOCK = {"SKARVENDEL_CAPTURE_FPS": "20"}
STILL_SCRIPT = ("0 time stop {tick}\n0 wait tick {tick}\n0 screenshot first.png\n3.3 screenshot settled.png\n"
                "1 screenshot later.png\n0 exit\n")


def still_run(host, writer):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        failures = []
        for name, arrival, level_one in (("town", "0 wait ingame\n", False), ("level 1", "0 wait level 1\n", True)):
            folder = os.path.join(tmp, name.replace(" ", "_"))
            os.mkdir(folder)
            script = "0.3 waitui -loading\n" + arrival + "0 waitui -loading\n" + STILL_SCRIPT.format(tick=TICK)
            output = run_host(host, data, folder, script, STILL_CLOCK, ("--rt", "on"), level_one)
            check_no_validation_messages(output)
            if "ray tracing on (low quality)" not in output:
                raise AssertionError(f"the {name} run does not switch ray tracing on\n{output[-8000:]}")
            captures = []
            for shot in ("settled", "later"):
                with open(os.path.join(folder, f"{shot}.capture.json")) as f:
                    captures.append(json.load(f))
            if any(c["game_tick"] != TICK or c["camera"]["eye"] != captures[0]["camera"]["eye"] for c in captures):
                raise AssertionError(f"the {name} run's core or camera moved: {[c['camera'] for c in captures]}")
            settled, later = (pixels(os.path.join(folder, f"{shot}.png")) for shot in ("settled", "later"))
            share = view_share(settled, later)
            print(f"{name}: {100 * share:.2f} % of the still traced 3D view changes by more than 8 levels in the "
                  "second after 3.3 s")
            if share > 0.005:
                failures.append(f"the still traced {name} does not settle: {100 * share:.2f} % of its 3D view changes "
                                "by more than 8 levels from one second to the next")
        if failures:
            raise AssertionError("\n".join(failures))


def main():
    mode, host, writer = sys.argv[1:4]
    if mode == "medium":
        medium_run(os.path.abspath(host), os.path.abspath(writer), os.path.abspath(sys.argv[4]))
        return
    {"cathedral": cathedral_run, "null": null_run, "still": still_run}[mode](os.path.abspath(host), os.path.abspath(writer))


if __name__ == "__main__":
    main()
