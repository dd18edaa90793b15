// A cooperative Survivors hunt of two headless peer processes over TCP on the loopback address, sharing a
// temporary co-op storage folder: the client joins the authority's hunt, its walk reaches the authority
// behind its sector context, and it shows the weapon animations of the host's hero; at every broadcast both give the same act, wave, kills and souls; the client's draft pick is decided by the authority; gear the authority
// gives the client's hunter is written to its ledger and reaches the client with a copy of the ledger; a
// client killed mid-hunt leaves the storage whole, and started again it gets that gear from the ledger.
// When the authority's hero walks the window 32 tiles west, the client follows the window's origin and
// map id, its next walk is taken in the new window, a walk it names in the old window behind the old
// window's context is re-based and taken at the same tile, the souls messages of the new window reach it, and
// the broadcasts still agree; a client started again joins in the moved window. A client's right click
// on a worn item in its inventory goes to the authority as its equip input, and both worlds then wear it
// in the same body slot, held once. With legacy sectors, a ledger copy whose acknowledgement is lost goes
// again, and a client that loses the datagrams of a travel still follows every sector travel of the act.
// Every wait reads the peers' event lines, bounded in time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/network/peer_process.hpp"

namespace {

using namespace std::chrono_literals;
using morvellian::test::FreePort;
using morvellian::test::Peer;

/// The longest a step waits for what it expects: the peers keep talking (a state line per broadcast), so a
/// line that never comes would otherwise be waited for as long as the authority lives.
constexpr auto StepWait = 90s;

/// "state SEQ REST" lines by sequence, of the lines from index `from` on.
std::map<unsigned long, std::string> States(const Peer &peer, std::size_t from = 0)
{
	std::map<unsigned long, std::string> states;
	for (std::size_t i = from; i < peer.lines.size(); ++i) {
		const std::string &line = peer.lines[i];
		if (!line.starts_with("state "))
			continue;
		const std::size_t space = line.find(' ', 6);
		states[std::stoul(line.substr(6, space - 6))] = line.substr(space + 1);
	}
	return states;
}

/// The index of the first line that is `line`; the number of lines when none is.
std::size_t IndexOf(const Peer &peer, const std::string &line)
{
	return static_cast<std::size_t>(std::find(peer.lines.begin(), peer.lines.end(), line) - peer.lines.begin());
}

/// Reads the peer's lines until `done` holds; false when the peer went quiet first or the step's time ran
/// out. The other peer's lines are read meanwhile, so that it never waits on a full pipe.
template <typename Done>
bool ReadUntil(Peer &peer, Peer &other, Done done)
{
	const auto deadline = std::chrono::steady_clock::now() + StepWait;
	while (!done()) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left <= 0ms || peer.WaitFor("", left).empty())
			return false;
		other.Drain();
	}
	return true;
}

/// Reads the peer's lines until one is `line` (whenever it came).
bool Saw(Peer &peer, const std::string &line, Peer &other)
{
	return ReadUntil(peer, other, [&] { return peer.Count(line) != 0; });
}

/// Reads the peer's lines until one from index `from` on is `line`.
bool SawSince(Peer &peer, const std::string &line, Peer &other, std::size_t from)
{
	return ReadUntil(peer, other, [&] {
		return std::find(peer.lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, peer.lines.size())), peer.lines.end(), line) != peer.lines.end();
	});
}

/// The hunter level at the end of a state line.
int LevelOf(const std::string &state)
{
	return std::stoi(state.substr(state.rfind(' ') + 1));
}

/// The client's state lines from line `from` on equal the authority's of the same broadcasts, ten or more.
void ExpectSameBroadcasts(Peer &authority, const Peer &client, std::size_t from)
{
	const std::map<unsigned long, std::string> applied = States(client, from);
	ASSERT_FALSE(applied.empty()) << "no broadcast was applied";
	// The authority's line of the client's last broadcast may not have been read yet; the authority says
	// only the last broadcast of each tick.
	while (States(authority).empty() || States(authority).rbegin()->first < applied.rbegin()->first)
		ASSERT_FALSE(authority.WaitFor("state ").empty());
	const std::map<unsigned long, std::string> sent = States(authority);
	std::size_t compared = 0;
	for (const auto &[sequence, state] : applied) {
		if (!sent.contains(sequence))
			continue;
		EXPECT_EQ(state, sent.at(sequence)) << "broadcast " << sequence;
		++compared;
	}
	EXPECT_GE(compared, 10u);
}

/// On a failure, prints what the peers said (all but their state lines) when it goes out of scope.
class SayWhatPeersSaid {
public:
	SayWhatPeersSaid(const Peer &authority, const std::unique_ptr<Peer> &client)
	    : authority_(authority)
	    , client_(client)
	{
	}
	~SayWhatPeersSaid()
	{
		if (!::testing::Test::HasFailure())
			return;
		using Named = std::pair<const char *, const Peer *>;
		for (const auto &[name, peer] : { Named { "authority", &authority_ }, Named { "client", client_.get() } }) {
			for (const std::string &line : peer != nullptr ? peer->lines : std::vector<std::string> {}) {
				if (!line.starts_with("state "))
					std::fprintf(stderr, "%s: %s\n", name, line.c_str());
			}
		}
	}

private:
	const Peer &authority_;
	const std::unique_ptr<Peer> &client_;
};

class SurvivorsCoopTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		folder_ = std::filesystem::temp_directory_path() / ("survivors-coop-" + std::to_string(getpid()));
		std::filesystem::remove_all(folder_);
		for (const char *name : { "shared", "authority", "client" })
			std::filesystem::create_directories(folder_ / name);
		setenv("SKARVENDE_SURVIVORS_SHARED_DIR", Folder("shared").c_str(), 1);
	}
	void TearDown() override
	{
		unsetenv("SKARVENDE_SURVIVORS_SHARED_DIR");
		unsetenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS");
		std::filesystem::remove_all(folder_);
	}
	std::string Folder(const char *name) const { return (folder_ / name).string() + "/"; }

	std::unique_ptr<Peer> StartClient(const std::string &port)
	{
		return std::make_unique<Peer>(SK_SURVIVORS_COOP_PEER, std::vector<std::string> { "--join", "127.0.0.1:" + port, "--pref", Folder("client") });
	}

private:
	std::filesystem::path folder_;
};

TEST_F(SurvivorsCoopTest, AClientHuntsWithTheAuthorityAndGetsItsGearBackFromTheLedger)
{
	const std::string port = std::to_string(FreePort());
	// The authority's ticks run at the game's pace: it lives as long as the peer program lets it (300 s), since
	// on a busy machine this test's steps took longer than 4000 ticks (200 s). It is stopped at the end.
	Peer authority(SK_SURVIVORS_COOP_PEER, { "--host", port, "--pref", Folder("authority"), "--ticks", "6000" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	std::unique_ptr<Peer> client = StartClient(port);
	const SayWhatPeersSaid said(authority, client);
	ASSERT_EQ(client->WaitFor("joined "), "joined 1");
	ASSERT_EQ(authority.WaitFor("admitted "), "admitted 1");
	ASSERT_EQ(client->WaitFor("admitted "), "admitted 1");

	// The client's walk reaches the authority behind its sector context: hunter 1 stands on its target.
	const std::string walk = client->WaitFor("walk ");
	ASSERT_FALSE(walk.empty()) << "the client sent no walk";
	EXPECT_TRUE(Saw(authority, "tile 1 " + walk.substr(5), *client));

	// The host's hero strikes, as its melee weapon does once a monster stands beside it (which the hunt
	// leaves to chance: the authority kills the monsters that come near); the client starts the same
	// animation from the action messages.
	authority.Tell("strike");
	ASSERT_TRUE(ReadUntil(*client, authority, [&] { return client->Count("action 0 ") != 0; })) << "no action message was applied";
	const std::string action = *std::find_if(client->lines.begin(), client->lines.end(), [](const std::string &line) { return line.starts_with("action 0 "); });
	EXPECT_TRUE(Saw(authority, "fired 0 " + action.substr(9), *client)) << action;

	// The client's draft pick goes to the authority, whose broadcasts then carry the hunter's new level.
	// Souls come as the hunt's monsters reach the hunters: the wait goes on while broadcasts keep coming.
	ASSERT_TRUE(ReadUntil(*client, authority, [&] { return client->Count("requested ") != 0; })) << "no draft was requested";
	EXPECT_EQ(client->Count("requested 1"), 1u) << "the first draft, at level 1";
	const std::size_t requested = client->lines.size();
	ASSERT_TRUE(ReadUntil(*client, authority, [&] {
		const std::map<unsigned long, std::string> states = States(*client, requested);
		return !states.empty() && LevelOf(states.rbegin()->second) >= 2;
	})) << "the pick was not applied";
	ExpectSameBroadcasts(authority, *client, 0);

	// Gear given to the client's hunter is written to its ledger and a copy is stored on the client.
	// Its registration wrote the hunter's first ledger.
	EXPECT_EQ(authority.Count("ledger 1 1"), 1u);
	authority.Tell("give");
	ASSERT_TRUE(Saw(authority, "ledger 1 2", *client));
	EXPECT_TRUE(Saw(*client, "gear 12648430", authority));
	ASSERT_TRUE(Saw(*client, "gear status 2 ledger 2", authority));

	// The authority's hero walks west until the party's middle is near the window's west edge: the window
	// moves 32 tiles west (origin -32, map id 1), and the client takes its origin and id from the next world.
	authority.Tell("west");
	ASSERT_TRUE(Saw(authority, "window -32 0 1", *client));
	ASSERT_TRUE(Saw(*client, "window -32 0 1", authority));
	const std::size_t shifted = IndexOf(*client, "window -32 0 1");
	// In the new window the client walks two tiles east again: the authority takes the input in its own
	// window, and hunter 1 stands on the target the client named.
	const std::string walkAfter = client->WaitFor("walk ");
	ASSERT_FALSE(walkAfter.empty()) << "the client sent no walk in the new window";
	EXPECT_TRUE(Saw(authority, "tile 1 " + walkAfter.substr(5), *client));
	// A walk two tiles further east named in the window before the shift, behind that window's context (as one
	// sent just before the client learnt of the shift): the authority re-bases it by the shift, and hunter 1
	// stands on the tile the client meant (taken as named, the walk would lead 30 tiles west).
	const std::size_t beforeStale = authority.lines.size();
	client->Tell("stale");
	const std::string stale = client->WaitFor("stale walk ");
	ASSERT_FALSE(stale.empty()) << "the client sent no walk from the old window";
	EXPECT_TRUE(SawSince(authority, "tile 1 " + stale.substr(11), *client, beforeStale));
	// A soul beside hunter 1 reaches the client in the souls messages of the new window, where it lies.
	authority.Tell("soul");
	const std::string soul = authority.WaitFor("soul ");
	ASSERT_TRUE(soul.ends_with(" map 1")) << soul;
	EXPECT_TRUE(Saw(*client, soul, authority));
	// After the shift both still give the same act, wave, kills and souls at every broadcast.
	for (int more = 0; more < 20; ++more) {
		ASSERT_FALSE(client->WaitFor("state ").empty()) << "the broadcasts stopped after the shift";
		authority.Drain();
	}
	ExpectSameBroadcasts(authority, *client, shifted);

	// Killed mid-hunt, the client leaves the storage whole: the two ledgers and no journal or staged file.
	client->Kill();
	ASSERT_TRUE(Saw(authority, "left 1", *client));
	// The last ledger the authority wrote for the hunter before it left (its gear may have changed again since
	// the gift).
	std::string lastLedger;
	for (std::size_t i = 0; i < IndexOf(authority, "left 1"); ++i) {
		if (authority.lines[i].starts_with("ledger 1 "))
			lastLedger = authority.lines[i].substr(9);
	}
	std::size_t ledgers = 0;
	for (const auto &entry : std::filesystem::directory_iterator(Folder("shared"))) {
		const std::string name = entry.path().filename().string();
		EXPECT_TRUE(name.ends_with(".sv") || name.ends_with(".lock")) << name;
		ledgers += name.starts_with("survivors-coop-ledger-") ? 1 : 0;
	}
	EXPECT_EQ(ledgers, 2u) << "the host's and the client's hunter's";

	// Started again with a fresh hero, the client is admitted with its gear from the ledger.
	client = StartClient(port);
	ASSERT_EQ(client->WaitFor("joined "), "joined 1");
	ASSERT_TRUE(Saw(*client, "admitted 1", authority));
	EXPECT_TRUE(Saw(*client, "window -32 0 1", authority)) << "the joiner takes the window the hunt moved to";
	EXPECT_TRUE(Saw(*client, "gear 12648430", authority));
	// The copy it stores is of that ledger or of a later one: the hunter's gear may change again as soon as
	// it is back in the hunt.
	const auto storedLedger = [&client]() {
		unsigned long stored = 0;
		for (const std::string &line : client->lines) {
			if (line.starts_with("gear status 2 ledger "))
				stored = std::max(stored, std::stoul(line.substr(21)));
		}
		return stored;
	};
	EXPECT_TRUE(ReadUntil(*client, authority, [&] { return storedLedger() >= std::stoul(lastLedger); }))
	    << "no copy of ledger " << lastLedger << " or later was stored";
	EXPECT_EQ(authority.Count("log Refused protocol packet"), 0u);
	EXPECT_EQ(client->Count("log Refused protocol packet"), 0u) << "a client's engine starts as its own slot's, never sending to itself";
}

TEST_F(SurvivorsCoopTest, AClientsRightClickOnAnItemInItsInventoryIsWornOnBothEnds)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_SURVIVORS_COOP_PEER, { "--host", port, "--pref", Folder("authority"), "--ticks", "4000" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	std::unique_ptr<Peer> client = StartClient(port);
	const SayWhatPeersSaid said(authority, client);
	ASSERT_EQ(client->WaitFor("joined "), "joined 1");
	// The client's inputs reach the authority once its walk does.
	const std::string walk = client->WaitFor("walk ");
	ASSERT_FALSE(walk.empty()) << "the client sent no walk";
	ASSERT_TRUE(Saw(authority, "tile 1 " + walk.substr(5), *client));

	// The authority takes hunter 1's first worn item off into its inventory; the client's world shows it there.
	authority.Tell("stow");
	ASSERT_TRUE(Saw(authority, "stowed 1 inventory", *client));
	ASSERT_TRUE(Saw(*client, "stowed 1 inventory", authority));
	// The right click is sent as an input and changes nothing on the client by itself.
	client->Tell("equip");
	ASSERT_TRUE(Saw(*client, "did equip queued", authority));
	// The authority wears it, and so does the client's hero from the next worlds: in the same slot, once.
	std::string worn;
	while (worn.empty()) {
		const std::string line = authority.WaitFor("stowed 1 ");
		ASSERT_FALSE(line.empty()) << "the authority did not wear the item";
		if (line.starts_with("stowed 1 body "))
			worn = line;
		client->Drain();
	}
	EXPECT_EQ(worn.size(), std::string("stowed 1 body 0").size()) << worn << ": one copy";
	EXPECT_TRUE(Saw(*client, worn, authority));
	EXPECT_EQ(authority.Count("stowed 1 hand"), 0u);
	EXPECT_EQ(client->Count("stowed 1 hand"), 0u);
}

// The client's hunter loses life on the authority and then falls there: the client's own hero shows the same
// life from the next worlds, down to 0, though the client predicts its own walk.
TEST_F(SurvivorsCoopTest, TheClientsOwnHeroTakesItsLifeFromTheAuthority)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_SURVIVORS_COOP_PEER, { "--host", port, "--pref", Folder("authority"), "--ticks", "4000" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	std::unique_ptr<Peer> client = StartClient(port);
	const SayWhatPeersSaid said(authority, client);
	ASSERT_EQ(client->WaitFor("joined "), "joined 1");
	ASSERT_EQ(authority.WaitFor("admitted "), "admitted 1");
	ASSERT_EQ(client->WaitFor("admitted "), "admitted 1");
	ASSERT_FALSE(client->WaitFor("walk ").empty()) << "the client sent no walk";

	for (const char *told : { "hurt", "fell" }) {
		authority.Tell(told);
		const std::string hurt = authority.WaitFor("hurt 1 ");
		ASSERT_FALSE(hurt.empty()) << told;
		EXPECT_TRUE(Saw(*client, "life " + hurt.substr(7), authority)) << told;
	}
}

// Two things a lossy link loses and the hunt makes up for. The authority drops the client's acknowledgements
// of its ledger copies: the copy goes out again once it is overdue, until an acknowledgement comes. The
// client loses every run state the authority sends as a datagram during a travel: it still follows each
// sector travel of the act from the state sent reliably, the second as the first, and the travel ends.
TEST_F(SurvivorsCoopTest, ALedgerCopyGoesAgainUntilAcknowledgedAndEveryTravelReachesAClientThatLosesDatagrams)
{
	setenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS", "1", 1);
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_SURVIVORS_COOP_PEER, { "--host", port, "--pref", Folder("authority"), "--ticks", "4000" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	authority.Tell("hold");
	ASSERT_FALSE(authority.WaitFor("holding acknowledgements").empty());
	std::unique_ptr<Peer> client = StartClient(port);
	const SayWhatPeersSaid said(authority, client);
	ASSERT_EQ(client->WaitFor("joined "), "joined 1");
	client->Tell("lossy");
	ASSERT_EQ(authority.WaitFor("admitted "), "admitted 1");
	ASSERT_TRUE(Saw(authority, "ledger 1 1", *client)) << "the hunter's registration writes its first ledger";

	// Each sector travel: the authority's hero and the client's arrive on the new sector's level and
	// confirm it, and the authority ends the travel. The travel's datagrams the client lost are counted: a
	// travel the client never hears of would otherwise be waited for as long as the step lasts.
	for (const std::string sequence : { "1", "2" }) {
		const std::size_t lostBefore = client->Count("lost travel state");
		authority.Tell("travel");
		ASSERT_TRUE(Saw(authority, "travel " + sequence, *client));
		ASSERT_TRUE(ReadUntil(authority, *client, [&] {
			return authority.Count("travelled " + sequence) != 0 || client->Count("lost travel state") - lostBefore > 200;
		}));
		EXPECT_EQ(client->Count("arrived " + sequence), 1u) << "travel " << sequence << " did not reach the client";
		ASSERT_EQ(authority.Count("travelled " + sequence), 1u) << "travel " << sequence << " did not end";
		EXPECT_TRUE(Saw(*client, "travelled " + sequence, authority));
	}

	// The client stores the copy of ledger 1 and acknowledges it; the acknowledgement is lost, so the copy
	// comes again from its start.
	const auto copies = [&client] { return static_cast<std::size_t>(std::count(client->lines.begin(), client->lines.end(), "copy 1")); };
	ASSERT_TRUE(ReadUntil(*client, authority, [&] { return copies() >= 2; })) << "the unacknowledged copy was not sent again";
	EXPECT_EQ(authority.Count("acked "), 0u);
	// Once the acknowledgements pass, the one the client keeps sending arrives, and the client's gear is safe.
	const std::size_t released = client->lines.size();
	authority.Tell("release");
	EXPECT_TRUE(Saw(authority, "acked 1 1", *client));
	EXPECT_TRUE(SawSince(*client, "gear status 2 ledger 1", authority, released));
}

} // namespace
