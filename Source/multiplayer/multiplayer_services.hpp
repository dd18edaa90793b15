#pragma once
// The network game's services that the game loop calls: starting and closing the network game, the turn
// timing at the game speed, the turns of all players, the network mutex, game messages and commands, and
// the steps of the authoritative mode around each tick.
//
// Callers reach them through `GetMultiplayerServices()`. Real: the game speed, the turn timing (`IsGameTickDue`,
// with the host's game time as the clock when embedded), the lockstep turns of every game with their
// thread in a multiplayer game (multiplayer/net_turns.hpp), the turn mutex, the player slots' status, a
// multiplayer game opened over the front end's connection choice, the level data owed to a newcomer, and
// in a network game the player packets of each tick with the game's side installed
// (multiplayer/player_packets.hpp), and the host-authoritative mode of a multiplayer game of synchronisation byte
// 167 (multiplayer/async_net.hpp). Tests install a recording implementation with `SetMultiplayerServices`.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "multiplayer/monster_sync.hpp"
#include "multiplayer/net_command.hpp"
#include "multiplayer/net_turns.hpp"
#include "multiplayer/player_packets.hpp"

namespace morvellian {

class SdlMutex;
class LevelDataWait;
class LevelDeltaStore;

struct Item;

/// A monster summoned during play as the summoning machine announces it: the others activate the same
/// record from the same random state.
struct SummonMessage {
	int32_t x = 0;
	int32_t y = 0;
	uint8_t direction = 0;
	uint8_t typeSlot = 0;
	uint8_t monster = 0;
	uint32_t randomState = 0;
	uint8_t player = 0;
	uint8_t spellLevel = 0;
	bool operator==(const SummonMessage &) const = default;
};
/// The summon's command record (79, 14 bytes): id, x, y, direction, type slot and monster index (16 bits
/// each), owner, spell level and the random state (32 bits), little-endian.
[[nodiscard]] std::vector<uint8_t> EncodeSummonCommand(const SummonMessage &message);
/// The summon of a whole record of id 79; none for another size or a monster index of 200 or more.
[[nodiscard]] std::optional<SummonMessage> DecodeSummonCommand(std::span<const uint8_t> record);

/// A client's store command for the authority of the host-authoritative protocol: the trade's kind, its
/// argument (a stock index or an item location) and the seed of the item the client saw.
struct StoreCommandMessage {
	uint8_t kind = 0;
	int32_t argument = 0;
	int32_t seed = 0;
	bool operator==(const StoreCommandMessage &) const = default;
};
/// The request kind byte of a store command, and the message's size: the kind byte, the trade's kind and
/// the two 32-bit values, little-endian.
inline constexpr uint8_t StoreCommandRequestKind = 241;
inline constexpr std::size_t StoreCommandMessageSize = 10;
[[nodiscard]] std::array<uint8_t, StoreCommandMessageSize> EncodeStoreCommand(const StoreCommandMessage &message);
/// The message, or none when the bytes are not exactly one store command.
[[nodiscard]] std::optional<StoreCommandMessage> DecodeStoreCommand(std::span<const uint8_t> bytes);

/// Player slot status flags.
inline constexpr uint32_t PlayerStatusConnected = 0x10000;
inline constexpr uint32_t PlayerStatusLeaving = 0x40000;

/// Set in the slot byte of a body slot's removal (44) that reports a piece worn out, not taken off: in a
/// lockstep game every peer running the hero's level wears it out on the same tick itself.
inline constexpr uint8_t WornOutEquipmentMark = 0x80;

/// The game command ids 1..79 (multiplayer/net_command.hpp has their record layouts); 0 and 80..255 are
/// no commands. The door and object ids 39-42 and the portal ids 55-56 are named beside their senders.
enum NetCommandId : uint8_t {
	CmdWalk = 1,
	CmdAcknowledgePlayerInfo = 2,
	CmdAddStrength = 3,
	CmdAddMagic = 4,
	CmdAddDexterity = 5,
	CmdAddVitality = 6,
	CmdGetItem = 7,
	CmdAutoGetItem = 8,
	CmdPutItem = 9,
	CmdSpawnItem = 10,
	CmdRangedAttackTile = 11,
	CmdSpellAtTile = 12,
	CmdOperateObjectAt = 13,
	CmdDisarmObjectAt = 14,
	CmdAttackMonster = 15,
	CmdAttackPlayer = 16,
	CmdRangedAttackMonster = 17,
	CmdRangedAttackPlayer = 18,
	CmdSpellAtMonster = 19,
	CmdSpellAtPlayer = 20,
	CmdResurrect = 21,
	CmdTelekinesis = 22,
	CmdKnockBackMonster = 23,
	CmdTalkToTowner = 24,
	CmdNewLevel = 25,
	CmdWarp = 26,
	CmdReserved27 = 27,
	CmdSpellLevel = 28,
	CmdReserved29 = 29,
	CmdMonsterSync = 30,
	CmdMonsterDeath = 31,
	CmdMonsterDamage = 32,
	CmdPlayerDead = 33,
	CmdPlayerRevived = 34,
	CmdRequestGetItem = 35,
	CmdRequestAutoGetItem = 36,
	CmdPickUpToHand = 37,
	CmdPickUpToInventory = 38,
	CmdEquipmentChange = 43,
	CmdRemoveEquipment = 44,
	CmdInventoryChange = 45,
	CmdInventoryRemoval = 46,
	CmdBeltChange = 47,
	CmdBeltRemoval = 48,
	CmdPlayerDamage = 49,
	CmdPlayerLevel = 50,
	CmdNewFloorItem = 51,
	CmdPlayerLocation = 52,
	CmdSendPlayerInfo = 53,
	CmdAttackTile = 54,
	CmdLevelData = 57,
	CmdPortalAndQuestData = 58,
	CmdLevelDataEnd = 59,
	CmdHealOther = 60,
	ChatMessage = 61,
	CmdToggleFriendlyMode = 62,
	CmdSetStrength = 63,
	CmdSetMagic = 64,
	CmdSetDexterity = 65,
	CmdSetVitality = 66,
	CmdRestartInTown = 67,
	CmdWallSpell = 68,
	CmdDiscardGroundItem = 69,
	CmdSyncPutItem = 70,
	CmdQuest = 71,
	CmdSpawnGolem = 72,
	CmdManaShieldOn = 73,
	CmdManaShieldOff = 74,
	CmdReflections = 75,
	CmdLevel24WallOpened = 76,
	CmdSecondTownEntranceOpened = 77,
	CmdFirstTownEntranceOpened = 78,
	CmdMonsterSpawn = 79,
};

/// One queued command: id, tile and up to four parameters.
struct NetCommand {
	uint8_t id;
	bool highPriority;
	int32_t x;
	int32_t y;
	int32_t params[4];
};

/// The turn mutex the game thread holds while it runs and releases around its waits (`SetTurnThreadRunning`),
/// shared with the turn thread. Created at process start.
SdlMutex &NetTurnMutex();

class MultiplayerServices {
public:
	virtual ~MultiplayerServices() = default;

	/// Starts or joins the network game: a solo game offline, a multiplayer game over the connection the
	/// front end chose (multiplayer/connection_choice.hpp), asked for with its game selection screens when
	/// there is no choice yet and again, with the reason, when the chosen game could not be opened. False
	/// when the user backs out (no choice) or, without screens, the chosen game could not be opened (its
	/// reason in `connectionError`). Takes the turn mutex and starts
	/// the turns (in a multiplayer game their thread).
	virtual bool NetInit(bool singlePlayer);
	/// Why the last multiplayer start failed; empty after a start that succeeded.
	std::string connectionError;
	/// Ends the turns and their thread, leaves the network game and releases the turn mutex.
	virtual void NetClose();

	/// Game ticks per second (the "Speed" option while no network game fixes it) and milliseconds per tick.
	virtual int32_t TickRate();
	int32_t TickDelay() { return 1000 / TickRate(); }

	/// Whether a game tick is due now; `drawFrame` is cleared when the game is more than one tick behind.
	virtual bool IsGameTickDue(bool &drawFrame);
	/// The network step of one game tick: the level data owed to newcomers goes out, the local turns are
	/// sent and the pacing step runs; false when the tick must not run (the turns of all players are not
	/// there: 10 s later the silent players are dropped, 20 s later the game ends). Taking the turns
	/// advances the last-tick time by one tick delay.
	virtual bool ProcessNetworkTurn();
	/// Forgets the last repeat-checked command; run after every game tick, so the repeat check joins only
	/// the commands of one tick.
	virtual void ResetLastSentCommand() { lastSentCommand = {}; }
	/// Another player is connected to this game.
	virtual bool IsAnotherPlayerConnected();
	/// The time base of the turn timing: the host's game time when embedded, else SDL's clock.
	static int32_t CurrentTimeMs();
	/// Restarts the turn timing at the current time.
	void ResetTurnTiming() { turns.ResetClock(); }

	/// Lets the turn thread run (true: the game thread unlocks the turn mutex) or holds it (false: locks it).
	virtual void SetTurnThreadRunning(bool release);
	[[nodiscard]] bool IsNetMutexHeld() const { return mutexHeld_; }
	/// The lockstep turns of the open game.
	NetTurns turns;
	/// The wait for the level data of a game joined while it runs (the game's progress dialog); without
	/// one a joiner starts at once and takes the level data as it arrives.
	void SetLevelDataWait(LevelDataWait *wait) { levelDataWait_ = wait; }

	/// Once per game tick in a network game with the game's side of the player packets installed: sends the
	/// buffered commands in a player packet to everybody, then takes in the others' packets.
	virtual void ProcessGameMessagePackets();
	/// Installs the game's side of the player packets (null: none); returns the previous one.
	PlayerPacketGame *SetPlayerPacketGame(PlayerPacketGame *game);
	/// The receiving side's state; its own slot is the local player's.
	PlayerPacketReceiver packetReceiver;
	virtual void ApplyDeltaInfo() { }
	/// A new game that loaded no save takes the players' town portals and the quests from the level deltas.
	virtual void DeltaLoadPortalsAndQuests();

	/// The host-authoritative mode's questions (multiplayer/game_data.hpp).
	virtual bool IsAsyncNetActive();
	virtual bool IsWorldAuthority();
	/// The mode's steps around each tick (multiplayer/async_net.hpp): whether this side runs the world
	/// tick, the driver before the tick, the client's prediction in place of the world tick, and the
	/// authority's world step after it.
	virtual bool RunsWorldSimulation();
	virtual void AsyncNetBeforeTick();
	virtual void PredictLocalPlayer();
	virtual void AuthorityWorldStep();

	// Level changes: the level deltas of the game (multiplayer/level_delta.hpp), with the world's side
	/// installed by the game (`SetLevelDeltaWorld`); without it nothing is taken from or put into the world.
	/// Before a level is left: its monsters and explored map go into its delta.
	virtual void DeltaLeaveSync();
	/// Whether the level is restored from its level file rather than from its delta. Least: never.
	virtual bool HasLevelDelta() { return false; }
	/// After a level is generated: its delta is applied to it.
	virtual void DeltaLoadLevel();
	/// Forgets every level delta, portal and quest (a new game).
	virtual void DeltaClear();
	/// In a multiplayer game, the local player's level delta notes a monster's death at its tile, or its
	/// life when that is lower than the noted one.
	virtual void RecordMonsterDeathInDelta(std::size_t monster, int x, int y);
	virtual void RecordMonsterLifeInDelta(std::size_t monster, int32_t life);
	/// In a multiplayer game, the local player's level delta notes the floor item at its tile as taken.
	virtual void RecordFloorItemTakenInDelta(const Item &item);
	/// A monster sync of another player (multiplayer/monster_sync.hpp): its entries go into the level's
	/// delta. The local level's live monsters are left as they are: every peer runs them from the same
	/// turns, and a sync written a few ticks before it arrives would pull them back.
	virtual void ApplyMonsterSyncRecord(uint8_t sender, std::span<const uint8_t> record);
	/// Which of the local level's monsters the next player packet's monster sync starts with.
	MonsterSyncWriter monsterSync;

	/// Command senders.
	/// A command of its id alone.
	virtual void SendNetCommand(bool highPriority, uint8_t command);
	/// Damage that one player's missile did to another (1/64 points), for the target's machine to apply.
	virtual void SendPlayerDamageCommand(bool highPriority, uint8_t target, uint32_t damage, uint8_t damageType);
	/// Damage done to a monster (1/64 points), for the other machines to take into the monster's life (32).
	virtual void SendMonsterDamage(bool highPriority, uint16_t monster, uint32_t damage);
	virtual void SendParam1Command(bool highPriority, uint8_t command, int32_t param);
	/// A command of two parameters and no tile; never suppressed as a repeat.
	virtual void SendParam2Command(bool highPriority, uint8_t command, int32_t param1, int32_t param2);
	/// A command of up to four parameters and no tile.
	virtual void SendParam4Command(bool highPriority, uint8_t command, int32_t param1, int32_t param2 = 0, int32_t param3 = 0,
	    int32_t param4 = 0);
	/// A command naming a tile, alone or with one to four parameters. Every form sends through
	/// `SendLocationParam4Command`, the unused parameters 0.
	void SendLocationCommand(bool highPriority, uint8_t command, int32_t x, int32_t y);
	void SendLocationParam1Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1);
	void SendLocationParam2Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1, int32_t param2);
	void SendLocationParam3Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1, int32_t param2, int32_t param3);
	virtual void SendLocationParam4Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1, int32_t param2,
	    int32_t param3, int32_t param4);
	/// An item command with the packed item (put, spawn, new floor item). Least: queued as a location
	/// command with the item's seed, until items are packed for the wire.
	virtual void SendItemCommandAt(bool highPriority, uint8_t command, int32_t x, int32_t y, const Item &item);
	/// The quest-state command (71): the quest's id, state, log flag, both progress values and message. Least:
	/// queued with the id as x, the state as y and the rest as the parameters.
	virtual void SendQuestCommand(bool highPriority, uint8_t quest, uint8_t state, bool logged, uint8_t progress1, uint8_t progress2,
	    int16_t message);
	/// Records a new floor item in the change record of the local player's level (multiplayer). Least:
	/// there are no level change records yet.
	virtual void RecordFloorItemInLevelDelta(int floorIndex) { (void)floorIndex; }
	/// The authority opens the interaction of a player's targeted spell (`OpenAuthorityInteraction`,
	/// multiplayer/async_net.hpp); the spell id is the interaction's kind.
	virtual void RecordAuthoritativeAction(int player, int spell);
	/// With the host-authoritative protocol on, sends the store command to the authority as an input
	/// (`SubmitInputToAuthority`, kept in `authorityRequests` too) and returns true; otherwise false, and the
	/// caller trades locally.
	virtual bool QueueStoreInput(uint8_t kind, int32_t argument, int32_t seed);
	/// With the host-authoritative protocol on, sends an input record to the authority (kept in
	/// `authorityRequests` too); false when the protocol is off or the input backlog is full.
	virtual bool SubmitAuthorityInput(std::span<const uint8_t> record);
	/// The authority's handling of a request that player `player` sent: a store command goes to the
	/// installed store command handler, an item exchange to the item exchange handler. False (nothing
	/// done) on any side but the authority of the protocol, for a player outside the table, or for bytes
	/// that are no known request.
	virtual bool HandleAuthorityRequest(int player, std::span<const uint8_t> request);
	std::vector<std::vector<uint8_t>> authorityRequests;
	/// Announces a summoned monster to the others: its command record (79) goes into the high-priority buffer.
	virtual void SendMonsterSpawn(const SummonMessage &message);
	std::vector<NetCommand> queuedCommands;
	/// The wire records of the sent commands, waiting for the next player packet.
	NetMessageBuffer highPriorityMessages;
	NetMessageBuffer lowPriorityMessages;
	/// The last repeat-checked command sent in this tick.
	LastSentCommand lastSentCommand;

protected:
	/// Queues the command and applies it locally through the installed handler; on the authority of the
	/// host-authoritative mode a command of the input path waits for its engine instead
	/// (`QueueOwnCommandOnAuthority`), which applies it through the same handler.
	void QueueAndApply(const NetCommand &command);
	void QueueAndApply(const NetCommand &command, std::span<const uint8_t> record);
	/// The wire record of a command of tile and parameters.
	static std::vector<uint8_t> RecordOf(const NetCommand &command);
	/// Put a command's wire record into the high- or low-priority buffer of the next player packet (a
	/// record that does not fit reaches no other player). With the host-authoritative mode on the record
	/// goes to the authority instead; a high-priority one the route refuses is dropped, a low-priority one
	/// goes the classic way.
	void SendHighPriorityMessage(std::span<const uint8_t> record);
	void SendLowPriorityMessage(std::span<const uint8_t> record);
	/// Sends the command's record by its priority and queues the command, without applying it here.
	void SendAndQueue(const NetCommand &command);
	/// With the host-authoritative mode on, the record goes to the authority instead of a player packet
	/// (on the authority itself into no packet); true when the classic buffers are to be left alone.
	bool RouteToAuthority(bool highPriority, std::span<const uint8_t> record);
	/// True when the same checked command went out in this tick already.
	bool IsRepeat(uint8_t id, int32_t x, int32_t y, std::array<int32_t, 4> params);

public:
	/// Status flags of the player slots.
	uint32_t PlayerNetStatus[4] = {};

private:
	PlayerPacketGame *packetGame_ = nullptr;
	bool mutexHeld_ = false;
	/// Hands the newcomer requests of the turn sequence to the slots' state.
	void TakeTurnOutcome();
	LevelDataWait *levelDataWait_ = nullptr;
	/// A game was opened by `NetInit`: the turns go through its back end.
	bool gameOpen_ = false;
};

/// The world's side of the level deltas: the delta index of the local player's level, what leaving a level
/// records from the world, and what entering one applies to it. Installed by the game; unset ones do nothing.
struct LevelDeltaWorld {
	uint8_t (*levelIndex)() = nullptr;
	void (*leave)(LevelDeltaStore &store, uint8_t level) = nullptr;
	void (*load)(LevelDeltaStore &store, uint8_t level) = nullptr;
	/// The local level's live monsters by index, for the monster sync of a player packet (none while the
	/// local player changes level).
	std::vector<MonsterSyncEntry> (*monsterSync)() = nullptr;
	/// The live quests into the store's quest deltas (before the store is sent to a joiner).
	void (*recordQuests)(LevelDeltaStore &store) = nullptr;
	/// The store's portals and quests into the game (a new game that loaded no save).
	void (*loadPortalsAndQuests)(const LevelDeltaStore &store) = nullptr;
};
void SetLevelDeltaWorld(LevelDeltaWorld world);
/// The world's side installed now.
[[nodiscard]] LevelDeltaWorld GetLevelDeltaWorld();

/// What the turn step does to the game: end it (the game-running flag) and, in a multiplayer game, seed
/// the monsters from the game loop counter. Installed by the game; unset ones do nothing.
struct NetTurnHooks {
	void (*endGame)() = nullptr;
	void (*seedMonsters)(uint32_t gameLoopCounter) = nullptr;
	/// The game's level seeds from its game seed (the town's already a local value).
	void (*setLevelSeeds)(const std::array<uint32_t, 25> &seeds) = nullptr;
	/// Makes the record of the slot the game gave this machine the local player's (a joiner's is not 0).
	void (*setLocalSlot)(uint8_t slot) = nullptr;
	/// The selected value of the Survivors profile while the Survivors mode is active, else -1 (unset: -1).
	int32_t (*survivorsProfileValue)() = nullptr;
};
void SetNetTurnHooks(NetTurnHooks hooks);
/// The hooks installed now.
[[nodiscard]] NetTurnHooks GetNetTurnHooks();

/// Applies a command the local player sent on this machine too (every command is also carried out by its
/// sender). The game installs the least handler of the player-action commands until the network
/// messages' own handlers exist; null: none.
using LocalCommandHandler = void (*)(const NetCommand &command);
LocalCommandHandler SetLocalCommandHandler(LocalCommandHandler handler);
/// Carries out a command for the local player through the installed handler (none: nothing happens).
void ApplyLocalCommand(const NetCommand &command);
/// A copy of the item last sent with `SendItemCommandAt`: the local player's own put (9) places this copy,
/// since its command carries the item's key alone.
[[nodiscard]] const Item &LastSentItem();
/// Makes the item the one the local player's put places: the authority's own put-down, carried out when
/// its engine applies it, places the item that left the hand with it.
void SetLastSentItem(const Item &item);

/// Carries out a store command the authority received from a player; the stores install it. Null: none.
using StoreCommandHandler = bool (*)(int player, const StoreCommandMessage &message);
StoreCommandHandler SetStoreCommandHandler(StoreCommandHandler handler);

/// The request kind byte of an item exchange: a change of the player's held item (what it gave, what it
/// received) and a gold amount, which the authority carries out on its copy of the player.
inline constexpr uint8_t ItemExchangeRequestKind = 247;
/// Carries out an item exchange request (its whole bytes) the authority received from a player; the
/// packed items' owner installs it. Null: none.
using ItemExchangeHandler = bool (*)(int player, std::span<const uint8_t> request);
ItemExchangeHandler SetItemExchangeHandler(ItemExchangeHandler handler);

MultiplayerServices &GetMultiplayerServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
MultiplayerServices *SetMultiplayerServices(MultiplayerServices *services);

} // namespace morvellian
