#pragma once
// The Survivors mode's and the main menu's services that the start-up and the game loop call, and the
// Survivors run flags that the host interface and level building read.
//
// Callers reach them through `GetSurvivorsServices()`. The main menu is the game's (game/main_menu.hpp),
// which the start-up installs with `SetMainMenuRunner` before it runs the menu through these services.
// Tests install a recording implementation with `SetSurvivorsServices`.
//
// What a run does (its tick, its hit gate, its HUD and the local hunter's draft) is `SurvivorsRunServices`,
// which has no least form: the run (survivors_hunt) is its one implementation and installs it with
// `SetSurvivorsRunServices`; while none is installed no Survivors run exists.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace morvellian {

struct Player;

/// True while a Survivors run is active; true while its sector map is. The run and its sector map
/// (survivors_hunt) set the flags.
bool IsSurvivorsMode();
bool HasSurvivorsSectorMap();
extern bool SurvivorsModeActive;
extern bool SurvivorsSectorMapActive;
/// The sector map's window origin (its x and y offset); 0 while no sector map is active.
int64_t SurvivorsSectorOffsetX();
int64_t SurvivorsSectorOffsetY();
extern int64_t SurvivorsSectorOriginX;
extern int64_t SurvivorsSectorOriginY;

/// The run's HUD values for the local hunter.
struct SurvivorsHudInfo {
	int32_t act = 1; ///< 1-based
	int32_t difficulty = 0;
	int32_t actSeconds = 0;
	int32_t runSeconds = 0;
	int32_t hunterLevel = 0;
	int32_t kills = 0;
	int32_t actsDone = 0;
	int32_t bosses = 0;
	bool bossPhase = false;
};

/// One hunter slot of the run as this peer holds it (a co-op client: as the last broadcast applied gave it).
struct SurvivorsHunterCounters {
	bool inRun = false;
	bool draftOpen = false;
	int32_t level = 0;
	uint32_t soulExperience = 0;
	uint64_t ledgerSequence = 0;
};

/// The run's numbers that the peers of a co-op hunt share: its wave, the state broadcast last sent (the
/// authority) or applied (a client), whether the co-op storage paused it, and every hunter slot.
struct SurvivorsHuntCounters {
	int32_t wave = 0;
	uint32_t broadcast = 0;
	uint32_t localSlot = 0;
	bool coopPaused = false;
	bool travelPending = false;
	bool runOver = false;
	std::array<SurvivorsHunterCounters, 4> hunters {};
};

/// One offer of the local hunter's draft as the mode builds it.
struct SurvivorsDraftOffer {
	int32_t giftId = -1; ///< 0..9 weapons, 10..15 passive gifts, 16..18 rites; others a placeholder
	bool canTake = false;
	std::string name;
	std::string description;
	std::string note; ///< the evolution hint of a passive gift, or the rite's note
};

inline constexpr int SurvivorsWeaponSlots = 10;
inline constexpr int SurvivorsPassiveSlots = 6;
inline constexpr int SurvivorsGiftSlots = SurvivorsWeaponSlots + SurvivorsPassiveSlots;

/// The local hunter's draft record: its counts, gift ranks, banished marks and the three offers.
struct SurvivorsDraft {
	int32_t rerolls = 0;
	int32_t skips = 0;
	int32_t banishes = 0;
	std::array<int32_t, SurvivorsGiftSlots> ranks {}; ///< by gift id: the weapons, then the passive gifts
	std::array<bool, SurvivorsGiftSlots> banished {};
	std::array<SurvivorsDraftOffer, 3> offers;
};

/// The sector map of the run's current act.
struct SurvivorsSectorMap {
	int64_t x = 0;
	int64_t y = 0;
	int32_t seed = 0; ///< of the map's level
};

/// The main-menu loop; returns when the user leaves the program.
using MainMenuRunner = void (*)();
/// Installs the main-menu loop that `RunMainMenu` runs; without one it returns at once.
void SetMainMenuRunner(MainMenuRunner runner);

class SurvivorsServices {
public:
	virtual ~SurvivorsServices() = default;

	/// The main menu loop (the installed runner); returns when the user leaves the program.
	virtual void RunMainMenu();

	virtual bool IsSurvivorsMode();
	virtual bool IsSurvivorsCampMode() { return false; }
	virtual bool IsSurvivorsRunWon() { return false; }
	/// The run has ended, won or lost: its end panel stands until the player returns to the camp.
	virtual bool IsSurvivorsRunOver() { return false; }
	virtual bool IsSurvivorsTravelPending() { return false; }
	/// The "n" key during a run asks for the party's travel to the next sector; true when it did.
	virtual bool RequestSurvivorsTravel() { return false; }
	virtual bool IsSurvivorsWorldHeld() { return false; }
	virtual bool IsSurvivorsDraftPending() { return false; }
	virtual void SurvivorsFrameUpdate() { }
	virtual void SurvivorsAfterGame() { }
	/// Makes the player the fresh hero of the class and name chosen for the run (the run's remembered
	/// Survivors hero). Without a run: the record stays as it is.
	virtual void PrepareSurvivorsHero(Player &player) { (void)player; }
	/// A monster (index below 200) parked off the sector map's window, which the monster tick skips. Without a
	/// run: none.
	virtual bool IsMonsterMarkedForSector(int monster)
	{
		(void)monster;
		return false;
	}
	/// True when the cooperative gear may proceed.
	virtual bool SurvivorsAuthorityGate() { return true; }
	/// The level is laid out in Survivors sectors, which get no objects when the level is built (the world
	/// features take their place). Without a run: never.
	virtual bool UsesSurvivorsSectorLayout() { return false; }
	/// Whether the mode lets a missile kind be created. Without a run: every kind.
	virtual bool IsMissileAllowed(int missile)
	{
		(void)missile;
		return true;
	}

	// What the player rules ask of a run. Least: no push on a hurt hero, every player may act.
	/// Pushes the monsters beside the hurt player in that slot one tile back.
	virtual void SurvivorsOnPlayerHurt(int player) { (void)player; }
	virtual bool PlayerMayAct(int player)
	{
		(void)player;
		return true;
	}

	// The host's draft screen. Without a run: no sector map and no gift names.
	virtual SurvivorsSectorMap SectorMap() { return {}; }
	/// The display name of a gift id.
	virtual std::string GiftName(int32_t giftId)
	{
		(void)giftId;
		return {};
	}
	/// A client of a host-authoritative cooperative run waits for the authority's draft.
	virtual bool AreLocalChoicesHeldBack() { return false; }
	/// The local hunter's cooperative sync state: 0 outside a host-authoritative cooperative run, else 1..4.
	virtual int32_t CoopSyncState() { return 0; }

	// What the authoritative world sync asks of a cooperative run. Without one: every player may be synced,
	// and there are no gear tokens, ledger or level sequences.
	/// Authority: whether the player's inputs and gear may go into the world (its hunter registered, the
	/// co-op storage holding).
	virtual bool IsHunterSyncAllowed(int player)
	{
		(void)player;
		return true;
	}
	/// The random token of the slot's hunter (it changes when the hunter is registered anew).
	virtual uint64_t GetCoopIdentityValue(int slot)
	{
		(void)slot;
		return 0;
	}
	/// Authority: the ledger sequence of the slot's registered hunter.
	virtual uint64_t GetCoopCheckpointNumber(int slot)
	{
		(void)slot;
		return 0;
	}
	/// The run's level sequence (raised by every travel), and on a client the one whose level is in place.
	virtual uint32_t GetSurvivorsLevelSequence() { return 0; }
	virtual uint32_t GetSurvivorsConfirmedSequence() { return 0; }
	/// Client: the authority's world confirmed the local hunter's ledger up to the sequence.
	virtual void NoteLedgerConfirmation(uint64_t sequence) { (void)sequence; }
	/// The sector map's id (+1 at every window shift); 0 while no sector map is built.
	virtual int64_t GetSurvivorsSectorMapId() { return 0; }
	/// Client: takes the authority's window origin and sector map id; false when refused. Without a run only
	/// the empty origin (0, 0) with id 0 is taken.
	virtual bool ApplyAuthoritativeSector(int64_t x, int64_t y, int64_t id) { return x == 0 && y == 0 && id == 0; }

	// Level loading.
	/// The seed of a level, mixed with the run's legacy sector. Without a run: the seed.
	virtual uint32_t SurvivorsLevelSeed(uint32_t seed) { return seed; }
	/// Puts the view (the hero's entry tile) on the side a legacy sector travel came from. Without a run:
	/// unchanged.
	virtual void AdjustViewPosition() { }
	/// Runs after a level has loaded.
	virtual void OnLevelLoaded() { }
};

SurvivorsServices &GetSurvivorsServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
SurvivorsServices *SetSurvivorsServices(SurvivorsServices *services);

/// A Survivors run: its tick, its hit gate, its HUD values and the local hunter's draft.
class SurvivorsRunServices {
public:
	virtual ~SurvivorsRunServices() = default;

	/// One game tick of the run.
	virtual void SurvivorsTick() = 0;
	/// False refuses damage to the player in that slot.
	virtual bool SurvivorsDamageGate(int player) = 0;
	virtual SurvivorsHudInfo FillSurvivorsHud() = 0;
	/// The run's shared numbers; the default record where the run does not keep them.
	virtual SurvivorsHuntCounters HuntCounters() { return {}; }
	virtual SurvivorsDraft LocalDraft() = 0;
	/// The draft actions of the local hunter; true when something changed.
	virtual bool SurvivorsDraftPick(int offer) = 0;
	/// Takes an offer of the second offer set.
	virtual bool SurvivorsDraftPickSecond(int offer) = 0;
	virtual bool SurvivorsDraftAction1() = 0; ///< reroll
	virtual bool SurvivorsDraftAction2() = 0; ///< skip
	virtual bool SurvivorsDraftBanish(int offer) = 0;
};

/// The installed run; null while none is installed (no run exists then).
[[nodiscard]] SurvivorsRunServices *GetSurvivorsRunServices();
/// Installs the run (null: none); returns the previously installed one.
SurvivorsRunServices *SetSurvivorsRunServices(SurvivorsRunServices *run);
/// The run's HUD values; the default record while no run is installed.
[[nodiscard]] SurvivorsHudInfo FillSurvivorsHud();

/// The run-status line of the weapons with their levels (0 not taken, 1..5 ranks, 6 evolved), in the order
/// of the weapon ids: "Warbow 2 | Edge VI*"; empty when no weapon is taken.
[[nodiscard]] std::string FormatSurvivorsWeaponSummary(std::span<const int32_t, SurvivorsWeaponSlots> levels);
/// The same line for the local hunter's weapons.
[[nodiscard]] std::string FormatSurvivorsWeaponSummary();

} // namespace morvellian
