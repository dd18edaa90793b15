#include "game/authority_commands.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "companions/hireling_upkeep.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "game/remote_commands.hpp"
#include "game/survivors_inputs.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/authority_rules.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "packing/item_exchange.hpp"
#include "player_actions/action_world.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/endian.hpp"

namespace morvellian {

namespace {

constexpr std::size_t ItemCommandSize = 37;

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

void SumGold(Player &player)
{
	int32_t gold = 0;
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (player._pInventory[i].isGold())
			gold += player._pInventory[i].value;
	}
	player._pGold = gold;
}

void Dispatch(uint8_t slot, Player &player, std::span<const uint8_t> record, uint32_t effectiveTick)
{
	const uint32_t ticksBack = AsyncEngine().Tick() - effectiveTick;
	const auto perFifth = static_cast<uint32_t>(GetMultiplayerServices().TickRate() / 5);
	AsyncSession().rewindDepth[slot] = std::min({ 4u, perFifth, ticksBack });
	AsyncMode.applyingCommand = true;
	(void)ApplyRemoteCommand(slot, record);
	if (slot != LocalPlayerSlot())
		SumGold(player);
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
	// A co-op hunter whose gear the storage does not hold yet (or any more) changes nothing in the world.
	if (slot != LocalPlayerSlot() && !GetSurvivorsServices().IsHunterSyncAllowed(slot))
		return;
	// A Survivors game's input comes behind its sector context and is re-based to the authority's window.
	std::vector<uint8_t> input = command.payload;
	if ((CurrentGameData.modeByte & 1) != 0) {
		std::optional<std::vector<uint8_t>> inner = UnwrapSurvivorsInput(slot, command.payload);
		if (!inner || inner->empty())
			return;
		input = std::move(*inner);
	}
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
		Dispatch(slot, player, input, effectiveTick);
		return;
	}
	switch (id) {
	case InputHirelingCommand:
		HandleHirelingRequest(player, input);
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
	// A remote player's inventory and belt moves are carried out on the authority's copy of its items.
	// Its drops, body changes and revival carry item records the authority would have to take on trust:
	// they are left out until the authority emulates them too.
	if (!own && (id == CmdPutItem || id == CmdEquipmentChange || id == CmdRestartInTown || id == CmdRemoveEquipment))
		return;
	if (!own) {
		AsyncMode.applyingCommand = true;
		const bool taken = ApplyClientItemMove(player, input);
		AsyncMode.applyingCommand = false;
		if (taken)
			return;
	}
	Dispatch(slot, player, input, effectiveTick);
}

} // namespace morvellian
