#include "packing/item_exchange.hpp"

#include <algorithm>
#include <cstring>

#include "floor/floor_items.hpp"
#include "gameplay/gameplay_services.hpp"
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
	if (held.isEmpty() || given.isEmpty())
		return false;
	if (given.IDidx == IDI_GOLD)
		return held.isGold() && held.value == given.value;
	return held.seed == given.seed && held.IDidx == given.IDidx && held.createInfo == given.createInfo;
}

/// Into the empty hand, else the inventory, else onto the floor beside the player in the direction it
/// faces (lost when the floor is full).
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

} // namespace

std::array<uint8_t, ItemExchangeRequestSize> EncodeItemExchange(const ItemExchange &exchange)
{
	std::array<uint8_t, ItemExchangeRequestSize> bytes {};
	bytes[0] = ItemExchangeRequestKind;
	const auto gold = static_cast<uint32_t>(exchange.gold);
	for (std::size_t i = 0; i < 4; ++i)
		bytes[1 + i] = static_cast<uint8_t>(gold >> (8 * i));
	std::memcpy(bytes.data() + GivenAt, &exchange.given, sizeof(PackedItem));
	std::memcpy(bytes.data() + ReceivedAt, &exchange.received, sizeof(PackedItem));
	return bytes;
}

std::optional<ItemExchange> DecodeItemExchange(std::span<const uint8_t> bytes)
{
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

bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold)
{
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
	if (HandHolds(player, given))
		player._pHeldItem.clear();
	if (!received.isEmpty())
		GiveItemToPlayer(player, received);
	int32_t left = gold > 0 ? AddGoldToInventory(player, gold) : 0;
	while (left > 0) {
		Item pile;
		InitGoldItem(pile, std::min(left, GoldPileLimit));
		left -= pile.value;
		GiveItemToPlayer(player, pile);
	}
	RecalculatePlayerItems(player, true);
	player._pGold = CountInventoryGold(player);
}

bool ApplyReceivedItemExchange(int player, std::span<const uint8_t> request)
{
	if (player <= 0 || player >= static_cast<int>(PlayerTable.size()) || !PlayerTable[static_cast<size_t>(player)]._pActive || IsSurvivorsMode())
		return false;
	const std::optional<ItemExchange> exchange = DecodeItemExchange(request);
	if (!exchange || exchange->gold < 0 || static_cast<int64_t>(exchange->gold) > 40 * static_cast<int64_t>(GoldPileLimit))
		return false;
	Player &sender = PlayerTable[static_cast<size_t>(player)];
	Item given;
	Item received;
	if (!UnpackAndValidateItem(sender, exchange->given, given) || !UnpackAndValidateItem(sender, exchange->received, received))
		return false;
	ApplyExchangeCommand(sender, given, received, exchange->gold);
	return true;
}

void InstallItemExchangeHandler()
{
	SetItemExchangeHandler(&ApplyReceivedItemExchange);
}

} // namespace morvellian
