#include "game/local_commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/lifecycle.hpp"
#include "hostinterface/world_queries.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "text/translate_format.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr int MaxTile = 111;
constexpr int MaxFloorItems = 128;

bool TileInRange(const NetCommand &command)
{
	return command.x >= 0 && command.x <= MaxTile && command.y >= 0 && command.y <= MaxTile;
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

void SetAction(Player &player, DestAction action, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0)
{
	SetDestAction(player, action);
	player._pDestParam1 = p1;
	player._pDestParam2 = p2;
	player._pDestParam3 = p3;
	player._pDestParam4 = p4;
}

void WalkTo(Player &player, Point tile, bool endOnTile)
{
	MakePlayerWalkPath(player, tile, endOnTile);
}

Point FutureOf(const Player &player)
{
	return { player.position.future.x, player.position.future.y };
}

Point MonsterFuture(const Monster &monster)
{
	return { monster.position.future.x, monster.position.future.y };
}

/// Stores the queued spell when the spell, its kind and its source are valid; true when accepted.
bool QueueSpellIfValid(Player &player, int32_t spell, int32_t kind, int32_t source)
{
	if (!IsValidSpell(spell) || kind < 0 || kind > 4)
		return false;
	player._pQueuedSpell.spellId = static_cast<SpellID>(spell);
	player._pQueuedSpell.spellType = static_cast<uint8_t>(kind);
	player._pQueuedSpell.spellFrom = static_cast<int8_t>(source);
	return true;
}

int QueuedSpellLevel(const Player &player)
{
	const int spell = static_cast<int>(player._pQueuedSpell.spellId);
	if (spell < 0 || spell >= MaxSpellLevels)
		return 0;
	return std::max(0, player._pSpellLevelBonus + player._pSpellLevels[spell]);
}

void OperateObjectCommand(Player &player, const NetCommand &command, DestAction action)
{
	const DungeonObject *object = FindObjectAtTile({ command.x, command.y }, true);
	if (object == nullptr)
		return;
	if (action != DestAction::OperateObjectAtRange)
		WalkTo(player, { command.x, command.y }, !object->solid && !object->isDoor);
	SetAction(player, action, ObjectIndexOf(*object));
}

bool IsLocal(const Player &player)
{
	return &player == LocalPlayer();
}

/// The player is on the level this machine shows.
bool OnLocalLevel(const Player &player)
{
	return player._pOnSetLevel == OnSetLevel && player.plrlevel == CurrentLevel;
}

/// A level change another player made (25): the event's level bound, and only the events a level change
/// carries out (a portal travels by its own warp command).
void ChangeLevelCommand(Player &player, const NetCommand &command)
{
	const int32_t event = command.params[0];
	const int32_t level = command.params[1];
	const bool known = (event >= 0 && event <= 3) || (event >= 5 && event <= 7);
	const int32_t levels = event == static_cast<int32_t>(LevelChangeEvent::SetLevel) ? 9 : 25;
	if (IsLocal(player) || !known || level < 0 || level >= levels)
		return;
	StartNewLvl(player, static_cast<LevelChangeEvent>(event), level);
}

/// Another player arrived on a level (52): it becomes active, moves to its tile and level, and stands
/// there when that is the level shown here.
void JoinLevelCommand(Player &player, const NetCommand &command)
{
	const bool setLevel = command.params[1] != 0;
	const int32_t level = command.params[0];
	if (command.x < 0 || command.x > MaxTile || command.y < 0 || command.y > MaxTile || level < 0 || level >= (setLevel ? 9 : 25))
		return;
	if (IsLocal(player) || player._pName[0] == '\0')
		return;
	if (!player._pActive) {
		player._pActive = true;
		const std::string_view name(player._pName, strnlen(player._pName, sizeof(player._pName)));
		AddPlayerMessageTimed(FormatTranslated("Player '{:s}' (level {:d}) just joined the game", name, player._pLevel), UiFlags::ColorWhitegold);
	}
	if (OnLocalLevel(player))
		RemovePlayerFromMap(player);
	const WorldTilePosition tile { static_cast<uint8_t>(command.x), static_cast<uint8_t>(command.y) };
	player.position.tile = player.position.future = player.position.old = tile;
	player.position.offsetX = 0;
	player.position.offsetY = 0;
	player.plrlevel = static_cast<uint8_t>(level);
	player._pOnSetLevel = setLevel;
	ClearPlayerWalkPath(player);
	if (!OnLocalLevel(player))
		return;
	StartStand(player, Direction::South);
	SetPlayerMapCell(player, { command.x, command.y }, false);
}

/// Another machine saw the monster die (31): it dies here too when the sender is on this level.
void MonsterDeathCommand(Player &player, const NetCommand &command)
{
	const int32_t index = command.params[0];
	if (IsLocal(player) || player.plrlevel == 0 || command.x < 0 || command.x > MaxTile || command.y < 0 || command.y > MaxTile
	    || index < 0 || index >= MaxMonsters)
		return;
	if (OnLocalLevel(player))
		SyncMonsterDeathAt(Monsters[index], { command.x, command.y }, player);
}

/// Damage another player did to a monster (32): it never kills, a monster keeps at least one point.
void MonsterDamageCommand(Player &player, const NetCommand &command, uint8_t sender)
{
	constexpr int32_t OnePoint = 64;
	const int32_t index = command.params[0];
	if (IsLocal(player) || !OnLocalLevel(player) || InTown() || index < 0 || index >= MaxMonsters)
		return;
	Monster &monster = Monsters[index];
	monster.hitByPlayers = static_cast<uint8_t>(monster.hitByPlayers | (1U << sender));
	if (monster.life <= 0)
		return;
	const uint32_t damage = static_cast<uint32_t>(command.params[1]);
	const int64_t life = static_cast<int64_t>(monster.life) - damage;
	monster.life = (life >> 6) < 1 ? OnePoint : static_cast<int32_t>(life);
}

} // namespace

void ApplyLocalPlayerCommand(const NetCommand &command)
{
	if (Player *player = LocalPlayer(); player != nullptr)
		ApplyPlayerCommand(*player, command);
}

void ApplyPlayerCommand(Player &playerRecord, const NetCommand &command)
{
	Player *player = &playerRecord;
	// A level join is what makes a newly arrived player active.
	if (command.id == CmdPlayerLocation) {
		JoinLevelCommand(*player, command);
		return;
	}
	if (!player->_pActive)
		return;
	const int32_t p1 = command.params[0];
	const Point tile { command.x, command.y };
	switch (command.id) {
	case CmdWalk:
		if (!TileInRange(command))
			return;
		ClearPlayerWalkPath(*player);
		WalkTo(*player, tile, true);
		SetDestAction(*player, DestAction::None);
		return;
	case CmdAttackTile:
	case CmdRangedAttackTile:
		if (InTown() || !TileInRange(command))
			return;
		ClearPlayerWalkPath(*player);
		SetAction(*player, command.id == CmdAttackTile ? DestAction::AttackTile : DestAction::RangedAttackTile, command.x, command.y);
		return;
	case CmdAttackMonster:
		if (InTown() || p1 < 0 || p1 >= MaxMonsters)
			return;
		{
			const Point target = MonsterFuture(Monsters[p1]);
			const Point from = FutureOf(*player);
			if (std::max(std::abs(from.x - target.x), std::abs(from.y - target.y)) > 1)
				WalkTo(*player, target, false);
		}
		SetAction(*player, DestAction::AttackMonster, p1);
		return;
	case CmdRangedAttackMonster:
		if (InTown() || p1 < 0 || p1 >= MaxMonsters)
			return;
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::RangedAttackMonster, p1);
		return;
	case CmdAttackPlayer:
	case CmdRangedAttackPlayer:
		if (InTown() || p1 < 0 || static_cast<std::size_t>(p1) >= PlayerTable.size())
			return;
		if (command.id == CmdAttackPlayer) {
			WalkTo(*player, FutureOf(PlayerTable[p1]), false);
			SetAction(*player, DestAction::AttackPlayer, p1);
		} else {
			ClearPlayerWalkPath(*player);
			SetAction(*player, DestAction::RangedAttackPlayer, p1);
		}
		return;
	case CmdSpellAtTile:
		if (!TileInRange(command) || !QueueSpellIfValid(*player, p1, command.params[1], command.params[2]))
			return;
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellTile, command.x, command.y, QueuedSpellLevel(*player));
		return;
	case CmdWallSpell:
		if (!TileInRange(command) || static_cast<int16_t>(command.params[2]) > 7
		    || !QueueSpellIfValid(*player, p1, command.params[1], command.params[3]))
			return;
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellWall, command.x, command.y, command.params[2], QueuedSpellLevel(*player));
		return;
	case CmdSpellAtMonster:
		if (InTown() || p1 < 0 || p1 >= MaxMonsters || !QueueSpellIfValid(*player, command.params[1], command.params[2], command.params[3]))
			return;
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellMonster, p1, QueuedSpellLevel(*player));
		return;
	case CmdSpellAtPlayer:
		if (p1 < 0 || static_cast<std::size_t>(p1) >= PlayerTable.size()
		    || !QueueSpellIfValid(*player, command.params[1], command.params[2], command.params[3]))
			return;
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellPlayer, p1, QueuedSpellLevel(*player));
		return;
	case CmdOperateObjectAt: OperateObjectCommand(*player, command, DestAction::OperateObject); return;
	case CmdDisarmObjectAt: OperateObjectCommand(*player, command, DestAction::DisarmObject); return;
	case CmdTelekinesis: OperateObjectCommand(*player, command, DestAction::OperateObjectAtRange); return;
	case CmdTalkToTowner:
		if (!TileInRange(command) || p1 < 0 || p1 >= GetHostWorldQueries().TownerCount())
			return;
		WalkTo(*player, tile, false);
		SetAction(*player, DestAction::TalkToTowner, p1);
		return;
	case CmdPickUpToHand: // walk to the item, then pick it up into the hand or the inventory
	case CmdPickUpToInventory:
		if (!TileInRange(command) || p1 < 0 || p1 >= MaxFloorItems)
			return;
		WalkTo(*player, tile, false);
		SetAction(*player, command.id == CmdPickUpToHand ? DestAction::PickUpToHand : DestAction::PickUpToInventory, p1);
		return;
	case CmdNewLevel: ChangeLevelCommand(*player, command); return;
	case CmdMonsterDeath: MonsterDeathCommand(*player, command); return;
	case CmdMonsterDamage: MonsterDamageCommand(*player, command, static_cast<uint8_t>(player - PlayerTable.data())); return;
	default: return;
	}
}

void InstallLocalCommands()
{
	SetLocalCommandHandler(ApplyLocalPlayerCommand);
}

} // namespace morvellian
