/*
 * Chooses what the pad's actions will affect near the hero and writes it to the cursor targets
 * shared with the item services, plus PadTargets for portals, triggers and quest entrances.
 * UpdatePadTargets drives it: while a mouse-like command is held it only drops targets that became
 * invalid, otherwise it clears them all and searches again. The searches run in a fixed order,
 * monsters or towners, players, items or objects, then triggers, because later ones read what
 * earlier ones found. Distances start from the tile the hero is moving to, and on equal distance
 * the smaller turn wins.
 */
#include "game/pad_targeting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "engine/lifecycle.hpp"
#include "controls/input_mode.hpp"
#include "engine/path_finding.hpp"
#include "floor/floor_items.hpp"
#include "engine/movement_geometry.hpp"
#include "game/input_services.hpp"
#include "game/mouse_commands.hpp"
#include "game/pad_actions.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/world_queries.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "objects/object.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "player_actions/walk_paths.hpp"
#include "world/spell_data.hpp"
#include "world/world_services.hpp"

namespace morvellian {

// Holds what the cursor targets have no field for. ClearAllTargets resets both together, so that
// they describe the same search.
PadExtraTargets PadTargets;

namespace {

constexpr uint8_t TileVisible = 0x40;
constexpr int MeleeStepLimit = 25;
constexpr int TriggerMessageOneRowUp = 13;
constexpr int QuestWithoutEntrance = 15;
constexpr int QuestStateActive = 2;
constexpr int SpellResurrect = 32;
constexpr int SpellHealOther = 34;

// While set, UpdatePadTargets leaves the present targets untouched.
bool touchPointerActive = false;

bool InMap(Point tile)
{
	// Must come before any access to the map arrays, as neighbouring tiles and target tiles can
	// lie beyond the edge.
	return tile.x >= 0 && tile.x < MapSize && tile.y >= 0 && tile.y < MapSize;
}

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

Point HeroNextTile(const Player &hero)
{
	// The tile the hero is walking to, not the one he is leaving, so targets picked during a step
	// fit the place where he arrives.
	return { hero.position.future.x, hero.position.future.y };
}

Point TileOfMonster(const Monster &monster)
{
	return { monster.position.tile.x, monster.position.tile.y };
}

int StraightDistance(Point a, Point b)
{
	const double dx = a.x - b.x;
	const double dy = a.y - b.y;
	// The fraction is cut off, so tiles 3 and 3.6 away, such as offsets (3, 0) and (3, 2), count
	// as equally far and the turn decides between them.
	return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

bool TileVisibleOnMap(Point tile)
{
	return InMap(tile) && (DungeonFlagMap[tile.x][tile.y] & TileVisible) != 0;
}

CursorTargets &Targets()
{
	return GetItemServices().targets;
}

void SetTargetTile(Point tile)
{
	CursorTargets &targets = Targets();
	targets.tileX = tile.x;
	targets.tileY = tile.y;
}

bool HasTargetTile()
{
	const CursorTargets &targets = Targets();
	return targets.tileX != -1 || targets.tileY != -1;
}

int ReadySpell()
{
	const Player *hero = LocalPlayer();
	return hero != nullptr ? hero->_pReadySpell : 0;
}

/// The cursor targets that the pad's held command keeps, dropped when they became invalid.
void InvalidatePadTargets()
{
	CursorTargets &targets = Targets();
	// In town this field holds a towner's number instead of a monster's, so the monster test must
	// not run on it.
	if (targets.monster >= 0 && CurrentLevelType != DTYPE_TOWN) {
		if (targets.monster >= MaxMonsters || !IsPadTargetableMonster(Monsters[targets.monster]))
			targets.monster = -1;
	}
	if (targets.object >= 0 && (targets.object >= MaxObjects || Objects[targets.object].selectionRegion == 0))
		targets.object = -1;
	if (targets.player >= 0) {
		// The index is checked against the table before anything is read from it. A player who
		// left the level or died while the command was held is dropped.
		const bool valid = static_cast<std::size_t>(targets.player) < PlayerTable.size() && PlayerTable[targets.player]._pActive
		    && IsPlayerOnActiveLevel(PlayerTable[targets.player]) && !PlayerTable[targets.player].IsDead();
		if (!valid)
			targets.player = -1;
	}
}

void ClearAllTargets()
{
	// The inventory and stash slots among the cursor targets are not touched here.
	CursorTargets &targets = Targets();
	targets.monster = -1;
	targets.player = -1;
	targets.floorItem = -1;
	targets.object = -1;
	targets.tileX = -1;
	targets.tileY = -1;
	PadTargets = {};
}

bool IsHeldCommandMouseCommand()
{
	switch (LastMouseCommand) {
	case MouseCommandWalk:
	case MouseCommandSpellMonster:
	case MouseCommandSpellPlayer:
	case MouseCommandAttackMonster:
	case MouseCommandAttackPlayer:
	case MouseCommandOperate: return true;
	default: return false;
	}
}

/// Keeps a better candidate: a non-talking target beats a talking one, then the given order decides.
struct Candidate {
	// An index of -1 means nothing found yet; the other fields are then not compared.
	int index = -1;
	bool talking = false;
	int distance = 0;
	int turns = 0;
};

bool IsPortalMissile(const Missile &missile)
{
	return missile.missileId == static_cast<MissileID>(10) || missile.missileId == static_cast<MissileID>(65);
}

} // namespace

void SetTouchPointerActive(bool active)
{
	touchPointerActive = active;
}

bool IsRangedSpellReady()
{
	const int spell = ReadySpell();
	// The validity test comes first because the number is then used as an index into the spell
	// table.
	if (!IsValidSpell(spell) || spell == 7 || spell == 23)
		return false;
	const uint8_t flags = SpellDataTable[spell].flags;
	// Targeted spells that may also be cast in town do not count as ranged here, so with one of
	// them ready monsters are sought by walking, unless the hero uses a bow.
	return (flags & SpellFlagTargeted) != 0 && (flags & SpellFlagAllowedInTown) == 0;
}

int TurnDistance(Point tile)
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return 0;
	const Point next = HeroNextTile(*hero);
	// The hero's own tile needs no turn and gets -1, which beats any real direction.
	if (tile == next)
		return -1;
	const int direction = GetDirection(next.x, next.y, tile.x, tile.y);
	const int f = std::abs(direction - static_cast<int>(hero->_pDir));
	// The eight directions form a circle, so the shorter way round counts: from direction 1 to 7
	// the difference is 6, but the turn is 2. The largest turn is 4, straight behind.
	return f <= 4 ? f : 8 - f;
}

int PadPathDistance(Point tile, int limit)
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return 0;
	const Point start = HeroNextTile(*hero);
	// A step changes each coordinate by at most one, so a tile further off than the limit on
	// either axis cannot be reached in time. This spares the path search for most tiles. A result
	// of 0 means "not reachable within the limit".
	if (std::abs(start.x - tile.x) > limit || std::abs(start.y - tile.y) > limit)
		return 0;
	if (limit == 1) {
		// A path of one step is the direct step, as the search finds it: a tile the hero cannot stand on is
		// reached as the goal without the step test, one he can stand on when the step is clear. The hero's
		// own tile is no step. (Asked for every tile around the hero on every tick.)
		if (start == tile || start.x < 0 || start.y < 0 || start.x > 255 || start.y > 255 || tile.x < 0 || tile.y < 0 || tile.x > 255
		    || tile.y > 255)
			return 0;
		return !IsPositionFreeForPlayer(*hero, tile) || IsStepClearOfCorners(start, tile) ? 1 : 0;
	}
	int8_t path[MaxPathLength];
	// The search writes its steps into the fixed buffer, so the limit must not exceed the buffer's
	// length.
	const int maxSteps = std::min(limit, MaxPathLength);
	const int steps = FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
	    [hero](Point candidate) { return IsPositionFreeForPlayer(*hero, candidate); }, start, tile, path, maxSteps);
	if (steps == 0 || steps > limit)
		return 0;
	return steps;
}

namespace {

/// Inline, for the melee walk's test of the whole monster table on every tick.
[[gnu::always_inline]] inline bool PadTargetable(const Monster &monster)
{
	if (monster.life < 64 || monster.hasFlag(MFLAG_HIDDEN))
		return false;
	// The tile tests first: they rule out every monster out of sight, most of a level's, without a call.
	const Point tile = TileOfMonster(monster);
	// The visibility test includes the map bounds, so it must stay ahead of the read of
	// MonsterMap.
	return TileVisibleOnMap(tile) && MonsterMap[tile.x][tile.y] != 0 && !IsPlayerGolem(monster);
}

} // namespace

bool IsPadTargetableMonster(const Monster &monster)
{
	return PadTargetable(monster);
}

void FindMonsterTarget()
{
	// A bow or a ranged spell needs no path to the monster, so the straight distance counts.
	// Otherwise the monster must be reached on foot and the walk search takes over.
	if (!HeroUsesBow() && !IsRangedSpellReady()) {
		FindMeleeTargetByWalk();
		return;
	}
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	Candidate best;
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const int index = static_cast<int>(ActiveMonsters[i]);
		const Monster &monster = Monsters[index];
		if (!IsPadTargetableMonster(monster))
			continue;
		const bool talking = IsMonsterTalking(monster);
		const Candidate candidate { index, talking, StraightDistance(HeroNextTile(*hero), TileOfMonster(monster)), TurnDistance(TileOfMonster(monster)) };
		if (best.index >= 0) {
			// A talking monster never replaces one that is not talking, however near it is, while
			// the reverse replacement happens at any distance.
			if (talking && !best.talking)
				continue;
			if (talking == best.talking) {
				// Nearer wins, then the smaller turn. Only worse candidates are skipped, so on a
				// full tie the later one in the list is taken.
				if (candidate.distance > best.distance)
					continue;
				if (candidate.distance == best.distance && candidate.turns > best.turns)
					continue;
			}
		}
		best = candidate;
	}
	if (best.index >= 0) {
		Targets().monster = best.index;
		SetTargetTile(TileOfMonster(Monsters[best.index]));
	}
}

void FindMeleeTargetByWalk()
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	// The walk takes only a monster that is a pad target where it stands; when no monster of the table is
	// one (a quiet level, every monster out of sight), it finds nothing, so the whole walk is left out.
	if (std::none_of(Monsters.begin(), Monsters.end(), [](const Monster &monster) { return PadTargetable(monster); }))
		return;
	// Searches outward from the hero in rings of steps, going through tiles he can stand on and
	// looking for monsters on those he cannot. Tiles leave the queue in order of depth, so the
	// first non-talking monster found is among those with the shortest walk.
	constexpr Point Neighbours[8] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 }, { 0, 1 } };
	struct Node {
		Point tile;
		int depth;
	};
	// A tile was visited by this search when it holds the search's stamp: a new search takes the next
	// stamp instead of clearing the whole map, which it does only when the stamps wrap.
	static uint16_t visitStamps[MapSize][MapSize];
	static uint16_t stamp = 0;
	if (++stamp == 0) {
		std::fill(&visitStamps[0][0], &visitStamps[0][0] + MapSize * MapSize, uint16_t { 0 });
		stamp = 1;
	}
	const auto visited = [](Point tile) { return visitStamps[tile.x][tile.y] == stamp; };
	const auto visit = [](Point tile) { visitStamps[tile.x][tile.y] = stamp; };
	std::deque<Node> queue;
	const Point start = HeroNextTile(*hero);
	if (!InMap(start))
		return;
	visit(start);
	queue.push_back({ start, 0 });
	int limit = MeleeStepLimit;
	Candidate best;
	while (!queue.empty()) {
		const Node node = queue.front();
		queue.pop_front();
		// Tiles deeper than the limit are not expanded; their neighbours are merely marked. The
		// limit shrinks once a target is found, so the queue then runs empty quickly.
		const bool explore = node.depth <= limit;
		for (const Point offset : Neighbours) {
			const Point tile = Add(node.tile, offset);
			if (!InMap(tile) || visited(tile))
				continue;
			if (!explore) {
				visit(tile);
				continue;
			}
			if (IsPositionFreeForPlayer(*hero, tile)) {
				// A free tile whose step is blocked by a corner stays unmarked, because another
				// neighbour may still reach it. Marking it here would cut off a valid way round.
				if (IsStepClearOfCorners(node.tile, tile)) {
					visit(tile);
					queue.push_back({ tile, node.depth + 1 });
				}
				continue;
			}
			visit(tile);
			const int16_t cell = MonsterMap[tile.x][tile.y];
			// The map stores the monster's index plus one: 5 means index 4 and 0 an empty tile.
			// Negative entries are passed over.
			if (cell <= 0)
				continue;
			const int index = cell - 1;
			if (index >= MaxMonsters || !IsPadTargetableMonster(Monsters[index]))
				continue;
			const bool talking = IsMonsterTalking(Monsters[index]);
			const int turns = TurnDistance(tile);
			if (best.index >= 0) {
				if (talking && !best.talking)
					continue;
				if (talking == best.talking && turns > best.turns)
					continue;
			}
			best = { index, talking, node.depth, turns };
			// Keeps the search at this depth, where other monsters can still win by a smaller
			// turn. For a monster next to the hero the limit becomes 0, so only the hero's
			// remaining neighbours are looked at. A talking monster does not lower the limit,
			// since a better target may stand further off.
			if (!talking)
				limit = node.depth;
		}
	}
	if (best.index >= 0) {
		Targets().monster = best.index;
		SetTargetTile(TileOfMonster(Monsters[best.index]));
	}
}

void FindPlayerTarget()
{
	const Player *hero = LocalPlayer();
	CursorTargets &targets = Targets();
	// A monster found earlier takes precedence, so this must run after the monster search.
	if (hero == nullptr || targets.monster >= 0)
		return;
	const int spell = ReadySpell();
	// In friendly mode other players are targets only for the two spells meant to help them.
	if (hero->_pFriendlyMode && spell != SpellResurrect && spell != SpellHealOther)
		return;
	const bool straight = HeroUsesBow() || IsRangedSpellReady() || spell == SpellHealOther;
	int best = -1;
	int bestDistance = 0;
	int bestTurns = 0;
	for (std::size_t i = 0; i < PlayerTable.size(); ++i) {
		const Player &other = PlayerTable[i];
		if (&other == hero || !other._pActive)
			continue;
		const Point tile = HeroNextTile(other);
		if (!TileVisibleOnMap(tile) || PlayerMap[tile.x][tile.y] == 0)
			continue;
		// Outside town, players with low hit points are passed over, except with the resurrect
		// spell ready, which is meant for them.
		if (CurrentLevelType != DTYPE_TOWN && other._pHitPoints < 64 && spell != SpellResurrect)
			continue;
		int distance;
		if (straight) {
			distance = StraightDistance(HeroNextTile(*hero), tile);
		} else {
			// Melee targeting of players walks at most as far as the best candidate so far, and at first as
			// far as towners and triggers are targeted.
			distance = PadPathDistance(tile, best >= 0 ? bestDistance : 2);
			if (distance == 0)
				continue;
		}
		const int turns = TurnDistance(tile);
		if (best >= 0 && (distance > bestDistance || (distance == bestDistance && turns > bestTurns)))
			continue;
		best = static_cast<int>(i);
		bestDistance = distance;
		bestTurns = turns;
	}
	if (best >= 0) {
		targets.player = best;
		SetTargetTile(HeroNextTile(PlayerTable[best]));
	}
}

void FindAdjacentItemOrObject()
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	const Point next = HeroNextTile(*hero);
	const Point own { hero->position.tile.x, hero->position.tile.y };
	CursorTargets &targets = Targets();
	// The tile the hero stands on is accepted directly, because PadPathDistance gives 0 for a tile
	// that needs no step.
	const auto reachable = [&](Point tile) { return tile == own || PadPathDistance(tile, 1) != 0; };
	int bestTurns = 0;
	// Looks at the 3 x 3 tiles around the hero's next tile. All have the same reach, so the turn
	// alone decides, and a later tile wins a tie.
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			const Point tile { next.x + dx, next.y + dy };
			const int item = FloorItemSlotAt(tile);
			if (item < 0)
				continue;
			const Item *floor = GetFloorServices().FloorItem(item);
			if (floor == nullptr || floor->isEmpty() || floor->selectionRegion == 0 || !reachable(tile))
				continue;
			const int turns = TurnDistance(tile);
			if (targets.floorItem >= 0 && turns > bestTurns)
				continue;
			targets.floorItem = item;
			bestTurns = turns;
			SetTargetTile(tile);
		}
	}
	// Objects are considered only outside town and when no item was found, so an item on the floor
	// hides a chest or door beside it.
	if (CurrentLevelType == DTYPE_TOWN || targets.floorItem >= 0)
		return;
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			const Point tile { next.x + dx, next.y + dy };
			if (!InMap(tile))
				continue;
			const DungeonObject *object = FindObjectAtTile(tile, true);
			if (object == nullptr || object->selectionRegion == 0 || !reachable(tile))
				continue;
			const int index = ObjectIndexOf(*object);
			// A solid object on the hero's own tile is left out, while one that is not solid can
			// still be chosen there.
			if (GetWorldServices().IsBlockedCripplingShrine(index) || (tile == own && object->solid))
				continue;
			const int turns = TurnDistance(tile);
			if (targets.object >= 0 && turns > bestTurns)
				continue;
			targets.object = index;
			bestTurns = turns;
			SetTargetTile(tile);
		}
	}
}

void PickTriggerTarget()
{
	CursorTargets &targets = Targets();
	// Items and objects next to the hero take precedence, so this must run after their search.
	if (targets.floorItem >= 0 || targets.object >= 0)
		return;
	int bestDistance = 0;
	int bestTurns = 0;
	int index = 0;
	for (const Missile &missile : Missiles) {
		const Point tile { missile.position.tile.x, missile.position.tile.y };
		// Counted before the portal test, so that the number is the missile's place in the whole
		// list and not among the portals.
		const int current = index++;
		if (!IsPortalMissile(missile))
			continue;
		const int distance = PadPathDistance(tile, 2);
		if (distance == 0)
			continue;
		const int turns = TurnDistance(tile);
		if (PadTargets.portal >= 0 && (distance > bestDistance || (distance == bestDistance && turns > bestTurns)))
			continue;
		PadTargets.portal = current;
		bestDistance = distance;
		bestTurns = turns;
		SetTargetTile(tile);
	}
	// Portals come first, then level triggers, then quest entrances; a later kind is searched only
	// if the earlier ones gave nothing.
	if (PadTargets.portal < 0) {
		for (int i = 0; i < TriggerCount; ++i) {
			const Trigger &trigger = TriggerList[i];
			const Point tile { trigger.x, trigger.y };
			if (PadPathDistance(tile, 2) == 0)
				continue;
			PadTargets.trigger = i;
			// For this kind the target is one row up: a trigger at (20, 30) sets the tile (20,
			// 29). The reach is still measured to the trigger itself. With several triggers in
			// reach the last one in the list stays.
			SetTargetTile(trigger.kind == TriggerMessageOneRowUp ? Point { tile.x, tile.y - 1 } : tile);
		}
		if (PadTargets.trigger < 0) {
			WorldServices &world = GetWorldServices();
			LevelServices &level = GetLevelServices();
			for (int quest = 0; quest < WorldServices::QuestCount; ++quest) {
				// An entrance counts only while its quest is active and belongs to the current
				// level.
				if (quest == QuestWithoutEntrance || world.QuestState(quest) != QuestStateActive || world.QuestDungeonLevel(quest) != CurrentLevel)
					continue;
				const Point tile = level.QuestPosition(quest);
				if (PadPathDistance(tile, 2) == 0)
					continue;
				PadTargets.questEntrance = static_cast<uint8_t>(quest);
				SetTargetTile(tile);
			}
		}
	}
	// The hover is refreshed only if nothing living is targeted and some search has set a tile.
	if (targets.monster < 0 && targets.player < 0 && HasTargetTile())
		GetInputServices().RefreshTriggerHover();
}

void UpdatePadTargets()
{
	InputServices &input = GetInputServices();
	// These returns come before the targets are cleared, so whatever the mouse, the touch pointer
	// or the camera view has chosen stays in place.
	if (ActiveInputMode == InputDeviceKind::KeyboardAndMouse || HostPointerOnWorld() || touchPointerActive || input.IsCameraViewActive())
		return;
	CursorTargets &targets = Targets();
	// A held command keeps its target instead of jumping to a better one on each update. Triggers
	// are sought only when no target of any kind is left.
	if (PadHeldCommand != 0 && IsHeldCommandMouseCommand()) {
		InvalidatePadTargets();
		if (targets.monster < 0 && targets.object < 0 && targets.floorItem < 0 && targets.inventorySlot < 0 && targets.stashSlot < 0
		    && targets.player < 0)
			PickTriggerTarget();
		return;
	}
	ClearAllTargets();
	const Player *hero = LocalPlayer();
	// The targets are already cleared at this point, so an open inventory or town map leaves none
	// behind for an action to hit.
	if (hero == nullptr || hero->_pInvincible || input.IsTownMapOpen() || OpenPanels.InventoryOpen)
		return;
	HoverInfoText.text.clear();
	if (CurrentLevelType != DTYPE_TOWN) {
		FindMonsterTarget();
	} else {
		HostWorldQueries &world = GetHostWorldQueries();
		for (int towner = 0; towner < world.TownerCount(); ++towner) {
			const Point tile = world.TownerTile(towner);
			if (!input.IsTownerPresent(towner) || PadPathDistance(tile, 2) == 0)
				continue;
			// Towners share the monster field, which is why InvalidatePadTargets makes an
			// exception for town. Of several within two steps, the last one in the list is kept.
			targets.monster = towner;
			SetTargetTile(tile);
		}
	}
	if (MultiplayerFlag)
		FindPlayerTarget();
	FindAdjacentItemOrObject();
	PickTriggerTarget();
}

} // namespace morvellian
