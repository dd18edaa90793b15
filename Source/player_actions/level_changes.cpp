/*
 * Takes a player off one level and puts it on another. Starting a change checks whether this
 * machine may make it, detaches the player from the old level, and writes the destination into the
 * record; for the local player it also enters the new-level mode and pushes an event to the core
 * loop. Once the level stands, the entry code resets the player's state, placing it if it is on
 * the active level, and the speech code queues at most one line. Other players go through the same
 * bookkeeping without the event.
 */
#include "player_actions/level_changes.hpp"

#include <algorithm>

#include <SDL.h>

#include "engine/core_events.hpp"
#include "engine/fatal_error.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/class_data.hpp"
#include "players/player_graphics.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "sound/effects.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"
#include "world/world_ids.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

// The portal number that leads to the start of a dungeon section instead of to an entry of the
// portal table.
constexpr int FreeTownPortal = 4;
constexpr int QuestStateActive = 2;

bool IsLocal(const Player &player)
{
	return &player == LocalPlayer();
}

/// Non-authority clients of the host-authoritative protocol change levels only as the authority's world
/// takes them there, while it is applied (`IsLocalWorldChangeAllowed`).
bool MayChangeLevelLocally()
{
	MultiplayerServices &net = GetMultiplayerServices();
	return !net.IsAsyncNetActive() || net.IsWorldAuthority() || IsLocalWorldChangeAllowed();
}

/// The level of each Survivors act.
int SurvivorsActLevel()
{
	static constexpr int Levels[5] = { 1, 5, 9, 13, 15 };
	// The clamp maps an act below 1 to the first and one above 5 to the last: act 0 gives level 1,
	// act 3 gives 9, act 7 gives 15.
	return Levels[std::clamp(FillSurvivorsHud().act, 1, 5) - 1];
}

void PushLevelChangeEvent(LevelChangeEvent event)
{
	SDL_Event sdlEvent;
	SDL_zero(sdlEvent);
	sdlEvent.type = CoreEventType();
	sdlEvent.user.type = CoreEventType();
	sdlEvent.user.code = static_cast<Sint32>(event);
	if (!PushCoreLoopEvent(sdlEvent)) {
		LogError("Failed to send the level change {}", SDL_GetError());
		SDL_ClearError();
	}
}

// The player cannot be hurt while the event waits in the queue; `InitPlayerOnLevelEntry` lifts
// this again.
void EnterNewLevelMode(Player &player, LevelChangeEvent event)
{
	SetMode(player, PlayerMode::NewLevel);
	player._pInvincible = true;
	PushLevelChangeEvent(event);
}

void SetDungeonLevel(Player &player, int level)
{
	player._pOnSetLevel = false;
	player.plrlevel = static_cast<uint8_t>(level);
	// Town and the levels above 16 leave the section start alone, so the free town portal can
	// still lead back to the last section visited.
	if (level >= 1 && level <= 16)
		player._pSectionStartLevel = SectionStartOf(level);
}

bool IsSectionStart(int level)
{
	return level >= 1 && level <= 16 && SectionStartOf(level) == level;
}

void QueueSound(int16_t sound, int delay)
{
	PendingSpeechTicks = delay;
	PendingSpeechSound = sound;
}

// Being on the active list does not mean being alive, so the caller tests the life itself.
const Monster *FirstMonsterOfType(int16_t type)
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.type().typeId == type)
			return &monster;
	}
	return nullptr;
}

} // namespace

// Integer division groups the levels by four: level 7 gives 6 / 4 = 1 and so 5, level 16 gives 15
// / 4 = 3 and so 13. Level 0 gives 1, as the division rounds toward zero.
uint8_t SectionStartOf(int level)
{
	return static_cast<uint8_t>((level - 1) / 4 * 4 + 1);
}

// Ends the player's summons and stone curses through the world services; in town the call is
// skipped.
void RemovePlayerMissiles(Player &player)
{
	if (CurrentLevelType != DTYPE_TOWN)
		GetActionWorldServices().EndSummonsAndCursesOf(player);
}

// Must run before the destination is written: the code below still reads `plrlevel` as the level
// being left.
void InitLevelChange(Player &player)
{
	ClearMonsterTargetsOn(player);
	RemovePlayerMissiles(player);
	player._pManaShield = false;
	player._pReflections = 0;
	Player *local = LocalPlayer();
	// When another player leaves, the local player sends its own protections again: the mana
	// shield only if it is up, the reflections even when they are 0.
	if (!IsLocal(player) && local != nullptr) {
		MultiplayerServices &net = GetMultiplayerServices();
		if (local->_pManaShield)
			net.SendParam1Command(true, CmdManaShieldOn, 0);
		net.SendParam1Command(true, CmdReflections, local->_pReflections);
	} else if (IsLocal(player)) {
		GetActionWorldServices().CloseQuestText();
		StopStreamedEffect();
	}
	RemovePlayerFromMap(player);
	SyncPlayerOldPosition(player);
	// For another player the level being left is marked as visited, with a range test because
	// `plrlevel` indexes the array. The local player's visited flag is not set here.
	if (IsLocal(player))
		SetPlayerMapCell(player, TileOf(player), false);
	else if (player.plrlevel < NumLevels)
		player._pVisitedLevels[player.plrlevel] = true;
	ClearPlayerWalkPathAndAction(player);
	player._pChangingLevel = true;
	if (IsLocal(player))
		player._pLevelEntryDelay = 10;
}

void StartNewLvl(Player &player, LevelChangeEvent event, int level)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	const bool travelPending = survivors.IsSurvivorsTravelPending();
	// In Survivors mode the only way through is a pending travel. A client without authority must
	// also be heading for the current act's level, for example level 5 in act 2.
	if (IsSurvivorsMode() && !travelPending)
		return;
	if (!MayChangeLevelLocally() && !(IsSurvivorsMode() && travelPending && level == SurvivorsActLevel()))
		return;
	InitLevelChange(player);
	switch (event) {
	case LevelChangeEvent::SetLevel:
		// The global is written only for the local player but read for both cases, so another
		// player is put on the set level this machine already holds.
		if (IsLocal(player))
			SetLevelId = static_cast<uint8_t>(level);
		player.plrlevel = SetLevelId;
		player._pOnSetLevel = true;
		break;
	case LevelChangeEvent::TownWarpUp:
		// Level type 2 unlocks bit 0, type 3 bit 1, and so on. Lower types are kept out because
		// the shift count would be negative.
		if (IsLocal(player) && CurrentLevelType >= 2)
			player._pUnlockedWarps |= static_cast<uint8_t>(1 << (CurrentLevelType - 2));
		SetDungeonLevel(player, level);
		break;
	case LevelChangeEvent::NextLevel:
	case LevelChangeEvent::PreviousLevel:
	case LevelChangeEvent::ReturnToLevel:
	case LevelChangeEvent::TownWarp: SetDungeonLevel(player, level); break;
	// No destination is written for this event.
	case LevelChangeEvent::RestartInTown: break;
	default: FatalError("StartNewLvl");
	}
	// Mode, event and network message belong to the local player; for others the record is now
	// complete.
	if (!IsLocal(player))
		return;
	EnterNewLevelMode(player, event);
	if (MultiplayerFlag)
		GetMultiplayerServices().SendLocationCommand(true, CmdNewLevel, 0, 0, static_cast<int32_t>(event), level);
}

void StartWarpToPortal(Player &player, int portal)
{
	if (!MayChangeLevelLocally() || IsSurvivorsMode())
		return;
	InitLevelChange(player);
	ActionWorldServices &world = GetActionWorldServices();
	if (MultiplayerFlag) {
		// A portal works both ways: from any dungeon level it leads to town, and from town to its
		// dungeon side.
		if (player.plrlevel != 0) {
			player.plrlevel = 0;
			// The number may come alone or packed with a section level in the second byte. 0x0904
			// has the low byte 4 and leads to level 9; a plain 4 uses the player's own section
			// start. A value that starts no section, such as 6, falls back to level 1.
			player._pOnSetLevel = false;
		} else if (portal == FreeTownPortal || (portal & 0xFF) == FreeTownPortal) {
			const int section = portal == FreeTownPortal ? player._pSectionStartLevel : (portal >> 8) & 0xFF;
			SetDungeonLevel(player, IsSectionStart(section) ? section : 1);
		} else if (const std::optional<ActionWorldServices::PortalTarget> target = world.PortalDestination(portal)) {
			if (target->setLevel) {
				player.plrlevel = target->level;
				player._pOnSetLevel = true;
			} else {
				SetDungeonLevel(player, target->level);
			}
		} else {
			// The portal is closed or unknown, so the player stays in town.
			SetDungeonLevel(player, 0);
		}
	}
	if (IsLocal(player)) {
		// Set before the event is pushed, so the portal is known by the time the event is handled.
		world.SetCurrentPortal(portal);
		EnterNewLevelMode(player, LevelChangeEvent::Portal);
	}
}

void RestartInTown(Player &player)
{
	if (!MayChangeLevelLocally() || IsSurvivorsMode())
		return;
	InitLevelChange(player);
	player.plrlevel = 0;
	player._pOnSetLevel = false;
	player._pInvincible = false;
	SetPlayerHitPoints(player, 64);
	// Leaves the base negative by exactly the item bonus, so that base plus bonus is 0 and agrees
	// with the empty mana below. With a maximum base of 1000 and a maximum of 1400, the base
	// becomes -400.
	player._pManaBase = player._pMaxManaBase - player._pMaxMana;
	player._pMana = 0;
	RecalculatePlayerItems(player, false);
	// The mode changes for any player, while the event and the protection are for the local one
	// only.
	SetMode(player, PlayerMode::NewLevel);
	if (IsLocal(player)) {
		player._pInvincible = true;
		PushLevelChangeEvent(LevelChangeEvent::RestartInTown);
	}
}

void InitPlayerOnLevelEntry(Player &player, bool firstTime)
{
	const bool local = IsLocal(player);
	if (firstTime) {
		player._pRunning = false;
		player._pRunStamina = 100;
		player._pRunRegenTicks = 0;
		player._pRunExhausted = false;
		player._pReadySpell = -1;
		player._pReadySpellType = SpellTypeInvalid;
		// The local hero's spell hotkeys and readied spell come back from its save.
		if (local)
			GetSaveServices().LoadHotkeys();
		// Copied after the hotkeys are loaded, so the queued spell matches the readied spell the
		// save brought back.
		player._pQueuedSpell.spellId = static_cast<SpellID>(player._pReadySpell);
		player._pQueuedSpell.spellType = player._pReadySpellType;
		player._pSavedSpellByte = 255;
		player._pManaShield = false;
		player._pReflections = 0;
	}
	player._pLightId = NoLight;
	ActorPositionClearOffsets(player.position);
	player._pOverlayActive = false;
	// A player on some other level gets no animation, tile, light or vision here, only the resets
	// around this block.
	if (IsPlayerOnActiveLevel(player)) {
		SetPlayerAnimationFrames(player);
		player._pTempDir = 0;
		player._pQueuedSpell.spellLevel = 0;
		player.position.temp = {};
		// The idle animation's first frame and tick: the level's objects, monsters and items are drawn from the
		// game's generator after the heroes on it take their places, so every machine draws exactly two values
		// of it here, for its own hero, living or dead; another player's hero, who may be on the level on some
		// machines and not yet on others, starts at a frame of this machine's own choosing.
		const auto below = [local](int32_t n) {
			if (!local)
				return n > 0 ? static_cast<int32_t>(NextLocalRandom() % static_cast<uint32_t>(n)) : 0;
			if (n > 0)
				return GameRandomBelow(n);
			// An empty range still uses up one draw, so the number of draws does not depend on the
			// hero's idle frame count.
			DiscardGameRandom(1);
			return 0;
		};
		if (player.IsDead()) {
			player._pGfxNum &= ~0xF;
			SetMode(player, PlayerMode::Death);
			StartPlayerAnimation(player, player_graphic::Death, Direction::South, AnimationFlags::None, 0, 0);
			// Starts next to the end of the animation, at frame 18 of 20, so that a hero already
			// dead does not fall again.
			player._pAnimInfo.frame = static_cast<int8_t>(player._pAnimInfo.frameCount - 2);
			// Stands in for the two draws a living local hero makes.
			if (local)
				DiscardGameRandom(2);
		} else {
			SetMode(player, PlayerMode::Stand);
			StartPlayerAnimation(player, player_graphic::Stand, Direction::South, AnimationFlags::None, 0, 0);
			player._pAnimInfo.frame = static_cast<int8_t>(below(player._pIdleFrames - 1));
			player._pAnimInfo.tickInFrame = static_cast<int8_t>(below(3));
		}
		player._pDir = static_cast<uint8_t>(Direction::South);
		// The level's start (the view position the level building left) is where the local player enters,
		// except on the game's first entry into the town, where it keeps the tile the game gave it.
		if (local && !(firstTime && player.plrlevel == 0))
			player.position.tile = { static_cast<uint8_t>(ViewPosition.x), static_cast<uint8_t>(ViewPosition.y) };
		// Must follow the tile assignment, or the old position would still point at the previous
		// level's tile.
		SyncPlayerOldPosition(player);
		ClearPlayerWalkPathAndAction(player);
		// Only the local player gets a light and keeps its id; vision starts for each player on
		// the active level.
		if (local)
			player._pLightId = static_cast<int32_t>(AddLight(TileOf(player), player._pLightRadius));
		StartVision(TileOf(player), player._pLightRadius, PlayerIndexOf(player));
	}
	player._pInvincible = false;
	const SpellID skill = player._pClass < GetNumPlayerClasses() ? GetClassStartingLoadout(player._pClass).skill : SpellID::Null;
	const int skillId = static_cast<int>(skill);
	// Skill 1 sets bit 0 and skill 30 sets bit 29. An id outside 1 to 64 gives an empty mask, as
	// the shift would be undefined.
	player._pSkillSpells = skillId > 0 && skillId <= 64 ? uint64_t { 1 } << (skillId - 1) : 0;
	if (local)
		LocalPlayerDeadFlag = false;
}

// The checks run in order and the first match returns, so one entry queues one line at most. A bit
// in the player's message bytes keeps most lines from repeating.
void PlayLevelEntrySpeech()
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	Player &player = *local;
	const int level = player.plrlevel;
	const bool visited = level < NumLevels && player._pVisitedLevels[level];
	// Needs an unvisited level as well as a clear bit, so it must be asked before the level is
	// marked as visited.
	auto firstVisit = [&](int wanted, uint8_t bit) { return !player._pOnSetLevel && level == wanted && !visited && (player._pDungeonMsgs & bit) == 0; };
	struct SectionSpeech {
		int level;
		uint8_t bit;
		HeroSpeech speech;
	};
	static constexpr SectionSpeech Sections[] = {
		{ 1, 0x1, HeroSpeech::TheSanctityOfThisPlaceHasBeenFouled },
		{ 5, 0x2, HeroSpeech::TheSmellOfDeathSurroundsMe },
		{ 9, 0x4, HeroSpeech::ItsHotDownHere },
		{ 13, 0x8, HeroSpeech::IMustBeGettingClose },
	};
	for (const SectionSpeech &section : Sections) {
		if (firstVisit(section.level, section.bit)) {
			QueuePlayerSpeech(player, section.speech, 40);
			player._pDungeonMsgs |= section.bit;
			return;
		}
	}
	if (!player._pOnSetLevel && level == 16 && (player._pDungeonMsgs & 0x10) == 0) {
		// With the boss dead or absent the bit stays clear and the later checks still run.
		if (const Monster *boss = FirstMonsterOfType(MT_VHORAK); boss != nullptr && boss->life > 0) {
			QueueSound(786, 40);
			player._pDungeonMsgs |= 0x10;
			return;
		}
	}
	WorldServices &world = GetWorldServices();
	if (!player._pOnSetLevel && level == 17 && (player._pDungeonMsgs2 & 0x1) == 0) {
		QueueSound(872, 10);
		// More than speech happens here: the first arrival also activates the quests set on level
		// 17. The message bit keeps a later visit from setting their state again.
		for (int quest = 0; quest < WorldServices::QuestCount; ++quest) {
			if (world.QuestDungeonLevel(quest) == 17)
				world.SetQuestState(quest, QuestStateActive);
		}
		player._pDungeonMsgs2 |= 0x1;
		return;
	}
	if (!player._pOnSetLevel && level == 19 && (player._pDungeonMsgs2 & 0x4) == 0) {
		QueueSound(874, 10);
		player._pDungeonMsgs2 |= 0x4;
		return;
	}
	// This bit lies in the first message byte, unlike those of levels 17 and 19.
	if (!player._pOnSetLevel && level == 21 && (player._pDungeonMsgs & 0x20) == 0) {
		QueuePlayerSpeech(player, HeroSpeech::ThisIsAPlaceOfGreatPower, 30);
		player._pDungeonMsgs |= 0x20;
		return;
	}
	// On a set level `plrlevel` holds the set level's id, hence the separate visited array. No
	// message bit is used: the line depends on the visit and the active quest.
	if (player._pOnSetLevel && level == 1 && !player._pVisitedSetLevels[1] && world.QuestState(Q_SKELKING) == QuestStateActive) {
		QueueSound(796, 10);
		return;
	}
	// Nothing matched, so a line still waiting from before is dropped.
	PendingSpeechTicks = 0;
}

// Clearing both bytes also lets the level 17 arrival activate its quests again.
void ResetDungeonMessages(Player &player)
{
	player._pDungeonMsgs = 0;
	player._pDungeonMsgs2 = 0;
}

} // namespace morvellian
