#!/usr/bin/env python3
"""A scripted town visit through the host's store commands, end to end under xvfb.

  town_visit_test.py PROBE_HOST WRITER

PROBE_HOST is the host with the real core and the probe of test/host/game_probe_host.cpp, started with
SKARVENDEL_PROBE_TOWN=1: it prints "probe: town JSON" (gold, items, stocks, the open store screen, the
party) whenever that changes, after wearing the new sorcerer's gear once (the staff half worn with one
charge left, a potion made an unidentified magic item, 5,000 gold). WRITER writes the synthetic classic
data folder. The hero walks to each towner with "entity nearest towner type N", dismisses the greeting,
and works the store screens with the host's "store" commands: buys and sells an item of its stock and
repairs the staff at the smith, identifies the potion at the storyteller and hires a rogue at the tavern. At the
barmaid's storage it clicks the gold pile into the shared stash and withdraws part of it through the
withdraw box, with real pointer clicks on the points the probe reports. Last, the witch across the river
recharges the staff.
After every deal the gold, the items and the stocks must match the table, and the gold ledger must add up.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_answers_test import Run  # noqa: E402

SMITH, TAVERN, STORYTELLER, WITCH, BARMAID = 0, 3, 4, 6, 7
# Enough for the witch's recharge, which comes after the storage.
WITHDRAWN = 1000
ROGUE_CLASS = 1
HIRE_PRICE_AT_LEVEL_1 = 80
IDENTIFY_PRICE = 100


class Visit(Run):
    def __init__(self, host, folder, data):
        # The validation layers slow the long walks a great deal; the other window tests run with them.
        super().__init__(host, folder, data, hero_class="sorcerer", extra_env={"SKARVENDEL_PROBE_TOWN": "1"},
                         validation=False)

    def append(self, line, seconds=30):
        super().append(line, seconds)
        # The probe prints after the frame that ran the command.
        time.sleep(0.3)

    def town(self):
        found = [line for line in list(self.lines) if line.startswith("probe: town ")]
        return json.loads(found[-1][len("probe: town "):]) if found else None

    def line_of(self, text, state=None):
        state = state or self.town()
        for line in state["store"]["lines"]:
            if line["text"] == text:
                return line
        self.fail(f"no store line {text!r} on screen {state['store']['screen']}: {state['store']['lines']}")

    def choose(self, text):
        """Selects the store line with the text; returns the line as it was shown."""
        line = self.line_of(text)
        self.append(f"0 store select {line['line']}")
        return line

    def deal(self, list_entry, menu_entry):
        """From a towner's menu: opens the list, chooses the item and answers "Yes"; goes back to the menu."""
        self.choose(menu_entry)
        shown = self.choose(list_entry)
        self.choose("Yes")
        self.append("0 store back")
        return shown

    def talk_to(self, towner):
        # The walk across the town (the witch stands some fifty tiles off) takes long on a loaded machine, and
        # a towner in the way may stop it: the towner is clicked again until the store opens, as a player would.
        for _ in range(4):
            self.append(f"0 entity nearest towner type {towner}", 60)
            if self.wait_for(lambda lines: "ok" if (self.ui(lines) or 0) & 0x4 else None, "a store", 120, must=False):
                break
        else:
            self.fail(f"four clicks on towner type {towner} opened no store")
        self.append("0 waitui store", 240)
        # The greeting is spoken; no text box covers the store's menu, which takes the first key at once.
        self.wait_for(lambda lines: "ok" if self.ui(lines) == 0x4 else None, "the menu and no text box over it")

    def leave(self):
        self.append("0 store leave")
        self.wait_ui(0x4, False, "the store closed")

    def wait_town(self, found, what, seconds=30):
        return self.wait_for(lambda _: self.town() if self.town() and found(self.town()) else None, what, seconds)

    def calibrate(self):
        """The pointer's window pixels against the core's screen points, from two pointer moves."""
        seen = []
        for x, y in ((80, 40), (240, 140)):
            earlier = self.town()["mouse"]
            self.append(f"0 pointer {x} {y}")
            state = self.wait_town(lambda t, earlier=earlier: t["mouse"] != earlier, f"the pointer at {x},{y}")
            seen.append(((x, y), state["mouse"]))
        (w0, m0), (w1, m1) = seen
        scale = [(m1[i] - m0[i]) / (w1[i] - w0[i]) for i in (0, 1)]
        if min(scale) <= 0:
            self.fail(f"the pointer does not move the core's pointer: {seen}")
        self.to_window = lambda point: tuple(round(w0[i] + (point[i] - m0[i]) / scale[i]) for i in (0, 1))

    def click_at(self, point):
        x, y = self.to_window(point)
        self.append(f"0 pointer {x} {y}")
        self.append(f"0 click left {x} {y}")


def seeds(items):
    return sorted(item["seed"] for item in items)


def check(visit, step, before, after, gold, inventory_gone=(), inventory_new=(), smith_gone=()):
    """One row of the table: the gold, the inventory's seeds and the stocks after a deal."""
    problems = []
    if after["gold"] != gold:
        problems.append(f"gold {after['gold']}, wanted {gold}")
    wanted = sorted([s for s in seeds(before["inventory"]) if s not in inventory_gone] + list(inventory_new))
    if seeds(after["inventory"]) != wanted:
        problems.append(f"inventory seeds {seeds(after['inventory'])}, wanted {wanted}")
    for stock, items in before["stocks"].items():
        wanted = [s for s in items if stock != "smith" or s not in smith_gone]
        if after["stocks"][stock] != wanted:
            problems.append(f"{stock} stock {after['stocks'][stock]}, wanted {wanted}")
    if problems:
        visit.fail(f"after {step}: " + "; ".join(problems))
    print(f"  {step}: gold {after['gold']}, {len(after['inventory'])} inventory entries, smith stock "
          f"{len(after['stocks']['smith'])}", flush=True)


def item_named(state, name):
    return next((i for i in state["inventory"] if i["name"] == name), None)


def main():
    host, writer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, data, "1"], check=True)
        visit = Visit(host, folder, data)
        visit.wait_for(lambda _: "ok" if any("following appended lines" in l for l in visit.lines) else None,
                       "script follow start")
        visit.wait_ui(0x1, False, "the game past the front end")
        # The host's loading screen holds the core's input until it goes: clicks before it are not the game's.
        visit.append("0 waitui -loading", 60)
        start = visit.wait_for(lambda _: visit.town() if visit.town() and visit.town()["gold"] == 5000 else None,
                               "the worn gear and 5,000 gold")
        staff = start["body"][4]
        if staff is None or staff["maxcharges"] <= 1 or staff["charges"] != 1 or staff["dur"] >= staff["maxdur"]:
            visit.fail(f"the sorcerer's staff is not worn: {staff}")
        unknown = next((i for i in start["inventory"] if i["magical"] == 1 and not i["identified"]), None)
        if unknown is None:
            visit.fail(f"no unidentified item: {start['inventory']}")

        # The smith: buy an item, sell it again, repair the staff. The stock comes from the town's seed, which
        # every game draws anew: the item is the first for sale of a name the hero carries none of.
        visit.talk_to(SMITH)
        before = visit.town()
        carried = {item["name"] for item in before["inventory"]}
        visit.choose("Buy basic items")
        ware = visit.wait_for(lambda _: next((line for line in visit.town()["store"]["lines"]
                                             if line["price"] > 0 and line["text"] not in carried), None),
                              "an item for sale")
        visit.choose(ware["text"])
        visit.choose("Yes")
        after = visit.town()
        bought = item_named(after, ware["text"])
        if bought is None or bought["seed"] not in before["stocks"]["smith"]:
            visit.fail(f"no {ware['text']} of the smith's stock in the inventory: {after['inventory']}")
        check(visit, f"buying the {ware['text']}", before, after, before["gold"] - ware["price"],
              inventory_new=[bought["seed"]], smith_gone=[bought["seed"]])
        visit.append("0 store back")

        before = visit.town()
        sold = visit.deal(ware["text"], "Sell items")
        if sold["price"] != max(1, bought["value"] // 4):
            visit.fail(f"the {ware['text']} of value {bought['value']} sells for {sold['price']}")
        check(visit, f"selling the {ware['text']}", before, visit.town(), before["gold"] + sold["price"],
              inventory_gone=[bought["seed"]])

        before = visit.town()
        repaired = visit.deal(staff["name"], "Repair items")
        after = visit.town()
        check(visit, "repairing the staff", before, after, before["gold"] - repaired["price"])
        if after["body"][4]["dur"] != staff["maxdur"]:
            visit.fail(f"the staff is not repaired: {after['body'][4]}")
        visit.leave()

        # The storyteller identifies the potion.
        visit.talk_to(STORYTELLER)
        before = visit.town()
        visit.choose("Identify an item")
        shown = visit.choose(unknown["name"])
        visit.choose("Yes")
        after = visit.town()
        if shown["price"] != IDENTIFY_PRICE:
            visit.fail(f"identifying costs {shown['price']}")
        check(visit, "identifying the potion", before, after, before["gold"] - IDENTIFY_PRICE)
        known = next(i for i in after["inventory"] if i["seed"] == unknown["seed"])
        if not known["identified"]:
            visit.fail(f"the potion is not identified: {known}")
        visit.leave()

        # The tavern: a rogue for hire at level 1 costs 80.
        visit.talk_to(TAVERN)
        before = visit.town()
        visit.choose(visit.wait_for(lambda _: next((l["text"] for l in visit.town()["store"]["lines"]
                                                  if "hire" in l["text"].lower()), None), "the hire entry"))
        rogue = visit.wait_for(lambda _: next((l for l in visit.town()["store"]["lines"]
                                             if l["text"].startswith("Rogue")), None), "a rogue for hire")
        if rogue["price"] != HIRE_PRICE_AT_LEVEL_1:
            visit.fail(f"the rogue costs {rogue['price']}")
        visit.append(f"0 store select {rogue['line']}")
        after = visit.town()
        if not any(member["class"] == ROGUE_CLASS for member in after["party"]):
            visit.fail(f"no rogue in the party: {after['party']}")
        check(visit, "hiring the rogue", before, after, before["gold"] - HIRE_PRICE_AT_LEVEL_1)
        visit.leave()

        # The barmaid's storage: the gold pile goes into the shared stash, then part of it comes back.
        visit.talk_to(BARMAID)
        visit.choose("Access Storage")
        visit.wait_ui(0x4, False, "the storage in place of the menu")
        opened = visit.wait_town(lambda t: t["stash"]["open"], "the stash open")
        visit.calibrate()
        pile = next((i for i in opened["inventory"] if i["idx"] == 0), None)
        if pile is None or "at" not in pile:
            visit.fail(f"no gold pile in the inventory: {opened['inventory']}")
        before = opened
        visit.click_at(pile["at"])
        held = visit.wait_town(lambda t: t["held"] is not None, "the gold pile in the hand")
        if held["held"]["idx"] != 0 or held["gold"] != before["gold"] - pile["value"]:
            visit.fail(f"the hand holds {held['held']} and the gold is {held['gold']}, not the pile of {pile['value']}")
        visit.click_at(held["stash"]["first_cell"])
        stored = visit.wait_town(lambda t: t["held"] is None, "the pile put into the stash")
        if stored["stash"]["gold"] != before["stash"]["gold"] + pile["value"]:
            visit.fail(f"the stash holds {stored['stash']['gold']} gold after taking {pile['value']}")
        print(f"  storing the pile: gold {stored['gold']}, stash {stored['stash']['gold']}", flush=True)
        visit.click_at(stored["stash"]["withdraw"])
        visit.wait_town(lambda t: t["stash"]["withdrawing"], "the withdraw box")
        visit.append(f"0 text {WITHDRAWN}")
        visit.append("0 key Enter")
        after = visit.wait_town(lambda t: not t["stash"]["withdrawing"], "the withdraw box closed")
        if after["gold"] != stored["gold"] + WITHDRAWN or after["stash"]["gold"] != stored["stash"]["gold"] - WITHDRAWN:
            visit.fail(f"after withdrawing {WITHDRAWN}: gold {after['gold']}, stash {after['stash']['gold']}")
        print(f"  withdrawing {WITHDRAWN}: gold {after['gold']}, stash {after['stash']['gold']}", flush=True)
        # Escape closes the storage and the inventory beside it before the walk.
        visit.append("0 key Escape")
        visit.wait_town(lambda t: not t["stash"]["open"], "the stash closed")

        # The witch, across the river from the others, last: she recharges the staff.
        visit.talk_to(WITCH)
        before = visit.town()
        recharged = visit.deal(staff["name"], "Recharge staves")
        after = visit.town()
        check(visit, "recharging the staff", before, after, before["gold"] - recharged["price"])
        if after["body"][4]["charges"] != staff["maxcharges"]:
            visit.fail(f"the staff is not recharged: {after['body'][4]}")
        visit.leave()

        # The ledger: the gold the hero started with is what the deals cost and what lies in the stash.
        spent = ware["price"] - sold["price"] + repaired["price"] + IDENTIFY_PRICE + recharged["price"] \
            + HIRE_PRICE_AT_LEVEL_1
        if after["gold"] + after["stash"]["gold"] != start["gold"] - spent:
            visit.fail(f"gold {after['gold']} and stash {after['stash']['gold']} do not add up to "
                       f"{start['gold']} less {spent} spent")

        with open(visit.script, "a") as f:
            f.write("0 exit\n")
        try:
            visit.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            visit.fail("the host did not exit")
        visit.reader.join(5)
        if visit.proc.returncode != 0:
            visit.fail(f"exit status {visit.proc.returncode}")
        refused = [line for line in visit.lines if "store" in line and "refused" in line]
        if refused:
            visit.fail(f"refused store commands: {refused}")
    print("town visit: ok")


if __name__ == "__main__":
    main()
