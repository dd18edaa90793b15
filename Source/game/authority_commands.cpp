#include "game/authority_commands.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "companions/hireling_upkeep.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "game/item_command_services.hpp"
#include "game/level_delta_world.hpp"
#include "game/remote_commands.hpp"
#include "game/survivors_inputs.hpp"
#include "game/survivors_mode_services.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/authority_rules.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "objects/object.hpp"
#include "packing/item_exchange.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "stores/item_upkeep.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/endian.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr std::size_t ItemCommandSize = 37;
/// The life of a revived player: one whole point (1/64 units).
constexpr int32_t RevivedLife = 64;

uint16_t ReadU16(const uint8_t *bytes)
{
	return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

int32_t Distance(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

Point TileOfPlayer(const Player &player)
{
	return { player.position.tile.x, player.position.tile.y };
}

bool IsAlive(const Player &player)
{
	return player.plrlevel == 0 || player._pHitPoints > 63;
}

/// The active floor item a pickup record names (seed, base index and creation flags) within `reach` tiles
/// of the player, with a clear missile path when the reach is the interaction's.
std::optional<int> FindNamedFloorItem(const Player &player, std::span<const uint8_t> record, int32_t reach)
{
	const auto index = static_cast<int16_t>(ReadU16(record.data() + 3));
	const uint16_t createInfo = ReadU16(record.data() + 5);
	const uint32_t seed = ReadLE32(record.data() + 7);
	const Point from = TileOfPlayer(player);
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const uint8_t slot = FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)];
		const Item &item = FloorItems.FloorItemSlots[slot];
		if (item.seed != seed || item.IDidx != index || item.createInfo != createInfo)
			continue;
		if (Distance(from, item.position) > reach)
			continue;
		if (reach > PlainPickupReach && !IsMissilePathClear(from, item.position))
			continue;
		return slot;
	}
	return std::nullopt;
}

/// A pickup (35 into the hand, 36 into the inventory) carried out by the authority; false when refused.
bool ApplyPickup(uint8_t slot, Player &player, std::span<const uint8_t> record, bool interactionBound)
{
	if (record.size() != ItemCommandSize || record[30] != slot)
		return false;
	const std::optional<int> floorItem = FindNamedFloorItem(player, record, interactionBound ? AuthorityReach : PlainPickupReach);
	if (!floorItem)
		return false;
	AsyncMode.applyingCommand = true;
	GetActionWorldServices().PickUpFloorItem(player, *floorItem, record[0] == CmdRequestGetItem, slot != LocalPlayerSlot());
	AsyncMode.applyingCommand = false;
	return true;
}

/// Whether the open interaction of the player allows a command bound to it.
bool InteractionAllows(uint8_t slot, const Player &player, uint32_t counter, uint8_t id)
{
	const AsyncInteraction &interaction = AsyncSession().interactions[slot];
	const std::optional<uint8_t> kind = RequiredInteractionKind(id);
	return interaction.active && interaction.worldKey == CurrentWorldKey() && interaction.counter == counter && IsAlive(player) && kind
	    && *kind == interaction.kind;
}

/// The spell commands' record lengths; other commands pass. The dispatcher checks the spell itself.
bool CheckSpellCommand(std::span<const uint8_t> record)
{
	switch (record[0]) {
	case CmdSpellAtTile:
	case CmdSpellAtMonster:
	case CmdSpellAtPlayer:
		return record.size() == 9;
	case CmdWallSpell:
		return record.size() == 11;
	default:
		return true;
	}
}

bool IsOnAuthorityLevel(const Player &player)
{
	const Player *authority = LocalPlayer();
	return authority != nullptr && player.plrlevel == authority->plrlevel && player._pOnSetLevel == authority->_pOnSetLevel;
}

/// In reach (12 tiles) with a clear missile path.
bool InReach(Point from, Point to)
{
	return Distance(from, to) <= AuthorityReach && IsMissilePathClear(from, to);
}

/// The target checks of the interaction-bound commands other than pickups: another player to resurrect
/// (21, dead) or heal (60, alive), an object's tile (14, 22) or a live monster that is no talker (23), in
/// reach with a clear path.
bool InteractionTargetOk(uint8_t slot, const Player &player, std::span<const uint8_t> record)
{
	if (record.size() != 3)
		return false;
	const Point from = TileOfPlayer(player);
	switch (record[0]) {
	case CmdResurrect:
	case CmdHealOther: {
		const uint16_t target = ReadU16(record.data() + 1);
		if (target >= PlayerTable.size() || target == slot)
			return false;
		const Player &other = PlayerTable[target];
		if (!other._pActive || !IsOnAuthorityLevel(other) || !InReach(from, TileOfPlayer(other)))
			return false;
		return record[0] == CmdResurrect ? other._pHitPoints < 1 : other._pHitPoints >= 1;
	}
	case CmdDisarmObjectAt:
	case CmdTelekinesis: {
		const Point tile { record[1], record[2] };
		return InObjectMap(tile) && ObjectMap[tile.x][tile.y] != 0 && InReach(from, tile);
	}
	case CmdKnockBackMonster: {
		const uint16_t target = ReadU16(record.data() + 1);
		if (target >= MaxMonsters)
			return false;
		const Monster &monster = Monsters[target];
		// A monster that talks carries its text; a plain one keeps the -1 it was spawned with.
		return !monster.finished && monster.life > 0 && monster.talkText == -1
		    && InReach(from, { monster.position.tile.x, monster.position.tile.y });
	}
	default:
		return false;
	}
}

/// The use kinds the authority carries out for a player: potions, elixirs, rejuvenations and books.
bool IsAuthorityUseKind(item_misc_id kind)
{
	switch (kind) {
	case item_misc_id::FullHeal:
	case item_misc_id::Heal:
	case item_misc_id::Mana:
	case item_misc_id::FullMana:
	case item_misc_id::ElixirStr:
	case item_misc_id::ElixirMag:
	case item_misc_id::ElixirDex:
	case item_misc_id::ElixirVit:
	case item_misc_id::Rejuv:
	case item_misc_id::FullRejuv:
	case item_misc_id::Book:
		return true;
	default:
		return false;
	}
}

/// A player's use of the item it names by location and seed: a living player, a usable item it meets the
/// requirements of and a kind the authority carries out; the item is used up.
void ApplyUseItem(Player &player, std::span<const uint8_t> input)
{
	const std::optional<UseItemInput> use = DecodeUseItemInput(input);
	if (!use || use->location < InvLocInventoryFirst || use->location >= InvLocBeltFirst + MaxBeltItems || !IsAlive(player))
		return;
	const int location = static_cast<int>(use->location);
	const Item *item = ItemAtInventoryLocation(player, location);
	if (item == nullptr || item->isEmpty() || item->seed != use->seed || !item->isUsable() || !CanPlayerUseItem(player, *item)
	    || !IsAuthorityUseKind(item->miscId))
		return;
	const Item used = *item;
	AsyncMode.applyingCommand = true;
	UsePlayerItem(player, used.miscId, used.spell, location);
	if (used.miscId == item_misc_id::Book)
		player._pBookSpells |= SpellBit(used.spell);
	if (location < InvLocBeltFirst)
		RemoveInventoryItem(player, location - InvLocInventoryFirst, true);
	else
		RemoveBeltItem(player, location - InvLocBeltFirst);
	AsyncMode.applyingCommand = false;
}

/// An identify, repair or recharge behind the player's open interaction of that kind, on a body or
/// inventory item it names by seed that the action changes; carrying it out closes the interaction.
void ItemSpellRequestHandling(uint8_t slot, Player &player, std::span<const uint8_t> input)
{
	const std::optional<SpellItemInput> action = DecodeSpellItemInput(input);
	AsyncInteraction &interaction = AsyncSession().interactions[slot];
	if (!action || !interaction.active || interaction.worldKey != CurrentWorldKey() || interaction.counter != action->counter
	    || interaction.kind != action->kind || !IsAlive(player))
		return;
	if (action->location >= static_cast<uint32_t>(std::clamp(player._pNumInv, 0, NumInvGridElem) + InvLocInventoryFirst))
		return;
	const int location = static_cast<int>(action->location);
	Item *item = UpkeepTarget(player, location);
	if (item == nullptr || item->seed != action->seed)
		return;
	bool changes = false;
	switch (action->kind) {
	case SpellIdentifyKind: changes = !item->identified && item->magical != item_quality::Normal; break;
	case SpellRepairKind: changes = item->maxDur != 255 && item->durability < item->maxDur; break;
	case SpellRechargeKind:
		changes = item->type == ItemType::Staff && IsValidSpell(static_cast<int>(item->spell)) && item->charges < item->maxCharges;
		break;
	default: break;
	}
	if (!changes)
		return;
	interaction.active = false;
	AsyncMode.applyingCommand = true;
	if (action->kind == SpellIdentifyKind)
		IdentifyPlayerItem(player, location);
	else if (action->kind == SpellRepairKind)
		RepairPlayerItem(player, location);
	else
		RechargePlayerItem(player, location);
	AsyncMode.applyingCommand = false;
}

/// A client's put-down of its held item: onto the floor of the authority's level, noted in its delta.
void ApplyDrop(Player &player, std::span<const uint8_t> record)
{
	AsyncMode.applyingCommand = true;
	const std::optional<int> slot = ApplyClientDrop(player, record);
	AsyncMode.applyingCommand = false;
	if (!slot)
		return;
	const Item &item = FloorItems.FloorItemSlots[static_cast<std::size_t>(*slot)];
	ForgetItemPickup(item.seed, item.createInfo, item.IDidx);
	if (MultiplayerFlag)
		NetLevelDeltas().DeltaPutItem(GetMultiplayerLevelIndex(player), static_cast<uint8_t>(item.position.x), static_cast<uint8_t>(item.position.y),
		    PrepareItemForNetwork(item), PlayerIndexOf(player), NetLevelDeltaGame());
}

/// A dead client's restart: the authority revives it next to its own player with one point of life and no
/// mana, free of the monsters' aim, its missiles and its walk.
void ReviveAtAuthority(uint8_t slot, Player &player)
{
	const Player *authority = LocalPlayer();
	if (authority == nullptr)
		return;
	ClearMonsterTargetsOn(player);
	RemovePlayerMissiles(player);
	RemovePlayerFromMap(player);
	ClearPlayerWalkPath(player);
	SetDestAction(player, DestAction::None);
	player._pChangingLevel = false;
	player._pInvincible = false;
	SetPlayerHitPoints(player, RevivedLife);
	player._pManaBase = player._pMaxManaBase - player._pMaxMana;
	player._pMana = 0;
	RecalculatePlayerItems(player, false);
	AsyncSession().interactions[slot].active = false;
	player.plrlevel = authority->plrlevel;
	player._pOnSetLevel = authority->_pOnSetLevel;
	player.position.tile = authority->position.tile;
	player.position.future = authority->position.tile;
	InitPlayerOnLevelEntry(player, false);
	PlacePlayerOnLevelEntry(player);
}

/// A client's equip (43: byte 1 the body slot, bytes 3..28 the packed item) on the authority's copy of its
/// hero, made by the rules the client's equipment code followed, so that both ends make the same moves:
/// the client takes off and moves on the way what the rules say without announcing it (a two-handed
/// weapon moves the shield into the inventory, a one-handed item takes a two-handed weapon off the other
/// hand into the hand). An item in the hand (or set aside by a removal, which the client holds) goes onto
/// the slot as the panel puts it there, and the hand holds what it displaced; an inventory entry is
/// equipped as a Shift+click equips it, the worn item it replaces going into the inventory. False, and
/// nothing changed, for a bad record, an item the player does not have, a slot the item cannot go in or
/// requirements the player does not meet.
bool ApplyClientEquip(Player &player, std::span<const uint8_t> record)
{
	if (record.size() != 3 + sizeof(PackedItem) || record[1] >= NumBodySlots)
		return false;
	PackedItem packed;
	std::memcpy(&packed, record.data() + 3, sizeof(packed));
	const int slot = record[1];
	const ClientItemFound found = FindClientItem(player, packed);
	if (found.place == ClientItemPlace::Inventory) {
		// The automatic equip waits, as on the client, while the hero attacks or casts.
		return player._pMode <= PlayerModeWalkLast && EquipInventoryItemSurvivors(player, found.index, packed.seed);
	}
	const bool fromTransit = found.place == ClientItemPlace::Transit;
	if (found.place != ClientItemPlace::Hand && !(fromTransit && TakeTransitIntoHand(player)))
		return false;
	if (!CanEquipHeldItemAt(player, slot) || !EquipHeldItem(player, slot, false)) {
		if (fromTransit)
			SetItemInTransit(player, player._pHeldItem.pop());
		return false;
	}
	RecalculatePlayerItems(player, true);
	return true;
}

/// A client's removal of a body item into its hand (44, byte 1 the body slot): the authority's copy takes
/// it into the hand too before the dispatcher takes it off the body. A hand that holds an item keeps it,
/// and the removed item is set aside in transit for the command that names where it went. False for a bad
/// record or an empty slot.
bool TakeClientBodyItem(Player &player, std::span<const uint8_t> record)
{
	if (record.size() != 2 || record[1] >= NumBodySlots)
		return false;
	const Item &item = player._pEquipment[record[1]];
	if (item.isEmpty())
		return false;
	if (player._pHeldItem.isEmpty())
		player._pHeldItem = item;
	else
		SetItemInTransit(player, item);
	return true;
}

/// A Survivors hunter's equip of the inventory entry it names by index and seed (244): alive and on the
/// authority's level, it is equipped as a Shift+click equips it when the hand is empty and the entry is a
/// body item the hunter can use.
void ApplySurvivorsEquip(Player &player, std::span<const uint8_t> input)
{
	if (input.size() != 9 || (CurrentGameData.modeByte & 1) == 0 || !IsOnAuthorityLevel(player) || !IsAlive(player) || player._pMode > PlayerModeWalkLast)
		return;
	const uint32_t entry = ReadLE32(input.data() + 1);
	if (entry >= static_cast<uint32_t>(std::clamp(player._pNumInv, 0, NumInvGridElem)))
		return;
	AsyncMode.applyingCommand = true;
	(void)EquipInventoryItemSurvivors(player, static_cast<int>(entry), ReadLE32(input.data() + 5));
	AsyncMode.applyingCommand = false;
}

/// A client's sort of its inventory with an empty hand: its copy is laid out as the client laid out its own.
void ApplyInventorySort(Player &player, std::span<const uint8_t> input)
{
	if (input.size() != 1 || !player._pHeldItem.isEmpty())
		return;
	(void)RepackInventory(player);
}

/// A client's split of a gold pile: the coins go from the pile at the location into the empty hand, as the
/// client's gold-split box takes them (not on a dungeon level without life).
void ApplyGoldSplit(Player &player, std::span<const uint8_t> input)
{
	const std::optional<GoldSplitInput> split = DecodeGoldSplitInput(input);
	if (!split || split->location < InvLocInventoryFirst || split->location >= InvLocBeltFirst || !player._pHeldItem.isEmpty()
	    || (player.plrlevel != 0 && player._pHitPoints < 64) || split->amount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
		return;
	AsyncMode.applyingCommand = true;
	const Item coins = SplitGoldPile(player, static_cast<int>(split->location) - InvLocInventoryFirst, static_cast<int32_t>(split->amount));
	AsyncMode.applyingCommand = false;
	if (!coins.isEmpty())
		player._pHeldItem = coins;
}

void SetRewindDepth(uint8_t slot, uint32_t effectiveTick)
{
	const uint32_t ticksBack = AsyncEngine().Tick() - effectiveTick;
	const auto perFifth = static_cast<uint32_t>(GetMultiplayerServices().TickRate() / 5);
	AsyncSession().rewindDepth[slot] = std::min({ 4u, perFifth, ticksBack });
}

void SumGold(Player &player)
{
	int32_t gold = 0;
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (player._pInventory[i].isGold())
			gold += player._pInventory[i].value;
	}
	player._pGold = gold;
}

/// The item of the authority's own put-down being carried out, taken from the put-downs its engine holds;
/// whatever is left of it when the command is done (the command was refused) goes back to the hero, as
/// does the item of an earlier put-down whose command never came (dropped on the way), so that no item
/// that left the hand is lost.
class OwnPutItem {
public:
	OwnPutItem(uint8_t slot, Player &player, uint32_t sequence)
	    : player_(player)
	{
		if (slot != LocalPlayerSlot())
			return;
		std::deque<std::pair<uint32_t, Item>> &queued = AsyncSession().ownPutItems;
		while (!queued.empty() && queued.front().first <= sequence) {
			if (queued.front().first == sequence)
				item_ = queued.front().second;
			else
				GiveBack(queued.front().second);
			queued.pop_front();
		}
	}
	~OwnPutItem()
	{
		if (item_)
			GiveBack(*item_);
	}
	OwnPutItem(const OwnPutItem &) = delete;
	OwnPutItem &operator=(const OwnPutItem &) = delete;
	/// The item, handed out once.
	std::optional<Item> Take() { return std::exchange(item_, std::nullopt); }

private:
	void GiveBack(const Item &item) { ReturnItemToPlayer(player_, item); }

	Player &player_;
	std::optional<Item> item_;
};

/// The authority's own command, carried out as its sender carries out its own commands (the local command
/// handler); a put-down places the item that left the hand with it.
void DispatchOwn(std::span<const uint8_t> record, OwnPutItem &putItem)
{
	if (record[0] == CmdPutItem) {
		if (record.size() != 3 + NetItemSize)
			return;
		const std::optional<Item> item = putItem.Take();
		if (!item)
			return;
		SetLastSentItem(*item);
		ApplyLocalCommand({ CmdPutItem, true, record[1], record[2], { 0, 0, 0, 0 } });
		return;
	}
	if (const std::optional<NetCommandFields> fields = DecodeCommandRecord(record))
		ApplyLocalCommand({ fields->id, true, fields->x, fields->y, { fields->params[0], fields->params[1], fields->params[2], fields->params[3] } });
}

void Dispatch(uint8_t slot, Player &player, std::span<const uint8_t> record, uint32_t effectiveTick, OwnPutItem &putItem)
{
	SetRewindDepth(slot, effectiveTick);
	AsyncMode.applyingCommand = true;
	if (slot == LocalPlayerSlot()) {
		DispatchOwn(record, putItem);
	} else {
		(void)ApplyRemoteCommand(slot, record);
		SumGold(player);
	}
	AsyncMode.applyingCommand = false;
}

} // namespace

void AuthorityApplyPlayerCommand(uint8_t slot, const async::Command &command, uint32_t effectiveTick)
{
	if (slot >= 4 || slot >= PlayerTable.size() || command.payload.empty())
		return;
	Player &player = PlayerTable[slot];
	if (!player._pActive)
		return;
	OwnPutItem putItem(slot, player, command.sequence);
	// A co-op hunter whose gear the storage does not hold yet (or any more) changes nothing in the world.
	if (slot != LocalPlayerSlot() && !CoopPlayerMayCommand(slot))
		return;
	// A Survivors game's input comes behind its sector context and is re-based to the authority's window.
	std::optional<std::vector<uint8_t>> unwrapped = UnwrapAuthorityInput(slot, command.payload);
	if (!unwrapped || unwrapped->empty())
		return;
	std::vector<uint8_t> input = std::move(*unwrapped);
	std::optional<uint32_t> counter;
	if (input[0] == InputInteractionPrefix) {
		if (input.size() < InteractionPrefixSize + 1)
			return;
		counter = ReadLE32(input.data() + 1);
		input.erase(input.begin(), input.begin() + InteractionPrefixSize);
	}
	const uint8_t id = input[0];
	if (counter) {
		if (!InteractionAllows(slot, player, *counter, id) || !IsOnAuthorityLevel(player))
			return;
		if (id == CmdRequestGetItem || id == CmdRequestAutoGetItem) {
			if (ApplyPickup(slot, player, input, true))
				AsyncSession().interactions[slot].active = false;
			return;
		}
		if (!InteractionTargetOk(slot, player, input))
			return;
		AsyncSession().interactions[slot].active = false;
		Dispatch(slot, player, input, effectiveTick, putItem);
		return;
	}
	if (id == InputSpellItemAction) {
		ItemSpellRequestHandling(slot, player, input);
		return;
	}
	switch (id) {
	case InputUseItem:
		ApplyUseItem(player, input);
		return;
	case InputHirelingCommand:
		HandleHirelingRequest(player, input);
		return;
	case InputSurvivorsEquip:
		ApplySurvivorsEquip(player, input);
		return;
	case InputSortInventory:
		ApplyInventorySort(player, input);
		return;
	case InputGoldSplit:
		ApplyGoldSplit(player, input);
		return;
	case InputBuyStoreItem:
	case InputExchange:
		if (id == InputExchange && slot == LocalPlayerSlot())
			return;
		AsyncMode.applyingCommand = true;
		(void)GetMultiplayerServices().HandleAuthorityRequest(slot, input);
		AsyncMode.applyingCommand = false;
		return;
	default:
		break;
	}
	if (id >= InputUseItem || !IsCommandAllowedForAuthority(id, false) || NeedsInteractionPrefix(id) || !CheckSpellCommand(input))
		return;
	const bool own = slot == LocalPlayerSlot();
	if (id >= CmdAddStrength && id <= CmdAddVitality && !own) {
		const std::optional<int32_t> points = RequestedStatPoints(input, player._pStatPts);
		if (!points)
			return;
		player._pStatPts -= *points;
	}
	if (id == CmdRequestGetItem || id == CmdRequestAutoGetItem) {
		(void)ApplyPickup(slot, player, input, false);
		return;
	}
	if ((id == CmdNewLevel || id == CmdWarp) && !own)
		return;
	if (id == CmdRestartInTown && !own) {
		if (input.size() == 1 && (player._pMode == static_cast<int8_t>(PlayerMode::Death) || player._pHitPoints < RevivedLife))
			ReviveAtAuthority(slot, player);
		return;
	}
	if (id == CmdRestartInTown && (player._pMode != static_cast<int8_t>(PlayerMode::Death) && player._pHitPoints >= RevivedLife))
		return;
	if (id == CmdPutItem && !own) {
		ApplyDrop(player, input);
		return;
	}
	// A remote player's body, inventory and belt moves are carried out on the authority's copy of its
	// items, which the moves name by key: the items come from there, never from the records.
	if (!own && id == CmdEquipmentChange) {
		SetRewindDepth(slot, effectiveTick);
		AsyncMode.applyingCommand = true;
		if (ApplyClientEquip(player, input))
			SumGold(player);
		AsyncMode.applyingCommand = false;
		return;
	}
	if (!own && id == CmdRemoveEquipment) {
		if (TakeClientBodyItem(player, input))
			Dispatch(slot, player, input, effectiveTick, putItem);
		return;
	}
	if (!own) {
		AsyncMode.applyingCommand = true;
		const bool taken = ApplyClientItemMove(player, input);
		AsyncMode.applyingCommand = false;
		if (taken)
			return;
	}
	Dispatch(slot, player, input, effectiveTick, putItem);
}

} // namespace morvellian
