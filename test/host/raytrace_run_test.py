"""The host's ray-traced lighting as the player meets it, on the synthetic game data.

  raytrace_run_test.py cathedral HOST WRITER   offscreen on lavapipe with the validation layers: the warrior
                                               enters cathedral level 1 with "--rt on" and the core is held
                                               at one tick. The log reports ray tracing as supported, the
                                               3D view differs from the raster run's at that tick while the
                                               interface (its layer and the panel rows) is pixel-equal, and
                                               after Ctrl+T the frame matches the raster run's within 2
                                               levels on 99 % of its pixels; "--rt medium" (ReSTIR) runs
                                               without validation messages and lights the view too.
  raytrace_run_test.py null HOST WRITER        the same start on the Null back-end: the probe reports the
                                               missing features, Ctrl+T warns that the GPU cannot ray-trace
                                               and ray tracing is never switched on.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_run_test import decode_png  # noqa: E402
from world_run_test import VIEW_ROWS, check_no_validation_messages, environment  # noqa: E402

WINDOW = (320, 240)
TICK = 60
START = (f"0.3 waitui -loading\n0 wait level 1\n0 waitui -loading\n0 time stop {TICK}\n0 wait tick {TICK}\n"
         "0.5 screenshot level.png\n0 uilayer ui.png\n")
# Ctrl+T through the script's key input. A screenshot ends the frame's steps, so the later one comes frames
# after the switch; it waits two seconds of frame time, over which the fades that follow the ray-tracing
# flag (the light shadows and the fog near the hero) settle back to their raster values.
CTRL_T = "0 hold ctrl\n0.1 key KeyT\n0.1 release ctrl\n0.2 screenshot switching.png\n2 screenshot back.png\n"


def run_host(host, data, folder, script, extra_env=None, host_args=()):
    path = os.path.join(folder, "run.txt")
    with open(path, "w") as f:
        f.write(script)
    cmd = [host, "--offscreen", "--mute", "--fps", "off", "--window", f"{WINDOW[0]}x{WINDOW[1]}", "--ui-size",
           "640x480", "--hero", "Aria", "--class", "warrior", "--script", path, *host_args, "--", "--data-dir", data]
    # The switches of the calling environment are dropped; those the run names are kept.
    env = environment({"SKARVENDEL_HOST_START_LEVEL": "1"})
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
                                   ("traced", ("--rt", "on"), START + CTRL_T + "0 exit\n"),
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


def main():
    mode, host, writer = sys.argv[1:4]
    {"cathedral": cathedral_run, "null": null_run}[mode](os.path.abspath(host), os.path.abspath(writer))


if __name__ == "__main__":
    main()
