#include "game/local_commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "floor/remote_items.hpp"
#include "game/engine_command_services.hpp"
#include "game/game_menu.hpp"
#include "game/level_delta_world.hpp"
#include "game/level_loading.hpp"
#include "engine/movement_geometry.hpp"
#include "game/world_command_services.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile.hpp"
#include "missiles/town_portals.hpp"
#include "host_interface/world_queries.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "levels/town.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/summons.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "objects/set_piece_objects.hpp"
#include "packing/item_exchange.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_damage.hpp"
#include "players/player_experience.hpp"
#include "players/player_graphics.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "sound/effects.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/player_tick.hpp"
#include "player_actions/spell_casting.hpp"
#include "player_actions/walk_paths.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate_format.hpp"
#include "view/lighting.hpp"
#include "world/quest_data.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr int MaxTile = 111;
/// The floor item slots a pick-up command may name.
constexpr int FloorSlotCount = 128;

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
	SetAction(player, action, GetObjectIndex(*object));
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

/// A player that appears on this level facing south: below one life point in a dungeon it lies dead (the
/// death animation two frames before its end, the dead-player mark on its tile), else it stands; its vision
/// starts at its tile.
void SyncInitPlayer(Player &player)
{
	const Point tile = TileOf(player);
	if (player.IsDead()) {
		SetMode(player, PlayerMode::Death);
		StartPlayerAnimation(player, player_graphic::Death, Direction::South, AnimationFlags::None, 0, 0);
		player._pAnimInfo.frame = static_cast<int8_t>(player._pAnimInfo.frameCount - 2);
		if (InWorldGrid(tile.x, tile.y))
			DungeonFlagMap[tile.x][tile.y] |= TileDeadPlayer;
	} else {
		StartStand(player, Direction::South);
	}
	UpdatePlayerVision(tile, player._pLightRadius, PlayerIndexOf(player));
}

/// The local player's own put (9): the copy of the item it sent lands beside its hero toward the tile the
/// command names, and the level's delta records it where it landed (at the named tile when the hero is on
/// another level); nothing when no tile beside the hero takes it, except on the authority of a Survivors
/// co-op hunt, which keeps the item until a tile near the hero is free (its gear is in the co-op storage:
/// an item that left the hero must not be lost). The hero is saved at once, since the item has left it.
/// The held item put down at a pick-up into the hand (70) lands on the free tile nearest the named one,
/// as on the other machines.
void PutLocalItem(Player &player, const NetCommand &command)
{
	const Item &item = LastSentItem();
	if (!IsLocal(player) || !TileInRange(command) || item.isEmpty())
		return;
	Point position { command.x, command.y };
	if (OnLocalLevel(player)) {
		std::optional<Point> drop;
		if (command.id != CmdSyncPutItem)
			drop = FindPutItemTile(player, position);
		else if (FloorItems.ActiveFloorItemCount < MaxFloorItems)
			drop = FindFreeItemTile(position);
		if (!drop && SurvivorsModeActive && IsAsyncNetActive() && IsWorldAuthority()) {
			QueuePendingPutItem(item, { player.position.tile.x, player.position.tile.y });
			ForgetItemPickup(item.seed, item.createInfo, item.IDidx);
			GetSaveServices().SaveHeroIfDue(true);
			return;
		}
		if (!drop) {
			// The tiles by the hero filled up after the hand let go of the item.
			ReturnItemToPlayer(player, item);
			return;
		}
		position = FloorItems.FloorItemSlots[PlaceItemOnGround(item, *drop)].position;
	}
	ForgetItemPickup(item.seed, item.createInfo, item.IDidx);
	// A solo game keeps no level deltas.
	if (MultiplayerFlag)
		NetLevelDeltas().DeltaPutItem(GetMultiplayerLevelIndex(player), static_cast<uint8_t>(position.x), static_cast<uint8_t>(position.y),
		    PrepareItemForNetwork(item), PlayerIndexOf(player), NetLevelDeltaGame());
	GetSaveServices().SaveHeroIfDue(true);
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
	player._pChangingLevel = false;
	if (IsLocal(player) || player._pName[0] == '\0')
		return;
	if (!player._pActive) {
		player._pActive = true;
		const std::string_view name(player._pName, strnlen(player._pName, sizeof(player._pName)));
		AddPlayerMessageTimed(FormatTranslated("Player '{:s}' (level {:d}) just joined the game", name, player._pLevel), UiFlags::ColorWhitegold);
	}
	if (OnLocalLevel(player)) {
		// It is somewhere else of this level now: nothing keeps aiming at its old place.
		ClearMonsterTargetsOn(player);
		RemovePlayerMissiles(player);
		RemovePlayerFromMap(player);
	}
	const WorldTilePosition tile { static_cast<uint8_t>(command.x), static_cast<uint8_t>(command.y) };
	player.position.tile = player.position.future = player.position.old = tile;
	player.position.offsetX = 0;
	player.position.offsetY = 0;
	player.plrlevel = static_cast<uint8_t>(level);
	player._pOnSetLevel = setLevel;
	if (!setLevel && level >= 1 && level <= 16)
		player._pSectionStartLevel = SectionStartOf(level);
	ClearPlayerWalkPath(player);
	if (!OnLocalLevel(player))
		return;
	SyncInitPlayer(player);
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
		SyncMonsterDeath(Monsters[index], { command.x, command.y }, player);
	// The kill holds for the sender's level wherever this machine is.
	NetLevelDeltas().DeltaKillMonster(GetMultiplayerLevelIndex(player), static_cast<std::size_t>(index), static_cast<uint8_t>(command.x),
	    static_cast<uint8_t>(command.y));
}

/// Damage another player did to a monster (32): it never kills, a monster keeps at least one point.
void MonsterDamageCommand(Player &player, const NetCommand &command)
{
	constexpr int32_t OnePoint = 64;
	const int32_t index = command.params[0];
	if (IsLocal(player) || !OnLocalLevel(player) || InTown() || index < 0 || index >= MaxMonsters)
		return;
	Monster &monster = Monsters[index];
	MarkMonsterHitBy(monster, player);
	if (monster.life <= 0)
		return;
	const uint32_t damage = static_cast<uint32_t>(command.params[1]);
	const int64_t life = static_cast<int64_t>(monster.life) - damage;
	monster.life = (life >> 6) < 1 ? OnePoint : static_cast<int32_t>(life);
	NetLevelDeltas().DeltaMonsterHitPoints(GetMultiplayerLevelIndex(player), static_cast<std::size_t>(index), monster.life);
}

/// A door or object another player used (39-42), carried out here when the sender is on this level, and
/// recorded for the sender's dungeon level wherever this machine is. A lockstep peer that ran the sender's
/// action on its own tick has already operated a chest, a shrine or a lever (their selection is gone), and
/// runs nothing a second time (a goat shrine or a cauldron would draw again from the game's random state);
/// a door shows the reported state, and what only the operating machine does on its action (doors, books,
/// the pedestal, and outside a lockstep game barrels) is carried out here once. The local player's own
/// report was carried out where it was sent.
void ObjectReportCommand(Player &player, const NetCommand &command)
{
	if (!TileInRange(command))
		return;
	if (!IsLocal(player) && OnLocalLevel(player)) {
		DungeonObject *object = FindObjectAtTile({ command.x, command.y }, true);
		if (object != nullptr && (object->isDoor || object->selectionRegion != 0)) {
			// A lockstep peer breaks the barrel on the tick of the sender's blow itself; the report may come
			// ticks before this peer reaches that tick.
			if (command.id == CmdBreakObject) {
				if (!IsLockstepNetGame())
					SyncBreakObject(player, *object);
			} else
				SyncOperateObjectForPlayer(player, command.id, *object);
		}
	}
	if (player.plrlevel != 0)
		NetLevelDeltas().DeltaSetObjectState(GetMultiplayerLevelIndex(player), static_cast<uint8_t>(command.x), static_cast<uint8_t>(command.y), command.id);
}

/// A golem cast (72) of a player in the dungeon whose level this machine runs: the golem comes out here
/// and is announced to everybody. The caster's own machine sends the command because it does not run the
/// level (else it summoned the golem itself), so its echo does nothing.
void GolemCastCommand(Player &player, const NetCommand &command)
{
	if (IsLocal(player) || player.plrlevel == 0 || !IsLocalLevelOwner(player) || command.x < 0 || command.x > MaxTile || command.y < 0 || command.y > MaxTile)
		return;
	CreateGolem(player, { command.x, command.y }, command.params[0] & 0xFF);
}

/// The sealed wall of dungeon level 24 opened (76): on that level the wall's pieces open with its sound and
/// the level's guardian is weakened; everywhere the wall counts as open and its quest as done. A second
/// report (two players reading the last book at once) weakens nobody again.
void Level24WallOpened()
{
	if (Quests[Q_DARAZO].state == QuestDone && DarazoDoorOpen != 0)
		return;
	if (CurrentLevel == 24 && !OnSetLevel) {
		PlaySfxAtPosition(905, DarazoDoorTile, true);
		OpenLevel24Wall();
		WeakenLevel24Guardian();
	}
	DarazoDoorOpen = 1;
	Quests[Q_DARAZO].state = QuestDone;
}

/// The expansion's second town entrance (77) opened: the nest opens. Only a machine that shows the town
/// changes its map and triggers (on a dungeon level they are that level's); another builds the town with
/// the entrance open once it gets there, from the entrance's quest.
void SecondTownEntranceOpened(const Player &player)
{
	if (!InTown())
		return;
	(void)SpawnMissile({ 0, 0 }, { 0, 0 }, 0, MissileID::OpenNest, TargetKind::Monsters, PlayerIndexOf(player), 0, 0);
	ApplyHiveEntranceOpened();
}

/// The expansion's first town entrance (78) opened, shown the same way as the second.
void FirstTownEntranceOpened()
{
	if (InTown())
		ApplyCryptEntranceOpened();
}

bool HasTownPortalMissile(int player)
{
	return std::any_of(Missiles.begin(), Missiles.end(), [&](const Missile &missile) { return missile.missileId == MissileID::TownPortal && missile.source == player; });
}

/// A player opened its town portal (55): tile on the map, a level of the dungeon (set levels below 9), a
/// level type up to 6. Its portal record, its missile where this machine shows that side, and the delta. A
/// lockstep peer that runs the sender's level runs its cast too, on the cast's own tick, which makes the
/// missile here: the report, which comes whenever the network brings it (before that tick on a peer
/// running behind the sender), adds none there, or the peers' missiles would differ.
void ActivatePortalCommand(Player &player, const NetCommand &command)
{
	const int32_t level = command.params[0];
	const int32_t levelType = command.params[1];
	const bool setLevel = command.params[2] != 0;
	if (!TileInRange(command) || level < 0 || level >= (setLevel ? 9 : 25) || levelType < 0 || levelType > 6)
		return;
	const int slot = PlayerIndexOf(player);
	const Point tile { command.x, command.y };
	OpenPortalRecord(slot, tile, level, levelType, setLevel);
	if (!IsLocal(player)) {
		if (InTown()) {
			if (!HasTownPortalMissile(slot))
				AddTownPortalMissile(slot);
		} else if (OnLocalLevel(player)) {
			if (!HasTownPortalMissile(slot) && !IsLockstepNetGame())
				AddPortalMissile(slot, tile, true);
		} else {
			RemovePortalMissile(slot);
		}
	}
	NetLevelDeltas().portals[static_cast<std::size_t>(slot)] = DeltaPortal { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y), static_cast<uint8_t>(level),
		static_cast<uint8_t>(levelType), static_cast<uint8_t>(setLevel ? 1 : 0) };
}

bool IsPlayerSlot(int32_t index)
{
	return index >= 0 && static_cast<std::size_t>(index) < PlayerTable.size();
}

/// A player's portal (26): its own portals 0..3, and the permanent portal to the section entrance (4, or 4
/// with a high byte of 1, 5, 9 or 13) only where that option is on and from the town or those levels.
bool IsWarpAllowed(const Player &player, int32_t portal)
{
	if (portal >= 0 && portal < 4)
		return true;
	const int32_t high = portal >> 8;
	constexpr int32_t PermanentPortal = 4;
	const bool permanent = portal == PermanentPortal || ((portal & 0xFF) == PermanentPortal && high >= 1 && high <= 16 && (high - 1) % 4 == 0);
	if (!permanent || !IsCathedralPortalEnabled() || player._pOnSetLevel)
		return false;
	const int level = player.plrlevel;
	return level == 0 || level == 1 || level == 5 || level == 9 || level == 13;
}

/// Another machine's value of a base attribute (63-66): at most 750, never the local player's own echo.
void SetAttributeCommand(Player &player, uint8_t id, int32_t value)
{
	constexpr int32_t MostAttribute = 750;
	if (IsLocal(player) || value > MostAttribute)
		return;
	switch (id) {
	case CmdSetStrength: SetPlayerBaseStrength(player, value); return;
	case CmdSetMagic: SetPlayerBaseMagic(player, value); return;
	case CmdSetDexterity: SetPlayerBaseDexterity(player, value); return;
	default: SetPlayerBaseVitality(player, value); return;
	}
}

/// A spell the player learnt or raised (28): the known bit and the level, at most 15. The id is the low
/// byte of p1; ids outside 1..63 have no bit and no level and are ignored.
void SpellLevelCommand(Player &player, int32_t p1, int32_t level)
{
	constexpr int MostSpellLevel = 15;
	const int spell = p1 & 0xFF;
	if (spell < 1 || spell >= MaxSpellLevels)
		return;
	player._pBookSpells |= SpellBit(spell);
	player._pSpellLevels[spell] = static_cast<uint8_t>(std::min(level, MostSpellLevel));
}

/// Damage another player's missile did to the local player (49, in 1/64 points): in the dungeon, from a sender
/// on this level, at most 3000 points, and only while the local player has a whole point of life.
void PlayerDamageCommand(Player &sender, const NetCommand &command)
{
	constexpr uint32_t MostDamage = 192000;
	constexpr int32_t OnePoint = 64;
	Player *local = LocalPlayer();
	const int32_t target = command.params[0];
	// The record's damage is unsigned: a value past 2^31 would heal as a negative number.
	const uint32_t damage = static_cast<uint32_t>(command.params[1]);
	if (local == nullptr || !IsPlayerSlot(target) || &PlayerTable[static_cast<std::size_t>(target)] != local || InTown() || !OnLocalLevel(sender)
	    || damage > MostDamage || local->_pHitPoints < OnePoint)
		return;
	ApplyPlayerDamage(static_cast<uint8_t>(command.params[2]), *local, 0, 0, static_cast<int>(damage), DeathReason::ByPlayer);
}

/// The resurrection (21) of a player: the beam at the target, and the local player, when dead, tells
/// everybody it lives again.
void ResurrectCommand(Player &player, int32_t target)
{
	if (!IsPlayerSlot(target))
		return;
	Player &revived = PlayerTable[static_cast<std::size_t>(target)];
	SpawnResurrectBeam(player, revived);
	if (IsLocal(revived) && revived._pHitPoints < 1)
		GetMultiplayerServices().SendNetCommand(true, CmdPlayerRevived);
}

/// The commands of a player's lasting state (attributes, spells, level changes, death and revival, damage,
/// healing, friendliness, shields); false for an id of another kind.
bool ApplyPlayerStateCommand(Player &player, const NetCommand &command)
{
	const int32_t p1 = command.params[0];
	switch (command.id) {
	case CmdAddStrength:
	case CmdAddMagic:
	case CmdAddDexterity:
	case CmdAddVitality: {
		constexpr int32_t MostAdded = 256;
		if (p1 > MostAdded)
			return true;
		if (command.id == CmdAddStrength)
			ModifyPlayerStrength(player, p1);
		else if (command.id == CmdAddMagic)
			ModifyPlayerMagic(player, p1);
		else if (command.id == CmdAddDexterity)
			ModifyPlayerDexterity(player, p1);
		else
			ModifyPlayerVitality(player, p1);
		return true;
	}
	case CmdSetStrength:
	case CmdSetMagic:
	case CmdSetDexterity:
	case CmdSetVitality: SetAttributeCommand(player, command.id, p1); return true;
	case CmdPlayerLevel:
		// A lockstep peer that runs the hero's level raises it on the tick of the kill itself; the report may
		// come ticks before this peer reaches that tick.
		if (!IsLocal(player) && p1 <= GetMaximumCharacterLevel() && (!IsLockstepNetGame() || !OnLocalLevel(player)))
			SetPlayerCharacterLevel(player, p1);
		return true;
	case CmdSpellLevel: SpellLevelCommand(player, p1, command.params[1]); return true;
	case CmdWarp:
		// A lockstep peer that runs the hero's level steps it into the portal on the tick it stands there
		// itself: the report may come ticks before this peer reaches that tick, or after it, the hero then on
		// its way from here (until it arrives somewhere).
		if (IsLockstepNetGame() && !IsLocal(player) && (OnLocalLevel(player) || (ModeOf(player) == PlayerMode::NewLevel && player._pChangingLevel)))
			return true;
		if (IsWarpAllowed(player, p1))
			StartWarpToPortal(player, p1);
		return true;
	case CmdPlayerDead:
		if (IsLocal(player))
			GetSaveServices().SaveHeroIfDue(true);
		else if (!IsLockstepNetGame() || !OnLocalLevel(player))
			// A lockstep peer that runs the hero's level kills it on the tick of the blow itself; the report
			// may come ticks before this peer reaches that tick.
			StartDeath(player, p1 <= static_cast<int32_t>(DeathReason::Unspecified) ? static_cast<DeathReason>(p1) : DeathReason::Unspecified);
		return true;
	case CmdResurrect: ResurrectCommand(player, p1); return true;
	case CmdPlayerRevived:
		RevivePlayer(player);
		if (IsLocal(player))
			CloseGameMenu();
		return true;
	case CmdRestartInTown:
		if (IsLocal(player)) {
			localPlayerDead = false;
			CloseGameMenu();
		}
		RestartInTown(player);
		return true;
	case CmdPlayerDamage: PlayerDamageCommand(player, command); return true;
	case CmdHealOther:
		if (OnLocalLevel(player) && IsPlayerSlot(p1))
			HealOtherPlayer(player, PlayerTable[static_cast<std::size_t>(p1)]);
		return true;
	case CmdToggleFriendlyMode:
		player._pFriendlyMode = !player._pFriendlyMode;
		GetMenuServices().RedrawEverything();
		return true;
	case CmdManaShieldOn: player._pManaShield = true; return true;
	case CmdManaShieldOff: player._pManaShield = false; return true;
	case CmdReflections: player._pReflections = static_cast<uint16_t>(p1); return true;
	default: return false;
	}
}

bool IsStateCommand(uint8_t id)
{
	switch (id) {
	case CmdAddStrength:
	case CmdAddMagic:
	case CmdAddDexterity:
	case CmdAddVitality:
	case CmdSetStrength:
	case CmdSetMagic:
	case CmdSetDexterity:
	case CmdSetVitality:
	case CmdPlayerLevel:
	case CmdSpellLevel:
	case CmdWarp:
	case CmdPlayerDead:
	case CmdResurrect:
	case CmdPlayerRevived:
	case CmdRestartInTown:
	case CmdPlayerDamage:
	case CmdHealOther:
	case CmdToggleFriendlyMode:
	case CmdManaShieldOn:
	case CmdManaShieldOff:
	case CmdReflections: return true;
	default: return false;
	}
}

/// The local player's state commands whose effect comes with their echo: added attributes, a heal or a
/// resurrection cast on another player, a revival, the restart in town, the friendly flag, the save on death.
bool AppliesOnEcho(uint8_t id)
{
	switch (id) {
	case CmdAddStrength:
	case CmdAddMagic:
	case CmdAddDexterity:
	case CmdAddVitality:
	case CmdResurrect:
	case CmdHealOther:
	case CmdPlayerRevived:
	case CmdRestartInTown:
	case CmdToggleFriendlyMode:
	case CmdPlayerDead: return true;
	default: return false;
	}
}

/// The movement and combat commands steer only a player on the level this machine shows.
bool IsActionCommand(uint8_t id)
{
	switch (id) {
	case CmdWalk:
	case CmdAttackTile:
	case CmdRangedAttackTile:
	case CmdAttackMonster:
	case CmdAttackPlayer:
	case CmdRangedAttackMonster:
	case CmdRangedAttackPlayer:
	case CmdSpellAtTile:
	case CmdWallSpell:
	case CmdSpellAtMonster:
	case CmdSpellAtPlayer:
	case CmdOperateObjectAt:
	case CmdDisarmObjectAt:
	case CmdTelekinesis:
	case CmdTalkToTowner:
	case CmdPickUpToHand:
	case CmdPickUpToInventory:
	case CmdKnockBackMonster: return true;
	default: return false;
	}
}

} // namespace

void DeactivatePortalCommand(Player &player)
{
	const int slot = PlayerIndexOf(player);
	if (IsPortalOnCurrentLevel(slot) || InTown())
		RemovePortalMissile(slot);
	DeactivatePortal(slot);
	NetLevelDeltas().DeltaClosePortal(static_cast<uint8_t>(slot));
}

void ApplyLocalPlayerCommand(const NetCommand &command)
{
	// Some state commands of the local player took effect where they were sent (a portal entered, a
	// shield raised, a value set); the actions and the others are carried out on their echo.
	if (Player *player = LocalPlayer(); player != nullptr && (AppliesOnEcho(command.id) || !IsStateCommand(command.id)))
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
	if (ApplyPlayerStateCommand(*player, command))
		return;
	if (IsActionCommand(command.id) && !OnLocalLevel(*player))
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
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, tile, command.id == CmdRangedAttackTile, false, 0);
			return;
		}
		ClearPlayerWalkPath(*player);
		SetAction(*player, command.id == CmdAttackTile ? DestAction::AttackTile : DestAction::RangedAttackTile, command.x, command.y);
		return;
	case CmdAttackMonster:
		if (InTown() || p1 < 0 || p1 >= MaxMonsters)
			return;
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, MonsterFuture(Monsters[p1]), false, false, 0);
			return;
		}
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
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, MonsterFuture(Monsters[p1]), true, false, 0);
			return;
		}
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::RangedAttackMonster, p1);
		return;
	case CmdAttackPlayer:
	case CmdRangedAttackPlayer:
		// A Survivors run has no fights between its heroes.
		if (InTown() || !IsPlayerSlot(p1) || IsSurvivorsMode())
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
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, tile, false, true, 0);
			return;
		}
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellTile, command.x, command.y, QueuedSpellLevel(*player));
		return;
	case CmdWallSpell:
		// A negative direction is no direction either.
		if (!TileInRange(command) || static_cast<int16_t>(command.params[2]) > 7 || static_cast<int16_t>(command.params[2]) < 0
		    || !QueueSpellIfValid(*player, p1, command.params[1], command.params[3]))
			return;
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, tile, false, true, static_cast<int16_t>(command.params[2]));
			return;
		}
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellWall, command.x, command.y, command.params[2], QueuedSpellLevel(*player));
		return;
	case CmdSpellAtMonster:
		if (InTown() || p1 < 0 || p1 >= MaxMonsters || !QueueSpellIfValid(*player, command.params[1], command.params[2], command.params[3]))
			return;
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, MonsterFuture(Monsters[p1]), false, true, 0);
			return;
		}
		ClearPlayerWalkPath(*player);
		SetAction(*player, DestAction::SpellMonster, p1, QueuedSpellLevel(*player));
		return;
	case CmdSpellAtPlayer:
		if (p1 < 0 || static_cast<std::size_t>(p1) >= PlayerTable.size()
		    || !QueueSpellIfValid(*player, command.params[1], command.params[2], command.params[3]))
			return;
		if (IsSurvivorsMode()) {
			PerformImmediatePlayerAction(*player, FutureOf(PlayerTable[static_cast<std::size_t>(p1)]), false, true, 0);
			return;
		}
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
		if (!TileInRange(command) || p1 < 0 || p1 >= FloorSlotCount)
			return;
		WalkTo(*player, tile, false);
		SetAction(*player, command.id == CmdPickUpToHand ? DestAction::PickUpToHand : DestAction::PickUpToInventory, p1);
		return;
	case CmdKnockBackMonster:
		if (InTown() || p1 < 0 || p1 >= MaxMonsters)
			return;
		KnockMonsterBack(Monsters[p1], FutureOf(*player));
		MonsterStartHit(Monsters[p1], *player, 0);
		return;
	case CmdPutItem:
	case CmdSyncPutItem: PutLocalItem(*player, command); return;
	case CmdNewLevel: ChangeLevelCommand(*player, command); return;
	case CmdActivatePortal: ActivatePortalCommand(*player, command); return;
	case CmdDeactivatePortal: DeactivatePortalCommand(*player); return;
	case CmdOpenDoor:
	case CmdCloseDoor:
	case CmdOperateObject:
	case CmdBreakObject: ObjectReportCommand(*player, command); return;
	case CmdSpawnGolem: GolemCastCommand(*player, command); return;
	case CmdLevel24WallOpened: Level24WallOpened(); return;
	case CmdSecondTownEntranceOpened: SecondTownEntranceOpened(*player); return;
	case CmdFirstTownEntranceOpened: FirstTownEntranceOpened(); return;
	case CmdMonsterDeath: MonsterDeathCommand(*player, command); return;
	case CmdMonsterDamage: MonsterDamageCommand(*player, command); return;
	default: return;
	}
}

void InstallLocalCommands()
{
	SetLocalCommandHandler(ApplyLocalPlayerCommand);
}

} // namespace morvellian
