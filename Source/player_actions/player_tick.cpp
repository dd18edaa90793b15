/*
 * Moves the players on by one game tick and turns their stored destinations into walks and
 * actions. AdvancePlayersOneTick passes the players on the active level to AdvancePlayer, which
 * runs the step of the current mode and then RunDestinationAction, repeats both while modes keep
 * ending, and last of all moves the animation on. RunDestinationAction walks off the stored path
 * first and starts the attack, cast, pickup or talk once no path is left. The steps share the
 * Player record: mode, walk path, destination action with its parameters, and animation frame.
 * Hits, arrows and casts hang on exact frame numbers.
 */
#include "player_actions/player_tick.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "menus/engine_services.hpp"
#include "view/lighting.hpp"
#include "engine/movement_geometry.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/async_net_services.hpp"
#include "player_actions/melee.hpp"
#include "player_actions/spell_casting.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/companion_party.hpp"
#include "players/player_damage.hpp"
#include "players/player_experience.hpp"
#include "players/player_graphics.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "sound/effects.hpp"
#include "survivors/survivors_services.hpp"
#include "towners/towners.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr int16_t WalkSound = 0;
constexpr int16_t BowSound = 1;
constexpr int16_t SwingSound = 3;
constexpr int16_t DoubleShotSound = 804;
constexpr int MissileSpectralArrow = static_cast<int>(MissileID::SpectralArrow);
constexpr int16_t NoTalk = -1;
constexpr int16_t SilentTalk = 36;
constexpr int QuestTextSounds[] = { 872, 873, 874, 875 };

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

Point FutureOf(const Player &player)
{
	return { player.position.future.x, player.position.future.y };
}

Point TempOf(const Player &player)
{
	return { player.position.temp.x, player.position.temp.y };
}

Direction DirectionBetween(Point from, Point to)
{
	return static_cast<Direction>(GetDirection(from.x, from.y, to.x, to.y));
}

Point Step(Direction direction)
{
	return DirectionOffset(static_cast<int>(direction));
}

bool Has(const Player &player, ItemSpecialEffect effect)
{
	return HasAnyOf(player._pIFlags, effect);
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

// Frames count from 0, so an animation of 8 frames is on its last one at frame 7. The mode steps
// take this as the end of their mode.
bool IsLastFrame(const Player &player)
{
	return player._pAnimInfo.frame >= player._pAnimInfo.frameCount - 1;
}

bool WithinOneTile(Point a, Point b)
{
	return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}

// A monster whose text is `SilentTalk` does not count as talking here, so a player's command
// against it leads to an attack and not to a conversation.
bool IsTalking(const Monster &monster)
{
	return monster.talkText != NoTalk && monster.talkText != SilentTalk;
}

// Gives null for an index outside the monster table. It does not look at whether the monster is
// alive; RunDestinationAction checks the life of what it gets.
Monster *MonsterTarget(int index)
{
	return index >= 0 && index < MaxMonsters ? &Monsters[index] : nullptr;
}

Player *PlayerTarget(int index)
{
	return PlayerInSlot(index);
}

Point MonsterFuture(const Monster &monster)
{
	return { monster.position.future.x, monster.position.future.y };
}

// Ends a mode with the player standing in the direction of `_pDir`. What a step still needs from
// the ended action, such as the aim in `position.temp`, is read before this call.
void StandAndClear(Player &player)
{
	StartStand(player, static_cast<Direction>(player._pDir));
	ClearPlayerActionState(player);
}

/// The smooth track of a walk step and the facing it shows: the aim is the farthest tile of the path
/// ahead that the track can reach in a straight line.
struct SmoothStep {
	Direction facing;
	WalkOffsetPlan plan;
};

SmoothStep PlanSmoothStep(const Player &player, Direction direction)
{
	std::vector<Point> tiles { TileOf(player), Add(TileOf(player), Step(direction)) };
	// The path holds step codes 1 to 8; any other value, such as the -1 that ends a path, stops
	// the loop. The bound keeps the index inside the array when no end mark is met.
	for (int i = 0; i < MaxPathLength - 1 && player._pWalkPath[i] >= 1 && player._pWalkPath[i] <= 8; ++i)
		tiles.push_back(Add(tiles.back(), Step(WalkStepDirection(player._pWalkPath[i]))));
	// The aim is at least the next tile, even if the count comes back as 0, so the track always
	// has a step to make.
	const size_t aimIndex = std::max<size_t>(1, CountStraightPathSteps(tiles.data(), tiles.size()));
	const Point aim = tiles[aimIndex];
	// Track lengths are in 1/256 of a tile while `steps` counts whole tiles along the longer axis.
	// An aim 3 tiles over and 1 down gives a delta of (768, 256) and 3 steps.
	const Point delta { (aim.x - tiles[0].x) * 256, (aim.y - tiles[0].y) * 256 };
	const int steps = std::max(std::abs(aim.x - tiles[0].x), std::abs(aim.y - tiles[0].y));
	const WalkOffsetPlan plan = PlanWalkOffset({ player.position.offsetX, player.position.offsetY }, static_cast<int>(direction), delta, steps);
	const Point vector { plan.next.x - plan.start.x, plan.next.y - plan.start.y };
	const int facing = ChooseStableWalkDirection(vector, static_cast<int>(PlayerFacing(player)));
	// A facing outside 0 to 7 falls back to the direction of the step itself, so the cast yields a
	// usable direction.
	return { static_cast<Direction>(facing >= 0 && facing < 8 ? facing : static_cast<int>(direction)), plan };
}

PlayerMode WalkModeFor(Direction direction)
{
	switch (direction) {
	case Direction::NorthWest:
	case Direction::North:
	case Direction::NorthEast: return PlayerMode::WalkNorth;
	case Direction::West:
	case Direction::East: return PlayerMode::WalkSideways;
	default: return PlayerMode::WalkSouth;
	}
}

// Holds the block until its last frame, then stands the player up and, on a roll of one in ten,
// wears what blocked.
bool AdvanceBlock(Player &player)
{
	if (!IsLastFrame(player))
		return false;
	// The player stands before the wear is worked out, and both returns below give true, so the
	// block ends the same way whether or not an item wears.
	StandAndClear(player);
	// Every lockstep peer wears the blocker's shield alike, as it wears a striker's weapon.
	if (GameRandomOneIn(10) && CarriesOutHitsOf(player)) {
		const Item &left = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
		const Item &right = player._pEquipment[static_cast<int>(BodySlot::RightHand)];
		if (!left.isEmpty() && (left.type == ItemType::Shield || left.type == ItemType::Staff)) {
			// A left-hand item at durability 255 is not worn, and the right hand is not looked at
			// either.
			if (left.durability == 255)
				return true;
			WearEquippedItem(player, BodySlot::LeftHand);
		}
		if (!right.isEmpty() && right.type == ItemType::Shield)
			WearEquippedItem(player, BodySlot::RightHand);
	}
	return true;
}

// Ends the recoil at its last frame and may wear armour. One roll in four spares it; with both
// head and chest filled, the rest splits one to two, so the head wears in 1/4 of the cases and the
// chest in 1/2.
bool AdvanceGotHit(Player &player)
{
	if (!IsLastFrame(player))
		return false;
	StandAndClear(player);
	if (GameRandomOneIn(4))
		return true;
	const bool head = !player._pEquipment[static_cast<int>(BodySlot::Head)].isEmpty();
	const bool chest = !player._pEquipment[static_cast<int>(BodySlot::Chest)].isEmpty();
	// Every lockstep peer wears the hero's armour alike on the tick of the blow (the owner alone announces a
	// piece that broke), so that its bonuses stay the same everywhere.
	if (!CarriesOutHitsOf(player) || (!head && !chest))
		return true;
	// With one of the two slots empty the filled one is taken without a roll. The order of the
	// tests thus also decides how many random numbers are drawn, which peers that share the
	// sequence must do alike.
	const bool hitHead = head && (!chest || GameRandomOneIn(3));
	WearEquippedItem(player, hitHead ? BodySlot::Head : BodySlot::Chest);
	return true;
}

// Works on the last frame of the death animation, which is stretched to 100 ticks: tick 0 marks
// the tile, and tick 30 sets `localPlayerDead` for the local player. AdvancePlayer stops the
// animation at tick 40, so the body stays on this frame and neither step comes round again.
void AdvanceDeath(Player &player)
{
	if (!IsLastFrame(player))
		return;
	AnimationInfo &anim = player._pAnimInfo;
	if (anim.tickInFrame == 0) {
		anim.ticksPerFrame = 100;
		const Point tile = TileOf(player);
		if (InWorldGrid(tile.x, tile.y))
			DungeonFlagMap[tile.x][tile.y] |= 0x04;
	} else if (&player == LocalPlayer() && anim.tickInFrame == 30) {
		localPlayerDead = true;
	}
}

// Releases the spell on the casting action frame and ends the mode on the last frame. If both are
// the same frame, the cast still comes first, while the aim in `position.temp` is in place.
bool AdvanceSpell(Player &player)
{
	if (player._pAnimInfo.frame == player._pCastingActionFrame) {
		// The mana before the cast is kept because a drop is the sign that a spell really went
		// off; a cast that costs no mana is not reported as a companion's shot.
		const int32_t manaBefore = player._pMana;
		CastSpell(player, player._pExecutedSpell.spellId, TileOf(player), TempOf(player), player._pExecutedSpell.spellLevel);
		if (player._pMana < manaBefore)
			OnCompanionShotReleased(player);
		// Scrolls and charges can run out through the cast, so the readied spell is checked again
		// afterwards.
		const uint8_t type = player._pExecutedSpell.spellType;
		if (type == SpellTypeScroll || type == SpellTypeCharges)
			EnsureValidReadiedSpell(player);
	}
	if (!IsLastFrame(player))
		return false;
	StandAndClear(player);
	return true;
}

/// The monster stands on the tile rather than stepping onto it.
Monster *StandingMonsterAt(Point tile)
{
	Monster *monster = FindMonsterAtTile(tile);
	if (monster == nullptr || monster->position.old != ToTile(tile))
		return nullptr;
	return monster;
}

/// Whether the player stands next to the object (the tile above a two-high object counts when it is
/// approached from the far side).
bool IsNextToObject(const Player &player, const ActionObject &object)
{
	const Point tile = TileOf(player);
	const int dx = std::abs(tile.x - object.tile.x);
	int dy = std::abs(tile.y - object.tile.y);
	// For an object at (10, 10) that also covers (10, 9), a player at (11, 8) is 2 rows away at
	// first; measured from the upper tile it is 1, and counts as next to it.
	if (dy > 1 && object.coversTileAbove)
		dy = std::abs(tile.y - (object.tile.y - 1));
	return dx <= 1 && dy <= 1;
}

void TalkOrAttack(Player &player, Monster &monster, Direction facing, bool advanced)
{
	if (IsTalking(monster))
		GetActionWorldServices().TalkToMonster(player, monster);
	else
		StartAttack(player, facing, advanced);
}

// Starts the action of a player who stands with no path left. Its targets come resolved from
// RunDestinationAction, and null or empty means that there is none. The caller drops the
// destination action afterwards, so a target out of reach costs the command and is not tried
// again.
void RunStandingAction(Player &player, bool advanced, Monster *monster, Player *targetPlayer, const std::optional<ActionObject> &object,
    const std::optional<Point> &floorItem)
{
	ActionWorldServices &world = GetActionWorldServices();
	const Point tile = TileOf(player);
	const Point param { player._pDestParam1, player._pDestParam2 };
	const bool local = &player == LocalPlayer();
	switch (DestActionOf(player)) {
	case DestAction::AttackTile: StartAttack(player, DirectionBetween(tile, param), advanced); break;
	case DestAction::RangedAttackTile: StartRangedAttack(player, DirectionBetween(tile, param), param, advanced); break;
	case DestAction::SpellTile: StartSpellCast(player, DirectionBetween(tile, param), param); break;
	case DestAction::SpellWall:
		// The low three bits of the third parameter give the facing, while `_pTempDir` takes its
		// low byte whole: a value of 10 faces direction 2 and stores 10. It is written after the
		// cast has started, so it stands over what the start may have put there.
		StartSpellCast(player, static_cast<Direction>(player._pDestParam3 & 7), param);
		player._pTempDir = static_cast<uint8_t>(player._pDestParam3);
		break;
	case DestAction::AttackMonster:
		// Reach is measured to the tile the monster is moving to, not the one it is leaving, and
		// the facing is taken from the same tile so that the blow goes where the monster will be.
		if (monster != nullptr && WithinOneTile(MonsterFuture(*monster), tile))
			TalkOrAttack(player, *monster, DirectionBetween(tile, MonsterFuture(*monster)), advanced);
		break;
	case DestAction::AttackPlayer:
		if (targetPlayer != nullptr && WithinOneTile(FutureOf(*targetPlayer), tile))
			StartAttack(player, DirectionBetween(tile, FutureOf(*targetPlayer)), advanced);
		break;
	case DestAction::RangedAttackMonster:
		if (monster != nullptr) {
			if (IsTalking(*monster))
				world.TalkToMonster(player, *monster);
			else
				StartRangedAttack(player, DirectionBetween(tile, MonsterFuture(*monster)), MonsterFuture(*monster), advanced);
		}
		break;
	case DestAction::RangedAttackPlayer:
		if (targetPlayer != nullptr)
			StartRangedAttack(player, DirectionBetween(tile, FutureOf(*targetPlayer)), FutureOf(*targetPlayer), advanced);
		break;
	case DestAction::SpellMonster:
		if (monster != nullptr)
			StartSpellCast(player, DirectionBetween(tile, MonsterFuture(*monster)), MonsterFuture(*monster));
		break;
	case DestAction::SpellPlayer:
		if (targetPlayer != nullptr)
			StartSpellCast(player, DirectionBetween(tile, FutureOf(*targetPlayer)), FutureOf(*targetPlayer));
		break;
	case DestAction::OperateObject:
		if (object && IsNextToObject(player, *object)) {
			// An object whose `breakable` is exactly 1 is struck with the weapon; one with another
			// value is operated.
			if (object->breakable == 1)
				StartAttack(player, DirectionBetween(tile, object->tile), advanced);
			else
				world.OperateDungeonObject(player, player._pDestParam1, false);
		}
		break;
	case DestAction::DisarmObject:
		if (object && IsNextToObject(player, *object)) {
			if (object->breakable == 1) {
				StartAttack(player, DirectionBetween(tile, object->tile), advanced);
			} else {
				if (local)
					world.RestoreHandCursor();
				// The roll runs from 0 to 99. Dexterity 30 on level 4 gives 60 - 20 = 40, so rolls
				// of 0 to 40 succeed, 41 in 100. A negative result means no chance at all.
				if (object->trapped && GameRandomBelow(100) <= 2 * player._pDexterity - 5 * CurrentLevel)
					world.DisarmTrapsOf(player._pDestParam1);
				// The object is operated whether or not the disarming worked, so on a failed roll
				// a trap is still set at this point.
				world.OperateDungeonObject(player, player._pDestParam1, false);
			}
		}
		break;
	case DestAction::OperateObjectAtRange:
		// Neither distance nor facing is checked for this action; the last argument tells the
		// world that it is done from afar.
		if (object && object->breakable != 1)
			world.OperateDungeonObject(player, player._pDestParam1, true);
		break;
	case DestAction::PickUpToHand:
	case DestAction::PickUpToInventory: {
		if (!floorItem)
			break;
		const bool toHand = DestActionOf(player) == DestAction::PickUpToHand;
		MultiplayerServices &net = GetMultiplayerServices();
		// The first branch covers the world authority acting for another player, and lockstep
		// games, where peers repeat the pickup. Otherwise the local player's own machine picks up,
		// and only with the plain hand as cursor. A remote player's pickup seen by a machine that
		// is not the authority does nothing here.
		if ((net.IsAsyncNetActive() && net.IsWorldAuthority() && !local) || IsLockstepNetGame()) {
			// In a lockstep game every peer takes the item on this tick, so it leaves every floor at once.
			if (WithinOneTile(*floorItem, tile))
				world.PickUpFloorItem(player, player._pDestParam1, toHand, true);
		} else if (local && WithinOneTile(*floorItem, tile) && GetItemServices().CurrentCursor() == CursorHand) {
			world.PickUpFloorItem(player, player._pDestParam1, toHand, false);
		}
		break;
	}
	case DestAction::TalkToTowner:
		// A towner speaks and opens its store on the talker's own machine; the world authority performs
		// another player's talk without its screens, so that what the talk changes holds in the world.
		if (local)
			world.TalkToTownerIfNear(player, player._pDestParam1);
		else
			RunTownerTalkOnAuthority(player, player._pDestParam1);
		break;
	default: break;
	}
}

/// The next action of a repeatable mode once its action frame is reached.
void RunRepeatedAction(Player &player, bool advanced, Monster *monster, Player *targetPlayer, const std::optional<ActionObject> &object)
{
	const Point tile = TileOf(player);
	const Point param { player._pDestParam1, player._pDestParam2 };
	const DestAction action = DestActionOf(player);
	const int frame = player._pAnimInfo.frame;
	switch (ModeOf(player)) {
	case PlayerMode::Attack:
		if (frame < player._pAttackActionFrame)
			return;
		if (action == DestAction::AttackTile) {
			StartAttack(player, DirectionBetween(FutureOf(player), param), advanced);
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::AttackMonster) {
			if (monster != nullptr && WithinOneTile(MonsterFuture(*monster), tile))
				StartAttack(player, DirectionBetween(tile, MonsterFuture(*monster)), advanced);
			// The command is dropped even if the monster has moved out of reach, so it cannot
			// start a swing later on. The ranged and spell cases below keep theirs when the target
			// is null.
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::AttackPlayer) {
			if (targetPlayer != nullptr && WithinOneTile(FutureOf(*targetPlayer), tile))
				StartAttack(player, DirectionBetween(tile, FutureOf(*targetPlayer)), advanced);
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::OperateObject && object && object->breakable == 1 && IsNextToObject(player, *object)) {
			// The destination action is not cleared here, unlike in the cases above, so the swings
			// can go on while the object is breakable and near.
			StartAttack(player, DirectionBetween(tile, object->tile), advanced);
		}
		break;
	case PlayerMode::RangedAttack:
		if (frame < player._pAttackActionFrame)
			return;
		if (action == DestAction::RangedAttackTile) {
			StartRangedAttack(player, DirectionBetween(tile, param), param, advanced);
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::RangedAttackMonster && monster != nullptr) {
			StartRangedAttack(player, DirectionBetween(tile, MonsterFuture(*monster)), MonsterFuture(*monster), advanced);
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::RangedAttackPlayer && targetPlayer != nullptr) {
			StartRangedAttack(player, DirectionBetween(tile, FutureOf(*targetPlayer)), FutureOf(*targetPlayer), advanced);
			SetDestAction(player, DestAction::None);
		}
		break;
	case PlayerMode::Spell:
		if (frame < player._pCastingActionFrame)
			return;
		if (action == DestAction::SpellTile) {
			StartSpellCast(player, DirectionBetween(tile, param), param);
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::SpellMonster && monster != nullptr) {
			StartSpellCast(player, DirectionBetween(tile, MonsterFuture(*monster)), MonsterFuture(*monster));
			SetDestAction(player, DestAction::None);
		} else if (action == DestAction::SpellPlayer && targetPlayer != nullptr) {
			StartSpellCast(player, DirectionBetween(tile, FutureOf(*targetPlayer)), FutureOf(*targetPlayer));
			SetDestAction(player, DestAction::None);
		}
		break;
	default: break;
	}
}

/// Runs the mode's step; true when the mode ended and the loop goes on.
bool RunModeStep(Player &player)
{
	switch (ModeOf(player)) {
	case PlayerMode::WalkNorth:
	case PlayerMode::WalkSouth:
	case PlayerMode::WalkSideways: return AdvanceWalk(player);
	case PlayerMode::Attack: return AdvanceAttack(player);
	case PlayerMode::RangedAttack: return AdvanceRangedAttack(player);
	case PlayerMode::Block: return AdvanceBlock(player);
	case PlayerMode::GotHit: return AdvanceGotHit(player);
	case PlayerMode::Spell: return AdvanceSpell(player);
	case PlayerMode::Death: AdvanceDeath(player); return false;
	default: return false;
	}
}

// Counts down to a delayed speech and acts once, on the tick the counter reaches 0. The four
// sounds in `QuestTextSounds` open a text box numbered from 286, so 873 opens 287; another sound
// is played directly, and a negative one is silent.
void PlayPendingSpeech()
{
	if (pendingSpeechTicks <= 0)
		return;
	if (--pendingSpeechTicks != 0)
		return;
	for (size_t i = 0; i < std::size(QuestTextSounds); ++i) {
		if (pendingSpeechSound == QuestTextSounds[i]) {
			GetActionWorldServices().StartQuestTextBox(286 + static_cast<int>(i));
			return;
		}
	}
	if (pendingSpeechSound >= 0)
		PlaySfx(pendingSpeechSound);
}

/// Stamina of a running player; true when the walk gets an extra animation step this tick.
bool UpdateRunStamina(Player &player)
{
	// Running costs one point a tick. At 0 the player is exhausted and cannot run again until 25
	// points are back. The test for 0 also keeps the decrement below from passing zero.
	if (!MultiplayerFlag && *OptionsInstance().Gameplay.enableRun && player._pRunning && !player._pRunExhausted && player._pRunStamina != 0
	    && IsPlayerWalking(player)) {
		player._pRunRegenTicks = 0;
		if (--player._pRunStamina == 0)
			player._pRunExhausted = true;
		return true;
	}
	// One point comes back every second tick without running, up to 100. From 0 it takes 50 ticks
	// to reach the 25 that end the exhaustion.
	if (player._pRunStamina < 100 && ++player._pRunRegenTicks >= 2) {
		player._pRunRegenTicks = 0;
		++player._pRunStamina;
		if (player._pRunStamina >= 25)
			player._pRunExhausted = false;
	}
	return false;
}

// The overlay plays on top of standing or walking and is dropped on its last frame, or at once
// when another mode begins.
void AdvanceOverlay(Player &player)
{
	if (player._pOverlayCooldown != 0)
		--player._pOverlayCooldown;
	if (!player._pOverlayActive)
		return;
	AnimationInfo &overlay = player._pOverlayAnimInfo;
	const bool standingOrWalking = ModeOf(player) == PlayerMode::Stand || IsPlayerWalking(player);
	if (standingOrWalking && overlay.frame < overlay.frameCount - 1) {
		overlay.ProcessAnimation();
		return;
	}
	player._pOverlayActive = false;
	// An overlay that ends in a walk sets a pause as long as its own animation, held between 8 and
	// 40 ticks: 6 frames of 2 ticks give 12, 3 of 2 give 8 instead of 6. It is set after the
	// countdown above, which therefore starts on the next tick.
	if (IsPlayerWalking(player))
		player._pOverlayCooldown = static_cast<uint8_t>(std::clamp(overlay.frameCount * overlay.ticksPerFrame, 8, 40));
}

void AdvancePlayer(Player &player, bool local)
{
	const bool extraStep = UpdateRunStamina(player);
	const PlayerMode mode = ModeOf(player);
	// Life below 64 counts as dead here, as it does for the targets in RunDestinationAction. Town
	// and the modes for death, level change and quitting are left out, so a death in progress is
	// not started anew.
	if (local && mode != PlayerMode::Death && mode != PlayerMode::NewLevel && mode != PlayerMode::Quit && !InTown()
	    && player._pHitPoints < 64) {
		// The base value keeps the distance that the two maxima have. With a base maximum of 4000
		// and a full maximum of 4800, life becomes 0 and the base -800.
		player._pHPBase = player._pMaxHPBase - player._pMaxHP;
		player._pHitPoints = 0;
		GetMenuServices().RedrawComponent(LifeDisplay);
		StartDeath(player, DeathReason::Unspecified);
	}
	if (local) {
		if (Has(player, ItemSpecialEffect::DrainLife) && !InTown())
			ApplyPlayerDamage(0, player, 0, 0, 4, DeathReason::MonsterOrTrap);
		// The shield is switched off by a command to the game and not by clearing the flag here,
		// so the change goes the same way as other networked ones.
		if (player._pManaShield && Has(player, ItemSpecialEffect::NoMana))
			GetMultiplayerServices().SendParam1Command(true, CmdManaShieldOff, 0);
	}
	bool advanced;
	// A mode that ends makes room for the next action within the same tick: a finished walk step
	// starts the next one, which gets its own first step at once. Without the loop, players would
	// stand for a tick between tiles. The break leaves before `advanced` is read, so it needs no
	// value there.
	do {
		const PlayerMode current = ModeOf(player);
		if (static_cast<int8_t>(current) > static_cast<int8_t>(PlayerMode::Quit))
			break;
		advanced = RunModeStep(player);
		RunDestinationAction(player, advanced);
	} while (advanced);
	player._pPreviewFrame.reset();
	AnimationInfo &anim = player._pAnimInfo;
	// The hold at tick 40 lies after tick 30, which AdvanceDeath waits for; a hold before that
	// would keep `localPlayerDead` from being set.
	if (!(ModeOf(player) == PlayerMode::Death && anim.tickInFrame == 40))
		anim.ProcessAnimation();
	// The extra step for running is left out on the last frame, so AdvanceWalk still gets to see
	// that frame and can finish the step.
	if (extraStep && IsPlayerWalking(player) && anim.frame < anim.frameCount - 1)
		anim.ProcessAnimation();
	AdvanceOverlay(player);
}

} // namespace

// Starts one step: the player claims the target tile but stays on the old one until AdvanceWalk
// finishes. A blocked step returns with the mode unchanged, and RunDestinationAction knows the
// refusal by the player still standing.
void StartWalk(Player &player, Direction direction, bool includesFirstFrame)
{
	if (DiesInsteadOfActing(player))
		return;
	const bool smooth = IsSmoothMovementActive();
	std::optional<SmoothStep> smoothStep;
	Direction facing = direction;
	if (smooth) {
		// The track is planned before any position changes, since it starts from the current tile
		// and the offset left by the previous step.
		smoothStep = PlanSmoothStep(player, direction);
		facing = smoothStep->facing;
	}
	// Running in town begins 2 frames in, other walks pass -2. A step that follows a mode ended in
	// this tick adds 1, giving 3 or -1.
	int8_t skipped = InTown() && *OptionsInstance().Gameplay.runInTown ? 2 : -2;
	if (includesFirstFrame)
		++skipped;
	StartPlayerAnimation(player, player_graphic::Walk, facing, AnimationFlags::TickPending, skipped, 0);
	player.position.old = player.position.tile;
	if (!CanPlayerStepInDirection(player, direction))
		return;
	player._pDir = static_cast<uint8_t>(direction);
	const Point target = Add(TileOf(player), Step(direction));
	// `future` and `temp` name the target while `tile` keeps the start. Targeting reads `future`,
	// and AdvanceWalk copies `temp` into `tile` on arrival.
	player.position.future = player.position.temp = ToTile(target);
	// The target cell is marked as being walked into, so it is taken before the player arrives;
	// AdvanceWalk marks it again as stood on.
	SetPlayerMapCell(player, target, true);
	player._pTempDir = static_cast<uint8_t>(direction);
	SetMode(player, WalkModeFor(direction));
	if (smoothStep) {
		// The shown facing may differ from the step on a smooth track. `_pDir` keeps the true
		// step, which AdvanceWalk needs for its offset, and `_pTempDir` holds the facing the
		// player will stand in.
		player._pTempDir = static_cast<uint8_t>(smoothStep->facing);
		ActorPosition &position = player.position;
		position.walkStartX = smoothStep->plan.start.x;
		position.walkStartY = smoothStep->plan.start.y;
		position.walkEndX = smoothStep->plan.next.x;
		position.walkEndY = smoothStep->plan.next.y;
		position.walkTrackActive = true;
	}
}

// Carries a step through its frames and moves the player to the new tile on the last one. Until
// then it updates the light and returns false.
bool AdvanceWalk(Player &player)
{
	const int frame = player._pAnimInfo.frame;
	if (*OptionsInstance().Audio.walkingSound && (!InTown() || !*OptionsInstance().Gameplay.runInTown) && (frame == 0 || frame == 4))
		PlaySfxAtPosition(WalkSound, TileOf(player), true);
	if (!IsLastFrame(player)) {
		UpdateWalkLightOffset(player);
		return false;
	}
	const Point from = TileOf(player);
	// The old cell is emptied before `tile` changes, as its place is known only from there.
	if (InWorldGrid(from.x, from.y))
		PlayerMap[from.x][from.y] = 0;
	player.position.tile = player.position.temp;
	ActorPosition &position = player.position;
	if (position.walkTrackActive) {
		const Point step = DirectionVector256(player._pDir);
		// The track's end was measured from the old tile, so the full step is taken off to measure
		// it from the new one. A step of (256, 0) that ended at (230, 20) leaves an offset of
		// (-26, 20), from which the next step starts.
		position.offsetX = position.walkEndX - step.x;
		position.offsetY = position.walkEndY - step.y;
		position.walkStartX = position.walkStartY = position.walkEndX = position.walkEndY = 0;
		position.walkTrackActive = false;
	}
	const Point tile = TileOf(player);
	SetPlayerMapCell(player, tile, false);
	if (!InTown()) {
		if (player._pLightId != NoLight)
			ChangeLightPosition(player._pLightId, tile);
		ChangeVisionPosition(PlayerIndexOf(player), tile);
	}
	StartStand(player, static_cast<Direction>(player._pTempDir));
	ClearPlayerActionState(player);
	// The light has already moved to the new tile, so its offset must follow: a smooth walk keeps
	// the remainder, another walk goes back to zero.
	if (!InTown() && player._pLightId != NoLight) {
		if (IsSmoothMovementActive())
			UpdateWalkLightOffset(player);
		else
			ChangeLightOffset(player._pLightId, {});
	}
	MultiplayerServices &net = GetMultiplayerServices();
	// In the host-authoritative mode only the world authority picks up around the player; the
	// other machines leave it to that one.
	if (!(net.IsAsyncNetActive() && !net.IsWorldAuthority()))
		GetActionWorldServices().AutoPickupAround(player);
	return true;
}

namespace {

/// On the world authority of the host-authoritative mode, the monster the player named (`_pDestParam1`)
/// when it is live and within reach of the player, now or where the two stood when the player's command
/// was given: a remote player's strike lands on what that player saw next to it.
Monster *AuthorityNamedMonster(const Player &player)
{
	MultiplayerServices &net = GetMultiplayerServices();
	if (!net.IsAsyncNetActive() || !net.IsWorldAuthority())
		return nullptr;
	const int index = player._pDestParam1;
	if (index < 0 || index >= MaxMonsters)
		return nullptr;
	// The count is held to the size of the list before the span is taken. An index that is not in
	// the live part names a slot no longer in play.
	const auto live = std::span(ActiveMonsters).first(std::min(ActiveMonsterCount, ActiveMonsters.size()));
	if (std::find(live.begin(), live.end(), static_cast<uint32_t>(index)) == live.end())
		return nullptr;
	Monster &monster = Monsters[static_cast<size_t>(index)];
	if (monster.finished != 0 || monster.typeRecord() == nullptr || monster.life < 64 || monster.mode == MonsterMode::Death)
		return nullptr;
	if (!AsyncMonsterInReach(player, monster, 1))
		return nullptr;
	return &monster;
}

} // namespace

// Plays the swing two frames before the action frame and lands the blow one frame before it: with
// action frame 7, sound at frame 5 and blow at 6. One target is struck in the order monster,
// player, breakable object.
bool AdvanceAttack(Player &player)
{
	const int frame = player._pAnimInfo.frame;
	if (player._pAttackActionFrame == frame + 2)
		PlaySfxAtPosition(SwingSound, TileOf(player), true);
	if (player._pAttackActionFrame == frame + 1) {
		ActionWorldServices &world = GetActionWorldServices();
		const auto facing = static_cast<Direction>(player._pDir);
		const Point target = Add(TileOf(player), Step(facing));
		bool hit = false;
		Monster *struck = FindMonsterAtTile(target);
		Player *other = struck == nullptr ? FindPlayerAtTile(target) : nullptr;
		// Players cannot strike themselves, and friendly mode spares other players. Clearing
		// `other` also lets the search go on to an object on the tile.
		if (other == &player || player._pFriendlyMode)
			other = nullptr;
		const std::optional<int> object = struck == nullptr && other == nullptr ? world.BreakableObjectAt(target) : std::nullopt;
		// The destination parameter names a player or an object as well as a monster: the named monster is
		// struck only where the target tile holds nothing else to strike.
		if (struck == nullptr && other == nullptr && !object)
			struck = AuthorityNamedMonster(player);
		if (struck != nullptr) {
			// A talking monster stops the blow here, before explosions, cleaving and weapon wear;
			// the swing itself plays on.
			if (IsMonsterTalking(*struck))
				return false;
			hit = PlayerHitsMonster(player, *struck, false);
		} else if (other != nullptr) {
			hit = PlayerHitsPlayer(player, *other);
		} else if (object) {
			world.BreakDungeonObject(player, *object);
			hit = true;
		}
		SpawnWeaponExplosions(player, target, hit);
		if (PlayerCanCleave(player)) {
			for (const int turn : { 1, -1 }) {
				// The two tiles beside the target are one turn to either side. Adding 8 keeps the
				// value positive: facing 0 with turn -1 gives 7.
				const Point side = Add(TileOf(player), Step(static_cast<Direction>((static_cast<int>(facing) + turn + 8) % 8)));
				// A named monster struck beside the target tile is not struck twice.
				Monster *monster = StandingMonsterAt(side);
				if (monster != nullptr && monster != struck && !IsMonsterTalking(*monster) && PlayerHitsMonster(player, *monster, true))
					hit = true;
			}
		}
		// The weapon takes wear only when something was hit, and once per swing however many were
		// struck. A true result cuts the swing short.
		if (hit && DamageWeapon(player, 30)) {
			StandAndClear(player);
			return true;
		}
	}
	if (!IsLastFrame(player))
		return false;
	StandAndClear(player);
	return true;
}

// Looses one arrow on the frame before the action frame and, with the multiple arrows effect, two
// more on the frame after it. With action frame 8 that is one at frame 7 and two at frame 9.
bool AdvanceRangedAttack(Player &player)
{
	const int frame = player._pAnimInfo.frame;
	int arrows = 0;
	if (frame == player._pAttackActionFrame - 1)
		arrows = 1;
	else if (Has(player, ItemSpecialEffect::MultipleArrows) && frame == player._pAttackActionFrame + 1)
		arrows = 2;
	const Point tile = TileOf(player);
	const Point target = TempOf(player);
	for (int arrow = 0; arrow < arrows; ++arrow) {
		const ArrowShot shot = ChooseArrow(player);
		// Of the two later arrows, the first goes to one side of the aimed tile and the second to
		// the other.
		const Point aim = arrows == 2 ? SideArrowTarget(tile, target, arrow == 0 ? -1 : 1) : target;
		if (SpawnPlayerMissile(player, tile, aim, static_cast<Direction>(player._pDir), shot.missile, shot.damage))
			OnCompanionShotReleased(player);
		if (arrow == 0 && shot.missile != MissileSpectralArrow)
			PlaySfxAtPosition(arrows == 1 ? BowSound : DoubleShotSound, tile, true);
		// Each arrow wears the bow, even if its missile did not appear. A true result ends the
		// attack, and the second of a pair is then not shot.
		if (DamageWeapon(player, 40)) {
			StandAndClear(player);
			return true;
		}
	}
	if (!IsLastFrame(player))
		return false;
	StandAndClear(player);
	return true;
}

// Does nothing unless this machine is the world authority and the towner index is valid.
void RunTownerTalkOnAuthority(Player &player, int towner)
{
	MultiplayerServices &net = GetMultiplayerServices();
	if (!net.IsAsyncNetActive() || !net.IsWorldAuthority() || towner < 0 || static_cast<std::size_t>(towner) >= Towners.size())
		return;
	// The flag tells the talk that it is held for another player. It is cleared at the end, so a
	// return added in between would leave it set for later talks.
	AsyncMode.townerTalkOnBehalf = true;
	GetActionWorldServices().TalkToTownerIfNear(player, towner);
	const Towner &talked = Towners[static_cast<std::size_t>(towner)];
	const Point tile = TileOf(player);
	if (talked.type == TownerType::Healer && std::max(std::abs(tile.x - talked.position.x), std::abs(tile.y - talked.position.y)) < 2) {
		// The healer's store heals on the talker's machine; on the authority its screen is not opened.
		player._pHitPoints = player._pMaxHP;
		player._pHPBase = player._pMaxHPBase;
	}
	AsyncMode.townerTalkOnBehalf = false;
}

// Works in a fixed order: resolve the target, give up if it is dead, renew the path to a melee
// target, walk while a path is left, and only then act. The parameter means a monster, player,
// object or item according to the action, so only the matching lookup is made.
void RunDestinationAction(Player &player, bool advanced)
{
	const DestAction action = DestActionOf(player);
	const int target = player._pDestParam1;
	ActionWorldServices &world = GetActionWorldServices();
	Monster *monster = nullptr;
	Player *targetPlayer = nullptr;
	std::optional<ActionObject> object;
	std::optional<Point> floorItem;
	switch (action) {
	case DestAction::OperateObject:
	case DestAction::DisarmObject:
	case DestAction::OperateObjectAtRange: object = world.ObjectForAction(target); break;
	case DestAction::PickUpToHand:
	case DestAction::PickUpToInventory: floorItem = world.FloorItemTile(target); break;
	case DestAction::AttackMonster:
	case DestAction::RangedAttackMonster:
	case DestAction::SpellMonster: monster = MonsterTarget(target); break;
	case DestAction::AttackPlayer:
	case DestAction::RangedAttackPlayer:
	case DestAction::SpellPlayer: targetPlayer = PlayerTarget(target); break;
	default: break;
	}
	// In town, players are not tested for life, so a player with low life there remains a target.
	if ((monster != nullptr && monster->life < 64) || (targetPlayer != nullptr && !InTown() && targetPlayer->_pHitPoints < 64)) {
		ClearPlayerWalkPathAndAction(player);
		return;
	}
	// The path is made anew on each call, since the target may have moved since the last one.
	if (action == DestAction::AttackMonster && monster != nullptr)
		MakePlayerWalkPath(player, MonsterFuture(*monster), false);
	else if (action == DestAction::AttackPlayer && targetPlayer != nullptr)
		MakePlayerWalkPath(player, FutureOf(*targetPlayer), false);

	if (player._pWalkPath[0] != -1) {
		// A walk or other mode in progress is left to finish; the path waits and is taken up once
		// the player stands.
		if (ModeOf(player) != PlayerMode::Stand)
			return;
		if (&player == LocalPlayer() && (action == DestAction::AttackMonster || action == DestAction::AttackPlayer)) {
			const std::optional<Point> targetTile = monster != nullptr ? std::optional(MonsterFuture(*monster))
			    : targetPlayer != nullptr                              ? std::optional(FutureOf(*targetPlayer))
			                                                           : std::nullopt;
			// The local player attacks as soon as the target is one tile away, without walking out
			// the rest. The path is cleared first, so that no step is started after the blow.
			if (targetTile && WithinOneTile(*targetTile, FutureOf(player))) {
				ClearPlayerWalkPath(player);
				const Direction facing = DirectionBetween(FutureOf(player), *targetTile);
				if (monster != nullptr)
					TalkOrAttack(player, *monster, facing, advanced);
				else
					StartAttack(player, facing, advanced);
				SetDestAction(player, DestAction::None);
			}
		}
		if (player._pWalkPath[0] != -1) {
			const Direction step = WalkStepDirection(player._pWalkPath[0]);
			StartWalk(player, step, advanced);
			// The step is removed from the front whether or not the walk began, and -1 closes the
			// path at its end.
			std::copy(std::begin(player._pWalkPath) + 1, std::end(player._pWalkPath), std::begin(player._pWalkPath));
			player._pWalkPath[MaxPathLength - 1] = -1;
			// Still standing means the step was refused. StartWalk has already set the walking
			// animation by then, so standing is started again and the command is dropped.
			if (ModeOf(player) == PlayerMode::Stand) {
				StartStand(player, static_cast<Direction>(player._pDir));
				SetDestAction(player, DestAction::None);
			}
		}
		return;
	}
	if (action == DestAction::None || action == DestAction::AutoWalk)
		return;
	if (ModeOf(player) == PlayerMode::Stand) {
		RunStandingAction(player, advanced, monster, targetPlayer, object, floorItem);
		SettlePlayerOnTile(player, static_cast<Direction>(player._pDir));
		SetDestAction(player, DestAction::None);
		return;
	}
	RunRepeatedAction(player, advanced, monster, targetPlayer, object);
}

// Makes the tick of a single player available to other files. The checks for the active level and
// for a level change are made in AdvancePlayersOneTick, not here.
void AdvanceOnePlayer(Player &player, bool local)
{
	AdvancePlayer(player, local);
}

void AdvancePlayerOverlay(Player &player)
{
	AdvanceOverlay(player);
}

void AdvancePlayersOneTick()
{
	ActionWorldServices &world = GetActionWorldServices();
	// In single player with exactly three players, slots 1 and 2 are companions. They decide
	// before the loop, so their choices are carried out in this tick.
	if (!MultiplayerFlag && PlayerTable.size() == 3) {
		world.CompanionThink(PlayerTable[1], 1);
		world.CompanionThink(PlayerTable[2], 2);
	}
	// The cooldowns count down in survivors mode and are held at 0 elsewhere, so none carries over
	// into another mode.
	for (int32_t &cooldown : moveActionCooldown) {
		if (!IsSurvivorsMode())
			cooldown = 0;
		else if (cooldown != 0)
			--cooldown;
	}
	Player *local = LocalPlayer();
	if (local != nullptr && local->_pLevelEntryDelay != 0)
		--local->_pLevelEntryDelay;
	PlayPendingSpeech();
	ValidateLocalPlayer();
	for (Player &player : PlayerTable) {
		if (!IsPlayerOnActiveLevel(player))
			continue;
		const bool isLocal = &player == local;
		if (isLocal && !*OptionsInstance().Gameplay.enableRun)
			player._pRunning = false;
		// A remote player who is changing level is skipped, while the local one is still advanced.
		if (!isLocal && player._pChangingLevel)
			continue;
		AdvancePlayer(player, isLocal);
	}
}

// Moves a remote player along a path and nothing else: a pending action other than walking, death
// or a level change makes it return.
void AdvanceRemoteWalk(Player &player)
{
	const DestAction action = DestActionOf(player);
	if (player.IsDead() || player._pChangingLevel || (action != DestAction::None && action != DestAction::AutoWalk))
		return;
	// A standing player may begin a step here, but its animation first moves on in the next call.
	if (ModeOf(player) == PlayerMode::Stand) {
		RunDestinationAction(player, false);
		return;
	}
	if (!IsPlayerWalking(player))
		return;
	const bool advanced = AdvanceWalk(player);
	RunDestinationAction(player, advanced);
	// The walk may have ended above, and a standing animation is not advanced here.
	if (IsPlayerWalking(player))
		player._pAnimInfo.ProcessAnimation();
}

// Path and queued action are cleared first, so nothing older replaces the new action. A spell
// takes priority over a ranged attack if both flags are set.
void PerformImmediatePlayerAction(Player &player, Point tile, bool ranged, bool spell, int direction)
{
	ClearPlayerWalkPath(player);
	SetDestAction(player, DestAction::None);
	const Direction facing = DirectionBetween(TileOf(player), tile);
	if (spell) {
		StartSpellCast(player, facing, tile);
		player._pTempDir = static_cast<uint8_t>(direction & 7);
	} else if (ranged) {
		StartRangedAttack(player, facing, tile, false);
	} else {
		StartAttack(player, facing, false);
	}
}

// Picks the frame to show for a command before its action begins: either the first walk frame
// towards the target or the first frame of the attack or spell. It changes only the preview, and
// only for a standing player.
void UpdatePreviewFrame(Player &player, int command, Point tile, int param1, int param2)
{
	if (ModeOf(player) != PlayerMode::Stand)
		return;
	const Point future = FutureOf(player);
	std::optional<player_graphic> graphic;
	Direction facing = DirectionBetween(future, tile);
	// The number of path steps from which a walk is shown; 0 means no path is looked for. At 2, a
	// target one step away is acted on from where the player stands.
	int minimumWalk = 0;
	Point target = tile;
	switch (command) {
	case 1: minimumWalk = 1; break;
	case 11:
	case 54: graphic = player_graphic::Attack; break;
	case 12: graphic = GetSpellGraphic(static_cast<SpellID>(param1)); break;
	case 13:
	case 14:
	case 24:
	case 37:
	case 38: minimumWalk = 2; break;
	case 15:
	case 16: {
		minimumWalk = 2;
		if (command == 15) {
			Monster *monster = MonsterTarget(param1);
			if (monster == nullptr)
				return;
			target = MonsterFuture(*monster);
			// A talking monster gets no attack graphic, so from one step away there is no preview,
			// while from further off the walk still shows.
			if (!IsMonsterTalking(*monster))
				graphic = player_graphic::Attack;
		} else {
			Player *other = PlayerTarget(param1);
			if (other == nullptr)
				return;
			target = FutureOf(*other);
			graphic = player_graphic::Attack;
		}
		facing = DirectionBetween(future, target);
		break;
	}
	case 17:
	case 18:
	case 19:
	case 20: {
		const bool monsterTarget = command == 17 || command == 19;
		if (monsterTarget) {
			Monster *monster = MonsterTarget(param1);
			if (monster == nullptr)
				return;
			target = MonsterFuture(*monster);
		} else {
			Player *other = PlayerTarget(param1);
			if (other == nullptr)
				return;
			target = FutureOf(*other);
		}
		facing = DirectionBetween(future, target);
		// Commands 17 and 18 show an attack, 19 and 20 the spell in the second parameter; the odd
		// ones aim at monsters, the even ones at players.
		graphic = command <= 18 ? player_graphic::Attack : GetSpellGraphic(static_cast<SpellID>(param2));
		break;
	}
	case 68:
		graphic = GetSpellGraphic(static_cast<SpellID>(param1));
		facing = static_cast<Direction>(param2 & 7);
		break;
	default: return;
	}
	if (minimumWalk > 0 && target != future) {
		int8_t path[MaxPathLength];
		const int steps = FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
		    [&](Point t) { return IsPositionFreeForPlayer(player, t); }, future, target, path, MaxPathLength);
		if (steps == 0)
			return;
		// With a minimum of 2, a path of 4 steps replaces any attack graphic with a walk along the
		// first step. A path of 1 keeps the attack, or shows nothing when there is none.
		if (steps >= minimumWalk) {
			// The real walk may take a straightened path, so the preview straightens its own as
			// well before it reads the first step.
			if (IsSmoothMovementActive())
				StraightenWalkPath(player, future, path);
			const Direction step = WalkStepDirection(path[0]);
			if (!CanPlayerStepInDirection(player, step))
				return;
			graphic = player_graphic::Walk;
			facing = step;
		} else if (!graphic) {
			return;
		}
	} else if (!graphic) {
		return;
	}
	if (GetEngineServices().IsHeadless())
		return;
	LoadPlayerGraphic(player, *graphic);
	const std::optional<ClxSprite> first = FirstFrameOf(player, *graphic, facing);
	if (!first)
		return;
	// If the same frame is already shown, its progress is kept; repeating the command would
	// otherwise start the preview over.
	if (player._pPreviewFrame && player._pPreviewFrame->data() == first->data())
		return;
	player._pPreviewFrame = first;
	// The fraction is capped at 127, the largest value an `int8_t` holds.
	player._pPreviewProgress = static_cast<int8_t>(std::min<int>(TickFraction, 127));
}

} // namespace morvellian
