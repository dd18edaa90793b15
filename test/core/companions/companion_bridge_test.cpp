// The companion bridge: its wire replies as one table (every one parses as JSON), the state reply's
// fields, a menu step accepted unchecked for 3 seconds, and over real loopback sockets: CRLF, the longest
// line, 16 lines per poll, a client dropped or displaced releasing its steps, a held port; the port's
// setting.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "companions/companion_bridge.hpp"
#include "companions/companion_searches.hpp"
#include "party_fixture.hpp"
#include "player_actions/walk_paths.hpp"

namespace morvellian {
namespace {

using test::PartyTest;

// Puts both companions next to the hero under accepted follow orders, so that a test starts from
// known order serials. Requests go straight into the function that answers a line, with no socket,
// and `BridgeSocketTest` adds a real connection on top of the same start.
class BridgeTest : public PartyTest {
protected:
	void SetUp() override
	{
		PartyTest::SetUp();
		Place(Companion(1), At(0, 1));
		Place(Companion(2), At(1, 0));
		// A follow order takes neither a monster nor a tile, hence -1 and nullopt. An accepted
		// order raises its slot's serial by one. This leaves slot 2 at serial 1, which is why
		// `party order 2 guard` in the table below answers with serial 2.
		for (const int slot : { 1, 2 })
			ASSERT_TRUE(SetCompanionOrder(slot, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));
	}

	/// The reply to the line, which must parse as JSON.
	static std::string Ask(std::string_view line)
	{
		std::string reply = AnswerBridgeLine(line);
		EXPECT_TRUE(nlohmann::json::accept(reply)) << line << " -> " << reply;
		return reply;
	}
	// A real request with a side effect: the menu it offers is stored in the companion's order
	// record, and later step requests are compared with it. One test calls this for that effect
	// alone.
	static nlohmann::json State() { return nlohmann::json::parse(Ask("party state")); }
};

// The rows share one party and run from top to bottom, so their sequence matters. Slot 1 starts at
// serial 8, `party order 1 hold` raises it to 9, and the rows after that quote 9. A step such as
// `stand` leaves the serial as it was.
TEST_F(BridgeTest, TheWireRepliesAsOneTable)
{
	const int monster = AddMonster(At(0, 6));
	ASSERT_GE(monster, 0);
	// Raises slot 1 to serial 8 so that 7, 8 and 9 in the rows mean stale, current and next. A
	// refused order fails the ASSERT and leaves the test instead of looping forever.
	while (Order(1).serial < 8)
		ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));
	struct Row {
		std::string line;
		std::string reply;
	};
	// Answers a line that fits no known request. Spacing and case count: `party  state` with two
	// spaces and `Party state` both end here.
	const std::string notAvailable = R"({"ok":false,"error":"not available on the companion bridge"})";
	// Answers a line recognised as `party order SLOT` whose remaining words form no order,
	// including a valid word with an extra one, as in `guard me`.
	const std::string unknownOrder = R"({"ok":false,"error":"unknown order"})";
	// `-0` parses as 0 and is therefore a stale serial, while `x` is no number and gets the usage
	// text. After the hold order, walking and engaging become illegal steps while `stand` still
	// passes.
	const Row rows[] = {
		{ "party  state", notAvailable },
		{ "Party state", notAvailable },
		{ "party", notAvailable },
		{ "party state please", notAvailable },
		{ "party 3 8 stand", notAvailable },
		{ "party 1 8", notAvailable },
		{ "party order 1 attack 999", R"({"ok":false,"error":"no enemy with that id near the party"})" },
		{ "party order 1 attack x", unknownOrder },
		{ "party order 1 guard me", unknownOrder },
		{ "party order 1 dance", unknownOrder },
		{ "party order x guard", R"({"ok":false,"error":"usage: order SLOT attack ID|move X Y|guard|follow|hold"})" },
		{ "party order 1 move 200 200", R"({"ok":false,"error":"tile is not near the party"})" },
		{ "party order 3 guard", R"({"ok":false,"error":"order refused"})" },
		{ "party 1 7 walk 40 41", R"({"ok":false,"error":"stale serial","serial":8})" },
		{ "party 1 x walk 40 41", R"({"ok":false,"error":"usage: SLOT SERIAL walk X Y|engage ID|stand"})" },
		{ "party 1 -0 walk 40 41", R"({"ok":false,"error":"stale serial","serial":8})" },
		{ "party 1 8 fly", R"({"ok":false,"error":"illegal step"})" },
		{ "party 1 8 walk 100 5", R"({"ok":false,"error":"tile is not near the party"})" },
		{ "party 1 8 engage 999", R"({"ok":false,"error":"no enemy with that id near the party"})" },
		{ "party 1 8 stand", R"({"ok":true,"slot":1,"serial":8,"step":"stand"})" },
		{ "party order 2 guard", R"({"ok":true,"slot":2,"order":"guard","serial":2})" },
		{ "party order 1 hold", R"({"ok":true,"slot":1,"order":"hold","serial":9})" },
		{ "party 1 9 walk " + std::to_string(At(0, 2).x) + " " + std::to_string(At(0, 2).y), R"({"ok":false,"error":"illegal step"})" },
		{ "party 1 9 engage " + std::to_string(monster), R"({"ok":false,"error":"illegal step"})" },
		{ "party 1 9 stand", R"({"ok":true,"slot":1,"serial":9,"step":"stand"})" },
		{ "hello", notAvailable },
	};
	for (const Row &row : rows)
		EXPECT_EQ(Ask(row.line), row.reply) << row.line;

	// A running reflex refuses a step even though its serial is current, and the reply names the
	// reflex. It is cleared again so that the next check sees the pause alone.
	Order(1).activeReflex = 3;
	EXPECT_EQ(Ask("party 1 9 stand"), R"({"ok":false,"error":"reflex","reflex":"retreat"})");
	Order(1).activeReflex = 0;
	paused = true;
	EXPECT_EQ(Ask("party 1 9 stand"), R"({"ok":false,"error":"companion unavailable"})");
	paused = false;

	// Without a party, the state, order and step requests share one refusal. The step's serial 0
	// is not reported as stale, so the party is checked before the serial.
	ClearCompanionSlots();
	for (const std::string_view line : { "party state", "party order 1 guard", "party 1 0 stand" })
		EXPECT_EQ(Ask(line), R"({"ok":false,"error":"single-player party is inactive"})") << line;
}

TEST_F(BridgeTest, NumbersAndWords)
{
	// Runs of spaces act as one separator, and spaces at the ends give no empty words. The result
	// holds views rather than copies, so the split text must outlive it.
	EXPECT_EQ(SplitWords("  order 1   guard "), (std::vector<std::string_view> { "order", "1", "guard" }));
	struct Row {
		std::string_view word;
		std::optional<int32_t> number;
	};
	// The accepted range is 0 to 1048576 inclusive. One more, or a text too long for 32 bits,
	// gives no number instead of a wrapped one.
	for (const Row &row : { Row { "0", 0 }, Row { "-0", 0 }, Row { "-5", std::nullopt }, Row { "1048576", 1048576 }, Row { "1048577", std::nullopt },
	         Row { "99999999999999999999", std::nullopt }, Row { "12a", std::nullopt }, Row { "", std::nullopt }, Row { "+3", std::nullopt } })
		EXPECT_EQ(ParseOrderNumber(row.word), row.number) << row.word;
	// Quotes and backslashes are escaped, but the line feed is dropped. One left in the text would
	// cut a reply in two for a reader that splits at line feeds.
	EXPECT_EQ(QuoteJsonString("a\"b\\c\nd"), R"("a\"b\\cd")");
}

TEST_F(BridgeTest, TheStateReply)
{
	const int monster = AddMonster(At(0, 6));
	ASSERT_GE(monster, 0);
	// Both lives are stored as 2560, which is 40 x 64, so the reply's two scales show: the owner's
	// reads 40 and the hero's stays 2560.
	Companion(1)._pHitPoints = 2560;
	Hero()._pHitPoints = 2560;
	const nlohmann::json state = State();
	EXPECT_EQ(state["ok"], true);
	EXPECT_EQ(state["protocol"], 4);
	EXPECT_EQ(state["tick"], tick);
	EXPECT_EQ(state["tps"], 20);
	EXPECT_EQ(state["view"], "team");
	EXPECT_EQ(state["owner"]["hp"], 40) << "the owner's life in whole points";
	// Has to be an ASSERT, because the lines below index both entries, and indexing a constant
	// JSON array past its end is undefined.
	ASSERT_EQ(state["heroes"].size(), 2u);
	const nlohmann::json &rogue = state["heroes"][0];
	EXPECT_EQ(rogue["name"], "Rogue");
	EXPECT_EQ(rogue["class"], "rogue");
	EXPECT_EQ(rogue["hp"], 2560) << "a hero's life in 1/64 points";
	EXPECT_EQ(rogue["order"], "follow");
	EXPECT_EQ(rogue["decidedBy"], "rules");
	// -1 reports an order without a tile, as the follow order from the set-up is.
	EXPECT_EQ(rogue["tileX"], -1);
	// Before any step has been sent, the record already reads as done with an empty kind, so a
	// client sees nothing running.
	EXPECT_EQ(rogue["step"], nlohmann::json::parse(R"({"kind":"","serial":0,"done":true,"ended":"","startTick":0})"));
	EXPECT_EQ(state["heroes"][1]["class"], "warrior");
	ASSERT_EQ(state["monsters"].size(), 1u);
	EXPECT_EQ(state["monsters"][0]["id"], monster);
	EXPECT_EQ(state["monsters"][0]["hp"], Monsters[static_cast<size_t>(monster)].life >> 6);
	bool shoots = false;
	// Each entry carries a whole request line with the slot and the current serial, ready to be
	// sent back. The shot is looked for by id and by the line's ending, so its place in the menu
	// does not matter.
	for (const nlohmann::json &entry : rogue["menu"]) {
		const std::string cmd = entry["cmd"];
		EXPECT_TRUE(cmd.starts_with("party 1 " + std::to_string(Order(1).serial) + " ")) << cmd;
		shoots = shoots || (entry["id"] == "shoot" && cmd.ends_with("engage " + std::to_string(monster)));
	}
	EXPECT_TRUE(shoots) << rogue["menu"].dump();
	EXPECT_EQ(rogue["menu"].back()["id"], "stand");
	EXPECT_EQ(Order(1).menu.steps.size(), rogue["menu"].size()) << "the menu is remembered";

	// A step sent and then left unfinished for 3 seconds reads as expired.
	ASSERT_EQ(Ask("party 1 " + std::to_string(Order(1).serial) + " stand"), R"({"ok":true,"slot":1,"serial":)" + std::to_string(Order(1).serial) + R"(,"step":"stand"})");
	// The sent step changes who decides: this field read `rules` in the reply taken before it.
	EXPECT_EQ(State()["heroes"][0]["decidedBy"], "quillimar");
	// At the reported 20 ticks per second, 60 ticks make the 3 seconds after which an unfinished
	// step is reported as ended, with the tick of the asking request as its end.
	tick += 60;
	const nlohmann::json step = State()["heroes"][0]["step"];
	EXPECT_EQ(step["done"], true);
	EXPECT_EQ(step["ended"], "expired");
	EXPECT_EQ(step["endTick"], tick);
	EXPECT_FALSE(Order(1).step.done) << "the report leaves the record";
}

// Proves the shortcut by making an offered step illegal after the offer: the same request passes
// while the menu is fresh and fails once it is too old.
TEST_F(BridgeTest, AMenuStepIsTakenUncheckedForThreeSeconds)
{
	// A following Rogue far from the hero is offered a regroup walk.
	Place(Companion(1), At(0, 8));
	(void)State();
	// Refers to the live order record, and `walk` points into it as well. The request and the tile
	// are therefore copied out before anything can replace the menu.
	const std::vector<std::string> &steps = Order(1).menu.steps;
	const auto walk = std::find_if(steps.begin(), steps.end(), [](const std::string &step) { return step.starts_with("walk "); });
	ASSERT_NE(walk, steps.end());
	const std::string request = "party 1 " + std::to_string(Order(1).serial) + " " + *walk;
	const std::vector<std::string_view> words = SplitWords(*walk);
	const Point tile { std::stoi(std::string(words[1])), std::stoi(std::string(words[2])) };
	Place(Companion(2), tile); // the tile is taken now: only a menu step passes unchecked

	// The limit is exclusive: 59 ticks after the offer the step is still taken unchecked, and at
	// 60 the occupied tile makes it illegal.
	tick += 59;
	EXPECT_EQ(Ask(request), R"({"ok":true,"slot":1,"serial":)" + std::to_string(Order(1).serial) + R"(,"step":"walk"})");
	tick += 1;
	EXPECT_EQ(Ask(request), R"({"ok":false,"error":"illegal step"})") << "3 seconds later it is checked in full";
	// The step is illegal by now as well, yet the reply is about the serial, so the serial is
	// checked first.
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));
	EXPECT_EQ(Ask(request), R"({"ok":false,"error":"stale serial","serial":)" + std::to_string(Order(1).serial) + "}");
}

/// A free loopback port: bound, read and released.
uint16_t FreePort()
{
	// The port stays 0 in the address, which makes the system choose a free one; `getsockname`
	// then reads the choice back.
	const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
	EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
	::close(probe);
	return ntohs(address.sin_port);
}

/// A program on the other end of the bridge.
class Peer {
public:
	explicit Peer(uint16_t port)
	{
		socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_port = htons(port);
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// The system completes a loopback connection as soon as the other side listens.
		// `connected` can thus be true before the bridge has polled, which is why tests also call
		// `Accept`.
		connected = ::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
	}
	~Peer() { Close(); }
	void Close()
	{
		// Lets `Close` run twice, once from a test and once from the destructor. Without the reset
		// to -1, the second call could close an unrelated descriptor that was given the same
		// number.
		if (socket_ >= 0)
			::close(socket_);
		socket_ = -1;
	}
	// MSG_NOSIGNAL turns a write to a closed connection into an error result. Otherwise SIGPIPE
	// would end the whole test program.
	void Send(std::string_view bytes) { ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
	/// What arrived within the time, split at line feeds; `closed` when the bridge hung up.
	std::vector<std::string> Lines(int waitMs = 200)
	{
		pollfd watch { socket_, POLLIN, 0 };
		// The first wait lasts up to `waitMs`. Once something has arrived, 20 ms of silence ends
		// the collection, so a reply in several pieces is gathered without a long delay.
		while (::poll(&watch, 1, waitMs) > 0) {
			char chunk[65536];
			const ssize_t count = ::recv(socket_, chunk, sizeof(chunk), 0);
			// Zero means the other side closed in order and a negative count means an error; both
			// are treated as a hang-up.
			if (count <= 0) {
				closed = true;
				break;
			}
			pending_.append(chunk, static_cast<size_t>(count));
			waitMs = 20;
		}
		std::vector<std::string> lines;
		// Text after the last line feed stays in `pending_`, so a line cut between two calls is
		// completed by the next one.
		for (size_t feed; (feed = pending_.find('\n')) != std::string::npos; pending_.erase(0, feed + 1))
			lines.push_back(pending_.substr(0, feed));
		return lines;
	}
	bool connected = false;
	bool closed = false;

private:
	int socket_ = -1;
	std::string pending_;
};

// The tests drive the bridge themselves: write, give loopback 20 ms to deliver, call `Poll`, then
// read the replies.
class BridgeSocketTest : public BridgeTest {
protected:
	void SetUp() override
	{
		BridgeTest::SetUp();
		port_ = FreePort();
		// Must be set before the first `Poll`, which reads the port and starts listening.
		setenv("SK_QUILLIMAR_BRIDGE_PORT", std::to_string(port_).c_str(), 1);
		bridge_.Poll();
		ASSERT_TRUE(bridge_.IsListening());
	}
	void TearDown() override
	{
		unsetenv("SK_QUILLIMAR_BRIDGE_PORT");
		BridgeTest::TearDown();
	}
	/// Polls until the bridge took the connection.
	void Accept()
	{
		// Gives up after 100 tries about 1 ms apart, so a bridge that accepts nothing fails the
		// test instead of hanging it.
		for (int i = 0; i < 100 && !bridge_.HasClient(); ++i) {
			bridge_.Poll();
			::usleep(1000);
		}
		ASSERT_TRUE(bridge_.HasClient());
	}

	uint16_t port_ = 0;
	CompanionBridge bridge_;
};

TEST_F(BridgeSocketTest, LinesRepliesAndTheirLimits)
{
	Peer peer(port_);
	ASSERT_TRUE(peer.connected);
	Accept();
	// Both lines travel in one write and differ only in their ending. A refused order is used
	// because its reply is fixed text that holds no changing state.
	peer.Send("party order 1 attack x\r\nparty order 1 attack x\n");
	::usleep(20000);
	bridge_.Poll();
	const std::vector<std::string> crlf = peer.Lines();
	ASSERT_EQ(crlf.size(), 2u);
	EXPECT_EQ(crlf[0], crlf[1]) << "a carriage return before the line feed is dropped";
	EXPECT_TRUE(bridge_.IsInControl());
	now += 3000;
	EXPECT_FALSE(bridge_.IsInControl()) << "3 seconds after the last reply";

	std::string twenty;
	for (int i = 0; i < 20; ++i)
		twenty += "party state\n";
	peer.Send(twenty);
	::usleep(20000);
	bridge_.Poll();
	const std::vector<std::string> first = peer.Lines();
	EXPECT_EQ(first.size(), 16u);
	for (const std::string &line : first)
		EXPECT_TRUE(nlohmann::json::accept(line));
	// Lines beyond the limit of 16 are kept, not lost: the remaining 4 are answered by the next
	// poll.
	bridge_.Poll();
	EXPECT_EQ(peer.Lines().size(), 4u);

	// `party ` is 6 bytes, so 6 + 4090 gives the longest accepted line of 4,096. The line feed is
	// not counted.
	peer.Send("party " + std::string(4090, 'x') + "\n");
	::usleep(20000);
	bridge_.Poll();
	EXPECT_EQ(peer.Lines(), std::vector<std::string> { R"({"ok":false,"error":"not available on the companion bridge"})" }) << "4,096 bytes";
	peer.Send("party " + std::string(4091, 'x') + "\n");
	::usleep(20000);
	bridge_.Poll();
	// Must come before `closed` is read, since only the receive inside `Lines` notices the
	// hang-up.
	EXPECT_TRUE(peer.Lines().empty());
	EXPECT_TRUE(peer.closed) << "4,097 bytes drop the client";
	EXPECT_FALSE(bridge_.HasClient());
}

TEST_F(BridgeSocketTest, ADroppedOrDisplacedClientReleasesItsSteps)
{
	// Leaves slot 1 with a step that was answered but is still running; otherwise a later
	// `released` would prove nothing.
	auto startStep = [&](Peer &peer) {
		peer.Send("party 1 " + std::to_string(Order(1).serial) + " stand\n");
		::usleep(20000);
		bridge_.Poll();
		ASSERT_EQ(peer.Lines().size(), 1u);
		ASSERT_FALSE(Order(1).step.done);
	};
	auto first = std::make_unique<Peer>(port_);
	Accept();
	startStep(*first);
	Peer second(port_);
	::usleep(20000);
	// One poll both takes the newer connection and ends the steps of the client it replaces.
	bridge_.Poll();
	EXPECT_TRUE(Order(1).step.done);
	EXPECT_EQ(Order(1).step.endedReason, "released") << "the newer connection displaces the first";
	(void)first->Lines();
	EXPECT_TRUE(first->closed);

	startStep(second);
	second.Close();
	::usleep(20000);
	bridge_.Poll();
	EXPECT_FALSE(bridge_.HasClient());
	EXPECT_EQ(Order(1).step.endedReason, "released") << "closing the connection";
	EXPECT_EQ(Order(1).step.endTick, tick);
}

// Built on `BridgeTest` because the socket fixture would already have a bridge of its own
// listening.
TEST_F(BridgeTest, StartCompanionBridgeListensOnTheBridgePortOfTheGamesBridge)
{
	const uint16_t port = FreePort();
	setenv("SK_QUILLIMAR_BRIDGE_PORT", std::to_string(port).c_str(), 1);
	ASSERT_FALSE(GameCompanionBridge().IsListening());
	EXPECT_TRUE(StartCompanionBridge());
	EXPECT_TRUE(GameCompanionBridge().IsListening());
	CompanionBridge other;
	EXPECT_FALSE(other.Start()) << "the game's bridge holds port " << port;
	Peer peer(port);
	EXPECT_TRUE(peer.connected);
	unsetenv("SK_QUILLIMAR_BRIDGE_PORT");
}

TEST_F(BridgeSocketTest, AHeldPortIsBusyAndTriedAgainAfterFiveSeconds)
{
	CompanionBridge second;
	EXPECT_FALSE(second.Start()) << "the first bridge holds the port";

	// Another program holds a second port; the bridge tries it again every 5 seconds.
	const uint16_t held = FreePort();
	const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_port = htons(held);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
	ASSERT_EQ(::listen(holder, 1), 0);
	// `second` failed on the fixture's port, which `bridge_` still holds. When it listens at the
	// end it must be on this port, so the setting is read again for a new try.
	setenv("SK_QUILLIMAR_BRIDGE_PORT", std::to_string(held).c_str(), 1);
	second.Poll();
	EXPECT_FALSE(second.IsListening());
	::close(holder);
	// The holder has just been closed, so the port is free during these 4,999 ms. That the bridge
	// still does not listen shows the waiting time and not a busy port.
	now += 4999;
	second.Poll();
	EXPECT_FALSE(second.IsListening()) << "not before 5 seconds";
	now += 1;
	second.Poll();
	EXPECT_TRUE(second.IsListening());
}

TEST(BridgePort, TheSetting)
{
	struct Row {
		const char *value; ///< null: unset
		uint16_t port;
	};
	// Anything but a whole number from 1 to 65535 falls back to 8794. 65536 would become 0 in 16
	// bits, so the range has to be checked before the value is narrowed.
	for (const Row &row : { Row { nullptr, 8794 }, Row { "0", 8794 }, Row { "65536", 8794 }, Row { "12a", 8794 }, Row { "", 8794 }, Row { "-1", 8794 },
	         Row { "9000", 9000 }, Row { "65535", 65535 }, Row { "1", 1 } }) {
		// Unset and set but empty are separate rows. A null pointer cannot be handed to `setenv`,
		// so it stands for removing the variable.
		if (row.value != nullptr)
			setenv("SK_QUILLIMAR_BRIDGE_PORT", row.value, 1);
		else
			unsetenv("SK_QUILLIMAR_BRIDGE_PORT");
		EXPECT_EQ(GetBridgePort(), row.port) << (row.value != nullptr ? row.value : "unset");
	}
	unsetenv("SK_QUILLIMAR_BRIDGE_PORT");
}

} // namespace
} // namespace morvellian
