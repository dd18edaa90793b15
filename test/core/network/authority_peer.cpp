// A headless peer of a host-authoritative TCP game for the end-to-end tests. It starts the game through
// the multiplayer start (`NetInit`): hosting (--host PORT) makes it the authority, joining (--join
// ADDRESS) a client. Every peer holds the sample monster level with --players heroes; the authority runs
// the level's players and monsters every tick and broadcasts its world, a client only mirrors the worlds
// it receives. Every line it prints is one event:
//   joined ID | join failed: TEXT | world TICK HASH | applied TICK HASH | sent pickup SEED | held SEED |
//   left SLOT | lost TEXT | log TEXT | hirelings TEXT | done
// where HASH is a hash of the serialised world (level maps, players, monsters, items): the authority prints
// it for every world it encodes, a client for its own world right after applying one. The authority puts a
// copy of hero 1's weapon (with --floor bow a two-handed bow) on the floor next to that hero; "pickup" on
// a client's standard input sends the
// authority its pickup of the first floor item it sees, and "held SEED" says when the authority's world
// puts that item into the client's hand. A client's item moves, each a line on its standard input, go
// through the inventory and stash code as a player's clicks do: "grid" puts the held item on the first
// grid cell, "stash" moves the inventory entry holding the floor item's copy into the stash, "unstash"
// moves the stash's first item back into the inventory, "belt" takes belt slot 0 and puts it on slot 5,
// "beltshift" moves belt slot 5's item into the inventory with Shift,
// "withdraw" takes 300 of 500 gold out of the stash, "swap" puts belt slot 1's potion down on that copy
// and the copy it took in exchange on a free cell, "forged" tries to swap the held item with an inventory
// item that does not come back from its packed form, "use SEED" right-clicks the item of that seed, "drop"
// takes the floor item's copy off the grid and puts it down by the hero, "equip" puts the held item on
// the left hand and the item it displaced on a free cell, "takeoff" takes the left hand's item off onto a
// free cell, "gridlast" puts the held item on the last cell where it fits, "sort" sorts the inventory by
// the sort key's action (answering with the grid, as "layout" gives it), "split" takes 120 coins off the
// first gold pile into the hand through the gold-split box; each answers "did WHAT RESULT".
// The authority says "belongings 1 TEXT" whenever hero 1's hand, body, inventory, belt or gold or the copies of
// its floor item on the floor change on its side, a client "mine TEXT" for its own hero and its floor after
// applying a world; both say "layout 1 TEXT" (the key of the item on each grid cell, row by row) when hero
// 1's inventory grid changed. "kill" on the authority's standard input fells hero 1, "restart" on client 1's asks
// the authority to revive it; the authority says "hero 1 dead" or "hero 1 alive DISTANCE" (its distance
// from hero 0 in tiles) whenever hero 1 falls or lives again, client 1 "self ..." the same of its own hero
// after applying a world. The authority exits after --ticks ticks; a client when its authority is lost
// (exit status 0) or after 90 s.
// With --town the heroes stand in the town, by the tavern keeper next to hero 1, in a player table of four
// records: "hire CLASS", "order X Y" (a move order to the own hireling) and "dismiss" on standard input send
// the hireling requests, and "hirelings TEXT" gives the hireling table (each record's id, owner, seat,
// class, order and tile, or "none") whenever it changes on the peer.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ranges>
#include <thread>

#include <SDL.h>

#include "companions/hireling_requests.hpp"
#include "companions/hireling_upkeep.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/async_net_world.hpp"
#include "game/authority_commands.hpp"
#include "game/input_services.hpp"
#include "inventory/gold_split.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "inventory/stash_panel.hpp"
#include "item_generation/item_generation.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "packing/item_exchange.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/hireling_table.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_modes.hpp"
#include "stash/stash.hpp"
#include "towners/towners.hpp"
#include "utils/fnv1a.hpp"
#include "world_snapshot/world_apply.hpp"
#include "world_snapshot/world_capture.hpp"

namespace {

using namespace morvellian;

void Say(const std::string &line)
{
	std::fputs((line + "\n").c_str(), stdout);
	std::fflush(stdout);
}

constexpr uint32_t FloorItemSeed = 0xC0FFEE;

int players = 3;
bool heldSaid = false;
uint8_t ownSlot = 0;
std::array<bool, 4> connected {};
bool lost = false;
std::string lastTable = "-";
/// A move that waits for the state it needs; tried again every tick.
std::string deferredMove;

/// The hireling table as one line; said when it changed.
void SayHirelings()
{
	std::string text;
	for (const HirelingSlot &record : GetHirelingSlots()) {
		text += (text.empty() ? "" : "; ") + std::to_string(record.id) + " owner " + std::to_string(record.owner) + " seat "
		    + std::to_string(record.playerIndex) + " class " + std::to_string(record.hirelingClass) + " order " + std::to_string(record.order)
		    + " at " + std::to_string(record.orderX) + "," + std::to_string(record.orderY);
	}
	if (text.empty())
		text = "none";
	if (text != lastTable) {
		lastTable = text;
		Say("hirelings " + text);
	}
}

/// The item services of the game for the moves: item sizes, and the held item's changes queued for the
/// authority.
struct PeerItemServices : test::SizedItemServices {
	bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold) override
	{
		return morvellian::QueueAuthorityInput(given, received, gold);
	}
};

std::string ItemKey(const Item &item)
{
	if (item.isEmpty())
		return "-";
	return item.isGold() ? "g" + std::to_string(item.value) : std::to_string(item.seed);
}

/// A hero's hand, body slots, inventory entries (sorted), belt slots and gold, and the copies of the
/// authority's floor item lying on the floor.
std::string Belongings(const Player &hero)
{
	std::vector<std::string> entries;
	for (int i = 0; i < hero._pNumInv; ++i)
		entries.push_back(ItemKey(hero._pInventory[i]));
	std::sort(entries.begin(), entries.end());
	std::string text = "hand " + ItemKey(hero._pHeldItem) + " body";
	for (const Item &item : hero._pEquipment)
		text += " " + ItemKey(item);
	text += " inventory";
	for (const std::string &entry : entries)
		text += " " + entry;
	text += " belt";
	for (const Item &item : hero._pBelt)
		text += " " + ItemKey(item);
	int onFloor = 0;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
		onFloor += FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)]].seed == FloorItemSeed ? 1 : 0;
	return text + " gold " + std::to_string(hero._pGold) + " floor " + std::to_string(onFloor);
}

/// The hero's inventory grid: the key of the item on each of its cells, row by row ("-" for an empty one).
std::string Layout(const Player &hero)
{
	std::string text;
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		const int entry = std::abs(hero._pInvGrid[cell]) - 1;
		text += (cell == 0 ? "" : " ") + (entry < 0 || entry >= hero._pNumInv ? std::string("-") : ItemKey(hero._pInventory[entry]));
	}
	return text;
}

/// Says "layout 1 TEXT" when hero 1's grid differs from the last said.
void SayLayoutIfChanged(const Player &hero, std::string &last)
{
	const std::string now = Layout(hero);
	if (now != last)
		Say("layout 1 " + now);
	last = now;
}

/// Says "PREFIX TEXT" when the hero's belongings differ from the last said.
void SayBelongingsIfChanged(const std::string &prefix, const Player &hero, std::string &last)
{
	const std::string now = Belongings(hero);
	if (now != last)
		Say(prefix + now);
	last = now;
}

/// Whether hero 1 lies dead, and how far (in tiles) it stands from hero 0, as "hero 1 dead" or "hero 1
/// alive DISTANCE"; said when it changed.
void SayHeroLife(const std::string &prefix, std::string &last)
{
	const Player &hero = PlayerTable[1];
	const bool dead = hero._pMode == static_cast<int8_t>(PlayerMode::Death) || hero._pHitPoints < 64;
	const int distance = std::max(std::abs(hero.position.tile.x - PlayerTable[0].position.tile.x), std::abs(hero.position.tile.y - PlayerTable[0].position.tile.y));
	const std::string now = dead ? "dead" : "alive " + std::to_string(distance);
	if (now.starts_with("dead") != last.starts_with("dead") || last.empty())
		Say(prefix + now);
	last = now;
}

uint32_t WorldHash(const std::vector<uint8_t> &envelope)
{
	const std::optional<std::vector<uint8_t>> serialised = DecompressWorldSnapshot(envelope);
	return serialised ? Fnv1a32(*serialised) : 0;
}

void OnPlayerLeft(net::NetEvent *event)
{
	if (event->playerId < connected.size())
		connected[event->playerId] = false;
	Say("left " + std::to_string(event->playerId));
}

void InstallWorld()
{
	AsyncNetWorld world;
	world.playerActive = [](int slot) { return slot == ownSlot || connected[static_cast<std::size_t>(slot)]; };
	// The mode asks for every slot; the table holds only this game's players.
	world.playerTile = TileOfSlot;
	world.playerLife = LifeOfSlot;
	world.encodeWorld = [] {
		std::vector<uint8_t> envelope = EncodeWorldSnapshot();
		Say("world " + std::to_string(AsyncEngine().Tick()) + " " + std::to_string(WorldHash(envelope)));
		return envelope;
	};
	world.applyWorld = [](const async::State &state, std::span<const async::Command> pending) {
		if (!ApplyAuthoritativeWorld(state, pending))
			return false;
		SayHirelings();
		Say("applied " + std::to_string(state.sequence) + " " + std::to_string(WorldHash(EncodeWorldSnapshot())));
		if (!heldSaid && PlayerTable[ownSlot]._pHeldItem.seed == FloorItemSeed) {
			heldSaid = true;
			Say("held " + std::to_string(FloorItemSeed));
		}
		static std::string mine;
		SayBelongingsIfChanged("mine ", PlayerTable[ownSlot], mine);
		static std::string layout;
		if (ownSlot == 1)
			SayLayoutIfChanged(PlayerTable[ownSlot], layout);
		static std::string life;
		if (ownSlot == 1)
			SayHeroLife("self ", life);
		return true;
	};
	world.applyCommand = AuthorityApplyPlayerCommand;
	world.hirelingHeld = IsHirelingSlot;
	world.authorityLost = [](std::string_view text) {
		Say("lost " + std::string(text));
		lost = true;
	};
	SetAsyncNetWorld(world);
}

/// The authority's floor item, on the tile south of hero 1: a copy of hero 1's last body item with its own
/// seed, or with `bow` a two-handed bow.
void PlaceFloorItem(bool bow)
{
	const Player &hero = PlayerTable[1];
	Item item = hero._pEquipment[4];
	for (const Item &equipped : hero._pEquipment) {
		if (!equipped.isEmpty())
			item = equipped;
	}
	if (bow) {
		item = {};
		SetItemBaseAttributes(item, test::HeroItem::Bow);
		item.updateRequiredStatsCacheForPlayer(hero);
		item.statFlag = CanPlayerUseItem(hero, item);
	}
	item.seed = FloorItemSeed;
	item.position = { hero.position.tile.x, hero.position.tile.y + 1 };
	FloorItems.FloorItemSlots[0] = item;
	FloorItems.ActiveFloorItems[0] = 0;
	FloorItems.ActiveFloorItemCount = 1;
	FloorItems.FloorItemMap[item.position.x][item.position.y] = 1;
}

/// A client's pickup of the first floor item of its mirrored world into the hand, sent to the authority.
void SendPickup()
{
	if (FloorItems.ActiveFloorItemCount == 0) {
		Say("no floor item");
		return;
	}
	const uint8_t slot = FloorItems.ActiveFloorItems[0];
	const Item &item = FloorItems.FloorItemSlots[slot];
	std::vector<uint8_t> record(37, 0);
	record[0] = CmdRequestGetItem;
	record[1] = static_cast<uint8_t>(item.position.x);
	record[2] = static_cast<uint8_t>(item.position.y);
	record[3] = static_cast<uint8_t>(item.IDidx);
	record[4] = static_cast<uint8_t>(static_cast<uint16_t>(item.IDidx) >> 8);
	record[5] = static_cast<uint8_t>(item.createInfo);
	record[6] = static_cast<uint8_t>(item.createInfo >> 8);
	for (int i = 0; i < 4; ++i)
		record[7 + i] = static_cast<uint8_t>(item.seed >> (8 * i));
	record[29] = ownSlot;
	record[30] = ownSlot;
	record[31] = slot;
	(void)RouteCommandToAuthority(record);
	Say("sent pickup " + std::to_string(item.seed));
}

/// A point inside belt slot `slot`, relative to the main panel.
Point BeltPoint(int slot)
{
	return { 205 + 29 * slot + 5, 10 };
}

/// A point inside the rectangle.
Point InRect(const Rectangle &rect)
{
	return { rect.x + 5, rect.y + 5 };
}

/// The point at which the panel puts down a held item of the size with its top-left cell at `cell`: the
/// panel centres the item on the pointer's cell, and a point off the cell's left and upper parts keeps
/// an even size from leaning.
Point PointForTopLeft(int cell, ItemCellSize size)
{
	const int under = cell + (size.height - 1) / 2 * InventoryGridColumns + (size.width - 1) / 2;
	const Rectangle rect = InventorySlotRect(NumBodySlots + under);
	return { rect.x + 20, rect.y + 20 };
}

/// One of the client's item moves, made as the player's click makes it.
void MakeItemMove(std::string_view move)
{
	Player &hero = PlayerTable[ownSlot];
	const Rectangle cell = InventorySlotRect(NumBodySlots);
	const Point firstCell { cell.x + 5, cell.y + 5 };
	const Point nowhere { -1000, -1000 };
	std::string result;
	if (move == "grid") {
		const std::string held = ItemKey(hero._pHeldItem);
		PasteHeldItem(hero, firstCell, nowhere);
		result = held + " hand " + ItemKey(hero._pHeldItem);
	} else if (move == "stash") {
		int entry = 0;
		while (entry < hero._pNumInv && hero._pInventory[entry].seed != FloorItemSeed)
			++entry;
		result = TransferToStash(hero, InvLocInventoryFirst + entry) ? "stash " + std::to_string(Stash.items.size()) : "refused";
	} else if (move == "stashworn") {
		// Ctrl+click on the first body slot that holds an item: the worn item into the stash.
		int slot = 0;
		while (slot < NumBodySlots && hero._pEquipment[slot].isEmpty())
			++slot;
		const std::string worn = slot < NumBodySlots ? ItemKey(hero._pEquipment[slot]) : "-";
		result = worn + (slot < NumBodySlots && TransferToStash(hero, slot) ? " stash " + std::to_string(Stash.items.size()) : " refused");
	} else if (move == "unstash") {
		if (!Stash.items.empty())
			TransferStashItemToInventory(hero, 0);
		result = "stash " + std::to_string(Stash.items.size());
	} else if (move == "belt") {
		PickUpFromSlot(hero, nowhere, BeltPoint(0), false, false);
		const std::string held = ItemKey(hero._pHeldItem);
		PasteHeldItem(hero, nowhere, BeltPoint(5));
		result = held + " belt5 " + ItemKey(hero._pBelt[5]);
	} else if (move == "beltshift") {
		// Shift+click on belt slot 5: its item into the inventory.
		const std::string moved = ItemKey(hero._pBelt[5]);
		PickUpFromSlot(hero, nowhere, BeltPoint(5), true, false);
		result = moved + " belt5 " + ItemKey(hero._pBelt[5]);
	} else if (move == "withdraw") {
		Stash.gold = 500;
		WithdrawGold(hero, 300);
		result = "stash gold " + std::to_string(Stash.gold);
	} else if (move == "swap") {
		// The potion of belt slot 1 put down on the floor item's copy in the grid, and the copy it took in
		// exchange put down on a free cell.
		int cell = 0;
		while (cell < NumInvGridElem && (hero._pInvGrid[cell] == 0 || hero._pInventory[std::abs(hero._pInvGrid[cell]) - 1].seed != FloorItemSeed))
			++cell;
		const auto pointOf = [](int at) {
			const Rectangle rect = InventorySlotRect(NumBodySlots + at);
			return Point { rect.x + 5, rect.y + 5 };
		};
		PickUpFromSlot(hero, nowhere, BeltPoint(1), false, false);
		PasteHeldItem(hero, pointOf(cell), nowhere);
		result = "took " + ItemKey(hero._pHeldItem);
		for (cell = NumInvGridElem - 1; cell >= 0; --cell) {
			const std::optional<Item> after = HeldAfterPlacing(hero, cell, GetInventorySize(hero._pHeldItem));
			if (after && after->isEmpty()) {
				PasteHeldItem(hero, pointOf(cell), nowhere);
				break;
			}
		}
		result += " hand " + ItemKey(hero._pHeldItem);
	} else if (move == "equip" || move == "takeoff") {
		// The held item put on the left hand, or the left hand's item taken into the hand; then the item
		// the hand holds put down on a free cell.
		const Point leftHand = InRect(InventorySlotRect(static_cast<int>(BodySlot::LeftHand)));
		const std::string before = ItemKey(move == "equip" ? hero._pHeldItem : hero._pEquipment[static_cast<int>(BodySlot::LeftHand)]);
		if (move == "equip")
			PasteHeldItem(hero, leftHand, nowhere);
		else
			PickUpFromSlot(hero, leftHand, nowhere, false, false);
		result = before + " left " + ItemKey(hero._pEquipment[static_cast<int>(BodySlot::LeftHand)]) + " took " + ItemKey(hero._pHeldItem);
		for (int at = NumInvGridElem - 1; at >= 0 && !hero._pHeldItem.isEmpty(); --at) {
			const ItemCellSize size = GetInventorySize(hero._pHeldItem);
			const std::optional<Item> after = HeldAfterPlacing(hero, at, size);
			if (after && after->isEmpty())
				PasteHeldItem(hero, PointForTopLeft(at, size), nowhere);
		}
		result += " hand " + ItemKey(hero._pHeldItem);
	} else if (move.starts_with("use ")) {
		// A right click on the inventory entry or belt slot holding the item of that seed, made once the
		// authority took every input sent so far and a world rewrote the hero's items: the use names the
		// item's place, which only then is the authority's too.
		if (!AsyncSession().inventoryApplied[ownSlot] || !AsyncEngine().PendingCommands().empty()) {
			deferredMove = std::string(move);
			return;
		}
		deferredMove.clear();
		const auto seed = static_cast<uint32_t>(std::stoul(std::string(move.substr(4))));
		int location = -1;
		for (int entry = 0; entry < hero._pNumInv && location < 0; ++entry) {
			if (hero._pInventory[entry].seed == seed)
				location = InvLocInventoryFirst + entry;
		}
		for (int slot = 0; slot < MaxBeltItems && location < 0; ++slot) {
			if (hero._pBelt[slot].seed == seed && !hero._pBelt[slot].isEmpty())
				location = InvLocBeltFirst + slot;
		}
		result = location < 0 ? "none" : UseInventoryItem(location) ? "handled"
		                                                            : "not handled";
	} else if (move == "drop") {
		// The floor item's copy taken off the grid into the hand, then put down by the hero.
		int cell = 0;
		while (cell < NumInvGridElem && (hero._pInvGrid[cell] == 0 || hero._pInventory[std::abs(hero._pInvGrid[cell]) - 1].seed != FloorItemSeed))
			++cell;
		if (cell == NumInvGridElem) {
			result = "nothing";
		} else {
			const Rectangle at = InventorySlotRect(NumBodySlots + cell);
			PickUpFromSlot(hero, { at.x + 5, at.y + 5 }, nowhere, false, false);
			const std::string held = ItemKey(hero._pHeldItem);
			const bool dropped = DropHeldItemNearPlayer();
			result = held + (dropped ? " dropped" : " kept") + " hand " + ItemKey(hero._pHeldItem);
		}
	} else if (move == "gridlast") {
		// The held item put down on the last cell where it fits whole, so that a sort moves it.
		const std::string held = ItemKey(hero._pHeldItem);
		const ItemCellSize size = GetInventorySize(hero._pHeldItem);
		for (int at = NumInvGridElem - 1; at >= 0 && !hero._pHeldItem.isEmpty(); --at) {
			const std::optional<Item> after = HeldAfterPlacing(hero, at, size);
			if (after && after->isEmpty())
				PasteHeldItem(hero, PointForTopLeft(at, size), nowhere);
		}
		result = held + " hand " + ItemKey(hero._pHeldItem);
	} else if (move == "sort") {
		// The sort key's action, then the grid as it lays out.
		GetInputServices().SortInventory();
		result = Layout(hero);
	} else if (move == "split") {
		// The gold-split box on the first gold pile, 120 coins typed and taken with Return.
		int entry = 0;
		while (entry < hero._pNumInv && !hero._pInventory[entry].isGold())
			++entry;
		if (entry == hero._pNumInv) {
			result = "no gold";
		} else {
			OpenGoldSplit(InvLocInventoryFirst + entry, hero._pInventory[entry].value);
			SDL_Event typed {};
			typed.type = SDL_TEXTINPUT;
			std::snprintf(typed.text.text, sizeof(typed.text.text), "120");
			(void)HandleGoldSplitTextEvent(typed);
			GoldSplitKeyPress(SDLK_RETURN);
			result = "hand " + ItemKey(hero._pHeldItem) + " gold " + std::to_string(hero._pGold);
		}
	} else if (move == "forged") {
		// An entry whose key names two stores cannot come back from its packed form.
		Item forged = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
		forged.seed = 0xF0F0;
		forged.createInfo = smithPremium | CreateBoy | 5;
		// Held for the try only: a copy of an item the hero carries, gone again with the forged entry afterwards.
		for (int entry = 0; entry < hero._pNumInv && hero._pHeldItem.isEmpty(); ++entry) {
			if (!hero._pInventory[entry].isGold())
				hero._pHeldItem = hero._pInventory[entry];
		}
		if (!PlaceItemInInventory(hero, forged, false)) {
			result = "no room";
		} else {
			const int entry = hero._pNumInv - 1;
			int first = 0;
			while (first < NumInvGridElem && std::abs(hero._pInvGrid[first]) != entry + 1)
				++first;
			const Rectangle at = InventorySlotRect(NumBodySlots + first);
			PasteHeldItem(hero, { at.x + 5, at.y + 5 }, nowhere);
			result = "hand " + ItemKey(hero._pHeldItem) + " entry " + ItemKey(hero._pInventory[entry]);
			TakeInventoryItemMovingLast(hero, entry);
			hero._pHeldItem.clear();
		}
	} else {
		return;
	}
	Say("did " + std::string(move) + " " + result);
}

/// The seat of the peer's own first hireling, 255 none.
uint8_t OwnHirelingSeat()
{
	for (const HirelingSlot &record : GetHirelingSlots()) {
		if (record.owner == ownSlot)
			return record.playerIndex;
	}
	return HirelingBenched;
}

void HandleLine(std::string_view told)
{
	// A copy that ends with a NUL, for the number readers.
	const std::string line(told);
	if (line.starts_with("kill")) {
		// The authority's hero 1 falls.
		SetPlayerHitPoints(PlayerTable[1], 0);
		SetMode(PlayerTable[1], PlayerMode::Death);
	} else if (line.starts_with("restart")) {
		GetMultiplayerServices().SendNetCommand(true, CmdRestartInTown);
		Say("sent restart");
	} else if (line.starts_with("pickup")) {
		SendPickup();
	} else if (line.starts_with("hire ")) {
		Say("sent hire " + std::to_string(RequestHireling(static_cast<uint8_t>(std::atoi(line.data() + 5)))));
	} else if (line.starts_with("order ")) {
		int x = 0;
		int y = 0;
		(void)std::sscanf(line.data() + 6, "%d %d", &x, &y);
		Say("sent order " + std::to_string(RequestHirelingOrder(OwnHirelingSeat(), 5, -1, { x, y })));
	} else if (line.starts_with("dismiss")) {
		Say("sent dismiss " + std::to_string(RequestHirelingDismiss(OwnHirelingSeat())));
	} else if (!line.empty()) {
		MakeItemMove(line);
	}
}

} // namespace

int main(int argc, char **argv)
{
	std::string host;
	std::string join;
	int ticks = 0;
	bool town = false;
	bool bow = false;
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string_view name = argv[i];
		if (name == "--host")
			host = argv[i + 1];
		else if (name == "--join")
			join = argv[i + 1];
		else if (name == "--ticks")
			ticks = std::stoi(argv[i + 1]);
		else if (name == "--players")
			players = std::stoi(argv[i + 1]);
		else if (name == "--town")
			town = argv[i + 1] == std::string_view("1");
		else if (name == "--floor")
			bow = argv[i + 1] == std::string_view("bow");
	}
	// The log lines of the game are events too.
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) { Say(std::string("log ") + message); }, nullptr);
	test::Arena arena(0, 5, static_cast<std::size_t>(town ? 4 : players));
	arena.AddHeroes(players);
	if (town) {
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		for (Player &hero : PlayerTable)
			hero.plrlevel = 0;
		Towner keeper;
		keeper.type = TownerType::Tavern;
		keeper.position = { PlayerTable[1].position.tile.x + 1, PlayerTable[1].position.tile.y + 1 };
		Towners.push_back(std::move(keeper));
		RegisterHirelingHooks();
		ResetHirelings();
	}
	NetworkOptions &network = OptionsInstance().Network;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	if (!host.empty())
		network.port.SetValue(static_cast<unsigned short>(std::stoul(host)));
	std::string error;
	if (!ChooseConnection({ NetProvider::Tcp, host.empty() ? GameChoice::Join : GameChoice::Create, join, "", {} }, error)) {
		Say("join failed: " + error);
		return 1;
	}
	MultiplayerServices &services = GetMultiplayerServices();
	PeerItemServices items;
	(void)SetItemServices(&items);
	InstallItemExchangeHandler();
	InstallWorld();
	(void)SetLocalSlotQuery([] { return ownSlot; });
	// As the game's start does: a joiner's slot is its player's before the mode starts, so that its engine
	// never starts as the authority's.
	NetTurnHooks hooks = GetNetTurnHooks();
	hooks.setLocalSlot = [](uint8_t slot) { ownSlot = slot; };
	SetNetTurnHooks(hooks);
	if (!services.NetInit(false)) {
		Say("join failed: " + services.connectionError);
		return 1;
	}
	ownSlot = services.packetReceiver.ownSlot;
	// A client joined the authority's game: the authority is there from the start.
	connected[0] = ownSlot != 0;
	MyPlayerId = ownSlot;
	SetLocalPlayer(&PlayerTable[ownSlot]);
	(void)SNetRegisterEventHandler(net::NetEventPlayerLeft, OnPlayerLeft);
	if (ownSlot == 0)
		PlaceFloorItem(bow);
	Say("joined " + std::to_string(ownSlot));

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
	auto next = std::chrono::steady_clock::now();
	int run = 0;
	while (std::chrono::steady_clock::now() < deadline && !lost && (ownSlot != 0 || run < ticks)) {
		uint8_t sender = 0;
		void *data = nullptr;
		std::size_t size = 0;
		while (ReceiveNetworkMessage(&sender, &data, &size)) {
			if (sender < connected.size() && sender != ownSlot)
				connected[sender] = true;
			(void)AsyncNetHandlePacket(sender, { static_cast<const uint8_t *>(data), size });
		}
		AsyncNetBeforeTick();
		if (ownSlot == 0) {
			UpdateHirelings();
			arena.Tick();
			AuthorityWorldStep();
			if (town)
				SayHirelings();
			++run;
			static std::string hero1;
			static std::string life1;
			static std::string layout1;
			if (players > 1) {
				SayBelongingsIfChanged("belongings 1 ", PlayerTable[1], hero1);
				SayLayoutIfChanged(PlayerTable[1], layout1);
				SayHeroLife("hero 1 ", life1);
			}
		}
		if (!deferredMove.empty()) {
			const std::string again = deferredMove;
			MakeItemMove(again);
		}
		pollfd in { STDIN_FILENO, POLLIN, 0 };
		if (poll(&in, 1, 0) > 0) {
			char line[256] = {};
			if (read(STDIN_FILENO, line, sizeof(line) - 1) > 0) {
				for (const auto part : std::views::split(std::string_view(line), '\n')) {
					const std::string_view told(part.begin(), part.end());
					HandleLine(told);
				}
			}
		}
		next += std::chrono::milliseconds(50);
		std::this_thread::sleep_until(next);
	}
	if (ownSlot == 0)
		Say("done");
	services.NetClose();
	return 0;
}
