/*
 * Puts down object arrangements, one per call of PlaceQuestObjectStep, which picks the work by
 * step. Positions come from a random search, from an offset to SetPieceRect, or from other level
 * state such as DarazoDoorTile, Quests, SealQuarterPositions and PieceMap, which must therefore be
 * filled before the step runs. The searches share the game generator, so the number and order of
 * their draws affect what is drawn afterwards. Book levers and seal objects carry the region of
 * their map change in param1 to param4.
 */
#include "objects/quest_objects.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_layout_services.hpp"
#include "players/player.hpp"
#include "world/quest_data.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

namespace {

/// A search that draws more than this many positions gives up.
constexpr int SearchBound = 200'000;

int16_t TextIdOf(std::string_view name)
{
	return ParseTextId(name).value_or(TextNone);
}

int LocalClass()
{
	const Player *local = LocalPlayer();
	return local != nullptr ? local->_pClass : 0;
}

/// The class text of a quest's book lever: classes 1 and 4, 2, 3, and the rest.
int16_t QuestBookText(std::string_view rogue, std::string_view sorcerer, std::string_view monk, std::string_view other)
{
	switch (LocalClass()) {
	case 1:
	case 4: return TextIdOf(rogue);
	case 2: return TextIdOf(sorcerer);
	case 3: return TextIdOf(monk);
	default: return TextIdOf(other);
	}
}

Point SetPieceTile(int dx, int dy)
{
	// SetPieceRect counts mega cells of two tiles and leaves out the level's margin of 16, so the
	// offsets include it: with x = 10, SetPieceTile(25, 40) has x = 45.
	return { 2 * SetPieceRect.x + dx, 2 * SetPieceRect.y + dy };
}

/// The search of the slain hero and the mushroom patch: a free block of size s, from the 1001st attempt
/// one tile smaller each attempt down to a single tile.
std::optional<Point> FindFreeBlockShrinking()
{
	int size = 5;
	for (int attempts = 1; attempts <= SearchBound; ++attempts) {
		// Attempts 1 to 1000 ask for 5 x 5; attempt 1001 asks for 4 x 4, and attempts from 1004 on
		// for one tile.
		if (attempts > 1000 && size > 1)
			--size;
		const int x = GameRandomBelow(MapSize);
		const int y = GameRandomBelow(MapSize);
		if (IsAreaFreeForObjects({ x, y }, size, size))
			return Point { x, y };
	}
	return std::nullopt;
}

void SpawnAt(int type, Point tile)
{
	SpawnObject(type, tile);
}

/// The six candles around a story book.
void PlaceStoryCandles(int candle, Point book)
{
	for (const Point offset : { Point { -2, 1 }, Point { -2, 0 }, Point { -1, -1 }, Point { 1, -1 }, Point { 2, 0 }, Point { 2, 1 } })
		SpawnAt(candle, { book.x + offset.x, book.y + offset.y });
}

void PlaceSeals()
{
	const auto origin = [](int quarter) { return Point { 2 * SealQuarterPositions[quarter].x + 16, 2 * SealQuarterPositions[quarter].y + 16 }; };
	const auto region = [](int quarter, uint8_t width, uint8_t height) {
		return LeverRegion { static_cast<uint8_t>(SealQuarterPositions[quarter].x), static_cast<uint8_t>(SealQuarterPositions[quarter].y), width, height };
	};
	// Each arrangement stands in one quarter and its objects carry the region of the next: group 1
	// in quarter 0 holds the region of quarter 1. The last argument becomes param7, which the
	// skull lever check compares.
	LoadSetPieceObjects("levels\\l4data\\vhor1.dun", origin(0), region(1, 11, 12), 1);
	LoadSetPieceObjects("levels\\l4data\\vhor2a.dun", origin(1), region(2, 11, 11), 2);
	LoadSetPieceObjects("levels\\l4data\\vhor3a.dun", origin(2), region(3, 9, 9), 3);
}

void PlaceSlainHero()
{
	if (const std::optional<Point> corner = FindFreeBlockShrinking())
		SpawnAt(OBJ_SLAINHERO, { corner->x + 2, corner->y + 2 });
}

void PlaceMushroomPatch()
{
	const std::optional<Point> corner = FindFreeBlockShrinking();
	// The free list is read below, so a full object table must stop here.
	if (!corner || ActiveObjectCount >= MaxObjects)
		return;
	// Slot 4 gives -5, written to three tiles beside the patch to mark them as covered by it. The
	// slot is read ahead of the spawn, so the spawn has to take AvailableObjects[0] for the marks
	// to belong to the patch.
	const auto next = static_cast<int8_t>(-(AvailableObjects[0] + 1));
	for (const Point offset : { Point { 1, 1 }, Point { 2, 1 }, Point { 1, 2 } }) {
		const Point tile { corner->x + offset.x, corner->y + offset.y };
		if (InObjectMap(tile))
			ObjectMap[tile.x][tile.y] = next;
	}
	SpawnAt(OBJ_MUSHPATCH, { corner->x + 2, corner->y + 2 });
}

void PlaceStoryBook()
{
	// The searched block reaches 3 tiles sideways and 2 up and down, which covers all six candle
	// offsets.
	if (const std::optional<Point> tile = FindRandomFreeArea(3, 2)) {
		SpawnAt(OBJ_STORYBOOK, *tile);
		PlaceStoryCandles(OBJ_STORYCANDLE, *tile);
	}
}

void PlaceCryptStoryBooks()
{
	const auto place = [](int variant) {
		if (const std::optional<Point> tile = FindRandomFreeArea(3, 2)) {
			AddCryptBook(OBJ_L5BOOKS, variant, *tile);
			PlaceStoryCandles(OBJ_L5CANDLE, *tile);
		}
	};
	switch (CurrentLevel) {
	case 21: place(1); break;
	case 22:
		place(2);
		place(3);
		break;
	case 23:
		place(4);
		place(5);
		break;
	default: break;
	}
}

void PlaceCryptLeverAndBooks()
{
	// The tile found is not used, since lever and books stand at offsets from DarazoDoorTile; the
	// draws still count, because the book order below comes from the same generator.
	for (int attempt = 0; attempt < SearchBound; ++attempt) {
		const int x = 15 + GameRandomBelow(80);
		const int y = 15 + GameRandomBelow(80);
		if (IsAreaFreeForObjects({ x, y }, 3, 3))
			break;
	}
	const Point d = DarazoDoorTile;
	SpawnAt(OBJ_L5LEVER, { d.x + 3, d.y - 1 });
	constexpr std::array<std::array<int, 3>, 6> Orders { { { 6, 7, 8 }, { 6, 8, 7 }, { 7, 6, 8 }, { 7, 8, 6 }, { 8, 7, 6 }, { 8, 6, 7 } } };
	// One draw picks a whole permutation, so variants 6, 7 and 8 each appear once; a draw of 3
	// gives 7, 8, 6 in placing order.
	const int order = GameRandomBelow(6);
	const std::array<int, 3> &variants = Orders[static_cast<std::size_t>(order >= 0 && order < 6 ? order : 0)];
	AddCryptBook(OBJ_L5BOOKS, variants[0], { d.x + 3, d.y });
	AddCryptBook(OBJ_L5BOOKS, variants[1], { d.x + 2, d.y - 3 });
	AddCryptBook(OBJ_L5BOOKS, variants[2], { d.x + 2, d.y + 2 });
}

void PlaceTortureRoom()
{
	constexpr std::pair<int, Point> Pieces[] = { { OBJ_TORTURE1, { 0, 1 } }, { OBJ_TORTURE3, { 2, -1 } }, { OBJ_TORTURE2, { 0, 3 } },
		{ OBJ_TORTURE4, { 4, -1 } }, { OBJ_TORTURE5, { 0, 5 } }, { OBJ_TNUDEM1, { 1, 3 } }, { OBJ_TNUDEM2, { 4, 5 } }, { OBJ_TNUDEM3, { 2, 0 } },
		{ OBJ_TNUDEM4, { 3, 2 } }, { OBJ_TNUDEW1, { 2, 4 } }, { OBJ_TNUDEW2, { 2, 1 } }, { OBJ_TNUDEW3, { 4, 2 } } };
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if (PieceMap[x][y] != 366)
				continue;
			for (const auto &[type, offset] : Pieces)
				SpawnAt(type, { x + offset.x, y + offset.y });
		}
	}
}

void PlacePoisonedWaterCandles()
{
	const Point q = Quests[Q_PWATER].tile;
	for (const Point offset : { Point { -2, 1 }, Point { 3, 1 }, Point { -1, 2 }, Point { 2, 2 } })
		SpawnAt(OBJ_STORYCANDLE, { q.x + offset.x, q.y + offset.y });
}

LeverRegion RegionOf(int x, int y, int width, int height)
{
	return { static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(width), static_cast<uint8_t>(height) };
}

void PlaceBookLeverQuest(QuestId quest, int type, LeverRegion region, int16_t text)
{
	// The quest gets its text even when no free area is left for the lever.
	Quests[quest].message = text;
	AddBookLever(type, region, text);
}

void PlaceBetrayerStand()
{
	for (int attempt = 0; attempt <= 10'000; ++attempt) {
		const int a = GameRandomBelow(80);
		const int b = GameRandomBelow(80);
		bool free = true;
		// The test covers x 14 to 19 and y 13 to 19 from the drawn corner, one tile more on each
		// side than the pieces below, which span 15 to 18 and 14 to 18.
		for (int x = a + 14; x <= a + 19 && free; ++x) {
			for (int y = b + 13; y <= b + 19 && free; ++y)
				free = IsTileFreeForObject({ x, y });
		}
		if (!free)
			continue;
		constexpr std::pair<int, Point> Pieces[] = { { OBJ_LAZSTAND, { 16, 16 } }, { OBJ_TNUDEM2, { 16, 18 } }, { OBJ_STORYCANDLE, { 17, 18 } },
			{ OBJ_TNUDEM3, { 18, 18 } }, { OBJ_TNUDEW1, { 16, 14 } }, { OBJ_STORYCANDLE, { 17, 14 } }, { OBJ_TNUDEW2, { 18, 14 } },
			{ OBJ_STORYCANDLE, { 15, 15 } }, { OBJ_TNUDEW3, { 15, 16 } }, { OBJ_STORYCANDLE, { 15, 17 } } };
		for (const auto &[type, offset] : Pieces)
			SpawnAt(type, { a + offset.x, b + offset.y });
		return;
	}
	// After 10,001 failed attempts the stand is placed alone, without the pieces around it.
	PlaceRandomObjects(1, 1, OBJ_LAZSTAND);
}

} // namespace

int16_t ClassBookText(int variant)
{
	// Variant 6 gives A, 7 gives B and 8 gives C; the clamp keeps other values within these.
	const char suffix = static_cast<char>('A' + std::clamp(variant - 6, 0, 2));
	std::string name;
	switch (LocalClass()) {
	case 1: name = "TEXT_RBOOK"; break;
	case 2: name = "TEXT_MBOOK"; break;
	case 3: name = "TEXT_OBOOK"; break;
	case 4: name = "TEXT_BBOOK"; break;
	default: name = "TEXT_BOOK"; break;
	}
	return TextIdOf(name + suffix);
}

DungeonObject *AddBookLever(int type, LeverRegion region, int16_t text)
{
	// The search runs for the blood book too, although its tile is fixed: the draws are part of
	// the level's sequence, and a failed search leaves that book out as well.
	const std::optional<Point> tile = FindRandomFreeArea(2, 2);
	if (!tile)
		return nullptr;
	const Point at = type == OBJ_BLOODBOOK ? SetPieceTile(25, 40) : *tile;
	DungeonObject *book = SpawnObject(type, at);
	if (book == nullptr)
		return nullptr;
	book->param1 = region.x;
	book->param2 = region.y;
	book->param3 = region.x + region.width;
	book->param4 = region.y + region.height;
	book->param6 = static_cast<int32_t>(book->frame) + 1;
	// The id is used up after the spawn succeeded, so a failed call leaves the counter alone.
	book->param7 = NextLeverId++;
	book->param8 = text;
	return book;
}

DungeonObject *AddCryptBook(int type, int variant, Point tile)
{
	DungeonObject *book = SpawnObjectWithoutSetUp(type, tile);
	if (book == nullptr)
		return nullptr;
	// The spawn skipped the type's set-up, so the fields are filled here. Variant 2 gets the text
	// two ids after TEXT_SKLJRN and param3 11; variants 6 to 8 take the class text and keep the
	// variant in param7.
	if (variant < 6) {
		book->param2 = TextIdOf("TEXT_SKLJRN") + variant;
		book->param3 = variant + 9;
		book->param7 = 0;
	} else {
		book->param2 = ClassBookText(variant);
		book->param3 = 15;
		book->param7 = variant;
	}
	book->param1 = 1;
	book->frame = 3;
	book->param4 = 4;
	return book;
}

void PlaceQuestObjectStep(QuestObjectStep step)
{
	const int sx = SetPieceRect.x;
	const int sy = SetPieceRect.y;
	const int sw = SetPieceRect.w;
	const int sh = SetPieceRect.h;
	switch (step) {
	case QuestObjectStep::Seals: PlaceSeals(); break;
	case QuestObjectStep::SlainHero: PlaceSlainHero(); break;
	case QuestObjectStep::MushroomPatch: PlaceMushroomPatch(); break;
	case QuestObjectStep::StoryBook: PlaceStoryBook(); break;
	case QuestObjectStep::CryptStoryBooks: PlaceCryptStoryBooks(); break;
	case QuestObjectStep::CryptLeverAndBooks: PlaceCryptLeverAndBooks(); break;
	case QuestObjectStep::Butcher: PlaceTortureRoom(); break;
	case QuestObjectStep::PoisonedWater: PlacePoisonedWaterCandles(); break;
	case QuestObjectStep::Banner: SpawnAt(OBJ_SIGNCHEST, SetPieceTile(26, 19)); break;
	case QuestObjectStep::Blind:
		PlaceBookLeverQuest(Q_BLIND, OBJ_BLINDBOOK, RegionOf(sx, sy, sw + 1, sh + 1),
		    QuestBookText("TEXT_RBLINDING", "TEXT_MBLINDING", "TEXT_HBLINDING", "TEXT_BLINDING"));
		LoadSetPieceObjects("levels\\l2data\\blind2.dun", SetPieceTile(16, 16), {}, 0);
		break;
	case QuestObjectStep::Blood:
		// The region from (sx, sy + 3) to (sx + 2, sy + 7) is the one ApplyPedestalState changes
		// for its first state; ApplyBookMapChange makes no region change for the blood book
		// itself.
		PlaceBookLeverQuest(Q_BLOOD, OBJ_BLOODBOOK, RegionOf(sx, sy + 3, 2, 4),
		    QuestBookText("TEXT_RBLOODY", "TEXT_MBLOODY", "TEXT_HBLOODY", "TEXT_BLOODY"));
		SpawnAt(OBJ_PEDESTAL, SetPieceTile(25, 32));
		break;
	case QuestObjectStep::Warlord:
		PlaceBookLeverQuest(Q_WARLORD, OBJ_STEELTOME, RegionOf(sx, sy, sw, sh),
		    QuestBookText("TEXT_RBLOODWAR", "TEXT_MBLOODWAR", "TEXT_HBLOODWAR", "TEXT_BLOODWAR"));
		LoadSetPieceObjects("levels\\l4data\\warlord.dun", SetPieceTile(16, 16), {}, 0);
		break;
	case QuestObjectStep::BetrayerStand: PlaceBetrayerStand(); break;
	}
}

} // namespace morvellian
