"""Checks a Survivors playtest log of a solo run left early: every line is JSON, the start line is exact,
"tick" records come at least 10 s apart with their fields in order, damage and gift lines have theirs, and
the log ends with exactly one "abandoned" line."""
import json
import sys

START = '{"kind":"native_production_playtest","clock":"real_time","cheats":false}'
RECORD = ["kind", "wall_ms", "sim_seconds", "tick_rate", "class_id", "act", "act_seconds", "hp", "max_hp", "level",
          "kills", "monsters", "souls", "x", "y", "boss", "victory"]
FIELDS = {
    "damage": ["kind", "sim_seconds", "before_fp", "after_fp", "missiles"],
    "gift": ["kind", "sim_seconds", "choice", "item", "level"],
    "abandoned": ["kind", "sim_seconds"],
}


def main(path, min_ticks):
    with open(path, encoding="utf-8") as log:
        lines = log.read().split("\n")
    if lines[-1] != "":
        sys.exit("the log does not end with a newline")
    lines = lines[:-1]
    if not lines or lines[0] != START:
        sys.exit(f"bad start line: {lines[:1]}")
    walls = []
    kinds = []
    for line in lines[1:]:
        record = json.loads(line)
        kind = record["kind"]
        kinds.append(kind)
        expected = RECORD if kind in ("tick", "finished") else FIELDS.get(kind)
        if expected is None or list(record) != expected:
            sys.exit(f"unexpected line: {line}")
        if kind == "tick":
            walls.append(record["wall_ms"])
    if kinds.count("abandoned") != 1 or kinds[-1] != "abandoned" or "finished" in kinds:
        sys.exit(f"the run left early must end with one abandoned line: {kinds}")
    # The first record comes at the start (a busy machine may take a few milliseconds), then one each 10 s.
    if len(walls) < min_ticks or walls[0] > 500 or any(b - a < 10000 for a, b in zip(walls, walls[1:])):
        sys.exit(f"tick records not every 10 s: {walls}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
