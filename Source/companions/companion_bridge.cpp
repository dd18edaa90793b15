/*
 * Runs the socket server that lets an external program steer the two companions, and holds the
 * text protocol it speaks. Each Poll accepts, receives, answers buffered lines through
 * AnswerBridgeLine and sends, so requests run on the thread that polls and may touch the game
 * tables directly. A state request writes the party as JSON and also stores a menu of legal steps
 * in each companion's order record. HandleCompanionStep later accepts a step from that menu
 * without repeating its checks. Orders go on to SetCompanionOrder, while an accepted step replaces
 * record.step. Losing the client ends open steps, so the built-in rules take over again.
 */
#include "companions/companion_bridge.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "companions/companion_behaviour.hpp"
#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/companion_searches.hpp"
#include "engine/lifecycle.hpp"
#include "store_screen/store_screen.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_movement.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_modes.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

// Measured on CompanionClock, as is InControlMs. The limits on menus and steps count game ticks
// instead, so the two kinds of time must not be mixed.
constexpr uint32_t StartRetryMs = 5000;
constexpr uint32_t InControlMs = 3000;
constexpr size_t ReceiveChunk = 4096;
constexpr int ListenBacklog = 2;
// Path tests are the costly part of a menu. One state request builds two menus, so AddTiles runs
// at most 48 tests for it, and at most 768 in a poll that answers 16 such requests.
constexpr int MenuTileBudget = 24;
// The highest valid coordinate, not a count: 111 is still on the map and 112 is not.
constexpr int MapLimit = 111;
constexpr int32_t LargestNumber = 1048576;

constexpr std::string_view NotAvailable = R"({"ok":false,"error":"not available on the companion bridge"})";
constexpr std::string_view PartyInactive = R"({"ok":false,"error":"single-player party is inactive"})";
constexpr std::string_view OrderUsage = R"({"ok":false,"error":"usage: order SLOT attack ID|move X Y|guard|follow|hold"})";
constexpr std::string_view NoEnemyNear = R"({"ok":false,"error":"no enemy with that id near the party"})";
constexpr std::string_view TileNotNear = R"({"ok":false,"error":"tile is not near the party"})";
constexpr std::string_view UnknownOrder = R"({"ok":false,"error":"unknown order"})";
constexpr std::string_view OrderRefused = R"({"ok":false,"error":"order refused"})";
constexpr std::string_view StepUsage = R"({"ok":false,"error":"usage: SLOT SERIAL walk X Y|engage ID|stand"})";
constexpr std::string_view CompanionUnavailable = R"({"ok":false,"error":"companion unavailable"})";
constexpr std::string_view IllegalStep = R"({"ok":false,"error":"illegal step"})";
constexpr std::string_view NoPath = R"({"ok":false,"error":"no path to that tile"})";
constexpr std::string_view NoClearShot = R"({"ok":false,"error":"no clear shot at that enemy"})";
constexpr std::string_view NotEnoughMana = R"({"ok":false,"error":"not enough mana"})";

/// The busy warning is logged once per process, whichever bridge meets the held port.
bool portBusyWarned = false;

// Takes the descriptor by reference and resets it to -1, so a second call does nothing and cannot
// close a number the system has since given to something else.
void CloseSocket(int &socket)
{
	if (socket >= 0)
		::close(socket);
	socket = -1;
}

bool SetNonBlocking(int socket)
{
	// The current flags are read first and O_NONBLOCK is added to them, because F_SETFL replaces
	// the whole set.
	const int flags = ::fcntl(socket, F_GETFL, 0);
	return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Tells "nothing to do now" from a broken connection. An interrupted call counts as the former:
// the data stays in the kernel or in output_ and the next poll tries again.
bool WouldBlock(int error)
{
	return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

bool IsOnCurrentLevel(const Player &player)
{
	// Both must match, since the number alone does not tell a set level from an ordinary level
	// that has the same number.
	return player.plrlevel == CurrentLevel && player._pOnSetLevel == OnSetLevel;
}

/// `IsEnemyNearParty` for a monster of the active list.
bool IsActiveEnemyNearParty(const Monster &enemy)
{
	// Life is stored in 1/64 points, so 64 is one whole hit point. A monster listed in the state
	// therefore shows at least 1 hp after the shift by 6.
	return enemy.life >= 64 && !IsMonsterTalking(enemy) && !IsPlayerGolem(enemy) && enemy.position.tile.x >= 16 && enemy.position.tile.y >= 16
	    && IsTileNearParty(enemy.tile());
}

// True strictly below half: 49 of 100 passes, 50 of 100 does not. Cross-multiplying avoids the
// rounding of a division, and the 64-bit casts keep the factor 100 from overflowing.
bool IsHalfLifeOrLess(const Player &player)
{
	return static_cast<int64_t>(player._pHitPoints) * 100 < static_cast<int64_t>(player._pMaxHP) * 50;
}

std::string_view Bool(bool value)
{
	return value ? "true" : "false";
}

// Literal braces must be doubled in text that goes through here, because fmt reads single ones as
// placeholders. Text added to the string with += is written with single braces.
template <typename... Args>
void Append(std::string &out, fmt::format_string<Args...> format, Args &&...args)
{
	fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

std::string_view ClassWord(uint8_t heroClass)
{
	switch (heroClass) {
	case 0: return "warrior";
	case 1: return "rogue";
	case 2: return "sorcerer";
	default: return "other";
	}
}

int CountBelt(const Player &player, std::initializer_list<item_misc_id> kinds)
{
	return static_cast<int>(std::count_if(std::begin(player._pBelt), std::end(player._pBelt), [&](const Item &item) {
		return !item.isEmpty() && std::find(kinds.begin(), kinds.end(), item.miscId) != kinds.end();
	}));
}

// Other reflex numbers give an empty word, so a caller that must know whether a reflex runs tests
// activeReflex itself and not this text.
std::string_view ActiveReflexWord(const CompanionOrder &record)
{
	switch (record.activeReflex) {
	case 3: return "retreat";
	case 4: return "recover";
	default: return {};
	}
}

/// The step menu of one companion: the entries' JSON and the step texts offered.
class StepMenu {
public:
	// The companion is kept by reference and must outlive the menu, while its tile is copied once,
	// so the whole menu is built from one position.
	StepMenu(const Player &companion, int slot, int32_t serial)
	    : companion_(companion)
	    , own_(TileOf(companion))
	    , slot_(slot)
	    , serial_(serial)
	{
	}

	// Adds the entry without a path test and without touching the budget. The client gets a full
	// command such as "party 1 17 walk 30 40", while steps keeps only "walk 30 40", the part
	// HandleCompanionStep compares.
	void Add(std::string_view group, std::string step)
	{
		// The comma depends on steps, so json and steps must grow together. The step is moved away
		// only after it has been formatted.
		if (!steps.empty())
			json.push_back(',');
		Append(json, R"({{"id":"{}","cmd":"party {} {} {}"}})", group, slot_, serial_, step);
		steps.push_back(std::move(step));
	}

	/// Takes up to `most` candidates a path reaches, each path test paid from the tile budget.
	void AddTiles(std::string_view group, const std::vector<Point> &candidates, int most)
	{
		int accepted = 0;
		for (const Point tile : candidates) {
			if (accepted >= most || budget_ <= 0)
				return;
			// The companion's own tile is skipped before the budget is charged, so it costs
			// nothing.
			if (tile == own_)
				continue;
			// Paid whether or not a path is found. The budget is shared by the groups of one menu,
			// so tiles that fail early leave fewer tests for the groups added later.
			--budget_;
			if (PathExists(companion_, tile)) {
				Add(group, fmt::format("walk {} {}", tile.x, tile.y));
				++accepted;
			}
		}
	}

	std::string json;
	std::vector<std::string> steps;

private:
	const Player &companion_;
	Point own_;
	int slot_;
	int32_t serial_;
	int budget_ = MenuTileBudget;
};

// Offers steps that suit the order in force. The order of the blocks matters: it is the order of
// the entries the client sees, and earlier blocks draw on the tile budget first.
void BuildStepMenu(StepMenu &menu, const Player &companion, const CompanionOrder &record)
{
	const Player *leaderRecord = CompanionLeader(companion);
	// Without a leader the companion stands in for it. The gap below is then 0, so neither
	// "regroup" nor "close" is offered.
	const Player &leader = leaderRecord != nullptr ? *leaderRecord : companion;
	const Point own = TileOf(companion);
	const Point leaderTile = TileOf(leader);
	const CompanionOrderKind kind = record.kind;
	if (kind == CompanionOrderKind::MoveOrder && record.hasTile) {
		const Point tile { record.tileX, record.tileY };
		// On the ordered tile or next to it the move counts as achieved and no walk is offered.
		if (TileDistance(own, tile) > 1) {
			// Radius 0 comes before radius 1 and only one tile is accepted, so a neighbour is
			// offered only when the ordered tile yields no path.
			std::vector<Point> candidates = RingTiles(companion, tile, 0);
			const std::vector<Point> ring = RingTiles(companion, tile, 1);
			candidates.insert(candidates.end(), ring.begin(), ring.end());
			menu.AddTiles("walk", candidates, 1);
		}
	}
	if (NearestEnemyDistance(own) <= 3 && (IsRangedCompanion(companion) || IsHalfLifeOrLess(companion))) {
		if (const std::optional<Point> retreat = FindRetreatTile(companion))
			menu.Add("retreat", fmt::format("walk {} {}", retreat->x, retreat->y));
	}
	// Also passed on as the ordered-target flag, which makes CanHit demand a line clear of
	// monsters too. A target picked below is not an ordered one.
	const bool focusUsable = IsMonsterUsable(record.focus);
	int target = record.focus;
	// A guard searches 5 tiles around the leader, so it ignores enemies that are close only to
	// itself. The other orders search around the companion, 10 tiles for a shooter and 7 for a
	// melee fighter.
	if (!focusUsable) {
		if (kind == CompanionOrderKind::GuardOrder)
			target = PickTarget(companion, record, leaderTile, 5);
		else
			target = PickTarget(companion, record, own, IsRangedCompanion(companion) ? 10 : 7);
	}
	if (target >= 0) {
		// The same two conditions that HandleCompanionStep applies to an engage step that is not
		// on the menu. Change them together, or the menu and the direct check will disagree.
		if (CanHit(companion, target, focusUsable) && HasSpellMana(companion)) {
			const std::string_view group = !IsRangedCompanion(companion) ? "strike" : kind == CompanionOrderKind::GuardOrder ? "intercept"
			                                                                                                                 : "shoot";
			menu.Add(group, fmt::format("engage {}", target));
		}
		if (kind == CompanionOrderKind::GuardOrder) {
			if (const std::optional<Point> block = BlockTile(companion, target))
				menu.AddTiles("block", { *block }, 1);
		}
		if (IsRangedCompanion(companion)) {
			// A shooter that guards or moves gets no flank or approach tiles, as these would draw
			// it away from the leader or the ordered tile.
			if (kind != CompanionOrderKind::GuardOrder && kind != CompanionOrderKind::MoveOrder) {
				menu.AddTiles("flank", ShotPositions(companion, target, focusUsable, 48), 2);
				if (kind == CompanionOrderKind::AttackOrder)
					menu.AddTiles("approach", ShotTiles(companion, target, focusUsable), 1);
			}
		} else {
			// Measured from the monster to the leader, not to the companion: a guarding fighter
			// closes in only on a target within 3 tiles of the one it guards.
			const bool nearLeader = TileDistance(Monsters[static_cast<size_t>(target)].tile(), leaderTile) <= 3;
			if (kind == CompanionOrderKind::FollowOrder || kind == CompanionOrderKind::FireOrder || kind == CompanionOrderKind::AttackOrder
			    || (kind == CompanionOrderKind::GuardOrder && nearLeader))
				menu.AddTiles("approach", ShotTiles(companion, target, focusUsable), 1);
		}
	}
	const int gap = TileDistance(own, leaderTile);
	// A healthy follower regroups from 5 tiles on. One below half life does so from 3 tiles under
	// other orders too, except a move order, which it finishes first.
	if ((kind == CompanionOrderKind::FollowOrder && gap > 4) || (IsHalfLifeOrLess(companion) && kind != CompanionOrderKind::MoveOrder && gap > 2))
		menu.AddTiles("regroup", TilesAround(companion, leaderTile, 2), 1);
	if (kind == CompanionOrderKind::GuardOrder && gap > 2)
		menu.AddTiles("close", RingTiles(companion, leaderTile, 1), 1);
}

/// Builds, stores and appends the companion's step menu.
void AppendStepMenu(std::string &out, int slot)
{
	const Player &companion = PlayerTable[static_cast<size_t>(slot)];
	CompanionOrder &record = CompanionOrders[static_cast<size_t>(slot)];
	StepMenu menu(companion, slot, record.serial);
	if (IsCompanionOnLevel(companion) && record.kind != CompanionOrderKind::HoldOrder)
		BuildStepMenu(menu, companion, record);
	// Added unconditionally and last, so the menu is never empty. A companion that holds or is off
	// the level gets this entry alone.
	menu.Add("stand", "stand");
	record.menu.serial = record.serial;
	record.menu.buildTick = CompanionGameTick();
	// Only the step texts are moved out. menu.json is a separate string and is still needed below.
	record.menu.steps = std::move(menu.steps);
	out.push_back('[');
	out += menu.json;
	out.push_back(']');
}

void WriteOrderStatusJson(std::string &out, const CompanionOrder &record)
{
	const CompanionStep &step = record.step;
	bool done = step.done;
	std::string_view ended = step.endedReason;
	bool hasEnd = step.hasEndTick;
	uint32_t endTick = step.endTick;
	// A step that is no longer in force but was never ended, through age or a newer order serial,
	// is reported as "expired". Only the report changes, not the record, so endTick is the tick of
	// this request and grows with each one.
	if (!done && !IsStepInForce(record)) {
		done = true;
		ended = "expired";
		hasEnd = true;
		endTick = CompanionGameTick();
	}
	Append(out, R"({{"kind":"{}","serial":{},"done":{},"ended":"{}","startTick":{})", step.kind, step.serial, Bool(done), ended, step.startTick);
	if (hasEnd)
		Append(out, R"(,"endTick":{})", endTick);
	out.push_back('}');
}

// Follows the order of precedence: a running reflex beats the program's step, and the step beats
// the built-in rules.
std::string_view DecidedBy(const CompanionOrder &record)
{
	if (record.activeReflex != 0)
		return "reflex";
	return IsStepInForce(record) ? "quillimar" : "rules";
}

std::string_view ReflexReport(const CompanionOrder &record)
{
	if (record.activeReflex != 0)
		return ActiveReflexWord(record);
	// A drink is over at once, so it is reported for one second of ticks to let a polling client
	// notice it. At 20 ticks per second, a drink at tick 100 shows through tick 119. A running
	// reflex hides it.
	if (record.drankRecently && record.lastDrinkKind != 0 && CompanionGameTick() - record.lastDrinkTick < static_cast<uint32_t>(CompanionTickRate()))
		return record.lastDrinkKind == 2 ? "drink-mana" : "drink";
	return {};
}

void AppendHero(std::string &out, int slot)
{
	const Player &hero = PlayerTable[static_cast<size_t>(slot)];
	const CompanionOrder &record = CompanionOrders[static_cast<size_t>(slot)];
	Append(out, R"({{"slot":{},"name":)", slot);
	AppendJsonString(out, CompanionName(hero));
	// hp, maxhp and mana are the stored values in 1/64 points, so 4480 means 70. The owner and the
	// monsters are reported in whole points instead.
	Append(out, R"(,"class":"{}","active":{},"x":{},"y":{},"hp":{},"maxhp":{},"mana":{},"mode":{},"moving":{},)", ClassWord(hero._pClass),
	    Bool(hero._pActive), hero.position.tile.x, hero.position.tile.y, hero._pHitPoints, hero._pMaxHP, hero._pMana, static_cast<int>(hero._pMode),
	    Bool(IsPlayerWalking(hero)));
	Append(out, R"("action":"{}","order":"{}","serial":{},"walks":{},"releases":{},"target":{},"focus":{},"tileX":{},"tileY":{},)", record.action,
	    CompanionOrderWord(record.kind), record.serial, record.walks, record.releases, record.target, record.focus, record.hasTile ? record.tileX : -1,
	    record.hasTile ? record.tileY : -1);
	// Rejuvenation potions count in both totals: a belt with one healing, one mana and one
	// rejuvenation potion reports 2 and 2.
	Append(out, R"("decidedBy":"{}","reflex":"{}","potions":{},"manaPotions":{},"step":)", DecidedBy(record), ReflexReport(record),
	    CountBelt(hero, { item_misc_id::FullHeal, item_misc_id::Heal, item_misc_id::Rejuv, item_misc_id::FullRejuv }),
	    CountBelt(hero, { item_misc_id::Mana, item_misc_id::FullMana, item_misc_id::Rejuv, item_misc_id::FullRejuv }));
	WriteOrderStatusJson(out, record);
	out += R"(,"menu":)";
	AppendStepMenu(out, slot);
	out.push_back('}');
}

void AppendMonsters(std::string &out, const Player *hero)
{
	out += R"("monsters":[)";
	bool first = true;
	// Walks the active list but reports the index into Monsters as the id, which is the number
	// that attack and engage take.
	for (const uint32_t index : ActiveMonsterIndices()) {
		const Monster &monster = Monsters[index];
		if (!IsActiveEnemyNearParty(monster))
			continue;
		if (!first)
			out.push_back(',');
		first = false;
		Append(out, R"({{"id":{},"name":)", index);
		AppendJsonString(out, GetMonsterDisplayName(monster));
		// The line runs from the local hero, not from a companion, so los does not tell whether a
		// companion can engage the monster. It is false for all monsters when there is no hero.
		const bool los = hero != nullptr && IsMissilePathClear(TileOf(*hero), monster.tile());
		Append(out, R"(,"x":{},"y":{},"hp":{},"maxhp":{},"unique":{},"los":{}}})", monster.position.tile.x, monster.position.tile.y, monster.life >> 6,
		    monster.maxLife >> 6, Bool(monster.isUnique()), Bool(los));
	}
	out.push_back(']');
}

std::string DialogWord()
{
	if (Store.activeScreen == StoreScreen::Companion1Orders)
		return CompanionNameLower(1);
	if (Store.activeScreen == StoreScreen::Companion2Orders)
		return CompanionNameLower(2);
	return {};
}

std::string StepAccepted(int slot, int32_t serial, std::string_view kind)
{
	return fmt::format(R"({{"ok":true,"slot":{},"serial":{},"step":"{}"}})", slot, serial, kind);
}

} // namespace

bool IsExternalCompanionAi()
{
	// The static is filled on the first call, so a later change of the variable has no effect. The
	// null test must come first, as a string_view cannot be built from null.
	static const bool external = [] {
		const char *value = std::getenv("SK_COMPANION_AI");
		return value != nullptr && std::string_view(value) == "quillimar";
	}();
	return external;
}

uint16_t GetBridgePort()
{
	const char *value = std::getenv("SK_QUILLIMAR_BRIDGE_PORT");
	if (value == nullptr)
		return DefaultBridgePort;
	const std::string_view text(value);
	unsigned port = 0;
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
	// The whole text must be a number: "8794x" stops early and falls back to the default, as do
	// "0", "70000" and an empty value. The emptiness test stands before front(), which needs a
	// character.
	if (error != std::errc {} || end != text.data() + text.size() || text.empty() || text.front() == '+' || port < 1 || port > 65535)
		return DefaultBridgePort;
	return static_cast<uint16_t>(port);
}

CompanionBridge::~CompanionBridge()
{
	// Closes the sockets only. Unlike DropClient it leaves the companions' steps alone.
	CloseSocket(client_);
	CloseSocket(listener_);
}

bool CompanionBridge::Start()
{
	const uint16_t port = GetBridgePort();
	int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (socket < 0)
		return false;
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	// Bound to the loopback address, so only programs on the same machine can connect.
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(socket, ListenBacklog) != 0) {
		CloseSocket(socket);
		if (!portBusyWarned) {
			portBusyWarned = true;
			LogWarn("Quillimar companion bridge: port {} is busy; companions use the built-in AI until it is free", port);
		}
		return false;
	}
	if (!SetNonBlocking(socket)) {
		CloseSocket(socket);
		return false;
	}
	// Stored only after every step has succeeded, so listener_ is either a working non-blocking
	// listener or -1, and Poll can use it as its sole test.
	listener_ = socket;
	LogInfo("Quillimar companion bridge listening on 127.0.0.1:{}", port);
	return true;
}

void CompanionBridge::Poll()
{
	if (listener_ < 0) {
		const uint32_t now = CompanionClock();
		// The flag marks that a first try was made, since 0 is also a possible clock value. The
		// unsigned difference stays right when the clock wraps.
		if (startAttempted_ && now - lastStartTime_ < StartRetryMs)
			return;
		startAttempted_ = true;
		lastStartTime_ = now;
		if (!Start())
			return;
	}
	if (const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); accepted >= 0) {
		// Must precede the assignment: it closes the old socket and clears both buffers, so the
		// new client neither inherits half a request nor receives replies meant for the old one.
		DropClient();
		client_ = accepted;
	}
	if (client_ < 0)
		return;

	char chunk[ReceiveChunk];
	// The size is tested before each receive, so one chunk may go past the limit: at most 65,536 +
	// 4,096 bytes are held. HandleLines then has to bring that back under the limit.
	while (input_.size() <= BridgeMostInput) {
		const ssize_t received = ::recv(client_, chunk, sizeof(chunk), 0);
		if (received > 0) {
			input_.append(chunk, static_cast<size_t>(received));
			continue;
		}
		if (received < 0 && WouldBlock(errno))
			break;
		// Reached when the peer has closed the connection (0 bytes) or on a real error.
		DropClient();
		return;
	}
	if (!HandleLines()) {
		LogInfo("Quillimar companion bridge: dropped a client that sent a line over {} bytes or left over {} bytes unanswered", BridgeLongestLine, BridgeMostInput);
		DropClient();
		return;
	}
	if (!output_.empty()) {
		// MSG_NOSIGNAL: a peer that went away is an error to drop, not a signal that ends the game.
		const ssize_t sent = ::send(client_, output_.data(), std::min<size_t>(output_.size(), 2147483647), MSG_NOSIGNAL);
		// A partial send keeps the rest for the next poll. A client that asks but does not read is
		// dropped once more than 1,048,576 bytes wait.
		if (sent > 0)
			output_.erase(0, static_cast<size_t>(sent));
		else if (sent < 0 && !WouldBlock(errno)) {
			DropClient();
			return;
		}
		if (output_.size() > BridgeMostOutput)
			DropClient();
	}
}

bool CompanionBridge::HandleLines()
{
	size_t start = 0;
	// The cap bounds the work of one poll: with 20 requests waiting, 16 are answered now and 4 in
	// the next poll.
	for (int handled = 0; handled < BridgeLinesPerPoll; ++handled) {
		const size_t end = input_.find('\n', start);
		if (end == std::string::npos)
			break;
		// The view points into input_, which must stay unchanged while lines are answered. That is
		// why consumed text is erased once, after the loop. The length test below still counts a
		// trailing carriage return.
		std::string_view line(input_.data() + start, end - start);
		if (line.size() > BridgeLongestLine)
			return false;
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		output_ += AnswerBridgeLine(line);
		output_.push_back('\n');
		lastReplyTime_ = CompanionClock();
		replied_ = true;
		start = end + 1;
	}
	input_.erase(0, start);
	const size_t lastFeed = input_.rfind('\n');
	// Measures only the unfinished line after the last line feed, so complete requests left for
	// the next poll do not count towards the line limit. Without this test a line that never ends
	// could grow to the full input limit.
	const size_t tail = lastFeed == std::string::npos ? input_.size() : input_.size() - lastFeed - 1;
	return tail <= BridgeLongestLine && input_.size() <= BridgeMostInput;
}

void CompanionBridge::DropClient()
{
	// With no client this returns before the release, so repeated calls have no effect on the
	// steps.
	if (client_ < 0)
		return;
	CloseSocket(client_);
	input_.clear();
	output_.clear();
	replied_ = false;
	ReleaseCompanionSteps();
}

bool CompanionBridge::IsInControl() const
{
	// Connecting is not enough: the client must have been answered, and a silent one loses control
	// 3,000 ms after its last reply even though its connection stays open.
	return client_ >= 0 && replied_ && CompanionClock() - lastReplyTime_ < InControlMs;
}

CompanionBridge &GameCompanionBridge()
{
	static CompanionBridge bridge;
	return bridge;
}

bool StartCompanionBridge()
{
	return GameCompanionBridge().Start();
}

void PollCompanionBridge()
{
	if (IsExternalCompanionAi())
		GameCompanionBridge().Poll();
}

void DropBridgeClient()
{
	GameCompanionBridge().DropClient();
}

bool IsBridgeInControl()
{
	return GameCompanionBridge().IsInControl();
}

std::string AnswerBridgeLine(std::string_view line)
{
	if (line.size() >= 6 && line.starts_with("party "))
		return DispatchBridgeCommand(line.substr(6));
	return std::string(NotAvailable);
}

bool IsCompanionPartyServed()
{
	return IsCompanionPartyActive() && IsCompanionGameRunning() && LocalPlayer() != nullptr;
}

std::string DispatchBridgeCommand(std::string_view text)
{
	// Answered before the party check, because the state writer makes its own and can also report
	// a party without a local hero.
	if (text == "state")
		return WriteCompanionStateJson();
	const std::vector<std::string_view> words = SplitWords(text);
	const bool order = words.size() >= 3 && words[0] == "order";
	const bool step = words.size() >= 3 && (words[0] == "1" || words[0] == "2");
	if (!order && !step)
		return std::string(NotAvailable);
	if (!IsCompanionPartyServed())
		return std::string(PartyInactive);
	if (step)
		return HandleCompanionStep(words);
	// These early tests only give a more exact error than "order refused". A word that is not a
	// valid number passes through, and HandleOrderCommand answers it with "unknown order".
	if (words[2] == "attack" && words.size() == 4) {
		if (const std::optional<int32_t> id = ParseOrderNumber(words[3]); id && !IsEnemyNearParty(*id))
			return std::string(NoEnemyNear);
	}
	if (words[2] == "move" && words.size() == 5) {
		const std::optional<int32_t> x = ParseOrderNumber(words[3]);
		const std::optional<int32_t> y = ParseOrderNumber(words[4]);
		if (x && y && !IsTileNearParty({ *x, *y }))
			return std::string(TileNotNear);
	}
	return HandleOrderCommand(words);
}

std::string HandleOrderCommand(const std::vector<std::string_view> &words)
{
	// Checks the word count itself, so it does not rely on the dispatcher having done so.
	const std::optional<int32_t> slot = words.size() >= 3 ? ParseOrderNumber(words[1]) : std::nullopt;
	if (!slot)
		return std::string(OrderUsage);
	CompanionOrderKind kind;
	int monster = -1;
	std::optional<Point> tile;
	const std::string_view verb = words[2];
	if (verb == "attack" && words.size() == 4 && ParseOrderNumber(words[3])) {
		kind = CompanionOrderKind::AttackOrder;
		monster = *ParseOrderNumber(words[3]);
	} else if (verb == "move" && words.size() == 5 && ParseOrderNumber(words[3]) && ParseOrderNumber(words[4])) {
		kind = CompanionOrderKind::MoveOrder;
		tile = Point { *ParseOrderNumber(words[3]), *ParseOrderNumber(words[4]) };
	} else if (words.size() == 3 && verb == "guard") {
		kind = CompanionOrderKind::GuardOrder;
	} else if (words.size() == 3 && verb == "follow") {
		kind = CompanionOrderKind::FollowOrder;
	} else if (words.size() == 3 && verb == "hold") {
		kind = CompanionOrderKind::HoldOrder;
	} else {
		return std::string(UnknownOrder);
	}
	if (!SetCompanionOrder(*slot, kind, monster, tile, false))
		return std::string(OrderRefused);
	// The party is solo here (a multiplayer game has none), so an accepted slot is 1 or 2.
	const CompanionOrder &record = CompanionOrders[static_cast<size_t>(*slot)];
	return fmt::format(R"({{"ok":true,"slot":{},"order":"{}","serial":{}}})", *slot, CompanionOrderWord(record.kind), record.serial);
}

// Validates everything before changing anything, so a refused step leaves the companion and its
// current step as they were. An accepted one replaces the previous step outright.
std::string HandleCompanionStep(const std::vector<std::string_view> &words)
{
	const std::optional<int32_t> slot = words.size() >= 3 ? ParseOrderNumber(words[0]) : std::nullopt;
	const std::optional<int32_t> serial = words.size() >= 3 ? ParseOrderNumber(words[1]) : std::nullopt;
	if (!slot || !serial || (*slot != 1 && *slot != 2))
		return std::string(StepUsage);
	Player &companion = PlayerTable[static_cast<size_t>(*slot)];
	CompanionOrder &record = CompanionOrders[static_cast<size_t>(*slot)];
	if (!IsCompanionOnLevel(companion) || IsCompanionGamePaused())
		return std::string(CompanionUnavailable);
	// Ties the step to the order it was chosen for. The reply carries the current serial, so the
	// program can decide again without guessing.
	if (*serial != record.serial)
		return fmt::format(R"({{"ok":false,"error":"stale serial","serial":{}}})", record.serial);
	if (record.activeReflex != 0)
		return fmt::format(R"({{"ok":false,"error":"reflex","reflex":"{}"}})", ActiveReflexWord(record));

	// Rejoined with single spaces, so extra spaces in the request do not stop it matching the
	// menu. Numbers must match as text: "walk 030 40" misses "walk 30 40" and goes through the
	// full checks.
	std::string text;
	for (size_t i = 2; i < words.size(); ++i) {
		if (i > 2)
			text.push_back(' ');
		text += words[i];
	}
	const uint32_t now = CompanionGameTick();
	// A menu entry counts for three seconds of ticks, 60 at 20 ticks per second, and only for the
	// serial it was built for.
	const bool fromMenu = *serial == record.menu.serial && now - record.menu.buildTick < static_cast<uint32_t>(3 * CompanionTickRate())
	    && std::find(record.menu.steps.begin(), record.menu.steps.end(), text) != record.menu.steps.end();
	const bool holding = record.kind == CompanionOrderKind::HoldOrder;

	CompanionStep step;
	const std::string_view verb = words[2];
	if (verb == "walk" && words.size() == 5 && ParseOrderNumber(words[3]) && ParseOrderNumber(words[4]) && !holding) {
		const Point tile { *ParseOrderNumber(words[3]), *ParseOrderNumber(words[4]) };
		if (!fromMenu) {
			if (!IsTileNearParty(tile))
				return std::string(TileNotNear);
			if (!IsPositionFreeForPlayer(companion, tile))
				return std::string(IllegalStep);
			if (!PathExists(companion, tile))
				return std::string(NoPath);
		}
		step.tileX = tile.x;
		step.tileY = tile.y;
	} else if (verb == "engage" && words.size() == 4 && ParseOrderNumber(words[3]) && !holding) {
		const int monster = *ParseOrderNumber(words[3]);
		if (!fromMenu) {
			if (!IsEnemyNearParty(monster))
				return std::string(NoEnemyNear);
			if (!IsMonsterUsable(monster))
				return std::string(IllegalStep);
			if (!CanHit(companion, monster, monster == record.focus))
				return std::string(NoClearShot);
			if (!HasSpellMana(companion))
				return std::string(NotEnoughMana);
		}
		step.monster = monster;
	} else if (verb != "stand" || words.size() != 3) {
		// Also the answer to walk and engage under a hold order, and to a known verb with a wrong
		// word count or a bad number.
		return std::string(IllegalStep);
	}

	// The old path and pending action go first, or the companion would carry on with them
	// alongside the new step.
	ClearPlayerWalkPath(companion);
	SetDestAction(companion, DestAction::None);
	// A companion that is walking is not forced to stand in mid-stride. With its path cleared
	// above, it has no further steps planned.
	if (verb == "stand" && ModeOf(companion) != PlayerMode::Stand && !IsPlayerWalking(companion))
		StartStand(companion, static_cast<Direction>(companion._pDir));
	step.kind = std::string(verb);
	step.serial = *serial;
	step.done = false;
	step.startTick = now;
	record.step = std::move(step);
	return StepAccepted(*slot, *serial, verb);
}

std::string WriteCompanionStateJson()
{
	if (!IsCompanionPartyActive() || !IsCompanionGameRunning())
		return std::string(PartyInactive);
	const Player *hero = LocalPlayer();
	std::string out;
	// Only saves early reallocations; the reply may grow beyond it.
	out.reserve(4096);
	Append(out, R"({{"ok":true,"protocol":4,"tick":{},"tps":{},"level":{},"setLevel":{},"view":"team","policy":"authored-solo","dialog":"{}",)",
	    CompanionGameTick(), CompanionTickRate(), CurrentLevel, Bool(OnSetLevel), DialogWord());
	Append(out, R"("listening":{},"addressee":{},"clickAddressee":{},)", Bool(IsCompanionOrderOverlayShown()), CompanionAddressee, ClickAddressee);
	if (hero != nullptr)
		Append(out, R"("owner":{{"x":{},"y":{},"hp":{},"maxhp":{}}},)", hero->position.tile.x, hero->position.tile.y, hero->_pHitPoints >> 6, hero->_pMaxHP >> 6);
	else
		out += R"("owner":{"x":0,"y":0,"hp":0,"maxhp":0},)";
	out += R"("heroes":[)";
	AppendHero(out, 1);
	out.push_back(',');
	AppendHero(out, 2);
	out += "],";
	AppendMonsters(out, hero);
	out.push_back('}');
	return out;
}

void ReleaseCompanionSteps()
{
	for (const int slot : { 1, 2 }) {
		CompanionOrder &record = CompanionOrders[static_cast<size_t>(slot)];
		// Finished steps are skipped so that their own end reason and tick are kept.
		if (!record.step.done)
			EndCompanionStep(record, "released");
	}
}

std::vector<std::string_view> SplitWords(std::string_view text)
{
	std::vector<std::string_view> words;
	size_t start = 0;
	// The bound is inclusive because the last word sets start to size + 1, which ends the loop.
	// The words are views into the text and last only as long as it does.
	while (start <= text.size()) {
		size_t end = text.find(' ', start);
		if (end == std::string_view::npos)
			end = text.size();
		if (end > start)
			words.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return words;
}

std::optional<int32_t> ParseOrderNumber(std::string_view word)
{
	std::string_view digits = word;
	if (digits.starts_with('-'))
		digits.remove_prefix(1);
	if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
		return std::nullopt;
	int64_t value = 0;
	for (const char c : digits) {
		value = value * 10 + (c - '0');
		// Tested after each digit, so a very long number is refused before it can overflow.
		// 1048576 passes, 1048577 does not.
		if (value > LargestNumber)
			return std::nullopt;
	}
	// The sign is accepted for zero only: "-0" gives 0 and "-5" gives nothing, so callers never
	// see a negative number.
	if (word.starts_with('-') && value != 0)
		return std::nullopt;
	return static_cast<int32_t>(value);
}

bool IsTileNearParty(Point tile)
{
	// An off-map tile is refused even when a player stands within 20 tiles of it, as can happen at
	// the map's edge.
	if (tile.x < 0 || tile.y < 0 || tile.x > MapLimit || tile.y > MapLimit)
		return false;
	return std::any_of(PlayerTable.begin(), PlayerTable.end(),
	    [&](const Player &player) { return player._pActive && IsOnCurrentLevel(player) && TileDistance(TileOf(player), tile) <= 20; });
}

bool IsEnemyNearParty(int monster)
{
	// IsMonsterInPlay comes first because the id may be any number a client sent, up to 1,048,576,
	// and Monsters is indexed only once it has accepted the id.
	return IsMonsterInPlay(monster) && IsActiveEnemyNearParty(Monsters[static_cast<size_t>(monster)]);
}

} // namespace morvellian
