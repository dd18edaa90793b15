/*
 * Brings monsters into play on a running level. The two summon functions choose a record, read the
 * random state and pass both to the activation, which makes the record live, places it and
 * initialises it; the announcement goes out only if that succeeded, carrying the state read
 * beforehand. A golem prepared for another machine takes the same seeding and setup but is parked
 * at the holding tile, with no map entry written here.
 */
#include "monsters/summons.hpp"

#include <optional>

#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_tick.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {

namespace {

constexpr int SummonSearchRings = 18;

bool IsGolemRecordFree(const Monster &golem)
{
	return golem.position.tile == GolemHoldingTile || golem.life == 0;
}

/// Puts the record into the live part of the list (an index already live stays where it is).
void MakeLive(std::size_t index)
{
	// Searches past the live count too, since the unused records wait in the tail of the same
	// list. With 10 live and the index at position 14, entries 14 and 10 swap and the count
	// becomes 11, so no index is lost or doubled.
	for (std::size_t position = 0; position < MaxMonsters; ++position) {
		if (ActiveMonsters[position] != index)
			continue;
		if (position >= ActiveMonsterCount) {
			std::swap(ActiveMonsters[position], ActiveMonsters[ActiveMonsterCount]);
			ActiveMonsterCount++;
			// The live count alone could match again after a removal and an addition, so the
			// revision is what makes the tick's golem list get rebuilt.
			NoteMonsterGolemsChanged();
		}
		return;
	}
}

bool IsValidSummon(std::size_t typeSlot, std::size_t index, int player)
{
	if (typeSlot >= LevelMonsterTypeCount || index >= MaxMonsters)
		return false;
	// The player matters only for a golem, whose setup indexes the player table with it.
	return LevelMonsterTypes[typeSlot].typeId != MT_GOLEM || (player >= 0 && static_cast<std::size_t>(player) < PlayerTable.size());
}

/// In a lockstep game every peer runs the level's ticks from the same turns and makes the same summon on
/// the same tick; an announcement would arrive ticks later and reseed the receivers' generator.
bool EveryPeerSummons()
{
	return IsLockstepNetGame();
}

void Announce(Point tile, int direction, std::size_t typeSlot, std::size_t index, uint32_t state, int player, int spellLevel)
{
	if (EveryPeerSummons())
		return;
	GetMultiplayerServices().SendMonsterSpawn({ tile.x, tile.y, static_cast<uint8_t>(direction), static_cast<uint8_t>(typeSlot),
	    static_cast<uint8_t>(index), state, static_cast<uint8_t>(player), static_cast<uint8_t>(spellLevel) });
}

} // namespace

void SetupGolem(Monster &golem, const Player &player, int spellLevel)
{
	golem.flags |= MFLAG_GOLEM;
	// A record that was already live leaves the count unchanged, so the new flag has to be
	// reported here.
	NoteMonsterGolemsChanged();
	golem.goalData3 = static_cast<int8_t>(PlayerIndexOf(player));
	golem.armorClass = 25;
	// Life is in 1/64 points: 6400 maximum mana at spell level 2 gives 2133 + 640 = 2773, doubled
	// to 5546, about 86 points.
	const int32_t base = player._pMaxMana / 3 + 320 * spellLevel;
	golem.maxLife = 2 * base;
	golem.life = golem.maxLife;
	golem.minDamage = static_cast<uint8_t>(2 * spellLevel + 8);
	golem.maxDamage = static_cast<uint8_t>(2 * spellLevel + 16);
	golem.golemHitChance = static_cast<uint16_t>(2 * player._pLevel + 5 * spellLevel + 40);
	// Comes after the flag is set, because a monster without it would consider only golems as
	// enemies.
	FindMonsterEnemy(golem);
}

bool ActivateSummonedMonster(Point tile, int direction, std::size_t typeSlot, std::size_t index, uint32_t randomState, int player,
    int spellLevel)
{
	if (!IsValidSummon(typeSlot, index, player))
		return false;
	SetGameRandomSeed(randomState);
	MakeLive(index);
	Monster &monster = Monsters[index];
	// Done while the record still holds its old position, which InitMonster replaces.
	RemoveMonsterFromMap(monster);
	std::optional<Point> free;
	CrawlRings(0, SummonSearchRings, [&](Point displacement) {
		const Point candidate { tile.x + displacement.x, tile.y + displacement.y };
		if (!IsTileFreeForSummon(candidate))
			return true;
		free = candidate;
		return false;
	});
	const Point at = free.value_or(tile);
	// The map stores index + 1, as 0 means no monster: record 12 is written as 13.
	if (InMonsterMap(at))
		MonsterMap[at.x][at.y] = static_cast<int16_t>(index + 1);
	InitMonster(monster, direction, typeSlot, at);
	const int16_t type = LevelMonsterTypes[typeSlot].typeId;
	if (type == MT_GOLEM)
		SetupGolem(monster, PlayerTable[static_cast<std::size_t>(player)], spellLevel);
	if (type == MT_GOLEM || IsSkeletonType(type)) {
		NewMonsterAnimation(monster, MonsterGraphic::Special, direction);
		monster.position.future = monster.position.old = monster.position.tile;
		// This mode ends on the animation's last frame, when the monster goes over to standing.
		monster.mode = MonsterMode::SpecialStand;
	} else {
		StartMonsterStand(monster, direction);
	}
	return true;
}

void SummonMonster(Point tile, int direction, std::size_t typeSlot)
{
	const Player *local = LocalPlayer();
	if (ActiveMonsterCount >= MaxMonsters || local == nullptr || (!EveryPeerSummons() && !IsLocalLevelOwner(*local)) || typeSlot >= LevelMonsterTypeCount)
		return;
	// The entry just past the live part is an unused record; the full-list check above keeps this
	// read in bounds.
	const std::size_t index = ActiveMonsters[ActiveMonsterCount];
	// Must be read before the activation, which reseeds the generator and may draw from it.
	const uint32_t state = GetGameRandomState();
	if (ActivateSummonedMonster(tile, direction, typeSlot, index, state, 0, 0))
		Announce(tile, direction, typeSlot, index, state, 0, 0);
}

void SummonGolem(const Player &player, Point tile, int spellLevel)
{
	const int owner = PlayerIndexOf(player);
	std::optional<std::size_t> record;
	if (owner >= 0 && owner <= 3 && IsGolemRecordFree(Monsters[static_cast<std::size_t>(owner)]))
		record = static_cast<std::size_t>(owner);
	// Runs only if the owner's own record was not free: player 1 with a golem in play takes record
	// 0 if that one is parked.
	for (std::size_t i = 0; !record && i < 4; ++i) {
		if (IsGolemRecordFree(Monsters[i]))
			record = i;
	}
	if (!record) {
		if (ActiveMonsterCount >= MaxMonsters)
			return;
		record = ActiveMonsters[ActiveMonsterCount];
	}
	const uint32_t state = GetGameRandomState();
	if (ActivateSummonedMonster(tile, 0, 0, *record, state, owner, spellLevel))
		Announce(tile, 0, 0, *record, state, owner, spellLevel);
}

void PrepareRemoteGolem(std::size_t typeSlot, std::size_t index, uint32_t randomState, int player, int spellLevel)
{
	if (!IsValidSummon(typeSlot, index, player))
		return;
	SetGameRandomSeed(randomState);
	MakeLive(index);
	Monster &monster = Monsters[index];
	RemoveMonsterFromMap(monster);
	// At the holding tile the golem is skipped by enemy searches and its record still counts as
	// free for a later summon.
	InitMonster(monster, 0, typeSlot, ToPoint(GolemHoldingTile));
	if (LevelMonsterTypes[typeSlot].typeId == MT_GOLEM)
		SetupGolem(monster, PlayerTable[static_cast<std::size_t>(player)], spellLevel);
}

} // namespace morvellian
