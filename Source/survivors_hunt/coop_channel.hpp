#pragma once
// The cooperative hunt over the host-authoritative mode's message channel 5. The authority alone runs the
// hunt: it admits joining hunters, decides their draft requests, keeps each hunter's gear in the co-op
// storage (every gear change is written to the hunter's ledger before the authority goes on, and the items
// on the ground with them, restored on every level it enters) and sends
// each client the run state, the souls around its hunter and, after each ledger write, a copy of its
// stored ledger. A client joins with its camp bonuses, its gear identity and its own stored ledger, sends
// its draft choices as requests and applies what the authority sends. Outside a co-op hunt everything
// here returns at once.
#include <cstdint>
#include <span>

#include "items/item.hpp"

namespace morvellian {

inline constexpr uint8_t CoopChannel = 5;
inline constexpr uint32_t CoopChannelRoundMs = 250;
inline constexpr std::size_t CoopChunksPerRound = 12;
inline constexpr const char *CoopCheckpointNotSavedText = "Cooperative checkpoint could not be saved; do not change hosts.";
inline constexpr const char *CoopLedgerFullText = "Cooperative gear ledger is full. The hunt is paused.";
inline constexpr const char *CoopSessionOnlyText = "Your cooperative gear is session-only; ground transfers may be restricted on this host.";

/// Every tick of a co-op hunt: installs the channel's handler and, every 250 ms, the client's join (with
/// its ledger's chunks), its checkpoint acknowledgement, its outstanding draft request or level
/// confirmation, and the authority's ledger copies to its hunters and the end of a travel.
void ProcessCoopChannel();
/// A message of the channel from the player: on the authority a hunter's join, chunks, draft requests,
/// confirmations and acknowledgements (a failed admission drops the player), then the state broadcast;
/// on a client the authority's state, souls and ledger chunks.
void HandleCoopChannelMessage(uint8_t sender, std::span<const uint8_t> bytes);
/// Authority: the run state to every client (reliably once per travel and at the run's end), then each hunter's souls.
void BroadcastSurvivorsState();
/// Authority: the next travel or end state goes to the clients reliably, even when its transition code is
/// the one sent last (every sector travel of an act has the same code).
void ForgetReliableCoopTransition();
/// Authority: the weapon animations its heroes started since the last call, as one action message.
void SendHunterActions();
/// Client: the weapon animation of each player the action message lists that is active and on the local
/// level starts (unless the same one is running); an older message, or one that breaks a bound, changes
/// nothing.
void TakeCoopPlayerActions(std::span<const uint8_t> bytes);
/// Client: one tick of the weapon animations of the other heroes on the local level.
void AdvanceRemoteHunterOverlays();
/// Client: queues the draft request (0 take, 1 reroll, 2 skip, 3 banish) for the authority and sends it at
/// once; false with a request outstanding, an offer index above 2, or outside a client's co-op hunt.
bool QueueDraftRequest(uint8_t action, uint8_t offer);
[[nodiscard]] bool IsSurvivorsRequestPending();
/// The local hunter's gear state in a co-op hunt: 0 outside one; 1 not in the run, paused or not yet
/// safe; 2 a client whose stored ledger copy is the one the authority confirmed, with a broadcast in the
/// last 2 s and nothing queued; 3 session-only gear; 4 the authority's gear as last written.
[[nodiscard]] int32_t GetCoopGearStatus();
/// The authority's gate of every decision in a co-op hunt: false while the hunt is paused, while the local
/// gear identity is unavailable or an active hunter is not registered; a registered hunter's changed gear
/// is written to its ledger first (a failed or full ledger pauses the hunt). True outside a co-op hunt
/// and on a client.
[[nodiscard]] bool CoopAuthorityGate();
inline constexpr const char *CoopGroundRecoveryFailedText = "Cooperative ground recovery failed. The hunt is paused; check the save folder.";
inline constexpr const char *CoopGroundRecoveredText = "Recovered ground items are appearing near the host.";
/// Authority: the ground items stored in the co-op storage are put back on this level (at the next gate).
void NoteCoopLevelEntered();
/// Authority, on a dungeon level: the stored ground items are loaded once per level and, like every item
/// held back for want of room, put on the free tiles nearest the host while fewer than 127 items lie on
/// the ground; false without a local hero, outside the dungeon or when the stored items cannot be read.
bool RecoverCoopGroundItems();
/// Whether the player may pick things up now: not while a travel is pending; on the authority of a co-op
/// hunt only a registered hunter with stored gear while the storage holds (anywhere else: yes).
[[nodiscard]] bool SurvivorsPlayerMayAct(int player);
/// The local hero's gear identity is known (and on the authority registered); false without a hero or,
/// on the authority, without the storage lock.
bool EnsureLocalGearIdentity();
/// Authority in a co-op hunt: false for a player above 3, a hunter not registered, or while the hunt is
/// paused; true anywhere else.
[[nodiscard]] bool IsHunterSyncAllowed(int player);
/// The slot's gear token; 0 above slot 3.
[[nodiscard]] uint64_t GetHunterGearToken(uint32_t slot);
/// The slot's ledger sequence while its hunter is registered, else 0; 0 above slot 3.
[[nodiscard]] uint64_t GetHunterLedgerSequence(uint32_t slot);
/// Client: the authority's confirmed ledger sequence of the local hunter rises to the sequence.
void NoteLedgerConfirmation(uint64_t sequence);
/// A remote slot whose player left: its hunter, build, join and transfers are forgotten.
void ResetRemoteHunter(uint32_t slot);
/// Forgets the channel's client and transfer state (a run starts or ends).
void ResetCoopChannel();

} // namespace morvellian
