#!/usr/bin/env python3
"""The character edge light end to end: the real host offscreen on Vulkan (lavapipe in the test run, validation
layers on) in cathedral level 1, on the synthetic classic data folder and the synthetic HD pack, to which a
warrior class model 3d/warrior/warrior.glb (a sphere with a named material) is added. The hero stands in the
light of its own game light; the host installs the character surfaces with a rim pass on the model. The frame
is compared with the same frame of a run with SKARVENDEL_CHARACTER_RIM=0, which installs the materials without
rim passes: the hero's region (the centre of the view, which follows the hero) differs, and the region away
from it does not.

  character_rim_run_test.py HOST GAME_WRITER PACK_WRITER
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import rss_kb  # noqa: E402
from world_run_support import check_no_validation_messages, environment, view_pixels  # noqa: E402

WINDOW = (320, 240)
RSS_LIMIT_KB = 4_000_000
DEADLINE = 300


def sphere_glb(rings=16, segments=32, radius=0.45, centre_y=0.9):
    """A glTF binary with one UV sphere (positions, normals) of one named material in one node."""
    positions, normals, indices = [], [], []
    for r in range(rings + 1):
        th = math.pi * r / rings
        for s in range(segments + 1):
            ph = 2 * math.pi * s / segments
            n = (math.sin(th) * math.cos(ph), math.cos(th), math.sin(th) * math.sin(ph))
            normals.append(n)
            positions.append((n[0] * radius, n[1] * radius + centre_y, n[2] * radius))
    row = segments + 1
    for r in range(rings):
        for s in range(segments):
            a, b = r * row + s, (r + 1) * row + s
            indices += [a, a + 1, b, a + 1, b + 1, b]
    pos = b"".join(struct.pack("<3f", *p) for p in positions)
    nrm = b"".join(struct.pack("<3f", *n) for n in normals)
    idx = struct.pack(f"<{len(indices)}I", *indices)
    blob = pos + nrm + idx
    lo = [min(p[i] for p in positions) for i in range(3)]
    hi = [max(p[i] for p in positions) for i in range(3)]
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "warrior"}],
        "materials": [{"name": "warrior_tunic",
                       "pbrMetallicRoughness": {"baseColorFactor": [0.05, 0.04, 0.035, 1], "metallicFactor": 0,
                                                "roughnessFactor": 1.0}}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
        "buffers": [{"byteLength": len(blob)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(pos)},
                        {"buffer": 0, "byteOffset": len(pos), "byteLength": len(nrm)},
                        {"buffer": 0, "byteOffset": len(pos) + len(nrm), "byteLength": len(idx)}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3",
                       "min": lo, "max": hi},
                      {"bufferView": 1, "componentType": 5126, "count": len(normals), "type": "VEC3"},
                      {"bufferView": 2, "componentType": 5125, "count": len(indices), "type": "SCALAR"}],
    }
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    blob += b"\0" * (-len(blob) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + blob
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


# The core is held at one tick before the screenshot, so that the two runs compare the same moment (the
# level's flames and monsters move with the ticks), however slowly the machine draws.
FREEZE = 40
SCRIPT = ("0.3 waitui -loading\n"
          "0 wait level 1\n"
          "0 waitui -loading\n"
          f"0 time stop {FREEZE}\n"
          f"0 wait tick {FREEZE}\n"
          "0.5 screenshot view.png\n"
          "0.5 exit\n")


def run(host, data, pack, folder, switches):
    """One offscreen run of the script beside a watchdog that stops the host above 4 GB of resident memory."""
    os.mkdir(folder)
    script = os.path.join(folder, "run.txt")
    with open(script, "w") as f:
        f.write(SCRIPT)
    extra = {"SKARVENDEL_HOST_START_LEVEL": "1"}
    # The edge light at its strongest and widest, so that the small model shows it plainly.
    extra.update({"SKARVENDEL_CHARACTER_RIM_STRENGTH": "4", "SKARVENDEL_CHARACTER_RIM_POWER": "1.5",
                  "SKARVENDEL_CHARACTER_LIGHT_WRAP": "0.4"})
    extra.update(switches)
    cmd = [host, "--offscreen", "--mute", "--window", f"{WINDOW[0]}x{WINDOW[1]}", "--ui-size", "640x480", "--hero",
           "Aria", "--class", "warrior", "--hd-dir", pack, "--script", script, "--", "--ashmourn", "--data-dir", data]
    log = os.path.join(folder, "host.log")
    with open(log, "w") as out, subprocess.Popen(cmd, cwd=folder, env=environment(extra), stdout=out,
                                                 stderr=subprocess.STDOUT) as proc:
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
    return output, view_pixels(os.path.join(folder, "view.png"), WINDOW)


def installed(output):
    lines = [l for l in output.splitlines() if "character surfaces installed:" in l]
    if not lines:
        raise AssertionError(f"the host installed no character surfaces\n{output[-4000:]}")
    return lines


def main():
    host, game_writer, pack_writer = (os.path.abspath(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as tmp:
        data, pack = os.path.join(tmp, "vhorak"), os.path.join(tmp, "pack")
        subprocess.run([game_writer, data, "1"], check=True)
        subprocess.run([pack_writer, pack, "1"], check=True)
        model = os.path.join(pack, "3d", "warrior", "warrior.glb")
        os.makedirs(os.path.dirname(model), exist_ok=True)
        with open(model, "wb") as f:
            f.write(sphere_glb())
        on_output, on = run(host, data, pack, os.path.join(tmp, "on"), {})
        off_output, off = run(host, data, pack, os.path.join(tmp, "off"), {"SKARVENDEL_CHARACTER_RIM": "0"})
        _, presence = run(host, data, pack, os.path.join(tmp, "presence"),
                          {"SKARVENDEL_CHARACTER_RIM_DEBUG": "presence"})
        on_lines, off_lines = installed(on_output), installed(off_output)
        if not any(not l.rstrip().endswith(" 0 forward rim passes") for l in on_lines):
            raise AssertionError(f"no rim pass was installed: {on_lines}")
        if not all(l.rstrip().endswith(" 0 forward rim passes") for l in off_lines):
            raise AssertionError(f"rim passes with the edge light off: {off_lines}")

        # The view follows the hero: its model stands in the middle. The box leaves out the frame-rate label.
        width, rows = WINDOW[0], len(on) // WINDOW[0]
        box = [(x, y) for y in range(rows // 4, rows) for x in range(width // 4, width * 3 // 4)]

        def differs(a, b, x, y):
            return max(abs(p - q) for p, q in zip(a[y * width + x], b[y * width + x])) > 2

        # The presence view paints the model purple: where it stands on the screen.
        model = {(x, y) for x, y in box if differs(presence, off, x, y)}
        if len(model) < 20:
            raise AssertionError(f"the presence view shows no model ({len(model)} pixels)")
        near = {(x + dx, y + dy) for x, y in model for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
        changed = [(x, y) for x, y in box if differs(on, off, x, y)]
        top, bottom = min(y for _, y in model), max(y for _, y in model)
        middle = (top + bottom) / 2
        upper = sum(1 for _, y in changed if y < middle)
        print(f"model rows {top}..{bottom}: {len(model)} pixels; the edge light changed {len(changed)}, "
              f"{upper} of them in the upper half")
        if len(changed) < 10:
            raise AssertionError("the model's region does not differ with the edge light on")
        stray = [p for p in changed if p not in near]
        if stray:
            raise AssertionError(f"the edge light changed pixels away from the model: {stray[:10]}")
        # The hero's light hangs above it: the side facing it is the top.
        if upper < 0.6 * len(changed):
            raise AssertionError("the edge light is not on the side facing the light")


if __name__ == "__main__":
    main()
