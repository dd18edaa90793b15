#include "lua/lua_budget.hpp"

#include <cstdlib>
#include <new>

#include <malloc.h>
#include <time.h>

#include <fmt/format.h>

namespace morvellian {

namespace {

/// The owner of each block, in front of it; 16 bytes keep malloc's alignment.
struct BlockHeader {
	uint32_t owner;
	uint32_t flags;
	uint64_t reserved;
};
static_assert(sizeof(BlockHeader) == 16);
constexpr uint32_t LargeStringBlock = 1;
/// Strings this long make a single instruction slow (a comparison, a table key): while any lives, the
/// count hook looks at the budget every `LargeStringHookInterval` instructions.
constexpr std::size_t LargeStringSize = 1u << 20;
constexpr int HookInterval = 1000;
constexpr int LargeStringHookInterval = 10;
/// Requests this large look at the running owner's time first.
constexpr std::size_t TimedRequestSize = 64u << 10;
/// A stopped owner may go this far past its share for its error's message and traceback, and the core's
/// own scripts this far past the state's cap.
constexpr std::size_t StoppedOverdraft = 1u << 20;
constexpr std::size_t CoreReserve = 16u << 20;
/// Steps of library work gathered before the budget is looked at.
constexpr int64_t StepBatch = 4096;

LuaMemory *current = nullptr;
std::vector<uint32_t> runningOwners;
int entryDepth = 0;
uint64_t entrySerial = 0;
bool entryReloading = false;
/// When the running owner last started to run: on the thread's processor clock and on the wall clock.
int64_t runningSince = 0;
int64_t runningSinceWall = 0;
int64_t pendingSteps = 0;
/// The frame of the game: whether one runs, its number, and the wall-clock time the mods spent in it.
bool frameRunning = false;
uint64_t frameNumber = 0;
int64_t frameSpentNs = 0;

/// The processor time the calling thread has run: what a script's time budget counts, so that a thread
/// the system holds back (a busy machine) does not spend its scripts' budgets.
int64_t NowNs()
{
	timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// The wall clock: what the frame budget counts, since a frame waits for its mods however long the system
/// holds their thread back.
int64_t WallNs()
{
	timespec now {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

BlockHeader *HeaderOf(void *block)
{
	return reinterpret_cast<BlockHeader *>(static_cast<char *>(block) - sizeof(BlockHeader));
}

/// What a block costs: what malloc made usable plus its own bookkeeping word.
std::size_t CostOf(void *raw)
{
	return malloc_usable_size(raw) + sizeof(std::size_t);
}

/// The cost of a request before it is made.
std::size_t EstimateCost(std::size_t size)
{
	return (size + sizeof(BlockHeader) + sizeof(std::size_t) + 15) / 16 * 16;
}

LuaOwnerAccount *Account(uint32_t owner)
{
	if (current == nullptr || owner >= current->owners.size())
		return nullptr;
	return &current->owners[owner];
}

int64_t TimeLimitNs()
{
	return (entryReloading ? LuaReloadTimeBudgetMs : LuaTimeBudgetMs) * 1'000'000;
}

/// Whether the owner's time counts against the frame budget.
bool CountsForFrame(uint32_t owner)
{
	return frameRunning && !entryReloading && owner != LuaCoreOwner;
}

/// The running owner ran from `runningSinceWall` to now: its time goes to the frame, and the next owner's
/// starts now.
void ChargeFrame()
{
	const int64_t wall = WallNs();
	if (entryDepth > 0 && CountsForFrame(LuaRunningOwner()))
		frameSpentNs += wall - runningSinceWall;
	runningSinceWall = wall;
}

/// The account's spends belong to the running entry from now on.
void Refresh(LuaOwnerAccount &account)
{
	if (account.entry == entrySerial)
		return;
	account.entry = entrySerial;
	account.instructions = 0;
	account.nanoseconds = 0;
}

/// Charges the running owner and looks at its budget; the stop (None while it may go on).
LuaStop ChargeRunning(int64_t instructions)
{
	if (entryDepth == 0)
		return LuaStop::None;
	LuaOwnerAccount *account = Account(LuaRunningOwner());
	if (account == nullptr)
		return LuaStop::None;
	Refresh(*account);
	if (account->stop != LuaStop::None)
		return account->stop;
	account->instructions += instructions;
	const int64_t running = NowNs() - runningSince;
	if (account->instructions > LuaInstructionBudget)
		account->stop = LuaStop::Instructions;
	else if (account->nanoseconds + running > TimeLimitNs())
		account->stop = LuaStop::Time;
	else if (CountsForFrame(LuaRunningOwner()) && frameSpentNs + (WallNs() - runningSinceWall) > LuaFrameTimeBudgetMs * 1'000'000)
		account->stop = LuaStop::FrameTime;
	return account->stop;
}

int DesiredInterval()
{
	return current != nullptr && current->largeStrings > 0 ? LargeStringHookInterval : HookInterval;
}

/// Whether the chunk is one of the core's own scripts (the events and inspect scripts), which run on
/// behalf of the mod that called them.
bool IsCoreScript(const char *source)
{
	const std::string_view name(source);
	return name.starts_with("lua\\morvellianz\\") || name == "lua\\inspect.lua";
}

/// Raises the stop's error with the position of the innermost script of the stopped owner's own, from the
/// function at `level` on.
[[noreturn]] void RaiseStop(lua_State *L, int level, LuaStop stop)
{
	lua_Debug running {};
	bool placed = false;
	for (int at = level; !placed && lua_getstack(L, at, &running) != 0; at++) {
		if (lua_getinfo(L, "Sl", &running) != 0 && running.currentline > 0 && !IsCoreScript(running.source)) {
			lua_pushfstring(L, "%s:%d: ", running.short_src, running.currentline);
			placed = true;
		}
	}
	if (!placed && lua_getstack(L, level, &running) != 0 && lua_getinfo(L, "Sl", &running) != 0 && running.currentline > 0) {
		lua_pushfstring(L, "%s:%d: ", running.short_src, running.currentline);
		placed = true;
	}
	if (!placed)
		lua_pushliteral(L, "");
	// No object that needs destroying may live when the error unwinds the C stack.
	char text[160];
	std::size_t length = 0;
	{
		const std::string message = LuaStopText(stop);
		length = message.copy(text, sizeof(text));
	}
	lua_pushlstring(L, text, length);
	lua_concat(L, 2);
	lua_error(L);
	std::abort(); // lua_error does not return
}

void CountHook(lua_State *L, lua_Debug * /*event*/)
{
	const LuaStop stop = ChargeRunning(lua_gethookcount(L));
	if (stop == LuaStop::None) {
		// A thread left counting single instructions by a stopped owner goes back to the interval.
		if (const int interval = DesiredInterval(); lua_gethookcount(L) != interval)
			lua_sethook(L, CountHook, LUA_MASKCOUNT, interval);
		return;
	}
	lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
	// Level 0 is the function that runs (a hook has no call frame of its own).
	RaiseStop(L, 0, stop);
}

/// The mod holding the most of the state, or none.
std::optional<uint32_t> LargestMod(const LuaMemory &memory)
{
	std::optional<uint32_t> largest;
	for (uint32_t owner = 1; owner < memory.owners.size(); owner++) {
		if (!largest || memory.owners[owner].memory > memory.owners[*largest].memory)
			largest = owner;
	}
	return largest;
}

/// Stops the mod to blame for a refusal (the core's own scripts are never stopped for memory).
void Blame(LuaMemory &memory, std::optional<uint32_t> blame)
{
	if (&memory == current && blame && *blame != LuaCoreOwner && memory.owners[*blame].stop == LuaStop::None && !memory.owners[*blame].unloaded)
		memory.owners[*blame].stop = LuaStop::Memory;
}

/// Whether `owner` may take `cost` more bytes. The first refusal of a request is only noted, since Lua
/// may collect all garbage and ask again; a second refusal, or any other request after the first (Lua
/// raised its memory error without asking again), stops the mod that is to blame.
bool Admit(LuaMemory &memory, uint32_t owner, std::size_t cost, bool large, const void *block, std::size_t oldSize, std::size_t newSize)
{
	const bool repeated = memory.refused && memory.refusedBlock == block && memory.refusedOld == oldSize && memory.refusedNew == newSize;
	if (memory.refused && !repeated)
		Blame(memory, memory.refusedBlame);
	memory.refused = false;
	const bool live = &memory == current;
	LuaOwnerAccount &account = memory.owners[owner];
	const bool stopped = account.stop != LuaStop::None;
	if (live && large && ChargeRunning(0) != LuaStop::None)
		return false;
	const std::size_t overdraft = stopped && !large ? StoppedOverdraft : 0;
	std::optional<uint32_t> blame;
	if (memory.used + cost > LuaMemoryLimit + (owner == LuaCoreOwner ? CoreReserve : overdraft))
		blame = owner == LuaCoreOwner ? LargestMod(memory) : owner;
	else if (owner != LuaCoreOwner && account.memory + cost > LuaModMemoryLimit + overdraft)
		blame = owner;
	else
		return true;
	if (!repeated) {
		memory.refused = true;
		memory.refusedBlock = block;
		memory.refusedOld = oldSize;
		memory.refusedNew = newSize;
		memory.refusedBlame = blame;
	} else {
		Blame(memory, blame);
	}
	return false;
}

} // namespace

void *LuaAllocate(void *memoryRecord, void *block, std::size_t oldSize, std::size_t newSize)
{
	auto &memory = *static_cast<LuaMemory *>(memoryRecord);
	if (newSize == 0) {
		if (block != nullptr) {
			BlockHeader *header = HeaderOf(block);
			const std::size_t cost = CostOf(header);
			if (header->owner < memory.owners.size())
				memory.owners[header->owner].memory -= cost;
			memory.used -= cost;
			if ((header->flags & LargeStringBlock) != 0)
				memory.largeStrings--;
			std::free(header);
		}
		return nullptr;
	}
	if (block == nullptr) {
		// Lua passes the kind of a new object in `oldSize`.
		const bool largeString = oldSize == LUA_TSTRING && newSize >= LargeStringSize;
		const uint32_t owner = &memory == current ? LuaRunningOwner() : LuaCoreOwner;
		if (!Admit(memory, owner, EstimateCost(newSize), newSize >= TimedRequestSize, block, oldSize, newSize))
			return nullptr;
		void *raw = std::malloc(newSize + sizeof(BlockHeader));
		if (raw == nullptr)
			return nullptr;
		auto *header = new (raw) BlockHeader { owner, largeString ? LargeStringBlock : 0, 0 };
		const std::size_t cost = CostOf(raw);
		memory.owners[owner].memory += cost;
		memory.used += cost;
		if (largeString)
			memory.largeStrings++;
		return header + 1;
	}
	BlockHeader *header = HeaderOf(block);
	const uint32_t owner = header->owner;
	const std::size_t before = CostOf(header);
	if (newSize > oldSize && !Admit(memory, owner, EstimateCost(newSize) - std::min(before, EstimateCost(newSize)), newSize - oldSize >= TimedRequestSize, block, oldSize, newSize))
		return nullptr;
	void *raw = std::realloc(header, newSize + sizeof(BlockHeader));
	if (raw == nullptr)
		return nullptr;
	const std::size_t after = CostOf(raw);
	memory.owners[owner].memory = memory.owners[owner].memory - before + after;
	memory.used = memory.used - before + after;
	return static_cast<BlockHeader *>(raw) + 1;
}

void LuaUseMemory(LuaMemory *memory)
{
	current = memory;
	runningOwners.clear();
	entryDepth = 0;
	pendingSteps = 0;
}

uint32_t LuaOwnerOfMod(std::string_view mod)
{
	if (current == nullptr)
		return LuaCoreOwner;
	for (uint32_t owner = 1; owner < current->owners.size(); owner++) {
		if (current->owners[owner].mod == mod)
			return owner;
	}
	current->owners.push_back({ .mod = std::string(mod) });
	return static_cast<uint32_t>(current->owners.size() - 1);
}

std::string_view LuaOwnerName(uint32_t owner)
{
	const LuaOwnerAccount *account = Account(owner);
	return account != nullptr ? std::string_view(account->mod) : std::string_view();
}

uint32_t LuaRunningOwner()
{
	return runningOwners.empty() ? LuaCoreOwner : runningOwners.back();
}

std::size_t LuaOwnerMemory(uint32_t owner)
{
	const LuaOwnerAccount *account = Account(owner);
	return account != nullptr ? account->memory : 0;
}

std::size_t LuaStateMemory()
{
	return current != nullptr ? current->used : 0;
}

void LuaPushOwner(uint32_t owner)
{
	const int64_t now = NowNs();
	ChargeFrame();
	if (LuaOwnerAccount *account = Account(LuaRunningOwner()); account != nullptr && entryDepth > 0) {
		Refresh(*account);
		account->nanoseconds += now - runningSince;
	}
	runningOwners.push_back(owner);
	runningSince = now;
	if (LuaOwnerAccount *account = Account(owner); account != nullptr && entryDepth > 0)
		Refresh(*account);
}

void LuaPopOwner()
{
	const int64_t now = NowNs();
	ChargeFrame();
	if (LuaOwnerAccount *account = Account(LuaRunningOwner()); account != nullptr && entryDepth > 0) {
		Refresh(*account);
		account->nanoseconds += now - runningSince;
	}
	if (!runningOwners.empty())
		runningOwners.pop_back();
	runningSince = now;
}

void LuaBeginEntry(lua_State *L, bool reloading)
{
	if (entryDepth++ == 0) {
		entrySerial++;
		entryReloading = reloading;
		runningSince = NowNs();
		runningSinceWall = WallNs();
		pendingSteps = 0;
	}
	lua_sethook(L, CountHook, LUA_MASKCOUNT, DesiredInterval());
}

bool LuaEndEntry(lua_State *L)
{
	if (entryDepth == 1) {
		// The owner that runs on after the outermost entry runs in the core again.
		const int64_t now = NowNs();
		ChargeFrame();
		runningSince = now;
	}
	const bool outermost = --entryDepth == 0;
	// A refusal that Lua did not ask again for before the call returned is a memory error it raised.
	if (current != nullptr && current->refused) {
		current->refused = false;
		Blame(*current, current->refusedBlame);
	}
	// A thread whose owner was stopped counts single instructions; the one that goes on counts again at the
	// interval.
	lua_sethook(L, CountHook, LUA_MASKCOUNT, DesiredInterval());
	return outermost;
}

bool LuaInEntry()
{
	return entryDepth > 0;
}

void LuaBeginFrame()
{
	frameRunning = true;
	frameNumber++;
	frameSpentNs = 0;
}

void LuaEndFrames()
{
	frameRunning = false;
	frameSpentNs = 0;
}

std::optional<uint64_t> LuaRunningFrame()
{
	return frameRunning ? std::optional<uint64_t>(frameNumber) : std::nullopt;
}

LuaStop LuaOwnerStop(uint32_t owner)
{
	const LuaOwnerAccount *account = Account(owner);
	return account != nullptr ? account->stop : LuaStop::None;
}

std::optional<uint32_t> LuaTakeStoppedOwner()
{
	if (current == nullptr)
		return std::nullopt;
	for (uint32_t owner = 0; owner < current->owners.size(); owner++) {
		LuaOwnerAccount &account = current->owners[owner];
		if (account.stop != LuaStop::None && !account.stopTaken) {
			account.stopTaken = true;
			return owner;
		}
	}
	return std::nullopt;
}

void LuaResetOwner(uint32_t owner, bool unloaded)
{
	LuaOwnerAccount *account = Account(owner);
	if (account == nullptr)
		return;
	account->stop = LuaStop::None;
	account->stopTaken = false;
	account->stopLogged = false;
	account->unloaded = unloaded;
	account->entry = 0;
}

bool LuaOwnerUnloaded(uint32_t owner)
{
	const LuaOwnerAccount *account = Account(owner);
	return account != nullptr && account->unloaded;
}

bool LuaOwnerStopLogged(uint32_t owner)
{
	const LuaOwnerAccount *account = Account(owner);
	return account != nullptr && account->stopLogged;
}

void LuaMarkOwnerStopLogged(uint32_t owner)
{
	if (LuaOwnerAccount *account = Account(owner); account != nullptr)
		account->stopLogged = true;
}

std::string LuaStopText(LuaStop stop)
{
	switch (stop) {
	case LuaStop::Instructions:
		return fmt::format("the script ran longer than its budget of {} instructions", LuaInstructionBudget);
	case LuaStop::Time:
		return fmt::format("the script ran longer than its time budget of {} ms", entryReloading ? LuaReloadTimeBudgetMs : LuaTimeBudgetMs);
	case LuaStop::FrameTime:
		return fmt::format("the mods' scripts ran longer than their shared budget of {} ms in one frame", LuaFrameTimeBudgetMs);
	case LuaStop::Memory:
		return fmt::format("the mod ran out of memory: its share is {} MB of the scripts' {} MB", LuaModMemoryLimit >> 20, LuaMemoryLimit >> 20);
	case LuaStop::None: break;
	}
	return {};
}

void LuaSpendSteps(lua_State *L, int64_t steps)
{
	pendingSteps += steps;
	if (pendingSteps < StepBatch)
		return;
	const LuaStop stop = ChargeRunning(pendingSteps);
	pendingSteps = 0;
	if (stop != LuaStop::None)
		RaiseStop(L, 1, stop);
}

} // namespace morvellian
