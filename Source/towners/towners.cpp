/*
 * Places the town's towners from the data table, animates them and passes a player's talk to the
 * right handler. PlaceTowners rebuilds the list, deciding by quest state and options who appears,
 * writes each towner into the monster map and sets up position, sprites and handler.
 * AnimateTowners then advances the frames per call, and TalkToTownerIfNear starts the handler
 * stored in the towner. The list, the cow sheet, the names and the frame orders are shared state
 * that PlaceTowners replaces, so a pointer to a towner must not be kept across it.
 */
#include "towners/towners.hpp"

#include "towners/towner_dialogue.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "monsters/monster.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "text/translate.hpp"
#include "towners/towner_table_services.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

std::vector<Towner> Towners;
int CowClickCount = 0;
// Stays between 0 and 2; CowTalk wraps it after each speech.
int CowSpeechIndex = 0;
// The cow sound started last, or -1 when there is none to wait for.
int16_t CowSoundId = -1;

// Indexed by towner type, with null for a type that is not set. SetUpTowner copies the entry into
// the towner, so a change made here later reaches only towners placed afterwards.
std::array<TownerTalkHandler, TownerTypeCount> TownerTalkHandlers = [] {
	std::array<TownerTalkHandler, TownerTypeCount> handlers {};
	const auto set = [&](TownerType type, TownerTalkHandler handler) { handlers[static_cast<std::size_t>(type)] = handler; };
	set(TownerType::Smith, SmithTalk);
	set(TownerType::Healer, HealerTalk);
	set(TownerType::DeadGuy, WoundedTownsmanTalk);
	set(TownerType::Tavern, TavernTalk);
	set(TownerType::Story, StorytellerTalk);
	set(TownerType::Drunk, DrunkTalk);
	set(TownerType::Witch, WitchTalk);
	set(TownerType::Barmaid, BarmaidTalk);
	set(TownerType::PegBoy, BoyTalk);
	set(TownerType::Cow, CowTalk);
	set(TownerType::Farmer, FarmerTalk);
	set(TownerType::Girl, GirlTalk);
	set(TownerType::CowFarmer, CowFarmerTalk);
	return handlers;
}();

namespace {

/// Which set-up a type takes.
enum class TownerSetUp : uint8_t {
	General,
	Cow,
	CowFarmer,
};

struct TownerBehaviour {
	TownerType type;
	TownerSetUp setUp;
};

constexpr std::array<TownerBehaviour, TownerTypeCount> TownerBehaviours { {
	{ TownerType::Smith, TownerSetUp::General },
	{ TownerType::Healer, TownerSetUp::General },
	{ TownerType::DeadGuy, TownerSetUp::General },
	{ TownerType::Tavern, TownerSetUp::General },
	{ TownerType::Story, TownerSetUp::General },
	{ TownerType::Drunk, TownerSetUp::General },
	{ TownerType::Witch, TownerSetUp::General },
	{ TownerType::Barmaid, TownerSetUp::General },
	{ TownerType::PegBoy, TownerSetUp::General },
	{ TownerType::Cow, TownerSetUp::Cow },
	{ TownerType::CowFarmer, TownerSetUp::CowFarmer },
	{ TownerType::Farmer, TownerSetUp::General },
	{ TownerType::Girl, TownerSetUp::General },
} };

/// The name of every towner type: the first row's name of that type.
std::map<TownerType, std::string> TownerNames;
/// The frame orders of the towners whose rows have one.
std::vector<std::vector<uint8_t>> TownerAnimOrders;
/// The one cow sheet, one list per direction.
OwnedClxSpriteSet CowSprites;

const TownerBehaviour *FindBehaviour(TownerType type)
{
	for (const TownerBehaviour &behaviour : TownerBehaviours) {
		if (behaviour.type == type)
			return &behaviour;
	}
	return nullptr;
}

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

uint8_t QuestStateOf(QuestId quest)
{
	return Quests[static_cast<std::size_t>(quest)].state;
}

void WriteMonsterMapCell(Point tile, int16_t value)
{
	if (InMonsterMap(tile))
		MonsterMap[tile.x][tile.y] = value;
}

void SetUpCow(Towner &towner, const TownerDataRow &row)
{
	towner.animWidth = row.animWidth;
	if (!CowSprites.empty())
		towner.sprites = CowSprites.listFor(row.direction);
	towner.animTick = 0;
	towner.animFrames = 12;
	towner.animDelay = 3;
	// A random first frame lets cows that were placed together move out of step.
	towner.animFrame = static_cast<uint8_t>(GameRandomBelow(11));
	const Point tile = towner.position;
	if (!InMonsterMap(tile))
		return;
	// The cow covers four tiles: its own cell holds its positive number and three neighbours hold
	// the negative. The third towner at (10, 10) puts -3 at (9, 10), (10, 9) and (9, 9). The own
	// cell must already be written when this reads it.
	const auto negated = static_cast<int16_t>(-MonsterMap[tile.x][tile.y]);
	WriteMonsterMapCell({ tile.x - 1, tile.y }, negated);
	WriteMonsterMapCell({ tile.x, tile.y - 1 }, negated);
	WriteMonsterMapCell({ tile.x - 1, tile.y - 1 }, negated);
}

void SetUpCowFarmer(Towner &towner, const TownerDataRow &row)
{
	towner.animWidth = row.animWidth;
	// A finished quest loads the same sheet, frame count and delay as ShowCowFarmerDoneAnimation,
	// so he looks the same after the town is set up again.
	LoadTownerAnimation(towner, QuestStateOf(Q_JERSEY) == QuestDone ? "towners\\farmer\\mfrmrn2" : "towners\\farmer\\cfrmrn2", 15, 3);
}

void SetUpTowner(Towner &towner, const TownerBehaviour &behaviour, const TownerDataRow &row)
{
	towner.type = behaviour.type;
	// Without a translation the result is a view of the TownerNames entry itself, which lives
	// until PlaceTowners clears that map.
	towner.name = TranslateText(TownerNames[behaviour.type]);
	towner.position = { row.positionX, row.positionY };
	towner.talk = TownerTalkHandlers[static_cast<std::size_t>(behaviour.type)];
	switch (behaviour.setUp) {
	case TownerSetUp::Cow: SetUpCow(towner, row); return;
	case TownerSetUp::CowFarmer: SetUpCowFarmer(towner, row); return;
	case TownerSetUp::General: break;
	}
	towner.animWidth = row.animWidth;
	if (!row.frameOrder.empty())
		towner.animOrder = TownerAnimOrders.emplace_back(row.frameOrder);
	if (!row.spritePath.empty())
		LoadTownerAnimation(towner, row.spritePath, row.animFrames, row.animDelay);
	// The draw is made only for a list with entries, since an empty one has no index to pick.
	if (!row.gossip.empty())
		towner.gossip = row.gossip[static_cast<std::size_t>(GameRandomBelow(static_cast<int32_t>(row.gossip.size())))];
}

/// Switches the first towner of the type to its finished animation, keeping its frame within the new one.
void ShowDoneAnimation(TownerType type, std::string_view path, uint8_t frames, int16_t delay, bool needsOwnSprites)
{
	Towner *towner = FindTownerByType(type);
	if (towner == nullptr || (needsOwnSprites && towner->ownedSprites.empty()))
		return;
	// Saved first because LoadTownerAnimation sets the frame to 0. Frame 18 carried into a
	// 15-frame animation becomes 14.
	const uint8_t frame = towner->animFrame;
	LoadTownerAnimation(*towner, path, frames, delay);
	towner->animFrame = std::min<uint8_t>(frame, static_cast<uint8_t>(towner->animFrames - 1));
}

bool HasItemWithId(const Item &item, int16_t itemId)
{
	return !item.isEmpty() && item.IDidx == itemId;
}

} // namespace

// The towner's animWidth must be set beforehand, as the sheet is loaded with it. A headless run
// loads no sprites but still gets the frame count and delay, so the animation state advances there
// too.
void LoadTownerAnimation(Towner &towner, std::string_view path, uint8_t frames, int16_t delay)
{
	towner.ownedSprites.reset();
	towner.sprites.reset();
	if (!IsHeadless()) {
		towner.ownedSprites = LoadCelSprite(path, towner.animWidth);
		if (!towner.ownedSprites.empty())
			towner.sprites = towner.ownedSprites.listFor(0);
	}
	towner.animFrames = frames;
	towner.animDelay = delay;
	towner.animFrame = 0;
	towner.animTick = 0;
}

void PlaceTowners()
{
	if (TownerDataTable.empty())
		LoadTownerData();

	TownerAnimOrders.clear();
	TownerNames.clear();
	for (const TownerDataRow &row : TownerDataTable)
		TownerNames.try_emplace(row.type, row.name);

	// One sheet serves all cows and must be loaded before the rows are set up, because SetUpCow
	// picks its direction's list from it.
	CowSprites.reset();
	if (!IsHeadless())
		CowSprites = LoadCelSprite("towners\\animals\\cow", 128);

	Towners.clear();
	Towners.reserve(TownerDataTable.size());
	TownerAnimOrders.reserve(TownerDataTable.size());
	for (const TownerDataRow &row : TownerDataTable) {
		const TownerBehaviour *behaviour = FindBehaviour(row.type);
		if (behaviour == nullptr || !TownerAppears(row.type))
			continue;
		// The cell holds the list index plus one, so the first towner writes 1. It is written
		// before the set-up because SetUpCow reads it back.
		WriteMonsterMapCell({ row.positionX, row.positionY }, static_cast<int16_t>(Towners.size() + 1));
		SetUpTowner(Towners.emplace_back(), *behaviour, row);
	}
}

// The views are reset along with the sheets they point into. The towners themselves stay in the
// list and can still be found and talked to.
void ReleaseTownerSprites()
{
	for (Towner &towner : Towners) {
		towner.ownedSprites.reset();
		towner.sprites.reset();
	}
	CowSprites.reset();
}

std::size_t TownerCount()
{
	return Towners.size();
}

// Returns the first match in list order, or null when no towner of the type was placed.
Towner *FindTownerByType(TownerType type)
{
	for (Towner &towner : Towners) {
		if (towner.type == type)
			return &towner;
	}
	return nullptr;
}

// PlaceTowners asks this once per row, so a quest change takes effect at the next placing. The
// cowQuest option chooses between the farmer and the cow farmer, who are never placed together.
bool TownerAppears(TownerType type)
{
	const GameplayOptions &options = OptionsInstance().Gameplay;
	switch (type) {
	case TownerType::DeadGuy: {
		const uint8_t state = QuestStateOf(Q_BUTCHER);
		return state != QuestNotAvailable && state != QuestDone;
	}
	case TownerType::Farmer: return AshmournActive && !*options.cowQuest && QuestStateOf(Q_FARMER) != 10;
	case TownerType::Girl: {
		const Player *local = LocalPlayer();
		return AshmournActive && *options.theoQuest && local != nullptr && local->_pVisitedLevels[17] && QuestStateOf(Q_GIRL) != QuestDone;
	}
	case TownerType::CowFarmer: return AshmournActive && *options.cowQuest;
	default: return true;
	}
}

void AnimateTowners()
{
	const Quest &butcher = Quests[Q_BUTCHER];
	for (Towner &towner : Towners) {
		if (towner.type == TownerType::DeadGuy) {
			// While a text box is open after the first talk, the tick is held back. Once it
			// closes, the animation shrinks to one frame and the name changes; the test for one
			// frame makes that happen once.
			if (QuestTextActive()) {
				if (butcher.progress1 == 1)
					towner.animTick = 0;
			} else if ((butcher.state == QuestDone || butcher.progress1 == 1) && towner.animFrames != 1) {
				towner.animFrames = 1;
				towner.name = TranslateText("Slain Townsman");
			}
		}
		++towner.animTick;
		// With a delay of 3 the tick counts 1, 2, 3 and the frame moves on every third call.
		if (towner.animTick < towner.animDelay)
			continue;
		towner.animTick = 0;
		// With a frame order, the index steps through that list and the frame is read from it, so
		// frames can repeat or run backwards.
		if (!towner.animOrder.empty()) {
			++towner.animOrderIndex;
			if (towner.animOrderIndex >= towner.animOrder.size())
				towner.animOrderIndex = 0;
			towner.animFrame = towner.animOrder[towner.animOrderIndex];
		} else {
			++towner.animFrame;
			if (towner.animFrame >= towner.animFrames)
				towner.animFrame = 0;
		}
	}
}

void TalkToTownerIfNear(Player &player, std::size_t index)
{
	if (index >= Towners.size())
		return;
	Towner &towner = Towners[index];
	const WorldTilePosition tile = player.position.tile;
	// The larger of the two axis distances, so diagonal neighbours count as 1. From (5, 5) a
	// towner at (6, 6) answers and one at (7, 5) does not. An item held on the cursor also
	// prevents the talk.
	const int distance = std::max(std::abs(tile.x - towner.position.x), std::abs(tile.y - towner.position.y));
	if (distance >= 2 || !player._pHeldItem.isEmpty())
		return;
	if (towner.talk != nullptr)
		towner.talk(player, towner);
}

void ShowGirlDoneAnimation()
{
	ShowDoneAnimation(TownerType::Girl, "towners\\girl\\girls1", 20, 6, true);
}

void ShowCowFarmerDoneAnimation()
{
	ShowDoneAnimation(TownerType::CowFarmer, "towners\\farmer\\mfrmrn2", 15, 3, false);
}

bool HasInventoryOrBeltItem(const Player &player, int16_t itemId)
{
	if (HasInventoryItemWithId(player, itemId))
		return true;
	// Empty belt slots are skipped whatever id they still store.
	return std::any_of(std::begin(player._pBelt), std::end(player._pBelt), [&](const Item &item) { return HasItemWithId(item, itemId); });
}

} // namespace morvellian
