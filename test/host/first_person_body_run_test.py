#!/usr/bin/env python3
"""The first-person lower body and viewmodel end to end: the real host offscreen on Vulkan (lavapipe in the
test run, validation layers on) in cathedral level 1, on the synthetic classic data folder and the synthetic
HD pack, to which a warrior class model 3d/warrior/warrior.glb is added: a named humanoid rig (hips, spine,
neck, two legs, two arms) with one skinned body mesh spanning both halves and a sword under the right hand,
its blade ahead of the hero. The core's "Camera Mode" is first person and the view looks down 0.6 rad; the
host's default look, with no point light casting shadows.

With "First Person Full Body" on, the lower half of the view differs from the same frame with the option
off (the hero's own legs and closed waist are drawn), and the pixels that differ are those of the lower
body's meshes skinned here on the CPU with the palettes the host drew them with (the screenshot's capture
sidecar reports the palettes, the meshes' rest vertices and the main camera), within 98 %. With
"First-Person Weapon" on as well, the sword's copy shows in the lower right quadrant of the 3D view above
the classic interface panel: the hands sit low in front of the camera, under the panel, and the blade
reaches from the right hand into the view; nothing else of the view changes. No run logs a validation
message.

  first_person_body_run_test.py HOST GAME_WRITER PACK_WRITER
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png, rss_kb  # noqa: E402
from world_run_support import VIEW_ROWS, check_no_validation_messages, environment, view_pixels  # noqa: E402

WINDOW = (320, 240)
RSS_LIMIT_KB = 4_000_000
DEADLINE = 300
PITCH_DEGREES = -math.degrees(0.6)
NO_POINT_SHADOWS = [arg for key in ("lights", "hero_light") for arg in ("--look-set", f"dungeon.{key}.shadows=false")]

# (name, parent index or -1, bind position in the model's space)
JOINTS = [("Hips", -1, (0, 0.95, 0)), ("Spine", 0, (0, 1.1, 0)), ("Spine1", 1, (0, 1.3, 0)),
          ("Neck", 2, (0, 1.6, 0)),
          ("LeftUpLeg", 0, (-0.12, 0.92, 0)), ("LeftLeg", 4, (-0.12, 0.5, 0.02)), ("LeftFoot", 5, (-0.12, 0.08, 0)),
          ("RightUpLeg", 0, (0.12, 0.92, 0)), ("RightLeg", 7, (0.12, 0.5, 0.02)), ("RightFoot", 8, (0.12, 0.08, 0)),
          ("LeftArm", 2, (-0.22, 1.5, 0)), ("LeftForeArm", 10, (-0.47, 1.5, 0)), ("LeftHand", 11, (-0.72, 1.5, 0)),
          ("RightArm", 2, (0.22, 1.5, 0)), ("RightForeArm", 13, (0.47, 1.5, 0)), ("RightHand", 14, (0.72, 1.5, 0))]


def tube(start, end, radius, rings, segments=16):
    """Rings of a tube from start to end: (positions, normals, ring count, segments), each ring's joint from
    `rings` [(t, joint)]; the tube's axis is Y when start and end differ in y, else X."""
    vertical = start[1] != end[1]
    positions, normals, joints = [], [], []
    for t, joint in rings:
        c = [start[i] + (end[i] - start[i]) * t for i in range(3)]
        for s in range(segments):
            a = 2 * math.pi * s / segments
            n = (math.cos(a), 0, math.sin(a)) if vertical else (0, math.cos(a), math.sin(a))
            positions.append(tuple(c[i] + radius * n[i] for i in range(3)))
            normals.append(n)
            joints.append(joint)
    indices = []
    for r in range(len(rings) - 1):
        for s in range(segments):
            a, b = r * segments + s, r * segments + (s + 1) % segments
            indices += [a, a + segments, b, b, a + segments, b + segments]
    return positions, normals, joints, indices


def humanoid_glb():
    parts = [
        tube((-0.12, 0.05, 0), (-0.12, 0.92, 0), 0.07, [(0, 6), (0.3, 5), (0.55, 5), (0.8, 4), (1, 4)]),
        tube((0.12, 0.05, 0), (0.12, 0.92, 0), 0.07, [(0, 9), (0.3, 8), (0.55, 8), (0.8, 7), (1, 7)]),
        tube((0, 0.85, 0), (0, 1.65, 0), 0.18, [(0, 0), (0.19, 0), (0.5, 2), (0.75, 2), (1, 3)]),
        tube((-0.22, 1.5, 0), (-0.75, 1.5, 0), 0.05, [(0, 10), (0.4, 10), (0.5, 11), (0.9, 11), (0.95, 12), (1, 12)]),
        tube((0.22, 1.5, 0), (0.75, 1.5, 0), 0.05, [(0, 13), (0.4, 13), (0.5, 14), (0.9, 14), (0.95, 15), (1, 15)]),
    ]
    positions, normals, joints, indices = [], [], [], []
    for p, n, j, i in parts:
        base = len(positions)
        positions += p
        normals += n
        joints += j
        indices += [base + k for k in i]
    # The sword: a thin box along +z under the right hand, in the hand's space: the blade ahead of the hero,
    # whose model faces +z (x is mirrored with z, so that the faces keep their winding).
    box = [(x, y, z) for x in (0.02, -0.02) for y in (-0.02, 0.02) for z in (0.0, 0.7)]
    box_faces = [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4,
                 1, 5, 7, 1, 7, 3]
    blob = b""
    views, accessors = [], []

    def add(data, count, kind, component, extra=None):
        nonlocal blob
        blob += b"\0" * (-len(blob) % 4)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
        blob += data
        accessor = {"bufferView": len(views) - 1, "componentType": component, "count": count, "type": kind}
        accessor.update(extra or {})
        accessors.append(accessor)
        return len(accessors) - 1

    lo = [min(p[i] for p in positions) for i in range(3)]
    hi = [max(p[i] for p in positions) for i in range(3)]
    body = {
        "POSITION": add(b"".join(struct.pack("<3f", *p) for p in positions), len(positions), "VEC3", 5126,
                        {"min": lo, "max": hi}),
        "NORMAL": add(b"".join(struct.pack("<3f", *n) for n in normals), len(normals), "VEC3", 5126),
        "JOINTS_0": add(b"".join(struct.pack("<4H", j, 0, 0, 0) for j in joints), len(joints), "VEC4", 5123),
        "WEIGHTS_0": add(b"".join(struct.pack("<4f", 1, 0, 0, 0) for _ in joints), len(joints), "VEC4", 5126),
    }
    body_indices = add(struct.pack(f"<{len(indices)}I", *indices), len(indices), "SCALAR", 5125)
    sword = {"POSITION": add(b"".join(struct.pack("<3f", *p) for p in box), len(box), "VEC3", 5126,
                             {"min": [-0.02, -0.02, 0.0], "max": [0.02, 0.02, 0.7]})}
    sword_indices = add(struct.pack(f"<{len(box_faces)}I", *box_faces), len(box_faces), "SCALAR", 5125)
    inverse = b"".join(struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1)
                       for _, _, p in JOINTS)
    inverse_binds = add(inverse, len(JOINTS), "MAT4", 5126)

    nodes = [{"name": "warrior", "children": [1, len(JOINTS) + 1]}]
    for index, (name, parent, p) in enumerate(JOINTS):
        origin = JOINTS[parent][2] if parent >= 0 else (0, 0, 0)
        node = {"name": name, "translation": [p[i] - origin[i] for i in range(3)]}
        children = [k + 1 for k, (_, q, _) in enumerate(JOINTS) if q == index]
        if name == "RightHand":
            children.append(len(JOINTS) + 2)
        if children:
            node["children"] = children
        nodes.append(node)
    nodes.append({"name": "body", "mesh": 0, "skin": 0})
    nodes.append({"name": "sword", "mesh": 1})
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": nodes,
        "skins": [{"joints": list(range(1, len(JOINTS) + 1)), "inverseBindMatrices": inverse_binds}],
        "materials": [{"name": "warrior_tunic", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.25, 0.1, 1],
                                                                          "metallicFactor": 0, "roughnessFactor": 1}},
                      {"name": "sword_steel", "pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.9, 0.95, 1],
                                                                        "metallicFactor": 0, "roughnessFactor": 0.5}}],
        "meshes": [{"name": "body", "primitives": [{"attributes": body, "indices": body_indices, "material": 0}]},
                   {"name": "sword", "primitives": [{"attributes": sword, "indices": sword_indices, "material": 1}]}],
        "buffers": [{"byteLength": len(blob)}],
        "bufferViews": views,
        "accessors": accessors,
    }
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    blob += b"\0" * (-len(blob) % 4)
    data = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + blob
    return struct.pack("<III", 0x46546C67, 2, 12 + len(data)) + data


# The core is held at one tick for the screenshot (the game enters level 1 near tick 30), so that the runs
# compared show the same moment: monsters, the hero's pose and the flames' flicker go on with the tick.
SCRIPT = ("0.3 waitui -loading\n"
          "0 wait level 1\n"
          "0 waitui -loading\n"
          "0 time stop 150\n"
          "0 wait tick 150\n"
          f"1 view 0 {PITCH_DEGREES:.3f}\n"
          "2 screenshot view.png\n"
          "2 exit\n")


def run(host, data, pack, folder, settings):
    """One offscreen run of the script beside a watchdog that stops the host above 4 GB of resident memory."""
    os.mkdir(folder)
    script = os.path.join(folder, "run.txt")
    with open(script, "w") as f:
        f.write(SCRIPT)
    # Without the frame-rate label, whose digits differ from run to run over the view's top right corner; no
    # point light casts a shadow, so that the body changes the frame only where it is drawn (the hero light
    # hangs above the hero and would lay the legs' shadow on the floor).
    cmd = [host, "--offscreen", "--mute", "--fps", "off", *NO_POINT_SHADOWS, "--window", f"{WINDOW[0]}x{WINDOW[1]}", "--ui-size", "640x480", "--hero",
           "Aria", "--class", "warrior", "--hd-dir", pack, "--script", script, "--", "--ashmourn", "--data-dir", data,
           "--config-dir", folder, "--save-dir", folder, "--set", "Graphics.Camera Mode=1"]
    for name, value in settings.items():
        cmd += ["--set", f"Graphics.{name}={value}"]
    log = os.path.join(folder, "host.log")
    with open(log, "w") as out, subprocess.Popen(cmd, cwd=folder, env=environment({"SKARVENDEL_HOST_START_LEVEL": "1"}),
                                                 stdout=out, stderr=subprocess.STDOUT) as proc:
        start = time.monotonic()
        try:
            while proc.poll() is None:
                if rss_kb(proc.pid) > RSS_LIMIT_KB:
                    proc.kill()
                    raise AssertionError("the host went above 4 GB of resident memory")
                if time.monotonic() - start > DEADLINE:
                    proc.kill()
                    raise AssertionError("the host did not finish its script")
                time.sleep(0.5)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    with open(log) as f:
        output = f.read()
    if proc.returncode != 0:
        raise AssertionError(f"exit status {proc.returncode}\n{output[-4000:]}")
    check_no_validation_messages(output)
    shot = os.path.join(folder, "view.png")
    if os.environ.get("SK_DUMP_DIR"):
        shutil.copy(shot, os.path.join(os.environ["SK_DUMP_DIR"], os.path.basename(folder) + ".png"))
    with open(os.path.join(folder, "view.capture.json")) as f:
        sidecar = json.load(f)
    return view_pixels(shot, WINDOW), sidecar


def changed(a, b, x_range, y_range):
    """The pixels (x, y) whose colours in the two frames differ by more than 8 in a channel."""
    width = WINDOW[0]
    return {(x, y) for y in y_range for x in x_range
            if max(abs(p - q) for p, q in zip(a[y * width + x], b[y * width + x])) > 8}


def changed_share(a, b, x_range, y_range):
    return len(changed(a, b, x_range, y_range)) / (len(x_range) * len(y_range))


def skinned(mesh):
    """The mesh's rest positions moved by the weighted sum of their joints' palette matrices (column-major),
    as the vertex shader moves them; a joint past the palette takes its last matrix."""
    palette = mesh["palette"]
    out = []
    for p, joints, weights in zip(mesh["positions"], mesh["joints"], mesh["weights"]):
        q = [0.0, 0.0, 0.0]
        for j, w in zip(joints, weights):
            if not w:
                continue
            m = palette[min(j, len(palette) - 1)]
            for r in range(3):
                q[r] += w * (m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r])
        out.append(q)
    return out


def coverage_mask(report, size, samples=4):
    """Per pixel of the window, the share of its samples (samples x samples on a grid) that the lower
    body's triangles, skinned on the CPU and projected by the main camera, cover."""
    c = report["clip_from_world"]
    width, height = size
    hits = {}
    for mesh in report["meshes"]:
        screen = []
        for x, y, z in skinned(mesh):
            clip = [c[r] * x + c[4 + r] * y + c[8 + r] * z + c[12 + r] for r in range(4)]
            if clip[3] <= 1e-4:
                screen.append(None)
                continue
            screen.append(((clip[0] / clip[3] + 1) * 0.5 * width, (1 - clip[1] / clip[3]) * 0.5 * height))
        indices = mesh["indices"]
        for t in range(0, len(indices) - 2, 3):
            tri = [screen[k] for k in indices[t:t + 3]]
            if None in tri:
                raise AssertionError("a lower-body triangle reaches behind the camera")
            (ax, ay), (bx, by), (cx, cy) = tri
            area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
            if area == 0:
                continue
            x0, x1 = max(0, int(min(ax, bx, cx))), min(width - 1, int(max(ax, bx, cx)))
            y0, y1 = max(0, int(min(ay, by, cy))), min(height - 1, int(max(ay, by, cy)))
            for py in range(y0, y1 + 1):
                for px in range(x0, x1 + 1):
                    for s in range(samples * samples):
                        sx, sy = px + (s % samples + 0.5) / samples, py + (s // samples + 0.5) / samples
                        e0 = (bx - ax) * (sy - ay) - (by - ay) * (sx - ax)
                        e1 = (cx - bx) * (sy - by) - (cy - by) * (sx - bx)
                        e2 = (ax - cx) * (sy - cy) - (ay - cy) * (sx - cx)
                        if (e0 >= 0 and e1 >= 0 and e2 >= 0) if area > 0 else (e0 <= 0 and e1 <= 0 and e2 <= 0):
                            hits.setdefault((px, py), set()).add(s)
    return {p: len(s) / (samples * samples) for p, s in hits.items()}


def main():
    host, game_writer, pack_writer = (os.path.abspath(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack")
        subprocess.run([game_writer, data, "1"], check=True)
        subprocess.run([pack_writer, pack, "1"], check=True)
        model = os.path.join(pack, "3d", "warrior", "warrior.glb")
        os.makedirs(os.path.dirname(model), exist_ok=True)
        with open(model, "wb") as f:
            f.write(humanoid_glb())
        off = {"First Person Full Body": 0, "First-Person Weapon": 0}
        body = {"First Person Full Body": 1, "First-Person Weapon": 0}
        both = {"First Person Full Body": 1, "First-Person Weapon": 1}
        plain, _ = run(host, data, pack, os.path.join(tmp, "off"), off)
        legs, legs_capture = run(host, data, pack, os.path.join(tmp, "body"), body)
        armed, _ = run(host, data, pack, os.path.join(tmp, "both"), both)

        width, rows = WINDOW[0], int(WINDOW[1] * VIEW_ROWS)
        lower = changed_share(legs, plain, range(width), range(WINDOW[1] // 2, rows))
        print(f"the lower body changed {lower:.1%} of the lower half of the view")
        if lower < 0.1:
            raise AssertionError("the lower half of the view does not show the hero's legs")

        # The pixels the lower body changed against the lower body's meshes skinned here with the host's
        # palettes; pixels that the triangles' edges cover only in part, and their neighbours, which the
        # look's anti-aliasing and sharpening reach, are left out of both.
        report = legs_capture.get("first_person_body")
        if not report or not report["meshes"] or not report["clip_from_world"]:
            raise AssertionError("the capture sidecar reports no lower body")
        coverage = coverage_mask(report, WINDOW)
        drawn = changed(legs, plain, range(width), range(rows))
        inside = {p for p, share in coverage.items() if share == 1 and p[1] < rows}
        edges = {(x + dx, y + dy) for (x, y), share in coverage.items() if share < 1
                 for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
        agree, either = len(drawn & inside), len((drawn | inside) - edges)
        print(f"the lower body's pixels agree with the CPU skinning on {agree} of {either}")
        if either < 300:
            raise AssertionError("the CPU-skinned lower body covers too little of the view to compare")
        if agree < 0.98 * either:
            raise AssertionError(f"the lower body's pixels match its CPU skinning on {agree / either:.1%}, not 98 %")

        # The hands sit low in front of the camera, under the classic interface panel; the blade reaches from
        # the right hand into the lower right quadrant of the view above the panel. The hands camera draws
        # over the world's picture without blanking it, so the view's upper left quadrant, away from the hands,
        # does not change. The frame-rate label (top right) differs from run to run.
        half_x, half_y = width // 2, rows // 2
        right = len(changed(armed, legs, range(half_x, width), range(half_y, rows)))
        left = len(changed(armed, legs, range(0, half_x), range(0, half_y)))
        print(f"the viewmodel changed {right} pixels of the view's lower right quadrant, {left} of its upper left one")
        if right < 200:
            raise AssertionError("the sword's copy does not show in the lower right quadrant of the view")
        if left:
            raise AssertionError("the viewmodel changed the upper left quadrant of the view, away from the hands")


if __name__ == "__main__":
    main()
