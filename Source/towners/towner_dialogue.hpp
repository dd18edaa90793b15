#pragma once
// What each towner says when talked to: the town's part of the quest script. A handler tests the quests
// its towner takes part in, in a fixed order; the first rule that applies speaks, moves the quest on,
// takes or gives items and ends the talk. When none applies, a towner with a screen greets the player and
// opens it. All progress lives in the quest records and reaches the other players by the quest command.
//
// `TownerTalkHandlers` (towners/towners.hpp) holds these handlers by towner type. The screens and the
// authority's queued commands are reached through `TownerServices`.
#include "towners/towners.hpp"

namespace morvellian {

/// The store screens the greetings open.
inline constexpr int StoreSmith = 1;
inline constexpr int StoreWitch = 5;
inline constexpr int StoreBoy = 12;
inline constexpr int StoreHealer = 14;
inline constexpr int StoreStoryteller = 15;
inline constexpr int StoreTavern = 21;
inline constexpr int StoreDrunk = 22;
inline constexpr int StoreBarmaid = 23;

/// The towners' side of the store screens and of the authoritative host. The game's item services install
/// the store screens' opening (stores/store_screens.hpp). Least: no screen opens; no queued command of
/// another player is ever being applied. Tests install a recording one.
class TownerServices {
public:
	virtual ~TownerServices() = default;
	/// Opens the store screen; nothing while the authority applies a queued command.
	virtual void OpenStore(int store) { (void)store; }
	/// The authoritative host is applying a remote player's queued talk: no greeting is shown.
	virtual bool IsApplyingAuthorityCommand() { return false; }
};

TownerServices &GetTownerServices();
/// Installs the services (null: the least ones); returns the previous ones.
TownerServices *SetTownerServices(TownerServices *services);

void TavernTalk(Player &player, Towner &towner);
void SmithTalk(Player &player, Towner &towner);
void HealerTalk(Player &player, Towner &towner);
void WitchTalk(Player &player, Towner &towner);
void BarmaidTalk(Player &player, Towner &towner);
void DrunkTalk(Player &player, Towner &towner);
void BoyTalk(Player &player, Towner &towner);
void StorytellerTalk(Player &player, Towner &towner);
void WoundedTownsmanTalk(Player &player, Towner &towner);
void FarmerTalk(Player &player, Towner &towner);
void CowFarmerTalk(Player &player, Towner &towner);
void GirlTalk(Player &player, Towner &towner);
void CowTalk(Player &player, Towner &towner);

} // namespace morvellian
