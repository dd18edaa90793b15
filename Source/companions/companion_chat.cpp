/*
 * Turns a typed line into an order for one companion and answers in one line of JSON.
 * `HandleCompanionChat` puts "command " before the line and passes it to `InterpretPartyCommand`,
 * which normalises it, takes off a leading class word, then tries attack and target orders, move
 * orders and finally the fixed phrases. An accepted order ends in `ReplyStateWithRole`, which
 * stores the slot in the shared `CompanionAddressee`, so a following order without a name goes to
 * the same companion; a refused order returns before that step.
 */
#include "companions/companion_chat.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "companions/companion_bridge.hpp"
#include "companions/companion_orders.hpp"
#include "companions/companion_searches.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_movement.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/companion_party.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr std::string_view PartyInactive = R"({"ok":false,"error":"single-player party is inactive"})";
constexpr std::string_view NoSuchCompanion = R"({"ok":false,"error":"no such companion"})";
constexpr std::string_view NoEnemyMatches = R"({"ok":false,"error":"no visible enemy matches"})";
constexpr std::string_view CompanionUnavailable = R"({"ok":false,"error":"companion unavailable"})";
constexpr std::string_view UnknownCompanionOrder = R"({"ok":false,"error":"unknown companion order"})";
constexpr std::string_view NameACompanionFirst = R"({"ok":false,"error":"name a companion first"})";
constexpr uint8_t VisibleTile = 0x40;
constexpr int MapLimit = 111;
constexpr int SightRange = 12;

struct OrderPhrase {
	std::string_view phrase;
	std::string_view word;
	CompanionOrderKind kind;
};
// An order matches when the whole remaining text equals either the phrase or the word. The word is
// also what the reply reports, so "take the shot" answers with "fire".
constexpr std::array<OrderPhrase, 5> OrderPhrases { {
	{ "follow me", "follow", CompanionOrderKind::FollowOrder },
	{ "get a clear shot", "aim", CompanionOrderKind::AimOrder },
	{ "hold", "hold", CompanionOrderKind::HoldOrder },
	{ "take the shot", "fire", CompanionOrderKind::FireOrder },
	{ "guard me", "guard", CompanionOrderKind::GuardOrder },
} };

struct AddressPrefix {
	std::string_view prefix;
	std::string_view name;
};
constexpr std::array<AddressPrefix, 4> AddressPrefixes { {
	{ "warrior ", "warrior" },
	{ "rogue ", "rogue" },
	{ "sorcerer ", "sorcerer" },
	{ "sorc ", "sorcerer" },
} };

void Say(std::string_view text)
{
	GetGameplayServices().AddPlayerMessageTimed(text, TextFlagColorWhitegold);
}

std::string_view WithoutThe(std::string_view text)
{
	return text.starts_with("the ") ? text.substr(4) : text;
}

bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

/// "X Y" (or digits run together) with at most three digits to each number; none unless it reads whole.
std::optional<Point> ReadTilePosition(std::string_view text)
{
	size_t at = 0;
	const auto readNumber = [&](int &value) {
		const size_t start = at;
		value = 0;
		// Stopping after three digits is what splits numbers run together: "100050" reads as 100
		// and 50, while "4050" reads as 405 and 0, which the caller then refuses as off the map.
		// It also keeps the value below 1000.
		while (at < text.size() && at - start < 3 && IsDigit(text[at]))
			value = value * 10 + (text[at++] - '0');
		return at > start;
	};
	Point tile;
	if (!readNumber(tile.x))
		return std::nullopt;
	while (at < text.size() && text[at] == ' ')
		++at;
	if (!readNumber(tile.y) || at != text.size())
		return std::nullopt;
	return tile;
}

bool IsVisibleCandidate(const Monster &monster, Point heroTile)
{
	const Point tile = monster.tile();
	if (monster.life < 64 || IsMonsterTalking(monster) || TileDistance(tile, heroTile) > SightRange)
		return false;
	// The bounds are tested first because the same condition goes on to index the flag map with
	// this tile.
	if (tile.x < 0 || tile.y < 0 || tile.x > MapLimit || tile.y > MapLimit || (DungeonFlagMap[tile.x][tile.y] & VisibleTile) == 0)
		return false;
	return IsMissilePathClear(heroTile, tile);
}

int32_t PointDot(Point a, Point b)
{
	return a.x * b.x + a.y * b.y;
}

/// Some other candidate stands between the hero and the monster, within two tiles of the line.
bool HasFrontLine(Point target, Point heroTile, const std::vector<uint32_t> &candidates)
{
	const Point v { target.x - heroTile.x, target.y - heroTile.y };
	const int32_t length = PointDot(v, v);
	for (const uint32_t other : candidates) {
		const Point tile = Monsters[other].tile();
		if (tile == target)
			continue;
		const Point w { tile.x - heroTile.x, tile.y - heroTile.y };
		const int32_t along = PointDot(v, w);
		const int32_t cross = w.x * v.y - v.x * w.y;
		// `along` between 0 and `length` places the other monster between hero and target. Its
		// distance from the line is |cross| / sqrt(length), so the squared test means at most two
		// tiles without taking a root: hero (10,10), target (16,10) and other (13,12) give length
		// 36, along 18 and cross -12, and 144 <= 144 counts; at (13,13) the square is 324 and does
		// not.
		if (along > 0 && along < length && cross * cross <= 4 * length)
			return true;
	}
	return false;
}

std::string ReplyForOrder(int slot, CompanionOrderKind kind, int monster, std::optional<Point> tile, std::string_view word)
{
	if (!SetCompanionOrder(slot, kind, monster, tile, true))
		return std::string(CompanionUnavailable);
	return ReplyStateWithRole(slot, word);
}

} // namespace

void HandleCompanionChat(std::string_view text)
{
	const std::string reply = InterpretPartyCommand(fmt::format("command {}", text));
	// Success is recognised by the start of the text alone, so the state JSON has to begin with
	// exactly these characters or the hint appears after a good order.
	if (reply.size() < 10 || !reply.starts_with(R"({"ok":true)"))
		Say(TranslateText("Try: Rogue, follow me. Orders: hold, guard me, get a clear shot, take the shot."));
}

std::string InterpretPartyCommand(std::string_view text)
{
	if (!IsCompanionPartyActive() || !IsCompanionGameRunning())
		return std::string(PartyInactive);
	// Tested before the prefix is removed, so "state" typed in chat arrives as "command state" and
	// is read as an order, not as this query.
	if (text == "state")
		return WriteCompanionStateJson();
	if (text.starts_with("command "))
		text.remove_prefix(8);
	const std::string normalised = NormalizeOrderText(text);
	std::string_view order = normalised;

	int addressee = CompanionAddressee;
	for (const AddressPrefix &address : AddressPrefixes) {
		if (!order.starts_with(address.prefix))
			continue;
		addressee = FindCompanionByName(address.name);
		if (addressee == 0)
			return std::string(NoSuchCompanion);
		order.remove_prefix(address.prefix.size());
		break;
	}

	// A bare "attack" or "target" has six letters and no trailing space after normalising, so it
	// drops through to the unknown order reply. Both prefixes are seven characters long, which is
	// why one `substr(7)` serves them.
	if (order.size() > 6) {
		const bool attack = order.starts_with("attack ");
		if (attack || order.starts_with("target ")) {
			const int enemy = FindEnemyByDescription(order.substr(7));
			if (enemy < 0) {
				Say(TranslateText("No visible enemy matches that order."));
				return std::string(NoEnemyMatches);
			}
			// With nobody addressed yet, enemy and move orders pick a default companion; the fixed
			// phrases below insist on a name.
			const int slot = addressee != 0 ? addressee : DefaultAddressee();
			if (!SetCompanionOrder(slot, attack ? CompanionOrderKind::AttackOrder : CompanionOrderKind::AimOrder, enemy, std::nullopt, true))
				return std::string(CompanionUnavailable);
			if (!attack) {
				Say(fmt::format(fmt::runtime(TranslateText("{}: targeting {}.")), CompanionName(PlayerTable[static_cast<size_t>(slot)]),
				    GetMonsterDisplayName(Monsters[static_cast<size_t>(enemy)])));
			}
			return ReplyStateWithRole(slot, attack ? "focus" : "target");
		}
		if (order == "move here" || order == "go here") {
			const CursorTargets &targets = GetItemServices().targets;
			return ReplyForOrder(addressee != 0 ? addressee : DefaultAddressee(), CompanionOrderKind::MoveOrder, -1, Point { targets.tileX, targets.tileY }, "move");
		}
	}

	for (const OrderPhrase &phrase : OrderPhrases) {
		if (order != phrase.phrase && order != phrase.word)
			continue;
		if (addressee == 0)
			return std::string(NameACompanionFirst);
		return ReplyForOrder(addressee, phrase.kind, -1, std::nullopt, phrase.word);
	}
	return std::string(UnknownCompanionOrder);
}

std::string NormalizeOrderText(std::string_view text)
{
	// Leading separators are dropped because `out` is still empty, and a run adds one space
	// because the last character is checked: " Rogue,  HOLD!" becomes "rogue hold". A minus sign
	// is a separator too, so typed tile numbers arrive without one.
	std::string out;
	out.reserve(text.size());
	for (const char c : text) {
		if (c >= 'A' && c <= 'Z')
			out.push_back(static_cast<char>(c - 'A' + 'a'));
		else if ((c >= 'a' && c <= 'z') || IsDigit(c))
			out.push_back(c);
		else if (!out.empty() && out.back() != ' ')
			out.push_back(' ');
	}
	if (!out.empty() && out.back() == ' ')
		out.pop_back();
	return out;
}

int FindCompanionByName(std::string_view word)
{
	for (const int slot : { 1, 2 }) {
		if (static_cast<size_t>(slot) < PlayerTable.size() && CompanionNameLower(slot) == word)
			return slot;
	}
	return 0;
}

int DefaultAddressee()
{
	// Both records are read without a size test, so the player table must hold at least three.
	return PlayerTable[1]._pActive || !PlayerTable[2]._pActive ? 1 : 2;
}

int FindEnemyByDescription(std::string_view description)
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr || CurrentLevelType == DTYPE_TOWN)
		return -1;
	const Point heroTile = TileOf(*hero);
	std::vector<uint32_t> candidates;
	for (const uint32_t index : ActiveMonsterIndices()) {
		if (IsVisibleCandidate(Monsters[index], heroTile))
			candidates.push_back(index);
	}

	const std::string_view d = WithoutThe(description);
	enum class Mode {
		BackLine,
		Position,
		Name
	} mode = Mode::Name;
	Point position;
	if (d == "back line" || d == "backline" || d == "enemy behind the front line" || d == "enemy behind the frontline") {
		mode = Mode::BackLine;
	} else if (d == "here" || d == "there" || d == "this") {
		mode = Mode::Position;
		position = { GetItemServices().targets.tileX, GetItemServices().targets.tileY };
	} else if (d.starts_with("at ")) {
		const std::optional<Point> tile = ReadTilePosition(d.substr(3));
		if (!tile || tile->x > MapLimit || tile->y > MapLimit)
			return -1;
		mode = Mode::Position;
		position = *tile;
	}
	if (mode == Mode::Position && (position.x < 0 || position.y < 0 || position.x > MapLimit || position.y > MapLimit))
		return -1;

	int best = -1;
	int bestKey = 0;
	for (const uint32_t index : candidates) {
		const Monster &monster = Monsters[index];
		const int distance = TileDistance(monster.tile(), heroTile);
		int key = distance;
		switch (mode) {
		case Mode::BackLine:
			if (!HasFrontLine(monster.tile(), heroTile, candidates))
				continue;
			// Negated so that the smallest key is the farthest monster.
			key = -distance;
			break;
		case Mode::Position: {
			const int offset = TileDistance(monster.tile(), position);
			if (offset > 2)
				continue;
			// Nearness to the named tile outweighs nearness to the hero, since candidates are at
			// most 12 tiles away: offset 0 at distance 12 gives 12, offset 1 at distance 3 gives
			// 103, and the smaller key wins.
			key = distance + 100 * offset;
			break;
		}
		case Mode::Name:
			// The monster's name goes through the same normalising as the order, so case and
			// punctuation do not matter, but the whole name has to match.
			if (WithoutThe(NormalizeOrderText(GetMonsterDisplayName(monster))) != d)
				continue;
			break;
		}
		// Equal keys go to the lower index, which makes the choice independent of the order of the
		// active list.
		if (best < 0 || key < bestKey || (key == bestKey && static_cast<int>(index) < best)) {
			best = static_cast<int>(index);
			bestKey = key;
		}
	}
	return best;
}

std::string ReplyStateWithRole(int slot, std::string_view word)
{
	CompanionAddressee = slot;
	std::string reply = WriteCompanionStateJson();
	// The closing brace is taken off so the two fields can be appended inside the same object:
	// {"ok":true} would become {"ok":true,"role":"rogue","order":"hold"}. The word is not escaped,
	// so it must hold no quotes.
	if (!reply.empty() && reply.back() == '}')
		reply.pop_back();
	reply += fmt::format(R"(,"role":"{}","order":"{}"}})", CompanionNameLower(slot), word);
	return reply;
}

} // namespace morvellian
