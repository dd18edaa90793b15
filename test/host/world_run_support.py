#!/usr/bin/env python3
"""What the host's world runs and the other host run scripts share: the host's run environment, a host
run with its validation check, the 3D view's pixels and their comparisons, the classic orbit camera's
projection, the houses town's runs, the wall masks of a level mesh, the dressed cathedral's level seed
and the mean level of a view's middle."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402

WINDOW = (320, 240)
# The classic panel takes the bottom of the interface; the 3D view shows above it.
VIEW_ROWS = 0.7


def environment(extra=None):
    env = dict(os.environ)
    env["SKARVENDEL_GPU_BACKEND"] = "vulkan"
    env["SDL_AUDIODRIVER"] = "dummy"
    env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
    env.pop("SKARVENDEL_HOST_START_LEVEL", None)
    # A solo game otherwise takes a game seed of its own, and with it its levels and quests: every run plays
    # the same ones. Seed 71 leaves out the banner quest, whose level's way down the synthetic data's banner
    # piece does not hold.
    env.setdefault("SKARVENDEL_HOST_GAME_SEED", "71")
    # Each game draws its town's seed from the local generator: runs that are compared seed it alike.
    env.setdefault("SKARVENDEL_HOST_LOCAL_SEED", "7")
    env.update(extra or {})
    return env


def check_no_validation_messages(output):
    for marker in ("Validation Error", "VUID-", "engine::render: validation"):
        if marker in output:
            raise AssertionError(f"validation messages in the run:\n{output}")


def run_host(host, data, folder, script, extra_env=None, offscreen=False, timeout=120, window=WINDOW, host_args=()):
    path = os.path.join(folder, "run.txt")
    with open(path, "w") as f:
        f.write(script)
    cmd = [host, *(["--offscreen"] if offscreen else []), "--mute", "--window", f"{window[0]}x{window[1]}", "--ui-size", "640x480", "--hero", "Aria",
           "--class", "rogue", "--script", path, *host_args, "--", "--ashmourn", "--data-dir", data]
    done = subprocess.run(cmd, cwd=folder, env=environment(extra_env), capture_output=True, text=True,
                          timeout=timeout)
    output = done.stdout + done.stderr
    if done.returncode != 0:
        raise AssertionError(f"exit status {done.returncode}\n{output}")
    check_no_validation_messages(output)
    return output


def view_pixels(path, window=WINDOW):
    width, height, channels, rows = decode_png(path)
    if (width, height) != tuple(window):
        raise AssertionError(f"{path} is {width}x{height}, not the window's size")
    out = []
    for row in rows[:int(height * VIEW_ROWS)]:
        out.extend(tuple(row[i:i + 3]) for i in range(0, len(row), channels))
    return out


def luminance(p):
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]


def black_where_lit_share(raster, traced):
    """The share of the 3D view (view_pixels of two frames of one size) that is near-black in `traced`
    (luminance below 8) where `raster` shows a lit surface (luminance 24 or more, three times that)."""
    return sum(1 for r, t in zip(raster, traced) if luminance(t) < 8 and luminance(r) >= 24) / len(raster)


def differing_share(a, b):
    return sum(1 for p, q in zip(a, b) if max(abs(x - y) for x, y in zip(p, q)) > 8) / len(a)


def differing_points(a, b, width):
    return [(i % width, i // width) for i, (p, q) in enumerate(zip(a, b)) if max(abs(x - y) for x, y in zip(p, q)) > 8]


def project(camera, fov_degrees, point, size):
    """The window pixel a world point is seen at by the classic orbit's camera (up is +y)."""
    eye = camera["eye"]
    target = camera["look_at"] or camera["focus"]

    def sub(a, b):
        return [x - y for x, y in zip(a, b)]

    def dot(a, b):
        return sum(x * y for x, y in zip(a, b))

    def cross(a, b):
        return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

    def unit(a):
        n = math.sqrt(dot(a, a))
        return [x / n for x in a]
    forward = unit(sub(target, eye))
    right = unit(cross(forward, [0, 1, 0]))
    up = cross(right, forward)
    d = sub(point, eye)
    depth = dot(d, forward)
    t = math.tan(math.radians(fov_degrees) / 2)
    ndc_x = dot(d, right) / (depth * t * size[0] / size[1])
    ndc_y = dot(d, up) / (depth * t)
    return (ndc_x + 1) * size[0] / 2, (1 - ndc_y) * size[1] / 2


def differing_near(a, b, width, centre, box):
    cx, cy = centre
    return sum(1 for (x, y) in differing_points(a, b, width) if abs(x - cx) <= box[0] and abs(y - cy) <= box[1])


HOUSES_SCRIPT = ("0.3 waitui -loading\n0 wait ingame\n0 waitui -loading\n0 time stop 4\n0 wait tick 4\n"
                 "0.5 screenshot town.png\n0 exit\n")


def houses_runs(host, writer, env_writer, runs, look=(), script=HOUSES_SCRIPT, later_shots=(), host_args=(),
                captures=None, timeout=280, form="houses", window=WINDOW):
    """The houses town once per (name, extra environment[, the run's own "--look-set" texts]), with the default
    look changed by the "--look-set" texts `look`; the outputs and view pixels by name, and the capture of the
    first. The core is held at one tick for the screenshot, since the grass sways and the flames flicker with
    the game tick and the runs would otherwise be taken at different ticks. A `script` may take more
    screenshots: those named in `later_shots` (without ".png") are decoded too, as shots[name, stem]. A
    `captures` dict is filled with every run's capture by name. `timeout` bounds each run in seconds. `form`
    is the environment writer's town ("houses", or "houses-wall" with the garden wall before a towner).
    `window` is the window's size."""
    outputs, views, shots, capture = {}, {}, {}, None
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "vhorak")
        subprocess.run([writer, data, "1"], check=True)
        v2a = os.path.join(tmp, "v2a")
        subprocess.run([env_writer, v2a, form], check=True)
        for name, extra, *own in runs:
            run = os.path.join(tmp, name)
            os.mkdir(run)
            look_sets = [arg for text in (*look, *(own[0] if own else ())) for arg in ("--look-set", text)]
            outputs[name] = run_host(host, data, run, script, {"SKARVENDEL_HIDE_ENTITIES": "1", **extra},
                                     offscreen=True,
                                     host_args=("--v2a-dir", v2a, *look_sets, *host_args),
                                     timeout=timeout, window=window)
            if "V2A environment on town r" not in outputs[name]:
                raise AssertionError(f"the {name} run did not dress the town\n{outputs[name]}")
            shot = os.path.join(run, "town.png")
            shots[name] = decode_png(shot)
            views[name] = view_pixels(shot, window)
            for stem in later_shots:
                shots[name, stem] = decode_png(os.path.join(run, f"{stem}.png"))
            with open(os.path.join(run, "town.capture.json")) as f:
                own = json.load(f)
            if capture is None:
                capture = own
            if captures is not None:
                captures[name] = own
    return outputs, views, shots, capture


def wall_mask(stem, camera, fov, size, reach=3):
    """The view pixels covered by a wall triangle of the dumped level mesh (40-byte vertices with the position
    first, 32-bit indices) seen by the capture's camera, grown by `reach` pixels."""
    with open(stem + ".verts", "rb") as f:
        verts = f.read()
    with open(stem + ".idx", "rb") as f:
        idx = f.read()
    count = len(idx) // 4
    indices = struct.unpack(f"<{count}I", idx[:count * 4])
    triangles = [[struct.unpack_from("<3f", verts, 40 * i) for i in indices[k:k + 3]] for k in range(0, count - 2, 3)]
    return upright_mask(triangles, camera, fov, size, reach)


def upright_mask(triangles, camera, fov, size, reach=3):
    """The view pixels covered by the upright ones (walls) of `triangles` (three world points each) seen by the
    capture's camera, grown by `reach` pixels."""
    rows = int(size[1] * VIEW_ROWS)
    eye, target = camera["eye"], camera["look_at"] or camera["focus"]
    forward = [target[j] - eye[j] for j in range(3)]
    covered = set()
    for tri in triangles:
        a = [tri[1][j] - tri[0][j] for j in range(3)]
        b = [tri[2][j] - tri[0][j] for j in range(3)]
        n = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
        length = math.sqrt(sum(x * x for x in n))
        if length == 0 or abs(n[1]) / length > 0.3:
            continue
        if any(sum((p[j] - eye[j]) * forward[j] for j in range(3)) < 0.1 for p in tri):
            continue
        (ax, ay), (bx, by), (cx, cy) = [project(camera, fov, list(p), size) for p in tri]
        area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
        if area == 0:
            continue
        x0, x1 = max(int(min(ax, bx, cx)), 0), min(int(max(ax, bx, cx)) + 1, size[0] - 1)
        y0, y1 = max(int(min(ay, by, cy)), 0), min(int(max(ay, by, cy)) + 1, rows - 1)
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px, py = x + 0.5, y + 0.5
                u = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area
                v = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area
                if u >= 0 and v >= 0 and u + v <= 1:
                    covered.add((x, y))
    return {(x + dx, y + dy) for x, y in covered for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)
            if 0 <= x + dx < size[0] and 0 <= y + dy < rows}


# The dressed cathedral's views were framed on the first level that the seed 0 makes: the host's start-level
# seed whose level 1 takes that seed (it makes level i's seed from s * 0x9E3779B1 + 0x9E37 * (i + 1)).
LEVEL_ONE_OF_SEED_ZERO = str((-(0x9E37 * 2) * pow(0x9E3779B1, -1, 2**32)) % 2**32)


def central_view_mean(path, window):
    """The mean level of the view above the classic panel in the picture's middle 4:3 part, the part of the
    world every aspect shows (the vertical field of view is fixed), without the frame-rate label's corner."""
    width, height, channels, rows = decode_png(path)
    part = min(width, height * 4 // 3)
    x0 = (width - part) // 2
    total = count = 0
    for y in range(int(height * VIEW_ROWS)):
        row = rows[y]
        for x in range(x0, x0 + part):
            if x >= width - width // 8 and y < height // 12:
                continue
            total += row[x * channels] + row[x * channels + 1] + row[x * channels + 2]
            count += 3
    return total / count
