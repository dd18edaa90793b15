// The creation handlers of the spells whose missile does the work: moving a player, changing a monster,
// healing, arming the cursor, and the timed spell states that the missile's tick ends.
#include "missiles/level_state_services.hpp"
#include "missiles/missile_add_handlers.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "levels/level_pieces.hpp"
#include "levels/triggers.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile_handler_support.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/player_item_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/summons.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_services.hpp"
#include "view/lighting.hpp"

namespace morvellian {

using namespace missile_handlers;

namespace {

constexpr uint8_t CmdGolem = 72;
constexpr uint8_t CmdDisarmTrap = 14;
constexpr int16_t StealSound = 807;
constexpr int16_t StealManaSound = 812;
constexpr int RageSpeech = 69;
// Index into the caster's _pSpellLevels, which AddBerserk reads instead of the missile's own spell
// level.
constexpr int BerserkSpell = 44;

/// The crawl's usual radius around a spell's destination.
constexpr int CrawlRadius = 5;

// The result can be null, so handlers test it before they touch a player field.
Player *Caster(const Missile &missile)
{
	return GetMissileSourcePlayer(missile);
}

// Null counts as not local, so a caller can pass the result of Caster without checking it first.
bool IsLocal(const Player *player)
{
	return player != nullptr && player == LocalPlayer();
}

bool IsFreeForPlayer(const Player &player, Point tile)
{
	return GetPlayerServices().IsPositionFreeForPlayer(player, tile);
}

// Ends the missile and also reports the cast as cancelled through the parameter. Handlers that set
// deleteFlag alone leave parameter.cancelled as it came in, so the two ways of ending are not
// interchangeable.
void Refuse(Missile &missile, AddMissileParameter &parameter)
{
	missile.deleteFlag = true;
	parameter.cancelled = true;
}

/// The tile a warp aims at for a trigger of the kind, by level type.
Point WarpOffset(int levelType, int kind, bool onSetLevel5)
{
	// Tested before the switch because it overrides the offsets of level type 1 for every trigger
	// kind.
	if (levelType == 1 && onSetLevel5)
		return { 1, 1 };
	const bool stairsUp = kind == 0;
	const bool returnStairs = kind == 2;
	switch (levelType) {
	// The kinds other than 0 share one offset here: a trigger at (20, 30) gives (20, 31) for kind
	// 0 and (21, 32) for kinds 1, 2 and 6.
	case 1: return stairsUp ? Point { 0, 1 } : Point { 1, 2 };
	case 2: return stairsUp ? Point { 0, 1 } : returnStairs ? Point { 0, 1 }
		                                                    : Point { 1, 1 };
	case 3: return stairsUp ? Point { 1, 0 } : returnStairs ? Point { 1, 0 }
		                                                    : Point { 0, 1 };
	case 4: return { 1, 0 };
	case 5: return stairsUp ? Point { 1, 0 } : Point { 0, 1 };
	case 6: return stairsUp ? Point { 0, 1 } : Point { 1, 1 };
	// AddWarp rejects level types outside 1 to 6 before it asks for an offset, so it does not
	// reach this case.
	default: return {};
	}
}

// Does not return, so AddWarp can go on to use the level type without a further check. Types 0 and
// -1 have their own texts; another value is appended to the message, as in "invalid leveltype7".
[[noreturn]] void RefuseLevelType(int levelType)
{
	if (levelType == 0)
		FatalError("invalid leveltype: DTYPE_TOWN");
	if (levelType == -1)
		FatalError("leveltype not set");
	FatalError(fmt::format("invalid leveltype{}", levelType));
}

bool IsTriggerTile(Point tile)
{
	for (const Trigger &trigger : LevelTriggers()) {
		if (trigger.x == tile.x && trigger.y == tile.y)
			return true;
	}
	return false;
}

/// The cursor spells record the cast for the authority, then arm the cursor of the local caster.
Player *StartCursorSpell(Missile &missile, SpellID spell)
{
	// Set before the caster is looked up, so the missile ends even without one. The action is
	// recorded for a caster on any machine, while the null returned for a remote caster keeps the
	// callers from changing this machine's cursor and panels.
	missile.deleteFlag = true;
	Player *caster = Caster(missile);
	if (caster != nullptr)
		GetMultiplayerServices().RecordAuthoritativeAction(PlayerIndexOf(*caster), static_cast<int>(spell));
	return IsLocal(caster) ? caster : nullptr;
}

/// The item panels' spells: the book closes, the inventory opens (with the controller on its first slot)
/// and the cursor is armed.
void ArmItemCursor(Missile &missile, SpellID spell, int cursor)
{
	if (StartCursorSpell(missile, spell) == nullptr)
		return;
	OpenPanels.SpellBookOpen = false;
	// An inventory that is already open is left alone, and so is the controller's place in it.
	if (!OpenPanels.InventoryOpen) {
		OpenPanels.InventoryOpen = true;
		if (!GetMissileServices().IsMouseActivePointer())
			GetMissileServices().FocusControllerOnInventory();
	}
	GetItemServices().ChangeCursor(cursor);
}

/// The targeted spells of other players: the cursor is armed, and a controller applies it at once.
void ArmTargetCursor(Missile &missile, SpellID spell, int cursor)
{
	if (StartCursorSpell(missile, spell) == nullptr)
		return;
	GetItemServices().ChangeCursor(cursor);
	if (!GetMissileServices().IsMouseActivePointer())
		GetMissileServices().UseCursorActionOnTarget();
}

// Makes exactly count draws of 0 to n - 1, so the total lies between 0 and count * (n - 1).
// Replacing the loop with one larger draw would change both the spread and the number of values
// taken from the game's random sequence.
int SumOfDraws(int count, int n)
{
	int sum = 0;
	for (int i = 0; i < count; ++i)
		sum += GameRandomBelow(n);
	return sum;
}

/// Whether the monster on the tile may be petrified.
Monster *PetrifiableMonsterAt(Point tile)
{
	// The grid test has to come first, since it guards the map lookup after it.
	if (!InGrid(tile) || MonsterMap[tile.x][tile.y] == 0)
		return nullptr;
	// A map entry is the monster's index plus one, with either sign: 5 and -5 both mean index 4,
	// and 0 means no monster.
	const int index = std::abs(MonsterMap[tile.x][tile.y]) - 1;
	if (index >= MaxMonsters)
		return nullptr;
	Monster &monster = Monsters[index];
	// The slot is checked before type() is called. A monster whose slot lies past the level's
	// types counts as MT_INVALID and so passes the type test below.
	const int type = monster.typeSlot < LevelMonsterTypeCount ? static_cast<int>(monster.type().typeId) : static_cast<int>(MT_INVALID);
	if (type == MT_GOLEM || type == MT_VHORAK || type == MT_DARAZO)
		return nullptr;
	if (monster.mode == MonsterMode::FadeIn || monster.mode == MonsterMode::FadeOut || monster.mode == MonsterMode::Charge)
		return nullptr;
	return &monster;
}

// Whether the monster on the tile may be made berserk. It can consume a random draw, so calling it
// twice for one tile may give two answers and shifts the draws that follow.
Monster *BerserkableMonsterAt(Point tile)
{
	if (!InGrid(tile) || MonsterMap[tile.x][tile.y] == 0)
		return nullptr;
	const int index = std::abs(MonsterMap[tile.x][tile.y]) - 1;
	if (index >= MaxMonsters)
		return nullptr;
	Monster &monster = Monsters[index];
	// Refusing monsters that already carry MFLAG_BERSERK keeps AddBerserk from raising the same
	// damage values a second time.
	if (IsPlayerGolem(monster) || monster.hasFlag(MFLAG_BERSERK) || monster.isUnique() || monster.aiId() == MonsterAiId::Vhorak)
		return nullptr;
	if (monster.mode == MonsterMode::FadeIn || monster.mode == MonsterMode::FadeOut || monster.mode == MonsterMode::Charge)
		return nullptr;
	if ((monster.resistances & IMMUNE_MAGIC) != 0)
		return nullptr;
	// A monster that resists magic is accepted on a one in two draw. The test stands last so that
	// monsters ruled out above use up no draw.
	if ((monster.resistances & RESIST_MAGIC) != 0 && !GameRandomOneIn(2))
		return nullptr;
	return &monster;
}

uint8_t BerserkDamage(int level, uint8_t value)
{
	// Scales the value by 120 to 129 percent, rounding down, then adds the level. With level 5 and
	// value 20 the scaled part is 24 or 25, giving 29 or 30. Multiplying before dividing keeps the
	// percentage from being lost to integer division.
	return static_cast<uint8_t>(level + (GameRandomBelow(10) + 120) * value / 100);
}

/// Two missiles of a kind belong to the same owner: the owner kind (trap 2, monster 1, player 0) and the
/// source index.
bool SameOwner(const Missile &a, const Missile &b)
{
	// The kind is compared along with the index because players and monsters are numbered
	// separately: player 0 and monster 0 have the same source value. A source of -1 is kind 2
	// whatever the missile targets.
	const auto kind = [](const Missile &missile) { return missile.source == -1 ? 2 : missile.targetKind == TargetKind::Players ? 1
		                                                                                                                       : 0; };
	return kind(a) == kind(b) && a.source == b.source;
}

/// A belt potion a thief's touch changes: the new misc id, none to leave it, or the removal.
enum class StolenPotion : uint8_t {
	Keep,
	Remove,
	Change,
};

} // namespace

// Scales an amount by class. From 100, classes 0 and 5 get 200, classes 1 and 4 get 150, class 3
// gets 300 for HealOther and 200 for other spells, and the rest keep 100. The half is rounded
// down, so 101 becomes 151.
int HealingClassMultiplier(int playerClass, SpellID spell, int amount)
{
	switch (playerClass) {
	case 0:
	case 5: return amount * 2;
	case 1:
	case 4: return amount + amount / 2;
	case 3: return spell == SpellID::HealOther ? amount * 3 : amount * 2;
	default: return amount;
	}
}

void AddTeleport(Missile &missile, AddMissileParameter &parameter)
{
	const Player *caster = Caster(missile);
	// A missing caster yields no tile and so shares the refusal below. The search begins at radius
	// 0, so the destination itself is tried first.
	const std::optional<Point> tile = caster == nullptr
	    ? std::nullopt
	    : FindTileByCrawl([&](Point candidate) { return IsFreeForPlayer(*caster, candidate); }, DestinationOf(parameter), 0, CrawlRadius);
	if (!tile) {
		Refuse(missile, parameter);
		return;
	}
	missile.position.tile = missile.position.start = ToTile(*tile);
	missile.range = 2;
}

void AddPhasing(Missile &missile, AddMissileParameter &parameter)
{
	missile.range = 2;
	const Player *caster = Caster(missile);
	if (caster == nullptr) {
		missile.deleteFlag = true;
		return;
	}
	// With this target kind the jump goes to the given destination; otherwise a random tile around
	// the start is drawn further down.
	if (missile.targetKind == TargetKind::Both) {
		const Point destination = DestinationOf(parameter);
		// Stored before the search, so the destination stands both when it is free and when no
		// free tile is found within 49 tiles.
		missile.position.tile = parameter.destination;
		if (IsFreeForPlayer(*caster, destination))
			return;
		// Each pass scans the full square rather than its rim, in rows from the lowest y and then
		// the lowest x. The first free tile wins, so for r = 1 the tile at (-1, -1) from the
		// destination is preferred.
		for (int r = 1; r <= 49; ++r) {
			for (int y = destination.y - r; y <= destination.y + r; ++y) {
				for (int x = destination.x - r; x <= destination.x + r; ++x) {
					if (IsFreeForPlayer(*caster, { x, y })) {
						missile.position.tile = ToTile({ x, y });
						return;
					}
				}
			}
		}
		return;
	}
	std::vector<WorldTilePosition> candidates;
	for (int oy = -6; oy <= 6; ++oy) {
		for (int ox = -6; ox <= 6; ++ox) {
			// Both offsets must be 4 to 6 tiles in size, which leaves four corner blocks of 3 by
			// 3, 36 tiles at most. From (50, 50), x and y each end up in 44 to 46 or 54 to 56.
			if (std::abs(ox) < 4 || std::abs(oy) < 4)
				continue;
			const WorldTilePosition tile { static_cast<uint8_t>(missile.position.start.x + ox), static_cast<uint8_t>(missile.position.start.y + oy) };
			if (IsFreeForPlayer(*caster, ToPoint(tile)))
				candidates.push_back(tile);
		}
	}
	if (candidates.empty()) {
		missile.deleteFlag = true;
		return;
	}
	// The lower bound of 0 keeps the index inside the list should the draw be negative; the list
	// is known not to be empty here.
	missile.position.tile = candidates[static_cast<std::size_t>(std::max(GameRandomBelow(static_cast<int>(candidates.size())), 0))];
}

void AddWarp(Missile &missile, AddMissileParameter &parameter)
{
	const Player *caster = Caster(missile);
	if (caster == nullptr) {
		Refuse(missile, parameter);
		return;
	}
	const Point casterTile = ToPoint(caster->position.tile);
	// Without a trigger of a fitting kind the caster's own tile stays the target, and the warp
	// searches around the caster.
	Point target = casterTile;
	int64_t best = std::numeric_limits<int64_t>::max();
	for (const Trigger &trigger : LevelTriggers()) {
		if (trigger.kind != 0 && trigger.kind != 1 && trigger.kind != 2 && trigger.kind != 6)
			continue;
		// Checked inside the loop, after the kind filter, so a bad level type is fatal only when
		// there is a trigger to warp to.
		const int levelType = CurrentLevelType;
		if (levelType < 1 || levelType > 6)
			RefuseLevelType(levelType);
		const Point offset = WarpOffset(levelType, trigger.kind, OnSetLevel && SetLevelId == 5);
		const Point candidate { trigger.x + offset.x, trigger.y + offset.y };
		// Distance is measured to the offset tile, not to the trigger, and left squared: 3 across
		// and 4 down compare as 25. The strict comparison below keeps the earlier trigger on a
		// tie.
		const int64_t dx = candidate.x - casterTile.x;
		const int64_t dy = candidate.y - casterTile.y;
		if (dx * dx + dy * dy < best) {
			best = dx * dx + dy * dy;
			target = candidate;
		}
	}
	missile.range = 2;
	// Trigger tiles are excluded so that the warp does not put the player on a trigger.
	const std::optional<Point> tile = FindTileByCrawl(
	    [&](Point candidate) { return !IsTriggerTile(candidate) && IsFreeForPlayer(*caster, candidate); }, target, 0, CrawlRadius);
	if (!tile) {
		Refuse(missile, parameter);
		return;
	}
	missile.position.tile = ToTile(*tile);
}

void AddStoneCurse(Missile &missile, AddMissileParameter &parameter)
{
	Monster *found = nullptr;
	const std::optional<Point> tile = FindTileByCrawl(
	    [&](Point candidate) {
		    // The test also stores the monster it examined, so after a successful search found
		    // belongs to the returned tile.
		    found = PetrifiableMonsterAt(candidate);
		    return found != nullptr;
	    },
	    DestinationOf(parameter), 0, CrawlRadius);
	if (!tile || found == nullptr) {
		Refuse(missile, parameter);
		return;
	}
	// An already petrified monster still ends the search, and the cast stops here without being
	// cancelled. Going on would store Petrified in aux1 as the monster's earlier mode.
	if (found->mode == MonsterMode::Petrified) {
		missile.deleteFlag = true;
		return;
	}
	// The mode has to be saved before PetrifyMonster, which replaces it.
	missile.aux1 = static_cast<int>(found->mode);
	missile.aux2 = static_cast<int>(MonsterIndexOf(*found));
	PetrifyMonster(*found);
	missile.position.tile = missile.position.start = ToTile(*tile);
	// Grows by 16 per spell level up to level 9: level 1 gives 16 * 7 = 112, and level 9 or more
	// gives 16 * 15 = 240.
	missile.range = 16 * std::min(missile.spellLevel + 6, 15);
}

// The missile is deleted at once in every case, as the summoned monster carries the effect.
// Casting while the caster's golem is alive kills that golem and summons none.
void AddGolem(Missile &missile, AddMissileParameter &parameter)
{
	missile.deleteFlag = true;
	Player *caster = Caster(missile);
	if (caster == nullptr)
		return;
	if (Monster *golem = FindPlayerGolem(*caster); golem != nullptr) {
		KillPlayerGolem(*golem);
		return;
	}
	const Point start = StartOf(missile);
	const std::optional<Point> tile = FindTileByCrawl(
	    [&](Point candidate) { return InGrid(candidate) && !IsTileOccupied(candidate) && IsMissilePathClear(start, candidate); }, DestinationOf(parameter),
	    0, CrawlRadius);
	if (!tile)
		return;
	// Every lockstep peer runs the cast on the same tick: each summons the golem itself.
	if (IsLockstepNetGame()) {
		SummonGolem(*caster, *tile, missile.spellLevel);
		return;
	}
	// Outside lockstep, one machine acts for the caster. It summons directly if it owns the level
	// and otherwise sends the command with the tile and spell level; doing both could produce two
	// golems.
	if (!IsAuthoritativeFor(*caster))
		return;
	if (IsLocalLevelOwner(*caster))
		SummonGolem(*caster, *tile, missile.spellLevel);
	else
		GetMultiplayerServices().SendLocationParam1Command(true, CmdGolem, tile->x, tile->y, missile.spellLevel);
}

void AddBerserk(Missile &missile, AddMissileParameter &parameter)
{
	// Starts out refused, so each early return below leaves the cast cancelled. Success clears
	// cancelled at the end but keeps deleteFlag, since the effect stays on the monster.
	Refuse(missile, parameter);
	const Player *caster = Caster(missile);
	if (missile.source == -1 || caster == nullptr)
		return;
	Monster *found = nullptr;
	const std::optional<Point> tile = FindTileByCrawl(
	    [&](Point candidate) {
		    found = BerserkableMonsterAt(candidate);
		    return found != nullptr;
	    },
	    DestinationOf(parameter), 0, CrawlRadius);
	if (!tile || found == nullptr)
		return;
	// A negative bonus can outweigh the learned level, so the sum is held at 0 or more.
	const int level = std::max(caster->_pSpellLevels[BerserkSpell] + caster->_pSpellLevelBonus, 0);
	found->flags |= MFLAG_BERSERK | MFLAG_GOLEM;
	NoteMonsterGolemsChanged();
	found->minDamage = BerserkDamage(level, found->minDamage);
	found->maxDamage = BerserkDamage(level, found->maxDamage);
	found->minDamageSpecial = BerserkDamage(level, found->minDamageSpecial);
	found->maxDamageSpecial = BerserkDamage(level, found->maxDamageSpecial);
	found->lightId = static_cast<int8_t>(AddLight(found->tile(), CurrentLevelType == 5 ? 9 : 3));
	parameter.cancelled = false;
}

void AddHealing(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.deleteFlag = true;
	Player *caster = Caster(missile);
	if (caster == nullptr)
		return;
	const int level = caster->_pLevel;
	// Counted in whole points, then turned into the 64ths that hit points are stored in. At
	// character level 10 and spell level 3 the sum is 14 to 68 points, or 896 to 4352, before the
	// class factor.
	int healing = GameRandomBelow(10) + level;
	healing += SumOfDraws(level, 4);
	healing += SumOfDraws(missile.spellLevel, 6);
	healing = (healing + missile.spellLevel + 1) * 64;
	switch (caster->_pClass) {
	case 0:
	case 3:
	case 5: healing *= 2; break;
	case 1:
	case 4: healing += healing / 2; break;
	default: break;
	}
	// Current and base hit points get the same amount but are capped separately, each by its own
	// maximum.
	caster->_pHitPoints = std::min(caster->_pMaxHP, caster->_pHitPoints + healing);
	caster->_pHPBase = std::min(caster->_pMaxHPBase, caster->_pHPBase + healing);
	GetMenuServices().RedrawComponent(0);
}

void AddMana(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.deleteFlag = true;
	Player *caster = Caster(missile);
	if (caster == nullptr)
		return;
	// Already in 64ths: 1 to 10 points, then 1 to 4 for each character level and 1 to 6 for each
	// spell level. Level 10 with spell level 3 gives 14 to 68 points before the class factor.
	int mana = (GameRandomBelow(10) + 1) * 64;
	for (int i = 0; i < caster->_pLevel; ++i)
		mana += GameRandomBelow(4) * 64 + 64;
	for (int i = 0; i < missile.spellLevel; ++i)
		mana += GameRandomBelow(6) * 64 + 64;
	if (caster->_pClass == 2)
		mana *= 2;
	if (caster->_pClass == 1 || caster->_pClass == 4)
		mana += mana / 2;
	caster->_pMana = std::min(caster->_pMaxMana, caster->_pMana + mana);
	caster->_pManaBase = std::min(caster->_pMaxManaBase, caster->_pManaBase + mana);
	GetMenuServices().RedrawComponent(1);
}

// Fills current and base mana to their own maxima, with no draw and no use of spell level or
// class.
void AddMagi(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.deleteFlag = true;
	Player *caster = Caster(missile);
	if (caster == nullptr)
		return;
	caster->_pMana = caster->_pMaxMana;
	caster->_pManaBase = caster->_pMaxManaBase;
	GetMenuServices().RedrawComponent(1);
}

void AddManaShield(Missile &missile, AddMissileParameter &parameter)
{
	Player *caster = Caster(missile);
	// A second cast while the shield is up is refused, so just one shield missile stands behind
	// the flag.
	if (caster == nullptr || caster->_pManaShield) {
		Refuse(missile, parameter);
		return;
	}
	caster->_pManaShield = true;
	// The flag is set wherever this handler runs, but the command is sent from the caster's own
	// machine alone, so it goes out once.
	if (IsLocal(caster))
		GetMultiplayerServices().SendNetCommand(true, CmdManaShieldOn);
}

void AddRage(Missile &missile, AddMissileParameter &parameter)
{
	Player *caster = Caster(missile);
	// Refused while either rage flag is set, or when hit points are no higher than 64 times the
	// level: a level 10 character needs more than 640, which is 10 whole points.
	if (caster == nullptr || (caster->_pSpellFlags & (SpellFlagRageActive | SpellFlagRageCooldown)) != 0 || caster->_pLevel * 64 >= caster->_pHitPoints) {
		Refuse(missile, parameter);
		return;
	}
	missile.damage = caster->_pLevel * 6;
	// The duration is kept in aux1 as well, so the starting value is still known once range has
	// changed. Level 10 gives 265.
	missile.range = missile.aux1 = 2 * caster->_pLevel + 245;
	caster->_pSpellFlags |= SpellFlagRageActive;
	// Runs after the flag is set so that the recalculation sees the rage as active.
	ComputePlayerItemValues(*caster, true);
	GetMissileServices().PlayerSpeak(*caster, RageSpeech);
}

void AddReflect(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.deleteFlag = true;
	Player *caster = Caster(missile);
	if (missile.source == -1 || missile.targetKind == TargetKind::Players || caster == nullptr)
		return;
	// Spell level 0 counts as 2, so the cast still adds something. Level 10 with spell level 3
	// adds 30.
	const int added = (missile.spellLevel != 0 ? missile.spellLevel : 2) * caster->_pLevel;
	// If the total would reach 65535 the whole addition is dropped, not trimmed, which keeps the
	// sum within the 16-bit field.
	if (caster->_pReflections + added < 65535)
		caster->_pReflections = static_cast<uint16_t>(caster->_pReflections + added);
	// Sends the resulting total rather than the amount added, so a receiver need not know the
	// earlier count.
	if (IsLocal(caster))
		GetMultiplayerServices().SendParam1Command(true, CmdReflections, caster->_pReflections);
}

void AddStealMana(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.deleteFlag = true;
	// Stops at the first tile within 2 of the start that holds a player, so at most one player is
	// drained.
	const std::optional<Point> tile = FindTileByCrawl(
	    [](Point candidate) { return InGrid(candidate) && PlayerMap[candidate.x][candidate.y] != 0; }, StartOf(missile), 0, 2);
	if (!tile)
		return;
	const int index = std::abs(PlayerMap[tile->x][tile->y]) - 1;
	if (index < 0 || static_cast<std::size_t>(index) >= PlayerTable.size())
		return;
	Player &player = PlayerTable[static_cast<std::size_t>(index)];
	player._pMana = 0;
	// Puts base mana as far from current mana as their maxima are apart. With maxima of 100 and 70
	// the base becomes -30, which matches a current value of 0; a base of 0 would leave 30 points
	// to reappear when the values are recomputed.
	player._pManaBase = player._pMaxManaBase - player._pMaxMana;
	ComputePlayerItemValues(player, false);
	GetMenuServices().RedrawComponent(1);
	GetMissileServices().PlaySfxAtPosition(StealManaSound, *tile, true);
}

void AddStealPotions(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.deleteFlag = true;
	const Point start = StartOf(missile);
	// The callback returns the same value for an empty tile and for a robbed player, so finding
	// one player does not end the walk and several can be robbed by one missile.
	CrawlRings(0, 2, [&](Point displacement) {
		const Point tile { start.x + displacement.x, start.y + displacement.y };
		if (!InGrid(tile))
			return true;
		Player *player = FindPlayerAtTile(tile);
		if (player == nullptr)
			return true;
		bool stole = false;
		for (int slot = 0; slot < MaxBeltItems; ++slot) {
			Item &item = player->_pBelt[slot];
			if (item.isEmpty() || item.type != ItemType::Misc) {
				stole = true;
				continue;
			}
			// About half of the misc items are spared. Empty slots and other item types are passed
			// over before this draw and use none.
			if (GameRandomOneIn(2))
				continue;
			item_misc_id changed = item_misc_id::None;
			bool remove = false;
			// One step down a chain of misc ids: 19 becomes 7, 2 or 18, 18 becomes 3 or 6, 7
			// becomes 6, 2 becomes 3, and 3 or 6 is removed. An item could thus go from 19 to 18
			// to 6 and be gone on the fourth touch.
			switch (static_cast<int>(item.miscId)) {
			case 2: changed = static_cast<item_misc_id>(3); break;
			case 3:
			case 6: remove = true; break;
			case 7: changed = static_cast<item_misc_id>(6); break;
			case 18: changed = static_cast<item_misc_id>(GameRandomBelow(2) == 0 ? 3 : 6); break;
			case 19: {
				const int draw = GameRandomBelow(3);
				changed = static_cast<item_misc_id>(draw == 0 ? 7 : draw == 1 ? 2
				                                                              : 18);
				break;
			}
			// Other misc ids are left untouched and do not count as a theft.
			default: continue;
			}
			if (remove) {
				RemoveBeltItem(*player, slot);
			} else {
				const int base = FindBaseItemByMiscId(static_cast<int>(changed));
				// A negative index means there is no base item for the new id, and the item then
				// stays as it was.
				if (base >= 0) {
					// Saved across the rewrite of the base attributes so that the changed item
					// keeps the seed it had.
					const uint32_t seed = item.seed;
					SetItemBaseAttributes(item, static_cast<int16_t>(base));
					item.seed = seed;
					item.statFlag = true;
				}
			}
			stole = true;
		}
		if (stole)
			GetMissileServices().PlaySfxAtPosition(StealSound, tile, true);
		GetMenuServices().RedrawEverything();
		return true;
	});
}

void AddIdentify(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	ArmItemCursor(missile, SpellID::Identify, CursorIdentify);
}

void AddItemRepair(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	ArmItemCursor(missile, SpellID::ItemRepair, CursorRepair);
}

void AddStaffRecharge(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	ArmItemCursor(missile, SpellID::StaffRecharge, CursorRecharge);
}

// Arms the cursor and nothing more: no panel is opened, and a controller does not apply it at once
// as it does in ArmTargetCursor.
void AddTelekinesis(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	if (StartCursorSpell(missile, SpellID::Telekinesis) != nullptr)
		GetItemServices().ChangeCursor(CursorTelekinesis);
}

void AddResurrect(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	ArmTargetCursor(missile, SpellID::Resurrect, CursorResurrect);
}

void AddHealOther(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	ArmTargetCursor(missile, SpellID::HealOther, CursorHealOther);
}

void AddTrapDisarm(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	if (StartCursorSpell(missile, SpellID::TrapDisarm) == nullptr)
		return;
	GetItemServices().ChangeCursor(CursorDisarm);
	MissileServices &services = GetMissileServices();
	// With the mouse the cursor stays armed for a later click. A controller acts now: it sends the
	// command for the object's tile, or puts the hand cursor back when there is no object.
	if (services.IsMouseActivePointer())
		return;
	if (const std::optional<Point> tile = services.ObjectTileUnderCursor())
		GetMultiplayerServices().SendLocationCommand(true, CmdDisarmTrap, tile->x, tile->y);
	else
		GetItemServices().ChangeCursor(CursorHand);
}

void AddInfravision(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	missile.range = GrowByEighths(1584, missile.spellLevel);
}

void AddSearch(Missile &missile, AddMissileParameter &parameter)
{
	(void)parameter;
	const Player *caster = Caster(missile);
	if (IsLocal(caster))
		AutomapShowItems = true;
	// Spell level 3 cast at character level 10 lasts 30 + 245 + 20 = 295. A negative source has no
	// level to look up and adds a fixed 2.
	missile.range = 10 * missile.spellLevel + 245 + (missile.source < 0 ? 2 : 2 * SourceLevel(missile));
	for (Missile &other : Missiles) {
		// A running search of the same owner absorbs the new one: it gains the new range and the
		// new missile is deleted, so repeated casts lengthen one missile instead of piling up.
		if (&other == &missile || other.missileId != MissileID::Search || other.deleteFlag || !SameOwner(other, missile))
			continue;
		// Added in 64 bits so the check itself cannot overflow. If the sum is too large the old
		// range stays, and the new missile is still dropped.
		if (static_cast<int64_t>(other.range) + missile.range < std::numeric_limits<int32_t>::max())
			other.range += missile.range;
		missile.deleteFlag = true;
		break;
	}
}

} // namespace morvellian
