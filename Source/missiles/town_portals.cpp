/*
 * Keeps the portal records, which outlast a level, in step with the TownPortal missiles that show
 * them on the current one. A cast enters through `AddTownPortal`, which picks the tile, ends the
 * owner's older portal and has the record opened, directly or by command. Each tick
 * `ProcessTownPortal` runs the opening and hands heroes standing on the tile to `StepIntoPortal`.
 * For the journey, `EnterPortalLevel` must set the level globals before `PlaceAtPortal` reads them
 * to choose the arrival tile. The permanent portal has no record: it is a missile with source -1,
 * placed while `PermanentPortalEnabled` is set.
 */
#include "missiles/town_portals.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/triggers.hpp"
#include "missiles/engine_services.hpp"
#include "missiles/level_state_services.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

std::array<Portal, MaxPortals> Portals;
uint16_t PortalIndex = 0;
bool PermanentPortalEnabled = false;

namespace {

// The first number after the player slots 0..3, so the low byte of a portal index is enough to
// tell the two kinds apart.
constexpr int PermanentPortal = 4;
/// The light radius of an opening portal, per tick of its opening.
constexpr std::array<uint8_t, 17> PortalLightRadii { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15 };
constexpr int PortalPathSteps = 100;

bool IsPlayerSlot(int player)
{
	// Also fails for -1, the source of the permanent portal, so a caller that tests first does not
	// index the records with it.
	return player >= 0 && player < MaxPortals;
}

bool IsLevelType(int levelType)
{
	return levelType >= DTYPE_TOWN && levelType <= DTYPE_CRYPT;
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

bool IsSectionStart(int level)
{
	return level == 1 || level == 5 || level == 9 || level == 13;
}

int FirstLevelOfSection(int level)
{
	// Level 7 gives (6 / 4) * 4 + 1 = 5, and level 16 gives 13.
	return ((level - 1) / 4) * 4 + 1;
}

/// The level number of the current level as portals record it.
int CurrentPortalLevel()
{
	return OnSetLevel ? SetLevelId : CurrentLevel;
}

bool IsPermanentPortalIndex(uint16_t index)
{
	return (index & 0xFF) == PermanentPortal;
}

/// The destination of a permanent-portal index: the player's own section for plain 4, else the sender's.
uint8_t PermanentPortalLevelOf(uint16_t index, const Player &player)
{
	// Index 2308 is 4 + 256 * 9: its low byte marks the permanent portal and the shift yields
	// level 9.
	const int level = index == PermanentPortal ? player._pSectionStartLevel : index >> 8;
	return static_cast<uint8_t>(IsSectionStart(level) ? level : 1);
}

/// A walking path of at most 100 steps leads from one tile to the other over pieces that are not solid.
bool IsReachable(Point from, Point to)
{
	// Going from a tile to itself takes no steps, while the test below accepts only a path longer
	// than 0, so this case is answered first.
	if (from == to)
		return true;
	int8_t path[PortalPathSteps];
	return FindPath([](Point a, Point b) { return IsStepClearOfCorners(a, b); }, [](Point tile) { return IsTileNotSolid(tile); }, from, to, path,
	           PortalPathSteps)
	    > 0;
}

/// A tile the permanent portal may stand on, near the stairs up: in the grid, neither solid nor blocking
/// missiles, not reserved, away from every trigger and reachable from the stairs.
bool IsPermanentPortalTileFree(Point candidate, Point stairs)
{
	// The grid test comes first because the later tests index the level's arrays with this tile.
	if (!InWorldGrid(candidate.x, candidate.y) || (TilePieceFlags(candidate) & (PieceSolid | PieceBlocksMissiles)) != 0)
		return false;
	if ((DungeonFlagMap[candidate.x][candidate.y] & TileReserved) != 0 || IsNearTrigger(candidate, 6))
		return false;
	return IsReachable(stairs, candidate);
}

/// A tile a hero arriving through the permanent portal may stand on: free, away from the triggers and
/// reachable from the portal.
bool IsPortalArrivalTileFree(Point tile, Point portal)
{
	return !IsTileOccupied(tile) && !IsNearTrigger(tile, 4) && IsReachable(portal, tile);
}

Point Offset(Point tile, int dx, int dy)
{
	return { tile.x + dx, tile.y + dy };
}

WorldTilePosition ToWorldTile(Point tile)
{
	return { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
}

/// Ends the missile's light, its tile mark and the missile itself.
void DeletePortalMissile(std::list<Missile>::iterator missile, bool removeLight)
{
	// The mark and the light have to go before the erase, which destroys the missile that holds
	// their tile and id.
	const WorldTilePosition tile = missile->position.tile;
	if (InWorldGrid(tile.x, tile.y))
		DungeonFlagMap[tile.x][tile.y] &= static_cast<uint8_t>(~TileMissile);
	if (removeLight && missile->lightId >= 0 && missile->lightId < MaxLights)
		RemoveLight(missile->lightId);
	Missiles.erase(missile);
}

void RemovePermanentPortal()
{
	for (auto it = Missiles.begin(); it != Missiles.end();) {
		// The successor is taken before the erase, which invalidates only the iterator of the
		// erased list element.
		auto next = std::next(it);
		if (it->missileId == MissileID::TownPortal && it->source == -1)
			DeletePortalMissile(it, !InTown());
		it = next;
	}
	if (!InTown())
		ProcessLightList();
}

void SetPermanentPortalModSwitches(bool value)
{
	for (ModOptions::ModEntry &mod : OptionsInstance().Mods.GetModEntries()) {
		if (mod.id == "permanent_cathedral_portal" && mod.enabled.GetType() == OptionEntryType::Boolean)
			mod.enabled.SetValue(value);
	}
}

/// Shows a new portal missile standing open at once.
void ShowOpen(Missile &missile)
{
	// Set before the sprite call, which picks the graphic for the current direction. Direction 1
	// also keeps `RunPortalAnimation` from growing a light for this missile.
	missile.direction = 1;
	SetMissileSprite(missile, missile.graphic);
}

void GiveLight(Missile &missile)
{
	if (!InTown())
		missile.lightId = AddLight({ missile.position.tile.x, missile.position.tile.y }, 15);
}

/// Who owns a portal missile: kind 2 without a source, 1 for a monster's, 0 for a player's; and the source.
std::pair<int, int> PortalOwner(const Missile &missile)
{
	// Two portals belong together when both numbers match. The kind keeps player 2's portal (0, 2)
	// apart from one of monster 2 (1, 2), though their sources are equal.
	const int kind = missile.source == -1 ? 2 : (missile.targetKind == TargetKind::Players ? 1 : 0);
	return { kind, missile.source };
}

bool IsFreeTownPortalTile(Point tile)
{
	if (!InWorldGrid(tile.x, tile.y))
		return false;
	if (FindObjectAtTile(tile, true) != nullptr || PlayerMap[tile.x][tile.y] != 0)
		return false;
	if ((DungeonFlagMap[tile.x][tile.y] & TileMissile) != 0 || (TilePieceFlags(tile) & (PieceSolid | PieceBlocksMissiles)) != 0)
		return false;
	return !IsNearTrigger(tile, 2);
}

/// The portal's opening: its animation group, the growing light, and its end.
void RunPortalAnimation(Missile &missile)
{
	// The countdown stops at 1, so a portal does not run out with time. A range of 0 has to be
	// written from outside, as `AddTownPortal` does to the owner's older portal.
	if (missile.range > 1)
		--missile.range;
	// With an animation of 16 frames `aux1` is 84, so the change to the open graphic comes on the
	// 16th tick after a start at 100.
	if (missile.range == missile.aux1) {
		missile.direction = 1;
		SetMissileSprite(missile, missile.graphic);
	}
	if (!InTown() && missile.direction != 1 && missile.range != 0) {
		const Point tile { missile.position.tile.x, missile.position.tile.y };
		if (missile.aux2 == 0)
			missile.lightId = AddLight(tile, 1);
		// `aux2` counts the ticks of the opening and serves as the table index. It is clamped to
		// 0..16, so a longer animation stays at the last radius, 15.
		const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(std::max(missile.aux2, 0)), PortalLightRadii.size() - 1);
		ChangeLight(missile.lightId, tile, PortalLightRadii[step]);
		++missile.aux2;
	}
}

void EndPortalAnimation(Missile &missile)
{
	if (missile.range == 0) {
		missile.deleteFlag = true;
		RemoveLight(missile.lightId);
	}
	PutMissile(missile);
}

} // namespace

void InitPortals()
{
	// The recorded tile and level stay in place until a later record overwrites them.
	for (Portal &portal : Portals)
		portal.open = false;
}

void ActivatePortal(int player, Point tile, int level, int levelType, bool setLevel)
{
	if (!IsPlayerSlot(player) || !IsLevelType(levelType))
		return;
	Portal &portal = Portals[static_cast<std::size_t>(player)];
	portal.open = true;
	// Level 0 is the town, which is no dungeon side: the portal opens but keeps the tile and level
	// it already had.
	if (level == 0)
		return;
	portal.tile = tile;
	portal.level = level;
	portal.levelType = static_cast<uint8_t>(levelType);
	portal.setLevel = setLevel;
}

void DeactivatePortal(int player)
{
	if (IsPlayerSlot(player))
		Portals[static_cast<std::size_t>(player)].open = false;
}

void SetPortalRecord(int player, bool open, Point tile, int level, int levelType, bool setLevel)
{
	if (!IsPlayerSlot(player) || !IsLevelType(levelType))
		return;
	// Unlike `ActivatePortal`, this stores level 0 and its tile too, so the record becomes an
	// exact copy.
	Portals[static_cast<std::size_t>(player)] = { open, tile, level, static_cast<uint8_t>(levelType), setLevel };
}

void SetPortalIndex(uint16_t value)
{
	PortalIndex = value;
}

bool IsPortalOnCurrentLevel(int player)
{
	if (!IsPlayerSlot(player))
		return false;
	if (InTown())
		return true;
	const Portal &portal = Portals[static_cast<std::size_t>(player)];
	// Both parts must match because set levels and dungeon levels are numbered separately and can
	// share a number. The open mark plays no part in the answer.
	return portal.setLevel == OnSetLevel && portal.level == CurrentPortalLevel();
}

/// Where the permanent portal stands: its missile's tile, or where it would be placed.
Point PermanentPortalTile()
{
	// A standing missile decides, and the tile search runs only when there is none.
	for (const Missile &missile : Missiles) {
		if (missile.missileId == MissileID::TownPortal && missile.source == -1 && !missile.deleteFlag)
			return { missile.position.tile.x, missile.position.tile.y };
	}
	return FindPermanentPortalTile();
}

bool IsPortalAt(int level, Point tile)
{
	// Set levels are excluded because `EnterPortalLevel` stores their number in `CurrentLevel`
	// too, where set level 5 would look like dungeon level 5.
	if (PermanentPortalEnabled && !OnSetLevel && level == CurrentLevel && IsSectionStart(level) && tile == PermanentPortalTile())
		return true;
	for (const Portal &portal : Portals) {
		// The second tile is where `PlaceAtPortal` puts heroes beside a portal: one recorded at
		// (20, 30) also claims (21, 31).
		if (portal.open && portal.level == level && (tile == portal.tile || tile == Offset(portal.tile, 1, 1)))
			return true;
	}
	return false;
}

void AddPortalMissile(int player, Point tile, bool alreadyOpen)
{
	Missile *missile = SpawnMissile(tile, tile, 0, MissileID::TownPortal, TargetKind::Monsters, player, 0, 0);
	if (missile == nullptr)
		return;
	if (alreadyOpen)
		ShowOpen(*missile);
	GiveLight(*missile);
}

void AddTownPortalMissile(int player)
{
	if (IsPlayerSlot(player))
		AddPortalMissile(player, TownPortalTiles[static_cast<std::size_t>(player)], false);
}

void RemovePortalMissile(int player)
{
	const bool hasLevel = IsPlayerSlot(player) && Portals[static_cast<std::size_t>(player)].level != 0;
	for (auto it = Missiles.begin(); it != Missiles.end();) {
		auto next = std::next(it);
		if (it->missileId == MissileID::TownPortal && it->source == player)
			DeletePortalMissile(it, hasLevel);
		it = next;
	}
}

void RestorePortals(bool withPermanent)
{
	if (withPermanent)
		SpawnPermanentPortal();
	for (int player = 0; player < MaxPortals; ++player) {
		const Portal &portal = Portals[static_cast<std::size_t>(player)];
		if (!portal.open)
			continue;
		// In town every open portal is shown at its slot's fixed tile, wherever it leads.
		// Elsewhere only those whose dungeon side is this very level appear.
		if (InTown())
			AddPortalMissile(player, TownPortalTiles[static_cast<std::size_t>(player)], true);
		else if (portal.level == CurrentPortalLevel() && portal.setLevel == OnSetLevel)
			AddPortalMissile(player, portal.tile, true);
	}
}

void EnterPortalLevel()
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	// From any other level type the way leads to town, so `PortalIndex` is not consulted in this
	// direction.
	if (!InTown()) {
		OnSetLevel = false;
		CurrentLevel = 0;
		local->plrlevel = 0;
		local->_pOnSetLevel = false;
		CurrentLevelType = DTYPE_TOWN;
		return;
	}
	// Must precede the range check below, which would turn away 4 and every larger
	// permanent-portal index.
	if (IsPermanentPortalIndex(PortalIndex)) {
		const uint8_t destination = PermanentPortalLevelOf(PortalIndex, *local);
		OnSetLevel = false;
		CurrentLevel = destination;
		local->plrlevel = destination;
		local->_pOnSetLevel = false;
		local->_pSectionStartLevel = static_cast<uint8_t>(FirstLevelOfSection(destination));
		CurrentLevelType = GetDungeonTypeForLevel(destination);
		return;
	}
	if (PortalIndex >= MaxPortals)
		return;
	const Portal &portal = Portals[PortalIndex];
	const auto level = static_cast<uint8_t>(portal.level);
	if (portal.setLevel) {
		OnSetLevel = true;
		SetLevelId = level;
		CurrentLevel = level;
		local->plrlevel = level;
		local->_pOnSetLevel = true;
		SetLevelType = static_cast<int8_t>(portal.levelType);
	} else {
		OnSetLevel = false;
		CurrentLevel = level;
		local->plrlevel = level;
		local->_pOnSetLevel = false;
		// Level 7 sets the section start to 5. Levels outside 1..16 leave the stored value as it
		// was.
		if (level >= 1 && level <= 16)
			local->_pSectionStartLevel = static_cast<uint8_t>(FirstLevelOfSection(level));
	}
	CurrentLevelType = static_cast<int8_t>(portal.levelType);
	if (PortalIndex == MyPlayerId) {
		GetMultiplayerServices().SendNetCommand(true, CmdDeactivatePortal);
		// Only the open mark is cleared: `PlaceAtPortal` still needs the recorded tile when the
		// hero arrives.
		Portals[PortalIndex].open = false;
	}
}

void PlaceAtPortal()
{
	if (IsPermanentPortalIndex(PortalIndex)) {
		const Point portal = FindPermanentPortalTile();
		const std::optional<Point> free = FindTileByCrawl([&](Point tile) { return IsPortalArrivalTileFree(tile, portal); }, portal, 2, 50);
		// Without a suitable tile the hero arrives diagonally next to the portal, in town at (68,
		// 68).
		LevelEntryTile = free.value_or(Offset(portal, 1, 1));
		return;
	}
	if (PortalIndex >= MaxPortals)
		return;
	if (InTown()) {
		// One tile off the portal, for slot 1 at (60, 41). On the portal's own tile
		// `ProcessTownPortal` would take the standing hero straight back.
		LevelEntryTile = Offset(TownPortalTiles[PortalIndex], 1, 1);
		return;
	}
	const Point tile = Portals[PortalIndex].tile;
	// The hero's own portal was closed by `EnterPortalLevel`, so its tile can be used. Another
	// player's portal may still be open, and there the hero has to stand beside it.
	LevelEntryTile = PortalIndex == MyPlayerId ? tile : Offset(tile, 1, 1);
}

bool IsPermanentPortalEnabled()
{
	return PermanentPortalEnabled;
}

uint8_t GetPermanentPortalDestination(const Player &player)
{
	return IsSectionStart(player._pSectionStartLevel) ? player._pSectionStartLevel : 1;
}

Point FindPermanentPortalTile()
{
	if (InTown())
		return PermanentPortalTownTile;
	for (const Trigger &trigger : LevelTriggers()) {
		if (trigger.kind != TriggerPreviousLevel)
			continue;
		const Point stairs { trigger.x, trigger.y };
		// The search is centred at the smallest distance the trigger test allows: stairs at (40,
		// 40) give (34, 46), exactly 6 away, and only distances below 6 are refused.
		const std::optional<Point> tile = FindTileByCrawl(
		    [&](Point candidate) { return IsPermanentPortalTileFree(candidate, stairs); }, Offset(stairs, -6, 6), 0, 50);
		if (tile)
			return *tile;
	}
	// Reached when the level has no trigger to the previous level or no tile near one qualifies.
	return LevelEntryTile;
}

bool IsNearTrigger(Point tile, int distance)
{
	for (const Trigger &trigger : LevelTriggers()) {
		// The bound itself is not near: a trigger at (10, 10) is 4 away from (13, 14), which is
		// near for distance 5 but not for 4.
		if (std::max(std::abs(trigger.x - tile.x), std::abs(trigger.y - tile.y)) < distance)
			return true;
	}
	return false;
}

void SpawnPermanentPortal()
{
	if (!PermanentPortalEnabled || OnSetLevel)
		return;
	if (!InTown() && !IsSectionStart(CurrentLevel))
		return;
	const Point tile = FindPermanentPortalTile();
	Missile *missile = SpawnMissile(tile, tile, 0, MissileID::TownPortal, TargetKind::Monsters, -1, 0, 0);
	if (missile == nullptr)
		return;
	ShowOpen(*missile);
	GiveLight(*missile);
}

void RebuildPermanentPortal()
{
	RemovePermanentPortal();
	SpawnPermanentPortal();
}

void OnCathedralPortalOptionChanged()
{
	const Player *local = LocalPlayer();
	if (MultiplayerFlag || local == nullptr || !local->_pActive)
		return;
	const bool value = *OptionsInstance().Gameplay.cathedralPortal;
	SetPermanentPortalModSwitches(value);
	// Has to be set before the spawn below, which tests it. When the option was turned off, that
	// call does nothing and only the removal takes effect.
	PermanentPortalEnabled = value;
	RemovePermanentPortal();
	SpawnPermanentPortal();
}

bool SetCathedralPortalOption(bool value)
{
	if (MultiplayerFlag)
		return false;
	SetPermanentPortalModSwitches(value);
	OptionsInstance().Gameplay.cathedralPortal.SetValue(value);
	return true;
}

void AddTownPortal(Missile &missile, AddMissileParameter &parameter)
{
	const Point destination { parameter.destination.x, parameter.destination.y };
	// Only a cast away from town by an owner searches for a free tile. In town, and for the
	// permanent portal, the caller's tile is taken as given.
	if (!InTown() && missile.source != -1) {
		if (const std::optional<Point> tile = FindTileByCrawl([](Point tile) { return IsFreeTownPortalTile(tile); }, destination, 0, 5)) {
			missile.position.tile = missile.position.start = ToWorldTile(*tile);
			missile.deleteFlag = false;
		} else {
			missile.deleteFlag = true;
		}
	} else {
		missile.position.tile = missile.position.start = parameter.destination;
	}
	missile.range = 100;
	missile.aux1 = 100 - missile.animLength;

	const std::pair<int, int> owner = PortalOwner(missile);
	for (Missile &other : Missiles) {
		// The older portal is not erased here; its own next tick sees the 0, drops the light and
		// sets the delete flag.
		if (&other != &missile && other.missileId == MissileID::TownPortal && PortalOwner(other) == owner)
			other.range = 0;
	}
	PutMissile(missile);

	// Portals of monsters and the permanent portal stop here, since their source names no player
	// whose record could be opened.
	const bool byPlayer = missile.targetKind != TargetKind::Players && missile.source != -1;
	if (!byPlayer || missile.deleteFlag)
		return;
	const Point tile { missile.position.tile.x, missile.position.tile.y };
	MultiplayerServices &net = GetMultiplayerServices();
	// The world authority opens the record itself and sends no command from here.
	if (net.IsAsyncNetActive() && net.IsWorldAuthority()) {
		if (!InTown())
			ActivatePortal(missile.source, tile, CurrentPortalLevel(), CurrentLevelType, OnSetLevel);
		return;
	}
	// Only the caster's own machine sends the command, so one cast is announced once however many
	// machines run this handler.
	if (missile.source == MyPlayerId && !InTown())
		net.SendLocationParam3Command(true, CmdActivatePortal, tile.x, tile.y, CurrentPortalLevel(), CurrentLevelType, OnSetLevel ? 1 : 0);
}

void AddRedPortal(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.range = 100;
	missile.aux1 = 100 - missile.animLength;
	PutMissile(missile);
}

void ProcessTownPortal(Missile &missile)
{
	RunPortalAnimation(missile);
	for (std::size_t i = 0; i < PlayerTable.size(); ++i) {
		Player &player = PlayerTable[i];
		// A hero must be standing: one that merely walks across the tile is not taken.
		if (!IsPlayerOnActiveLevel(player) || player._pChangingLevel || player._pMode != PlayerModeStand)
			continue;
		if (player.position.tile != missile.position.tile)
			continue;
		StepIntoPortal(player, missile);
	}
	EndPortalAnimation(missile);
}

void StepIntoPortal(Player &player, const Missile &missile)
{
	ClearPlayerWalkPath(player);
	const bool local = &player == LocalPlayer();
	// Past this point a remote hero goes on only in a lockstep game, though its walk path has
	// already been cleared.
	if (!local && !IsLockstepNetGame())
		return;
	// A hero whose section starts at level 9 gets 4 + 256 * 9 = 2308 from the permanent portal;
	// player 2's portal gives plain 2.
	const int portal = missile.source == -1 ? PermanentPortal + 256 * GetPermanentPortalDestination(player) : missile.source;
	if (local)
		GetMultiplayerServices().SendParam1Command(true, CmdWarpToPortal, portal);
	// Leaving the standing mode also keeps `ProcessTownPortal` from taking the same hero again on
	// the next tick.
	player._pMode = static_cast<int8_t>(PlayerMode::NewLevel);
	GetMissileServices().EnterPortal(player, portal);
}

void ProcessRedPortal(Missile &missile)
{
	// Shares the opening and the end with the town portal but looks for no heroes, so standing on
	// it leads nowhere from here.
	RunPortalAnimation(missile);
	EndPortalAnimation(missile);
}

} // namespace morvellian
