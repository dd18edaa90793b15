#include "multiplayer/multiplayer_services.hpp"

#include "multiplayer/async_net.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/monster_sync.hpp"
#include "multiplayer/net_events.hpp"

#include <SDL.h>

#include <bit>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "items/item.hpp"
#include "network/base.hpp"
#include "network/network.hpp"
#include "network/tcp_settings.hpp"
#include "options/options.hpp"
#include "utils/log.hpp"
#include "utils/sdl_mutex.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<MultiplayerServices> slot;
LocalCommandHandler localHandler = nullptr;
StoreCommandHandler storeHandler = nullptr;
ItemExchangeHandler exchangeHandler = nullptr;
NetTurnHooks turnHooks;
LevelDeltaWorld deltaWorld;
Item ItemLimbo;

} // namespace

const Item &LastSentItem()
{
	return ItemLimbo;
}

void SetLastSentItem(const Item &item)
{
	ItemLimbo = item;
}

LocalCommandHandler SetLocalCommandHandler(LocalCommandHandler handler)
{
	const LocalCommandHandler previous = localHandler;
	localHandler = handler;
	return previous;
}

void ApplyLocalCommand(const NetCommand &command)
{
	if (localHandler != nullptr)
		localHandler(command);
}

StoreCommandHandler SetStoreCommandHandler(StoreCommandHandler handler)
{
	const StoreCommandHandler previous = storeHandler;
	storeHandler = handler;
	return previous;
}

ItemExchangeHandler SetItemExchangeHandler(ItemExchangeHandler handler)
{
	const ItemExchangeHandler previous = exchangeHandler;
	exchangeHandler = handler;
	return previous;
}

std::vector<uint8_t> EncodeSummonCommand(const SummonMessage &message)
{
	return { CmdMonsterSpawn, static_cast<uint8_t>(message.x), static_cast<uint8_t>(message.y), message.direction, message.typeSlot, 0, message.monster, 0,
		message.player, message.spellLevel, static_cast<uint8_t>(message.randomState), static_cast<uint8_t>(message.randomState >> 8),
		static_cast<uint8_t>(message.randomState >> 16), static_cast<uint8_t>(message.randomState >> 24) };
}

std::optional<SummonMessage> DecodeSummonCommand(std::span<const uint8_t> record)
{
	constexpr std::size_t Size = 14;
	constexpr unsigned MonsterLimit = 200;
	if (record.size() != Size || record[0] != CmdMonsterSpawn)
		return std::nullopt;
	const unsigned typeSlot = record[4] | (record[5] << 8);
	const unsigned monster = record[6] | (record[7] << 8);
	// The monster table has 200 records; a type slot past a byte names none of a level's types.
	if (monster >= MonsterLimit || typeSlot > 0xFF)
		return std::nullopt;
	const uint32_t state = static_cast<uint32_t>(record[10]) | (static_cast<uint32_t>(record[11]) << 8) | (static_cast<uint32_t>(record[12]) << 16)
	    | (static_cast<uint32_t>(record[13]) << 24);
	return SummonMessage { record[1], record[2], record[3], static_cast<uint8_t>(typeSlot), static_cast<uint8_t>(monster), state, record[8], record[9] };
}

void MultiplayerServices::SendMonsterSpawn(const SummonMessage &message)
{
	SendHighPriorityMessage(EncodeSummonCommand(message));
}

std::array<uint8_t, StoreCommandMessageSize> EncodeStoreCommand(const StoreCommandMessage &message)
{
	std::array<uint8_t, StoreCommandMessageSize> bytes {};
	bytes[0] = StoreCommandRequestKind;
	bytes[1] = message.kind;
	const auto put = [&bytes](std::size_t at, int32_t value) {
		const auto bits = static_cast<uint32_t>(value);
		for (std::size_t i = 0; i < 4; ++i)
			bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
	};
	put(2, message.argument);
	put(6, message.seed);
	return bytes;
}

std::optional<StoreCommandMessage> DecodeStoreCommand(std::span<const uint8_t> bytes)
{
	if (bytes.size() != StoreCommandMessageSize || bytes[0] != StoreCommandRequestKind)
		return std::nullopt;
	const auto get = [bytes](std::size_t at) {
		uint32_t bits = 0;
		for (std::size_t i = 0; i < 4; ++i)
			bits |= uint32_t { bytes[at + i] } << (8 * i);
		return static_cast<int32_t>(bits);
	};
	return StoreCommandMessage { bytes[1], get(2), get(6) };
}

bool MultiplayerServices::QueueStoreInput(uint8_t kind, int32_t argument, int32_t seed)
{
	if (!IsAsyncNetActive())
		return false;
	const auto bytes = EncodeStoreCommand({ kind, argument, seed });
	authorityRequests.emplace_back(bytes.begin(), bytes.end());
	// A refused request is not reported: the next world shows the store as the authority has it.
	(void)SubmitInputToAuthority(bytes);
	return true;
}

bool MultiplayerServices::HandleAuthorityRequest(int player, std::span<const uint8_t> request)
{
	if (!IsAsyncNetActive() || !IsWorldAuthority() || player < 0 || player >= static_cast<int>(NetSlots.size()))
		return false;
	if (!request.empty() && request[0] == ItemExchangeRequestKind)
		return exchangeHandler != nullptr && exchangeHandler(player, request);
	const std::optional<StoreCommandMessage> message = DecodeStoreCommand(request);
	return message && storeHandler != nullptr && storeHandler(player, *message);
}

bool MultiplayerServices::SubmitAuthorityInput(std::span<const uint8_t> record)
{
	if (!IsAsyncNetActive() || !SubmitInputToAuthority(record))
		return false;
	authorityRequests.emplace_back(record.begin(), record.end());
	return true;
}

void MultiplayerServices::QueueAndApply(const NetCommand &command)
{
	QueueAndApply(command, RecordOf(command));
}

void MultiplayerServices::QueueAndApply(const NetCommand &command, std::span<const uint8_t> record)
{
	queuedCommands.push_back(command);
	// A client of the host-authoritative mode hands its commands to the authority instead; the world it
	// sees comes back in the authority's snapshots. The authority's own inputs wait for the engine too,
	// which carries them out in order with the clients' ones.
	if (IsAsyncNetActive() && !morvellian::IsWorldAuthority() && RouteToAuthority(command.highPriority, record))
		return;
	if (QueueOwnCommandOnAuthority(record))
		return;
	command.highPriority ? SendHighPriorityMessage(record) : SendLowPriorityMessage(record);
	if (localHandler != nullptr)
		localHandler(command);
}

void MultiplayerServices::SendHighPriorityMessage(std::span<const uint8_t> record)
{
	if (RouteToAuthority(true, record))
		return;
	(void)highPriorityMessages.Append(record);
}

void MultiplayerServices::SendLowPriorityMessage(std::span<const uint8_t> record)
{
	if (RouteToAuthority(false, record))
		return;
	(void)lowPriorityMessages.Append(record);
}

void MultiplayerServices::SendAndQueue(const NetCommand &command)
{
	const std::vector<uint8_t> record = RecordOf(command);
	command.highPriority ? SendHighPriorityMessage(record) : SendLowPriorityMessage(record);
	queuedCommands.push_back(command);
}

bool MultiplayerServices::RouteToAuthority(bool highPriority, std::span<const uint8_t> record)
{
	if (!IsAsyncNetActive())
		return false;
	// The authority sends no player packets: its own inputs go to its engine (`QueueAndApply`), the rest
	// it carries out at once.
	if (morvellian::IsWorldAuthority())
		return true;
	// While a world is applied nothing new is routed: a high-priority command is dropped, a low-priority
	// one goes the classic way.
	return RouteCommandToAuthority(record) || highPriority;
}

bool MultiplayerServices::IsRepeat(uint8_t id, int32_t x, int32_t y, std::array<int32_t, 4> params)
{
	std::array<uint16_t, 5> wide {};
	for (std::size_t i = 0; i < params.size(); ++i)
		wide[i] = static_cast<uint16_t>(params[i]);
	return IsRepeatedPlayerCommand(lastSentCommand, id, x, y, wide);
}

std::vector<uint8_t> MultiplayerServices::RecordOf(const NetCommand &command)
{
	return EncodeCommandRecord(command.id, command.x, command.y, { command.params[0], command.params[1], command.params[2], command.params[3] });
}

MultiplayerServices &GetMultiplayerServices()
{
	return slot.Get();
}

MultiplayerServices *SetMultiplayerServices(MultiplayerServices *services)
{
	return slot.Set(services);
}

bool MultiplayerServices::NetInit(bool singlePlayer)
{
	net::SetTcpSettingsQuery([] {
		const NetworkOptions &network = OptionsInstance().Network;
		return net::TcpSettings { network.szBindAddress, *network.port };
	});
	// A multiplayer game opens the connection the front end's choice names; without one the front end's game
	// selection screens ask for it, and without a choice after them the player backed out.
	if (!singlePlayer && !PendingConnectionChoice())
		(void)ShowGameSelectionScreens({});
	std::optional<ConnectionChoice> choice = PendingConnectionChoice();
	if (!singlePlayer && !choice)
		return false;
	NetworkLockBarrier();
	net::SetAsyncModeQuery([] { return CurrentGameData.syncMode == HostAuthoritativeSyncMode; });
	// A Survivors co-op hunt says so in its game record, and only a Survivors hunt takes part in one.
	const int32_t modeValue = turnHooks.survivorsProfileValue == nullptr ? -1 : turnHooks.survivorsProfileValue();
	const int32_t survivorsValue = singlePlayer ? -1 : modeValue;
	const bool survivors = survivorsValue >= 0;
	GameData gameData = InitGameData(!singlePlayer, static_cast<uint8_t>(GameDifficulty), survivors ? survivorsValue : 0, survivors);
	// A host-given seed makes the game the same on every run; every game otherwise takes the local
	// generator's state, so that each game (a solo one, a hunt's drafts and rings) is one of its own.
	if (const std::optional<std::array<uint32_t, 4>> seed = HostGameSeed())
		gameData.gameSeed = *seed;
	else {
		const Xoshiro128 state = ReserveLocalSequence();
		gameData.gameSeed = { state.s0, state.s1, state.s2, state.s3 };
	}
	for (NetSlotState &state : NetSlots) {
		state.joined = false;
		state.left = false;
		state.leaveReason = 0;
		state.sendLevelData = false;
		state.infoOffset = 0;
	}
	NetGame.gameDestroyed = false;
	NetGame.somebodyWon = false;
	int ownId = 0;
	if (singlePlayer) {
		// A solo game is an offline game: the loopback back end hosts it.
		SelectedProvider = NetProvider::Offline;
		if (!InitNetworkProvider(NetProvider::Offline, &gameData))
			return false;
		if (!SNetCreateGame(nullptr, nullptr, reinterpret_cast<const char *>(&gameData), sizeof(gameData), &ownId))
			return false;
	} else {
		std::expected<int, std::string> opened = OpenChosenGame(*choice, gameData);
		// With the front end's screens, a game that could not be opened shows them again with its reason.
		while (!opened && HasGameSelectionScreens()) {
			connectionError = opened.error();
			LogError("{}", connectionError);
			ForgetConnectionChoice();
			if (!ShowGameSelectionScreens(connectionError))
				return false;
			choice = PendingConnectionChoice();
			if (!choice)
				return false;
			opened = OpenChosenGame(*choice, gameData);
		}
		if (!opened) {
			connectionError = opened.error();
			LogError("{}", connectionError);
			return false;
		}
		ownId = *opened;
		if (!IsGameDataCompatible(gameData, survivors)) {
			connectionError = std::string(IncompatibleGameText);
			LogError("{}", connectionError);
			LeaveNetworkGame(LeaveReasonNormal);
			(void)DestroyNetworkProvider();
			return false;
		}
		if (ownId < 0 || ownId >= static_cast<int>(std::size(PlayerNetStatus))) {
			LeaveNetworkGame(LeaveReasonNormal);
			(void)DestroyNetworkProvider();
			return false;
		}
		connectionError.clear();
		// The chosen hero becomes the player of the slot the game gave this machine.
		if (turnHooks.setLocalSlot != nullptr)
			turnHooks.setLocalSlot(static_cast<uint8_t>(ownId));
		// A joiner joins a running game: it waits for the level data and marks its first turn.
		NetSlots[ownId].joined = choice->game == GameChoice::Join;
		RegisterNetworkEventHandlers();
	}
	CurrentGameData = gameData;
	MultiplayerFlag = !singlePlayer;
	// A new game starts with empty message buffers, no level deltas and no slot being waited for.
	highPriorityMessages.Clear();
	lowPriorityMessages.Clear();
	DeltaClear();
	monsterSync.Reset();
	packetReceiver = { static_cast<uint8_t>(ownId), {} };
	for (uint32_t &status : PlayerNetStatus)
		status = 0;
	PlayerNetStatus[ownId] = PlayerStatusConnected;
	turns.tickDelay = static_cast<uint32_t>(TickDelay());
	turns.slots = { static_cast<uint8_t>(ownId), {}, 4 };
	turns.turnSequence = 0;
	turns.gameLoopCounter = 0;
	turns.waitTimerArmed = false;
	NetGame.levelDataSender = static_cast<uint8_t>(ownId);
	NetLevelDataReceive().sender = static_cast<uint8_t>(ownId);
	NetGame.initialised = true;
	if (turnHooks.setLevelSeeds != nullptr) {
		// The levels come from the game's seed, the same for every player; the town is each one's own.
		std::array<uint32_t, 25> seeds = LevelSeedsFromGameSeed(CurrentGameData.gameSeed);
		seeds[0] = NextLocalRandom();
		turnHooks.setLevelSeeds(seeds);
	}
	const bool newcomer = NetSlots[ownId].joined;
	SetTurnThreadRunning(false);
	turns.StartTurnThread(newcomer, MultiplayerFlag);
	(void)turns.SendTurns(0, 0);
	gameOpen_ = true;
	// A host-authoritative game sends no level data: the authority's worlds bring the levels.
	const bool levelData = !MultiplayerFlag || CurrentGameData.syncMode != HostAuthoritativeSyncMode;
	if (newcomer && levelData && levelDataWait_ != nullptr
	    && !WaitForLevelData(*levelDataWait_, NetBufferedMessages(), NetLevelDataReceive())) {
		NetClose();
		return false;
	}
	AsyncNetStart();
	return true;
}

void MultiplayerServices::NetClose()
{
	AsyncNetStop();
	// The turn thread ends before the game it sends turns for.
	SetTurnThreadRunning(true);
	turns.StopTurnThread();
	const bool wasOpen = gameOpen_;
	gameOpen_ = false;
	NetGame.initialised = false;
	if (wasOpen && MultiplayerFlag)
		UnregisterNetworkEventHandlers();
	LeaveNetworkGame(LeaveReasonNormal);
	queuedCommands.clear();
}

int32_t MultiplayerServices::TickRate()
{
	const int rate = *OptionsInstance().Gameplay.tickRate;
	return rate > 0 ? rate : 20;
}

int32_t MultiplayerServices::CurrentTimeMs()
{
	return EmbeddedFlag ? HostClockMs() : static_cast<int32_t>(SDL_GetTicks());
}

bool MultiplayerServices::IsAnotherPlayerConnected()
{
	for (int slot = 1; slot < 4; slot++) {
		if ((PlayerNetStatus[slot] & PlayerStatusConnected) != 0)
			return true;
	}
	return false;
}

bool MultiplayerServices::IsGameTickDue(bool &drawFrame)
{
	// The game speed may change while a solo game runs.
	turns.tickDelay = static_cast<uint32_t>(TickDelay());
	return turns.IsGameTickDue(&drawFrame, MultiplayerFlag && IsAnotherPlayerConnected());
}

SdlMutex &NetTurnMutex()
{
	static SdlMutex mutex;
	return mutex;
}

namespace {

// Created at process start, before the game thread or any turn work runs; a failure is fatal there.
[[maybe_unused]] SdlMutex &TurnMutexAtStart = NetTurnMutex();

} // namespace

void SetLevelDeltaWorld(LevelDeltaWorld world)
{
	deltaWorld = world;
}

LevelDeltaWorld GetLevelDeltaWorld()
{
	return deltaWorld;
}

void MultiplayerServices::DeltaLeaveSync()
{
	if (MultiplayerFlag && deltaWorld.leave != nullptr && deltaWorld.levelIndex != nullptr)
		deltaWorld.leave(NetLevelDeltas(), deltaWorld.levelIndex());
}

void MultiplayerServices::DeltaLoadLevel()
{
	if (MultiplayerFlag && deltaWorld.load != nullptr && deltaWorld.levelIndex != nullptr)
		deltaWorld.load(NetLevelDeltas(), deltaWorld.levelIndex());
}

void MultiplayerServices::DeltaLoadPortalsAndQuests()
{
	if (MultiplayerFlag && deltaWorld.loadPortalsAndQuests != nullptr)
		deltaWorld.loadPortalsAndQuests(NetLevelDeltas());
}

void MultiplayerServices::RecordMonsterDeathInDelta(std::size_t monster, int x, int y)
{
	if (MultiplayerFlag && deltaWorld.levelIndex != nullptr)
		NetLevelDeltas().DeltaKillMonster(deltaWorld.levelIndex(), monster, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

void MultiplayerServices::RecordMonsterLifeInDelta(std::size_t monster, int32_t life)
{
	if (MultiplayerFlag && deltaWorld.levelIndex != nullptr)
		NetLevelDeltas().DeltaMonsterHitPoints(deltaWorld.levelIndex(), monster, life);
}

void MultiplayerServices::RecordFloorItemTakenInDelta(const Item &item)
{
	if (MultiplayerFlag && deltaWorld.levelIndex != nullptr)
		(void)NetLevelDeltas().DeltaGetItem(deltaWorld.levelIndex(), static_cast<uint8_t>(item.position.x), static_cast<uint8_t>(item.position.y),
		    PrepareItemForNetwork(item));
}

void MultiplayerServices::ApplyMonsterSyncRecord(uint8_t sender, std::span<const uint8_t> record)
{
	if (!MultiplayerFlag)
		return;
	const bool awaiting = NetBufferedMessages().state == BufferingState::Waiting;
	(void)ApplyMonsterSync(record, sender, packetReceiver.ownSlot, awaiting, NetLevelDeltas());
}

void MultiplayerServices::DeltaClear()
{
	NetLevelDeltas().Clear();
}

void SetNetTurnHooks(NetTurnHooks hooks)
{
	turnHooks = hooks;
}

NetTurnHooks GetNetTurnHooks()
{
	return turnHooks;
}

bool MultiplayerServices::ProcessNetworkTurn()
{
	turns.tickDelay = static_cast<uint32_t>(TickDelay());
	if (!gameOpen_) {
		// No game was opened (a game run without a network layer): the clock alone paces the ticks.
		turns.lastTick += static_cast<uint32_t>(TickDelay());
		return true;
	}
	if (NetGame.gameDestroyed) {
		if (turnHooks.endGame != nullptr)
			turnHooks.endGame();
		return false;
	}
	TakeTurnOutcome();
	for (uint8_t player = 0; player < NetSlots.size(); ++player) {
		if (!NetSlots[player].sendLevelData)
			continue;
		NetSlots[player].sendLevelData = false;
		// The newcomer gets the quests as they stand.
		if (deltaWorld.recordQuests != nullptr)
			deltaWorld.recordQuests(NetLevelDeltas());
		(void)DeltaExportData(NetLevelDeltas(), player);
	}
	turns.turnSequence = turns.SendTurns(turns.turnSequence, 1);
	bool sendAsync = false;
	if (!turns.ReceiveTurns(sendAsync)) {
		const uint32_t now = turns.clock();
		if (turns.waitTimerArmed && now - turns.waitTimerStart > 20000) {
			if (turnHooks.endGame != nullptr)
				turnHooks.endGame();
		} else if (turns.waitTimerArmed && now - turns.waitTimerStart >= 10000) {
			for (uint8_t player = 0; player < turns.slotTurns.size(); ++player) {
				const uint32_t status = turns.slotTurns[player].status;
				if ((status & net::TurnStatusConnected) != 0 && (status & net::TurnStatusActive) == 0)
					(void)SNetDropPlayer(player, LeaveReasonTimeout);
			}
		}
		return false;
	}
	turns.waitTimerArmed = false;
	TakeTurnOutcome();
	++turns.gameLoopCounter;
	if (MultiplayerFlag && turnHooks.seedMonsters != nullptr)
		turnHooks.seedMonsters(std::rotr(turns.gameLoopCounter, 8));
	return true;
}

void MultiplayerServices::TakeTurnOutcome()
{
	// What the turn sequence learnt about newcomers, on this thread or the turn thread.
	for (uint8_t player = 0; player < NetSlots.size(); ++player) {
		if (turns.slots.sendLevelDataTo[player]) {
			turns.slots.sendLevelDataTo[player] = false;
			NetSlots[player].sendLevelData = true;
		}
	}
	if (turns.slots.levelDataSender < NetSlots.size()) {
		NetGame.levelDataSender = turns.slots.levelDataSender;
		NetLevelDataReceive().sender = turns.slots.levelDataSender;
		turns.slots.levelDataSender = 4;
	}
}

void MultiplayerServices::SetTurnThreadRunning(bool released)
{
	// Locking twice or unlocking a mutex the thread does not hold is undefined, so only changes count.
	if (released && mutexHeld_) {
		mutexHeld_ = false;
		NetTurnMutex().unlock();
	} else if (!released && !mutexHeld_) {
		NetTurnMutex().lock();
		mutexHeld_ = true;
	}
}

void MultiplayerServices::SendNetCommand(bool highPriority, uint8_t command)
{
	QueueAndApply({ command, highPriority, 0, 0, { 0, 0, 0, 0 } });
}

void MultiplayerServices::SendPlayerDamageCommand(bool highPriority, uint8_t target, uint32_t damage, uint8_t damageType)
{
	SendAndQueue({ CmdPlayerDamage, highPriority, 0, 0, { target, static_cast<int32_t>(damage), damageType, 0 } });
}

void MultiplayerServices::SendMonsterDamage(bool highPriority, uint16_t monster, uint32_t damage)
{
	QueueAndApply({ CmdMonsterDamage, highPriority, 0, 0, { monster, static_cast<int32_t>(damage), 0, 0 } });
}

void MultiplayerServices::SendParam1Command(bool highPriority, uint8_t command, int32_t param)
{
	if (IsRepeat(command, 0, 0, { param, 0, 0, 0 }))
		return;
	QueueAndApply({ command, highPriority, 0, 0, { param, 0, 0, 0 } });
}

void MultiplayerServices::SendParam4Command(bool highPriority, uint8_t command, int32_t param1, int32_t param2, int32_t param3, int32_t param4)
{
	if (IsRepeat(command, 0, 0, { param1, param2, param3, param4 }))
		return;
	SendAndQueue({ command, highPriority, 0, 0, { param1, param2, param3, param4 } });
}

void MultiplayerServices::SendParam2Command(bool highPriority, uint8_t command, int32_t param1, int32_t param2)
{
	SendAndQueue({ command, highPriority, 0, 0, { param1, param2, 0, 0 } });
}

void MultiplayerServices::SendLocationCommand(bool highPriority, uint8_t command, int32_t x, int32_t y)
{
	SendLocationParam4Command(highPriority, command, x, y, 0, 0, 0, 0);
}

void MultiplayerServices::SendLocationParam1Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1)
{
	SendLocationParam4Command(highPriority, command, x, y, param1, 0, 0, 0);
}

void MultiplayerServices::SendLocationParam2Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1, int32_t param2)
{
	SendLocationParam4Command(highPriority, command, x, y, param1, param2, 0, 0);
}

void MultiplayerServices::SendLocationParam3Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1, int32_t param2,
    int32_t param3)
{
	SendLocationParam4Command(highPriority, command, x, y, param1, param2, param3, 0);
}

void MultiplayerServices::SendLocationParam4Command(bool highPriority, uint8_t command, int32_t x, int32_t y, int32_t param1, int32_t param2,
    int32_t param3, int32_t param4)
{
	if (IsRepeat(command, x, y, { param1, param2, param3, param4 }))
		return;
	QueueAndApply({ command, highPriority, x, y, { param1, param2, param3, param4 } });
}

void MultiplayerServices::SendItemCommandAt(bool highPriority, uint8_t command, int32_t x, int32_t y, const Item &item)
{
	ItemLimbo = item;
	const uint32_t sequence = AsyncEngine().NextCommandSeq();
	QueueAndApply({ command, highPriority, x, y, { static_cast<int32_t>(item.seed), item.IDidx, item.createInfo, 0 } },
	    EncodeItemAtCommand(command, static_cast<uint8_t>(x), static_cast<uint8_t>(y), PrepareItemForNetwork(item)));
	// The authority's own put-down waits in its engine: the item that left the hand waits with it.
	if (command == CmdPutItem && IsAsyncNetActive() && morvellian::IsWorldAuthority() && AsyncEngine().NextCommandSeq() != sequence)
		AsyncSession().ownPutItems.emplace_back(sequence, item);
}

PlayerPacketGame *MultiplayerServices::SetPlayerPacketGame(PlayerPacketGame *game)
{
	PlayerPacketGame *const previous = packetGame_;
	packetGame_ = game;
	return previous;
}

void MultiplayerServices::ProcessGameMessagePackets()
{
	if (!MultiplayerFlag || packetGame_ == nullptr)
		return;
	// The commands kept while this player waited for the level data replay before anything newer.
	if (NetBufferedMessages().state == BufferingState::Normal && !NetBufferedMessages().blocks().empty())
		NetBufferedMessages().RunBufferedMessages(*packetGame_);
	packetGame_->RunTimedCommands(static_cast<uint32_t>(CurrentTimeMs()));
	// The host-authoritative mode builds no player packets: its worlds and inputs travel as protocol packets.
	if (!IsAsyncNetActive())
		(void)SendPlayerPacket(highPriorityMessages, lowPriorityMessages, packetGame_->LocalHeader(), NormalMessageSize,
		    [this](std::vector<uint8_t> &records, std::size_t room) {
			    if (deltaWorld.monsterSync == nullptr || deltaWorld.levelIndex == nullptr)
				    return room;
			    const std::vector<MonsterSyncEntry> monsters = deltaWorld.monsterSync();
			    return monsterSync.Write(records, room, deltaWorld.levelIndex(), monsters);
		    });
	const std::array<uint32_t, 4> status { PlayerNetStatus[0], PlayerNetStatus[1], PlayerNetStatus[2], PlayerNetStatus[3] };
	(void)ProcessPlayerPackets(*packetGame_, packetReceiver, status, static_cast<uint32_t>(CurrentTimeMs()));
	ProcessPlayerDepartures();
}

bool MultiplayerServices::IsAsyncNetActive()
{
	return morvellian::IsAsyncNetActive();
}

bool MultiplayerServices::IsWorldAuthority()
{
	return morvellian::IsWorldAuthority();
}

bool MultiplayerServices::RunsWorldSimulation()
{
	return morvellian::RunsWorldSimulation();
}

void MultiplayerServices::AsyncNetBeforeTick()
{
	morvellian::AsyncNetBeforeTick();
}

void MultiplayerServices::PredictLocalPlayer()
{
	morvellian::PredictLocalPlayer();
}

void MultiplayerServices::AuthorityWorldStep()
{
	morvellian::AuthorityWorldStep();
}

void MultiplayerServices::RecordAuthoritativeAction(int player, int spell)
{
	OpenAuthorityInteraction(player, static_cast<uint8_t>(spell));
}

void MultiplayerServices::SendQuestCommand(bool highPriority, uint8_t quest, uint8_t state, bool logged, uint8_t progress1, uint8_t progress2,
    int16_t message)
{
	const std::vector<uint8_t> record = EncodeQuestCommand(quest, state, logged, progress1, progress2, static_cast<uint16_t>(message));
	highPriority ? SendHighPriorityMessage(record) : SendLowPriorityMessage(record);
	queuedCommands.push_back({ CmdQuest, highPriority, quest, state, { logged ? 1 : 0, progress1, progress2, message } });
}

} // namespace morvellian
