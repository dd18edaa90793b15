/*
 * Moves items between a player's hand, body, inventory, belt and the ground, on clients and on the
 * authority that owns the world. A client packs an exchange (item given, item received, gold) into
 * a fixed-size request; the authority decodes, validates and applies it to its own copy of that
 * player. Item move and drop commands are likewise replayed on that copy, by first finding the
 * named item there. An item that has left one place but not yet reached another waits in a transit
 * slot per player. Changes to belongings end with recalculated bonuses and a recounted gold total.
 */
#include "packing/item_exchange.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "floor/floor_items.hpp"
#include "engine/gameplay_services.hpp"
#include "engine/movement_geometry.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

namespace {

// One kind byte and four gold bytes come before the first packed item; the second item follows it
// directly.
constexpr std::size_t GivenAt = 5;
constexpr std::size_t ReceivedAt = GivenAt + sizeof(PackedItem);

void ShowRefusal(std::string_view text)
{
	GetGameplayServices().AddPlayerMessageTimed(TranslateText(text), static_cast<uint32_t>(UiFlags::ColorRed));
}

/// Whether the hand holds the given item: a gold pile by its value, any other item by its key.
bool HandHolds(const Player &player, const Item &given)
{
	const Item &held = player._pHeldItem;
	// An empty given item never matches, so an exchange that gives nothing leaves the hand as it
	// is.
	if (held.isEmpty() || given.isEmpty())
		return false;
	if (given.IDidx == IDI_GOLD)
		return held.isGold() && held.value == given.value;
	return held.seed == given.seed && held.IDidx == given.IDidx && held.createInfo == given.createInfo;
}

/// Per player slot, the item an exchange took out of the hand or a removal took off a cell or slot, until
/// an item command names where it went.
std::array<Item, 4> InTransit;

Item *TransitOf(const Player &player)
{
	// The slot number comes from the player's position in PlayerTable, so callers must pass an
	// element of that table, not a copy. A slot beyond either table yields null, which callers
	// have to check.
	const std::ptrdiff_t slot = &player - PlayerTable.data();
	return slot >= 0 && slot < static_cast<std::ptrdiff_t>(std::min(InTransit.size(), PlayerTable.size())) ? &InTransit[static_cast<size_t>(slot)] : nullptr;
}

bool SameKey(const Item &item, const PackedItem &packed)
{
	// Seed, base index and creation info identify an item. Gold value is not compared, so a pile
	// in the belongings is still found when its amount differs from the command's, which is what
	// SplitOrMergeGold depends on.
	return !item.isEmpty() && item.seed == packed.seed && item.IDidx == packed.idx && item.createInfo == packed.createInfo;
}

/// Where a moved item comes from on the authority's copy of the player.
enum class MoveSource : uint8_t {
	None,
	Hand,
	// Body, inventory and belt count as one source, because an item displaced by such a move is
	// handed back through GiveItemToPlayer instead of being swapped into the hand.
	Belongings,
	Transit,
};

// Turns a search result into a pointer to the live item. The pointer refers into the player's own
// arrays or the transit slot, so read what is needed before removing entries.
Item *ItemAt(Player &player, const ClientItemFound &found, Item &transit)
{
	switch (found.place) {
	case ClientItemPlace::Hand: return &player._pHeldItem;
	case ClientItemPlace::Body: return &player._pEquipment[found.index];
	case ClientItemPlace::Inventory: return &player._pInventory[found.index];
	case ClientItemPlace::Belt: return &player._pBelt[found.index];
	case ClientItemPlace::Transit: return &transit;
	case ClientItemPlace::None: break;
	}
	return nullptr;
}

std::pair<MoveSource, Item *> FindMoveSource(Player &player, const PackedItem &packed, Item &transit)
{
	const ClientItemFound found = FindClientItem(player, packed);
	switch (found.place) {
	case ClientItemPlace::None: return { MoveSource::None, nullptr };
	case ClientItemPlace::Hand: return { MoveSource::Hand, &player._pHeldItem };
	case ClientItemPlace::Transit: return { MoveSource::Transit, &transit };
	default: return { MoveSource::Belongings, ItemAt(player, found, transit) };
	}
}

/// A gold pile whose coins the command changes: the source holds more than the command says (a split,
/// the rest into the empty hand) or fewer (a merge of coins from a pile in the hand or in transit).
bool SplitOrMergeGold(Player &player, Item &source, int32_t wanted)
{
	// A pile must hold at least one coin and at most the pile limit; a refusal changes nothing.
	if (wanted <= 0 || wanted > GoldPileLimit)
		return false;
	Item *transit = TransitOf(player);
	Item &hand = player._pHeldItem;
	// Split: a pile of 900 with 600 wanted keeps 600 and puts 300 into the hand, which must be
	// empty to receive them.
	if (source.value > wanted) {
		if (!hand.isEmpty())
			return false;
		InitGoldItem(hand, source.value - wanted);
	} else {
		// Merge: coins come from gold in the hand, or else from gold in transit. A pile of 400
		// with 600 wanted takes 200, so a hand of 500 keeps 300. The donor must hold the full
		// difference, and is cleared when it reaches 0 so that no empty pile remains.
		Item *coins = hand.isGold() ? &hand : transit != nullptr && transit->isGold() ? transit
		                                                                              : nullptr;
		const int32_t difference = wanted - source.value;
		if (coins == nullptr || coins->value < difference)
			return false;
		coins->value -= difference;
		if (coins->value == 0)
			coins->clear();
		else
			SetGoldItemCursor(*coins);
	}
	source.value = wanted;
	// The gold cursor is set again after each change of value, for the pile as well as for the
	// coins taken from.
	SetGoldItemCursor(source);
	return true;
}

} // namespace

// Tries the hand, then the inventory, then a ground tile found from the player's position and
// facing.
void GiveItemToPlayer(Player &player, const Item &item)
{
	if (player._pHeldItem.isEmpty()) {
		player._pHeldItem = item;
		return;
	}
	if (PlaceItemInInventory(player, item, false))
		return;
	const Point tile { player.position.tile.x, player.position.tile.y };
	if (const std::optional<Point> drop = FindItemDropPosition(tile, static_cast<int>(player._pDir)); drop)
		PlaceItemOnGround(item, *drop);
}

// The target only sets the direction of the search, which starts at the player's own tile; the
// result need not be the target.
std::optional<Point> FindPutItemTile(const Player &player, Point target)
{
	const Point at { player.position.tile.x, player.position.tile.y };
	return FindItemDropPosition(at, GetDirection(at.x, at.y, target.x, target.y));
}

// Prefers the inventory, unlike GiveItemToPlayer, so the hand stays free when there is room.
void ReturnItemToPlayer(Player &player, const Item &item)
{
	if (!PlaceItemInInventory(player, item, false))
		GiveItemToPlayer(player, item);
}

std::array<uint8_t, ItemExchangeRequestSize> EncodeItemExchange(const ItemExchange &exchange)
{
	std::array<uint8_t, ItemExchangeRequestSize> bytes {};
	bytes[0] = ItemExchangeRequestKind;
	// Gold is sent lowest byte first, whatever the machine's byte order: 300 becomes 44, 1, 0, 0.
	// The unsigned copy makes the shifts well defined for negative amounts too.
	const auto gold = static_cast<uint32_t>(exchange.gold);
	for (std::size_t i = 0; i < 4; ++i)
		bytes[1 + i] = static_cast<uint8_t>(gold >> (8 * i));
	std::memcpy(bytes.data() + GivenAt, &exchange.given, sizeof(PackedItem));
	std::memcpy(bytes.data() + ReceivedAt, &exchange.received, sizeof(PackedItem));
	return bytes;
}

std::optional<ItemExchange> DecodeItemExchange(std::span<const uint8_t> bytes)
{
	// The exact size is checked before any byte is read, which also keeps the copies below within
	// the request. The gold range is left to ApplyReceivedItemExchange.
	if (bytes.size() != ItemExchangeRequestSize || bytes[0] != ItemExchangeRequestKind)
		return std::nullopt;
	ItemExchange exchange;
	uint32_t gold = 0;
	for (std::size_t i = 0; i < 4; ++i)
		gold |= uint32_t { bytes[1 + i] } << (8 * i);
	exchange.gold = static_cast<int32_t>(gold);
	std::memcpy(&exchange.given, bytes.data() + GivenAt, sizeof(PackedItem));
	std::memcpy(&exchange.received, bytes.data() + ReceivedAt, sizeof(PackedItem));
	return exchange;
}

// Gold is matched by amount and other items by key, so a pile in the hand or in transit is found
// only if its value equals the record's.
bool HeldItemMatches(const Item &held, const PackedItem &packed)
{
	if (packed.idx == IDI_GOLD)
		return held.isGold() && held.value == packed.item.value;
	return SameKey(held, packed);
}

// The hand wins over everything else. After it, body, inventory and belt are scanned completely
// and a later match replaces an earlier one, so with duplicates the belt beats the inventory and
// the highest index wins. Transit is asked only when nothing else matched.
ClientItemFound FindClientItem(Player &player, const PackedItem &packed)
{
	if (HeldItemMatches(player._pHeldItem, packed))
		return { ClientItemPlace::Hand, 0 };
	ClientItemFound found;
	for (int i = 0; i < NumBodySlots; ++i) {
		if (SameKey(player._pEquipment[i], packed))
			found = { ClientItemPlace::Body, i };
	}
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (SameKey(player._pInventory[i], packed))
			found = { ClientItemPlace::Inventory, i };
	}
	for (int i = 0; i < MaxBeltItems; ++i) {
		if (SameKey(player._pBelt[i], packed))
			found = { ClientItemPlace::Belt, i };
	}
	if (found.place != ClientItemPlace::None)
		return found;
	const Item *transit = TransitOf(player);
	if (transit != nullptr && HeldItemMatches(*transit, packed))
		return { ClientItemPlace::Transit, 0 };
	return {};
}

// Succeeds only with an item in transit and an empty hand; otherwise both stay untouched.
bool TakeTransitIntoHand(Player &player)
{
	Item *transit = TransitOf(player);
	if (transit == nullptr || transit->isEmpty() || !player._pHeldItem.isEmpty())
		return false;
	player._pHeldItem = transit->pop();
	return true;
}

// Each player has a single transit slot, so a new item replaces the one waiting there.
void SetItemInTransit(Player &player, const Item &item)
{
	if (Item *transit = TransitOf(player); transit != nullptr)
		*transit = item;
}

bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold)
{
	// Outside asynchronous play, and on the authority itself, there is nothing to send, and the
	// result is true so that the caller carries on.
	if (!IsAsyncNetActive() || IsWorldAuthority())
		return true;
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return false;
	ItemExchange exchange;
	exchange.gold = gold;
	PackItemRecord(given, exchange.given);
	PackItemRecord(received, exchange.received);
	Item unpacked;
	// Unpacks the received item here with the validation that the authority will run, so an item
	// that does not survive packing is refused before anything is sent. Comparing emptiness also
	// catches an item that unpacks to nothing.
	if (!UnpackAndValidateItem(*local, exchange.received, unpacked) || unpacked.isEmpty() != received.isEmpty()) {
		ShowRefusal("This item cannot be handed to the authority.");
		return false;
	}
	const auto bytes = EncodeItemExchange(exchange);
	if (!GetMultiplayerServices().SubmitAuthorityInput(bytes)) {
		ShowRefusal(AuthorityBacklogMessage);
		return false;
	}
	return true;
}

void ApplyExchangeCommand(Player &player, const Item &given, const Item &received, int32_t gold)
{
	if (HandHolds(player, given)) {
		// The given item is parked in transit rather than dropped, so that a following item
		// command can still find it there. Emptying the hand before the next step lets the
		// received item take its place.
		if (Item *transit = TransitOf(player); transit != nullptr)
			*transit = player._pHeldItem;
		player._pHeldItem.clear();
	}
	if (!received.isEmpty())
		GiveItemToPlayer(player, received);
	// The inventory takes what gold it can, and the rest is handed out in piles up to the limit: a
	// rest of two and a half limits makes two full piles and one half pile.
	int32_t left = gold > 0 ? AddGoldToInventory(player, gold) : 0;
	while (left > 0) {
		Item pile;
		InitGoldItem(pile, std::min(left, GoldPileLimit));
		left -= pile.value;
		GiveItemToPlayer(player, pile);
	}
	RecalculatePlayerItems(player, true);
	// The stored total is derived from the inventory piles and has to be recounted after they
	// change.
	player._pGold = CountInventoryGold(player);
}

bool ApplyReceivedItemExchange(int player, std::span<const uint8_t> request)
{
	// Accepts active players in slots above 0 only, and nothing in survivors mode.
	if (player <= 0 || player >= static_cast<int>(PlayerTable.size()) || !PlayerTable[static_cast<size_t>(player)]._pActive || IsSurvivorsMode())
		return false;
	const std::optional<ItemExchange> exchange = DecodeItemExchange(request);
	// The amount must lie between 0 and forty full piles; the product is taken in 64 bits so that
	// it cannot overflow.
	if (!exchange || exchange->gold < 0 || static_cast<int64_t>(exchange->gold) > 40 * static_cast<int64_t>(GoldPileLimit))
		return false;
	Player &sender = PlayerTable[static_cast<size_t>(player)];
	Item given;
	Item received;
	// Both items are unpacked before either is applied, so a rejected one leaves the sender
	// unchanged.
	if (!UnpackAndValidateItem(sender, exchange->given, given) || !UnpackAndValidateItem(sender, exchange->received, received))
		return false;
	ApplyExchangeCommand(sender, given, received, exchange->gold);
	return true;
}

// Returns true when the record has been dealt with here, which includes refused moves, and false
// when the dispatcher should go on with it. Byte 0 is the command, byte 1 the cell or belt slot,
// and the packed item starts at byte 3.
bool ApplyClientItemMove(Player &player, std::span<const uint8_t> record)
{
	if (record.empty())
		return false;
	const uint8_t id = record[0];
	Item *transit = TransitOf(player);
	if (id == CmdInventoryRemoval || id == CmdBeltRemoval) {
		// The dispatcher checks the record and removes the item.
		if (record.size() < 2 || transit == nullptr)
			return false;
		const int slot = record[1];
		if (id == CmdBeltRemoval && slot < MaxBeltItems && !player._pBelt[slot].isEmpty())
			*transit = player._pBelt[slot];
		// Grid cells hold the 1-based number of an inventory entry, possibly negated, and 0 when
		// free. A cell with -3 therefore refers to index 2.
		if (id == CmdInventoryRemoval && slot < NumInvGridElem && player._pInvGrid[slot] != 0)
			*transit = player._pInventory[std::abs(player._pInvGrid[slot]) - 1];
		return false;
	}
	if (id != CmdInventoryChange && id != CmdBeltChange)
		return false;
	if (record.size() != 3 + sizeof(PackedItem) || transit == nullptr)
		return true;
	const int slot = record[1];
	if (slot >= (id == CmdBeltChange ? MaxBeltItems : NumInvGridElem))
		return true;
	PackedItem packed;
	std::memcpy(&packed, record.data() + 3, sizeof(packed));
	const bool gold = packed.idx == IDI_GOLD;
	const auto [from, source] = FindMoveSource(player, packed, *transit);
	if (source == nullptr)
		return true;
	// A pile in the belongings whose amount differs from the command's is a split or merge in
	// place, not a move.
	if (gold && from == MoveSource::Belongings && source->value != packed.item.value) {
		if (SplitOrMergeGold(player, *source, packed.item.value)) {
			RecalculatePlayerItems(player, true);
			player._pGold = CountInventoryGold(player);
		}
		return true;
	}
	// Copied now because the source is cleared before the item is written to its new place.
	const Item moved = *source;
	Item displaced;
	// The entry's 1-based number, matching the grid's numbering, or 0 when the source is outside
	// the inventory: index 4 gives 5.
	const int own = source >= player._pInventory && source < player._pInventory + NumInvGridElem ? static_cast<int>(source - player._pInventory) + 1 : 0;
	if (id == CmdBeltChange) {
		// The belt takes only items of one cell, and no gold.
		if (moved.isGold() || GetInventorySize(moved).width != 1 || GetInventorySize(moved).height != 1)
			return true;
		// An item put back on its own belt slot displaces nothing; without this test it would be
		// handed out a second time.
		if (source != &player._pBelt[slot])
			displaced = player._pBelt[slot];
		// Inventory entries go through the removal function because their grid cells must be freed
		// as well; elsewhere clearing the item is enough.
		if (own != 0)
			RemoveInventoryItem(player, own - 1, false);
		else
			source->clear();
		player._pBelt[slot] = moved;
	} else {
		// The item must fit the grid at the cell and cover at most one entry besides its own.
		const ItemCellSize size = GetInventorySize(moved);
		// Keeps the item from running past the right or bottom edge. With ten columns, a two-wide
		// item at cell 9 gives 9 + 2 = 11 and is refused.
		if (size.width < 1 || size.height < 1 || slot % InventoryColumns + size.width > InventoryColumns || slot / InventoryColumns + size.height > InventoryRows)
			return true;
		int covered = 0;
		int coveredCell = -1;
		for (int y = 0; y < size.height; ++y) {
			for (int x = 0; x < size.width; ++x) {
				const int cell = slot + InventoryColumns * y + x;
				const int entry = std::abs(player._pInvGrid[cell]);
				// Free cells, the item's own cells and further cells of the entry already found do
				// not count as a new obstacle.
				if (entry == 0 || entry == own || entry == covered)
					continue;
				if (covered != 0 || entry > player._pNumInv)
					return true;
				covered = entry;
				// The cell is remembered besides the entry number, because it still points to the
				// covered item if removing the source renumbers the entries.
				coveredCell = cell;
			}
		}
		if (covered != 0)
			displaced = player._pInventory[covered - 1];
		// The source leaves its place first, so that an item moved within the grid is not counted twice.
		if (own != 0)
			RemoveInventoryItem(player, own - 1, false);
		else
			source->clear();
		if (coveredCell >= 0)
			RemoveInventoryItemAtCell(player, coveredCell);
		if (!SetInventoryItemAt(player, slot, moved))
			GiveItemToPlayer(player, moved);
	}
	// From the hand or transit the move is a swap: the displaced item goes to the hand, and if
	// there was none the hand ends up empty.
	if (from == MoveSource::Hand || from == MoveSource::Transit) {
		if (from == MoveSource::Transit)
			transit->clear();
		player._pHeldItem = displaced;
	} else if (!displaced.isEmpty()) {
		GiveItemToPlayer(player, displaced);
	}
	RecalculatePlayerItems(player, true);
	player._pGold = CountInventoryGold(player);
	return true;
}

// Returns the floor item slot, or nothing when the drop is refused. The checks all come before the
// first change, so a refusal leaves player and floor as they were. Here bytes 1 and 2 are the
// target tile, each from 0 to 111.
std::optional<int> ApplyClientDrop(Player &player, std::span<const uint8_t> record)
{
	constexpr int MaxTile = 111;
	Item *transit = TransitOf(player);
	if (record.size() != 3 + sizeof(PackedItem) || record[0] != CmdPutItem || record[1] > MaxTile || record[2] > MaxTile || transit == nullptr)
		return std::nullopt;
	PackedItem packed;
	std::memcpy(&packed, record.data() + 3, sizeof(packed));
	const auto [from, source] = FindMoveSource(player, packed, *transit);
	if (source == nullptr || FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return std::nullopt;
	const std::optional<Point> tile = FindPutItemTile(player, { record[1], record[2] });
	if (!tile)
		return std::nullopt;
	// The item goes to the ground while the source pointer still refers to it; the removal below
	// may change what lies there.
	const int slot = PlaceItemOnGround(*source, *tile);
	if (source >= player._pInventory && source < player._pInventory + NumInvGridElem)
		RemoveInventoryItem(player, static_cast<int>(source - player._pInventory), true);
	else
		source->clear();
	RecalculatePlayerItems(player, true);
	player._pGold = CountInventoryGold(player);
	return slot;
}

void InstallItemExchangeHandler()
{
	// Connects the exchange requests of the multiplayer side to the function above, which receives
	// the sender's slot and the raw bytes.
	SetItemExchangeHandler(&ApplyReceivedItemExchange);
}

} // namespace morvellian
