#pragma once
// What the worlds of the lockstep peer share: the scripted commands, the local ones kept for their tick,
// the nearest live monster and the hashes of the world's parts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "floor/floor_items.hpp"
#include "game/local_commands.hpp"
#include "game/remote_commands.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "missiles/town_portals.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "utils/fnv1a.hpp"
#include "world/spell_data.hpp"

namespace morvellian::test {

/// The commands the script sends and every peer carries out on the tick it names.
inline bool IsScripted(uint8_t id)
{
	return id == CmdWalk || id == CmdAttackMonster || id == CmdAttackTile || id == CmdSpellAtTile || id == CmdPickUpToInventory || id == CmdPickUpToHand || id == CmdPutItem
	    || id == CmdOperateObjectAt;
}

/// The local player's scripted commands, in the order its senders handed them over.
inline std::deque<NetCommand> LocalScriptCommands;

/// The local senders hand over the scripted commands and the game's own reports; only the scripted ones
/// wait for their tick.
inline void KeepLocalCommand(const NetCommand &command)
{
	if (IsScripted(command.id))
		LocalScriptCommands.push_back(command);
	else if (command.id == CmdActivatePortal)
		// The portal the local hero's town portal missile opened, as the game takes its echo.
		ApplyLocalPlayerCommand(command);
}

/// A record another peer sent: a scripted command waits in its sender's queue for its tick, anything else is
/// carried out at once.
template <class Queues>
void ReceivePeerRecord(Queues &remote, uint8_t sender, std::span<const uint8_t> record)
{
	if (sender >= remote.size() || record.empty())
		return;
	if (IsScripted(record[0]))
		remote[sender].emplace_back(record.begin(), record.end());
	else
		(void)ApplyRemoteCommand(sender, record);
}

/// Carries out the player's next scripted command (the local one kept, or the first its peer sent); false
/// when none has come yet.
template <class Queues>
bool ApplyNextScriptedCommand(Queues &remote, int ownSlot, int player)
{
	if (player == ownSlot) {
		if (LocalScriptCommands.empty())
			return false;
		ApplyPlayerCommand(PlayerTable[player], LocalScriptCommands.front());
		LocalScriptCommands.pop_front();
		return true;
	}
	std::deque<std::vector<uint8_t>> &queue = remote[player];
	if (queue.empty())
		return false;
	(void)ApplyRemoteCommand(static_cast<uint8_t>(player), queue.front());
	queue.pop_front();
	return true;
}

/// The players whose scripted commands due on the tick `now` have not all come (bit `1 << slot` each): on
/// that tick a player carries out one command for each of its `perPlayer` script ticks there
/// (`scriptTick(player, k) == now`) and one for each closing step planned for it up to then, from its
/// queue in order.
template <class Queues, class Planned, class ScriptTick>
uint32_t MissingScriptedCommands(const Queues &remote, const Planned &planned, int ownSlot, int players, uint32_t now, uint32_t perPlayer, const ScriptTick &scriptTick)
{
	uint32_t missing = 0;
	for (int player = 0; player < players; ++player) {
		std::size_t due = 0;
		for (uint32_t k = 0; k < perPlayer; ++k)
			due += scriptTick(player, k) == now ? 1 : 0;
		for (const auto &[tick, slot] : planned) {
			if (tick <= now && slot == player)
				++due;
		}
		const std::size_t queued = player == ownSlot ? LocalScriptCommands.size() : remote[static_cast<std::size_t>(player)].size();
		if (queued < due)
			missing |= 1U << player;
	}
	return missing;
}

/// Every peer plans a closing step from the world as it is now, the same on all of them: the step is
/// awaited from the player at the tick, and only the local player's command is sent from here.
template <class Planned, class Send>
void PlanScriptedStep(Planned &planned, int ownSlot, uint32_t due, int player, const Send &send)
{
	planned.emplace_back(due, player);
	if (player == ownSlot) {
		GetMultiplayerServices().ResetLastSentCommand();
		send();
	}
}

/// The opener's town portal standing on the level (its missile, which every peer's run of the cast made
/// alike), or null.
inline const Missile *OpenersPortal(int opener)
{
	const auto found = std::find_if(Missiles.begin(), Missiles.end(), [opener](const Missile &missile) {
		return missile.missileId == MissileID::TownPortal && missile.source == opener && !missile.deleteFlag;
	});
	return found != Missiles.end() ? &*found : nullptr;
}

/// The town portal casts of a closing script, at the tick `due` a lead ahead: while no portal of the opener
/// stands, the opener casts one beside it on each try's tick, since a monster's blow can break a cast off.
template <class Plan>
void PlanPortalCasts(const Plan &plan, uint32_t due, uint32_t firstTry, uint32_t tries, uint32_t betweenTries, int opener)
{
	if (due < firstTry || due >= firstTry + tries * betweenTries || (due - firstTry) % betweenTries != 0 || OpenersPortal(opener) != nullptr)
		return;
	const Player &caster = PlayerTable[opener];
	plan(opener, [&] {
		GetMultiplayerServices().SendLocationParam2Command(true, CmdSpellAtTile, caster.position.tile.x + 1, caster.position.tile.y, static_cast<int32_t>(SpellID::TownPortal),
		    SpellTypeSpell);
	});
}

/// On the warp's tick every peer steps each living hero still on the level (the opener too when
/// `openerSteps`) into the opener's standing portal, as the game steps in a hero standing on it: its own
/// peer reports it, and every peer takes it off the level on this tick.
inline void StepIntoOpenersPortal(int opener, int players, bool openerSteps)
{
	const Missile *portal = OpenersPortal(opener);
	if (portal == nullptr)
		return;
	for (int player = 0; player < players; ++player) {
		Player &hero = PlayerTable[player];
		if ((player != opener || openerSteps) && hero._pHitPoints > 0 && hero.plrlevel == CurrentLevel && !hero._pChangingLevel)
			StepIntoPortal(hero, *portal);
	}
}

/// The live monster nearest to the hero's tile (the lowest index among the nearest).
inline std::optional<uint32_t> NearestLiveMonster(const Player &hero)
{
	std::optional<uint32_t> nearest;
	int best = 0;
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.life <= 0 || monster.mode == MonsterMode::Death)
			continue;
		const int distance = std::max(std::abs(monster.position.tile.x - hero.position.tile.x), std::abs(monster.position.tile.y - hero.position.tile.y));
		if (!nearest || distance < best || (distance == best && ActiveMonsters[i] < *nearest)) {
			nearest = ActiveMonsters[i];
			best = distance;
		}
	}
	return nearest;
}

inline uint64_t HashBytes(uint64_t hash, const void *data, std::size_t size)
{
	return Fnv1a64(std::string_view(static_cast<const char *>(data), size), hash);
}

template <typename T>
uint64_t HashValue(uint64_t hash, const T &value)
{
	return HashBytes(hash, &value, sizeof(value));
}

/// The player map with the heroes on this level; one on its way to another level is known by its level
/// alone (its own peer keeps it on the map until it has left, the others take it off at once).
inline uint64_t HashPlayerMapOnLevel(uint64_t hash)
{
	for (const auto &column : PlayerMap) {
		for (const int8_t cell : column) {
			const int slot = std::abs(cell) - 1;
			const bool away = slot >= 0 && slot < static_cast<int>(PlayerTable.size()) && PlayerTable[slot].plrlevel != CurrentLevel;
			hash = HashValue(hash, away ? int8_t { 0 } : cell);
		}
	}
	return hash;
}

/// The floor items by identity and tile, in that order: a joiner's floor slots are its own.
inline uint64_t HashFloorItemsByIdentity(uint64_t hash)
{
	std::vector<std::array<uint32_t, 4>> items;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const Item &item = FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[i]];
		items.push_back({ item.seed, static_cast<uint32_t>(item.IDidx), static_cast<uint32_t>(item.position.x), static_cast<uint32_t>(item.position.y) });
	}
	std::sort(items.begin(), items.end());
	for (const auto &item : items)
		hash = HashValue(hash, item);
	return hash;
}

/// What a hero carries: its gold and its inventory's items by kind and seed.
inline uint64_t HashCarried(uint64_t hash, const Player &player)
{
	hash = HashValue(hash, player._pGold);
	hash = HashValue(hash, player._pNumInv);
	for (int i = 0; i < player._pNumInv; ++i) {
		hash = HashValue(hash, player._pInventory[i].IDidx);
		hash = HashValue(hash, player._pInventory[i].seed);
	}
	return hash;
}

} // namespace morvellian::test
