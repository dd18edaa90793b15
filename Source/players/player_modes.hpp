#pragma once
// The player modes and the starts of the modes that need nothing of the world beyond the player's own
// tile: standing, melee and ranged attacks, blocking, hit recovery and spell casts; the hero's class
// speech; and the per-tick state that the mode machine keeps beside the records.
//
// Walking, the destination actions and the per-tick driver need the monsters, objects and missiles, so
// they are the player actions' (player_actions/player_tick.hpp). Every start first turns into a death
// when an invincible local player without life on a dungeon level tries to act.
#include <array>
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

enum class PlayerMode : int8_t {
	Stand = 0,
	WalkNorth = 1,
	WalkSouth = 2,
	WalkSideways = 3,
	Attack = 4,
	RangedAttack = 5,
	Block = 6,
	GotHit = 7,
	Death = 8,
	Spell = 9,
	NewLevel = 10,
	Quit = 11,
};

enum class DestAction : int8_t {
	AutoWalk = -2,
	None = -1,
	AttackTile = 9,
	RangedAttackTile = 10,
	SpellTile = 12,
	OperateObject = 13,
	DisarmObject = 14,
	PickUpToHand = 15,
	PickUpToInventory = 16,
	TalkToTowner = 17,
	OperateObjectAtRange = 18,
	AttackMonster = 20,
	AttackPlayer = 21,
	RangedAttackMonster = 22,
	RangedAttackPlayer = 23,
	SpellMonster = 24,
	SpellPlayer = 25,
	SpellWall = 26,
};

/// The hero speeches the player rules say (ids of the class speech table).
enum class HeroSpeech : uint8_t {
	ICantUseThisYet = 12,
	ICantCarryAnymore = 13,
	IHaveNoRoom = 14,
	WhereWouldIPutThis = 15,
	ICantCastThatHere = 26,
	ICantCastThatYet = 27,
	ThatDidntDoAnything = 28,
	IDontHaveASpellReady = 33,
	NotEnoughMana = 34,
	ICantDoThat = 36,
	ThatWontWorkHere = 40,
	JustWhatIWasLookingFor = 45,
	ImNotImpressed = 60,
	ImSorryDidIBreakYourConcentration = 61,
	ArghClang = 68,
	UhHuh = 78,
	ThisMustBeWhatRurozevaWanted = 86,
	INeedToGetThisToZivuravar = 87,
	INeedToGetThisToRurozeva = 88,
	MayTheSpiritOfArdhemarProtectMe = 90,
	TheSpiritsOfTheDeadAreNowAvenged = 79,
	RestWellVezuduIllFindYourSon = 81,
	YourMadnessEndsHereBetrayer = 82,
	ThisIsAPlaceOfGreatPower = 91,
	NowThatsOneBigMushroom = 94,
	YourReignOfPainHasEnded = 93,
	TheSmellOfDeathSurroundsMe = 95,
	TheSanctityOfThisPlaceHasBeenFouled = 96,
	ItsHotDownHere = 97,
	IMustBeGettingClose = 98,
	AuughUh = 102,
};

[[nodiscard]] inline PlayerMode ModeOf(const Player &player) { return static_cast<PlayerMode>(player._pMode); }
inline void SetMode(Player &player, PlayerMode mode) { player._pMode = static_cast<int8_t>(mode); }
[[nodiscard]] inline DestAction DestActionOf(const Player &player) { return static_cast<DestAction>(player._pDestAction); }
inline void SetDestAction(Player &player, DestAction action) { player._pDestAction = static_cast<int8_t>(action); }
[[nodiscard]] bool IsPlayerWalking(const Player &player);
/// The "Smooth Movement" option is in force (single-player games only).
[[nodiscard]] bool IsSmoothMovementActive();
/// The facing an action starts in: the drawn walking direction while walking with smooth movement, else
/// `_pDir`.
[[nodiscard]] Direction PlayerFacing(const Player &player);

/// A sound queued to play after a delay in ticks (`QueuePlayerSpeech`, level-entry speeches).
extern int32_t PendingSpeechTicks;
extern int16_t PendingSpeechSound;
/// Per player slot: ticks before the player may act again while moving (Survivors runs).
extern std::array<int32_t, MaxPlrs> MoveActionCooldown;
/// The local player's death animation has ended.
extern bool LocalPlayerDeadFlag;

/// The local hero is down: its life is below one point on a dungeon level (its death starts at its next
/// tick), its death has started or its death animation has ended. Such a hero is never saved.
[[nodiscard]] bool IsLocalPlayerDown();

/// An invincible local player without life on a dungeon level dies instead of starting an action; true
/// then.
bool DiesInsteadOfActing(Player &player);
/// `position.temp` (0, 0), `_pTempDir` 0 and the queued spell's level 0.
void ClearPlayerActionState(Player &player);
/// The future tile becomes the tile and the player faces the direction; the local player's view, the
/// player's light and vision follow the tile.
void SettlePlayerOnTile(Player &player, Direction direction);

void StartStand(Player &player, Direction direction);
void StartAttack(Player &player, Direction direction, bool includesFirstFrame);
void StartRangedAttack(Player &player, Direction direction, Point target, bool includesFirstFrame);
/// Nothing when the queued spell can no longer be cast.
void StartSpellCast(Player &player, Direction direction, Point target);
void StartBlock(Player &player, Direction direction);
/// Hit recovery after `damage` (1/64 points); unless forced, a hit below the hero's level in whole points
/// (level + level / 4 for class 5) only redraws the life display.
void StartGotHit(Player &player, int damage, bool force);

/// The class's sound of the speech at the player's tile, with a random variant.
void PlayerSpeak(Player &player, HeroSpeech speech);
/// The same without a variant, unless that sound plays already.
void PlayerSpeakIfSilent(Player &player, HeroSpeech speech);
/// Queues the class's sound of the speech to play after `delay` ticks.
void QueuePlayerSpeech(Player &player, HeroSpeech speech, int delay);
/// The speech's class sound, -1 for none.
[[nodiscard]] int16_t PlayerSpeechSound(const Player &player, HeroSpeech speech);

/// The local player runs the simulation of the player's level: the first active player there that is not
/// changing level is the local one (with the host-authoritative protocol, the world authority does).
[[nodiscard]] bool IsLocalLevelOwner(const Player &player);

} // namespace morvellian
