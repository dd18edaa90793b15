// A client's own item moves in a host-authoritative TCP game between headless peer processes on the
// loopback address: a grid put-down, a swap on the grid, a move into the stash and back, a belt move and a
// gold withdrawal, each made through the inventory and stash code as the player's click makes it, reach
// the authority and are carried out once on its copy of the client's hero, and the client's mirrored
// hero ends as the authority's; so do a potion's use, a put-down of an item taken off the grid, and a
// two-handed weapon put on over the shield (which the client's equip moves into the inventory unannounced)
// and taken off again, and an inventory sort and a gold split made by the client's sort key and gold-split
// box. An item that would not come back from its packed form is refused and stays in the hand. Every wait
// reads the peers' event lines, bounded in time.
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/peer_process.hpp"

namespace {

using morvellian::test::FreePort;
using morvellian::test::Peer;

const std::string FloorItem = "12648430";

/// A hero's belongings as a peer says them: "hand H body S0..S6 inventory E... belt B0..B7 gold G".
struct Belongings {
	std::string hand;
	std::vector<std::string> body;
	std::vector<std::string> inventory;
	std::vector<std::string> belt;
	int gold = 0;
	/// The copies of the authority's floor item lying on the floor.
	int floor = 0;
	std::string text;

	[[nodiscard]] std::size_t Copies(const std::string &key) const
	{
		return static_cast<std::size_t>(std::count(body.begin(), body.end(), key) + std::count(inventory.begin(), inventory.end(), key)
		    + std::count(belt.begin(), belt.end(), key) + (hand == key ? 1 : 0));
	}
};

Belongings Parse(const std::string &text)
{
	Belongings parsed;
	parsed.text = text;
	std::istringstream words(text);
	std::string word;
	std::vector<std::string> *list = nullptr;
	while (words >> word) {
		if (word == "hand") {
			words >> parsed.hand;
			list = nullptr;
		} else if (word == "body") {
			list = &parsed.body;
		} else if (word == "inventory") {
			list = &parsed.inventory;
		} else if (word == "belt") {
			list = &parsed.belt;
		} else if (word == "gold") {
			words >> parsed.gold;
			list = nullptr;
		} else if (word == "floor") {
			words >> parsed.floor;
			list = nullptr;
		} else if (list != nullptr) {
			list->push_back(word);
		}
	}
	return parsed;
}

/// The authority's next report of hero 1 for which `wanted` holds.
Belongings WaitForBelongings(Peer &authority, const std::function<bool(const Belongings &)> &wanted)
{
	while (true) {
		const std::string line = authority.WaitFor("belongings 1 ");
		if (line.empty())
			return {};
		const Belongings belongings = Parse(line.substr(std::string("belongings 1 ").size()));
		if (wanted(belongings))
			return belongings;
	}
}

/// Whether the client's mirrored hero comes to show the state, reading its "mine" lines until one does or
/// they stop.
bool ClientShows(Peer &client, const Belongings &state)
{
	const std::string wanted = "mine " + state.text;
	while (std::find(client.lines.begin(), client.lines.end(), wanted) == client.lines.end()) {
		if (client.WaitFor("mine ").empty())
			return false;
	}
	return true;
}

TEST(AuthorityItemMovesTest, AClientsGridStashAndBeltMovesAreCarriedOutOnceByTheAuthority)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "2", "--ticks", "1600" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	const Belongings start = WaitForBelongings(authority, [](const Belongings &) { return true; });
	ASSERT_EQ(start.belt.size(), 8U) << start.text;
	const std::string potion = start.belt[0];
	const std::string secondPotion = start.belt[1];
	ASSERT_NE(potion, "-") << "the hero starts with potions on the belt: " << start.text;
	ASSERT_NE(secondPotion, "-") << start.text;
	Peer client(SK_AUTHORITY_PEER, { "--join", "127.0.0.1:" + port, "--players", "2" });
	ASSERT_EQ(client.WaitFor("joined "), "joined 1");
	ASSERT_TRUE(client.WaitForCount("mine ", 1));

	// The authority's floor item into the client's hand, as the existing pickup brings it.
	client.Tell("pickup");
	ASSERT_EQ(client.WaitFor("held "), "held " + FloorItem);

	// A put-down on the grid: the authority's hand gives the item, its grid takes it, once.
	client.Tell("grid");
	EXPECT_EQ(client.WaitFor("did grid"), "did grid " + FloorItem + " hand -");
	// (An exchange and the command that places its item may reach the authority in different ticks: each
	// wait is for the state once both are carried out.)
	Belongings seen = WaitForBelongings(authority, [](const Belongings &b) { return b.hand == "-" && b.Copies(FloorItem) != 0; });
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), FloorItem), 1) << seen.text;
	EXPECT_EQ(seen.Copies(FloorItem), 1U) << seen.text;

	// Into the stash (Ctrl+click): gone from the authority's copy; back into the inventory: there once.
	client.Tell("stash");
	EXPECT_EQ(client.WaitFor("did stash"), "did stash stash 1");
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.Copies(FloorItem) == 0; });
	EXPECT_EQ(seen.hand, "-") << seen.text;
	client.Tell("unstash");
	EXPECT_EQ(client.WaitFor("did unstash"), "did unstash stash 0");
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.Copies(FloorItem) != 0; });
	if (seen.hand != "-")
		seen = WaitForBelongings(authority, [](const Belongings &b) { return b.hand == "-"; });
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), FloorItem), 1) << seen.text;
	EXPECT_EQ(seen.Copies(FloorItem), 1U) << seen.text;

	// A belt move: the first slot's potion onto slot 5.
	client.Tell("belt");
	EXPECT_EQ(client.WaitFor("did belt"), "did belt " + potion + " belt5 " + potion);
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.belt.size() == 8 && b.belt[5] != "-"; });
	EXPECT_EQ(seen.belt[0], "-") << seen.text;
	EXPECT_EQ(seen.belt[5], potion) << seen.text;
	EXPECT_EQ(seen.Copies(potion), 1U) << seen.text;

	// Shift+click on that slot moves the potion into the inventory.
	client.Tell("beltshift");
	EXPECT_EQ(client.WaitFor("did beltshift"), "did beltshift " + potion + " belt5 -");
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.belt.size() == 8 && b.belt[5] == "-"; });
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), potion), 1) << seen.text;
	EXPECT_EQ(seen.Copies(potion), 1U) << seen.text;

	// A swap on the grid: the second potion down on the floor item's copy, the copy onto a free cell.
	client.Tell("swap");
	EXPECT_EQ(client.WaitFor("did swap"), "did swap took " + FloorItem + " hand -");
	seen = WaitForBelongings(authority, [&](const Belongings &b) {
		return b.hand == "-" && b.Copies(secondPotion) != 0 && b.Copies(FloorItem) != 0 && b.belt.size() == 8 && b.belt[1] == "-";
	});
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), secondPotion), 1) << seen.text;
	EXPECT_EQ(seen.Copies(FloorItem), 1U) << seen.text;

	// A withdrawal of 300 gold from the stash: the authority's copy gains it once.
	const int gold = seen.gold;
	client.Tell("withdraw");
	EXPECT_EQ(client.WaitFor("did withdraw"), "did withdraw stash gold 200");
	seen = WaitForBelongings(authority, [&](const Belongings &b) { return b.gold != gold; });
	EXPECT_EQ(seen.gold, gold + 300) << seen.text;

	// A swap with an item that does not survive packing is refused: the hand keeps its item and the
	// entry stays. The next move still reaches the authority, and nothing of the refused one did.
	client.Tell("forged");
	const std::string forged = client.WaitFor("did forged");
	EXPECT_TRUE(forged.starts_with("did forged hand ") && forged.ends_with(" entry 61680") && !forged.starts_with("did forged hand - ")) << forged;
	client.Tell("stash");
	EXPECT_EQ(client.WaitFor("did stash"), "did stash stash 1");
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.Copies(FloorItem) == 0; });
	EXPECT_EQ(seen.Copies("61680"), 0U) << seen.text;
	EXPECT_EQ(seen.Copies(potion), 1U) << seen.text;

	// The client's mirrored hero comes to the authority's.
	ASSERT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;

	// A right click on the potion in the inventory: the authority uses it up, once; the other one stays.
	client.Tell("use " + potion);
	EXPECT_EQ(client.WaitFor("did use"), "did use " + potion + " handled");
	seen = WaitForBelongings(authority, [&](const Belongings &b) { return b.Copies(potion) == 0; });
	EXPECT_EQ(seen.Copies(secondPotion), 1U) << seen.text;
	EXPECT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;

	// The floor item's copy back from the stash, then off the grid and down by the hero: on the authority's
	// floor once and gone from its copy of the hero, and so in the client's mirrored world.
	client.Tell("unstash");
	EXPECT_EQ(client.WaitFor("did unstash"), "did unstash stash 0");
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.Copies(FloorItem) == 1 && b.hand == "-"; });
	ASSERT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;
	client.Tell("drop");
	EXPECT_EQ(client.WaitFor("did drop"), "did drop " + FloorItem + " dropped hand -");
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.floor != 0; });
	EXPECT_EQ(seen.floor, 1) << seen.text;
	EXPECT_EQ(seen.Copies(FloorItem), 0U) << seen.text;
	EXPECT_TRUE(ClientShows(client, seen)) << "the client's world never showed " << seen.text;

	// A worn item into the stash (Ctrl+click on its body slot): gone from the authority's copy of the hero, and
	// so from the client's mirrored hero.
	client.Tell("stashworn");
	const std::string stashed = client.WaitFor("did stashworn");
	ASSERT_TRUE(stashed.ends_with(" stash 1")) << stashed;
	const std::string worn = stashed.substr(std::string("did stashworn ").size(), stashed.find(" stash ") - std::string("did stashworn ").size());
	seen = WaitForBelongings(authority, [&](const Belongings &b) { return b.Copies(worn) == 0; });
	EXPECT_EQ(seen.hand, "-") << seen.text;
	EXPECT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;
}

} // namespace

namespace {

TEST(AuthorityItemMovesTest, AClientsTwoHandedWeaponGoesOnOverItsShieldAndOffAgainWithEveryItemOnce)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "2", "--ticks", "1600", "--floor", "bow" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	const Belongings start = WaitForBelongings(authority, [](const Belongings &) { return true; });
	ASSERT_EQ(start.body.size(), 7U) << start.text;
	const std::string sword = start.body[4];
	const std::string shield = start.body[5];
	ASSERT_NE(sword, "-") << "the hero starts with a weapon and a shield: " << start.text;
	ASSERT_NE(shield, "-") << start.text;
	Peer client(SK_AUTHORITY_PEER, { "--join", "127.0.0.1:" + port, "--players", "2" });
	ASSERT_EQ(client.WaitFor("joined "), "joined 1");
	ASSERT_TRUE(client.WaitForCount("mine ", 1));

	client.Tell("pickup");
	ASSERT_EQ(client.WaitFor("held "), "held " + FloorItem);

	// The bow onto the left hand: the client's equipment code puts the shield into the inventory and the
	// sword into the hand, which then goes on a free cell. The authority makes the same moves.
	client.Tell("equip");
	EXPECT_EQ(client.WaitFor("did equip"), "did equip " + FloorItem + " left " + FloorItem + " took " + sword + " hand -");
	Belongings seen = WaitForBelongings(authority, [&](const Belongings &b) {
		return b.body.size() == 7 && b.body[4] == FloorItem && b.hand == "-" && b.Copies(sword) != 0 && b.Copies(shield) != 0;
	});
	ASSERT_EQ(seen.body.size(), 7U) << "the authority's hero never wore the bow with every item once";
	EXPECT_EQ(seen.body[5], "-") << seen.text;
	for (const std::string &key : { FloorItem, sword, shield })
		EXPECT_EQ(seen.Copies(key), 1U) << key << " in " << seen.text;
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), sword), 1) << seen.text;
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), shield), 1) << seen.text;
	EXPECT_EQ(seen.floor, 0) << seen.text;

	// The client's mirrored hero comes to the authority's.
	ASSERT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;

	// The bow taken off into the hand and put on a free cell: off the authority's hero's body, in its
	// inventory once.
	client.Tell("takeoff");
	EXPECT_EQ(client.WaitFor("did takeoff"), "did takeoff " + FloorItem + " left - took " + FloorItem + " hand -");
	seen = WaitForBelongings(authority, [&](const Belongings &b) { return b.body.size() == 7 && b.body[4] == "-" && b.hand == "-" && b.Copies(FloorItem) != 0; });
	ASSERT_EQ(seen.body.size(), 7U) << "the authority's hero never took the bow off";
	EXPECT_EQ(std::count(seen.inventory.begin(), seen.inventory.end(), FloorItem), 1) << seen.text;
	for (const std::string &key : { FloorItem, sword, shield })
		EXPECT_EQ(seen.Copies(key), 1U) << key << " in " << seen.text;
	EXPECT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;
}

} // namespace

namespace {

/// The peer's next "layout 1" line that equals `wanted` (empty when none came in time).
std::string WaitForLayout(Peer &peer, const std::string &wanted)
{
	while (true) {
		const std::string line = peer.WaitFor("layout 1 ");
		if (line.empty() || line == "layout 1 " + wanted)
			return line;
	}
}

TEST(AuthorityItemMovesTest, AClientsInventorySortAndGoldSplitReachTheAuthorityAndComeBackInItsWorld)
{
	const std::string port = std::to_string(FreePort());
	Peer authority(SK_AUTHORITY_PEER, { "--host", port, "--players", "2", "--ticks", "1600" });
	ASSERT_EQ(authority.WaitFor("joined "), "joined 0");
	Peer client(SK_AUTHORITY_PEER, { "--join", "127.0.0.1:" + port, "--players", "2" });
	ASSERT_EQ(client.WaitFor("joined "), "joined 1");
	ASSERT_TRUE(client.WaitForCount("mine ", 1));

	// The floor item's copy onto the grid's last cells, where a sort moves it from.
	client.Tell("pickup");
	ASSERT_EQ(client.WaitFor("held "), "held " + FloorItem);
	client.Tell("gridlast");
	EXPECT_EQ(client.WaitFor("did gridlast"), "did gridlast " + FloorItem + " hand -");
	Belongings seen = WaitForBelongings(authority, [](const Belongings &b) { return b.hand == "-" && b.Copies(FloorItem) == 1; });
	ASSERT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;

	// The sort on the client: the authority's copy of the hero is laid out as the client's, and the client's
	// grid stays so once the authority's worlds come back.
	std::string before;
	for (const std::string &line : authority.lines) {
		if (line.starts_with("layout 1 "))
			before = line;
	}
	ASSERT_FALSE(before.empty());
	client.Tell("sort");
	const std::string sorted = client.WaitFor("did sort ");
	ASSERT_FALSE(sorted.empty());
	const std::string layout = sorted.substr(std::string("did sort ").size());
	EXPECT_NE("layout 1 " + layout, before) << "the sort moved the item";
	EXPECT_EQ(WaitForLayout(authority, layout), "layout 1 " + layout) << "the authority's copy is sorted as the client's";
	EXPECT_EQ(WaitForLayout(client, layout), "layout 1 " + layout) << "the client's grid as a world of the authority's brings it";

	// 300 gold out of the stash, then 120 coins off its pile into the hand through the gold-split box: the
	// authority's hand holds them and its copy has 120 coins less, and the client's hero comes to that.
	const int gold = seen.gold;
	client.Tell("withdraw");
	EXPECT_EQ(client.WaitFor("did withdraw"), "did withdraw stash gold 200");
	seen = WaitForBelongings(authority, [&](const Belongings &b) { return b.gold == gold + 300; });
	ASSERT_EQ(seen.gold, gold + 300) << seen.text;
	ASSERT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;
	client.Tell("split");
	EXPECT_EQ(client.WaitFor("did split"), "did split hand g120 gold " + std::to_string(gold + 180));
	seen = WaitForBelongings(authority, [](const Belongings &b) { return b.hand == "g120"; });
	EXPECT_EQ(seen.hand, "g120") << "the authority's hand holds the coins split off";
	EXPECT_EQ(seen.gold, gold + 180) << seen.text;
	EXPECT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;

	// The coins put down on the grid again: back in the authority's inventory, every coin once.
	client.Tell("gridlast");
	EXPECT_EQ(client.WaitFor("did gridlast"), "did gridlast g120 hand -");
	seen = WaitForBelongings(authority, [&](const Belongings &b) { return b.hand == "-" && b.gold == gold + 300; });
	EXPECT_EQ(seen.gold, gold + 300) << seen.text;
	EXPECT_TRUE(ClientShows(client, seen)) << "the client's hero never showed " << seen.text;
}

} // namespace
