/*
 * Turns the object layer of a level piece into live objects, looking up each entry's code in a
 * table built at compile time. PlaceSetPieceObjects adds to the current level, loads no graphics
 * itself and can tie the objects to a map region. LoadSetMapObjects starts afresh: it clears the
 * objects, loads the graphics the piece needs and then spawns. The Darazo door's tile and flag are
 * shared with the level 24 lever pull and the crypt's book placement.
 */
#include "objects/set_piece_objects.hpp"

#include <array>

#include <vector>

#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "objects/object_graphics.hpp"
#include "world/object_data.hpp"

namespace morvellian {

Point DarazoDoorTile;
uint8_t DarazoDoorOpen = 0;

namespace {

constexpr int SetPieceCodeCount = 147;

// Codes that no run names stay OBJ_NULL and place nothing, such as 9 to 13. The last run starts at
// 110 and ends at 146, the last index; one more entry there would fail to compile.
constexpr std::array<ObjectType, SetPieceCodeCount> SetPieceCodeTypes = [] {
	std::array<ObjectType, SetPieceCodeCount> types {};
	types.fill(OBJ_NULL);
	const auto run = [&](int first, std::initializer_list<ObjectType> list) {
		for (const ObjectType type : list)
			types[static_cast<std::size_t>(first++)] = type;
	};
	run(1, { OBJ_LEVER, OBJ_CRUX1, OBJ_CRUX2, OBJ_CRUX3, OBJ_ANGEL, OBJ_BANNERL, OBJ_BANNERM, OBJ_BANNERR });
	run(14, { OBJ_BOOK2L, OBJ_BOOK2R, OBJ_BCROSS });
	run(18, { OBJ_CANDLE1, OBJ_CANDLE2, OBJ_CANDLEO, OBJ_CAULDRON });
	run(30, { OBJ_FLAMEHOLE });
	run(36, { OBJ_MCIRCLE1, OBJ_MCIRCLE2 });
	run(38, { OBJ_SKFIRE, OBJ_SKPILE, OBJ_SKSTICK1, OBJ_SKSTICK2, OBJ_SKSTICK3, OBJ_SKSTICK4, OBJ_SKSTICK5 });
	run(51, { OBJ_SWITCHSKL });
	run(53, { OBJ_TRAPL, OBJ_TRAPR });
	run(55, { OBJ_TORTURE1, OBJ_TORTURE2, OBJ_TORTURE3, OBJ_TORTURE4, OBJ_TORTURE5 });
	run(65, { OBJ_NUDEW2R });
	run(70, { OBJ_TNUDEM1, OBJ_TNUDEM2, OBJ_TNUDEM3, OBJ_TNUDEM4, OBJ_TNUDEW1, OBJ_TNUDEW2, OBJ_TNUDEW3 });
	run(77, { OBJ_CHEST1, OBJ_CHEST1, OBJ_CHEST1, OBJ_CHEST2, OBJ_CHEST2, OBJ_CHEST2, OBJ_CHEST3, OBJ_CHEST3, OBJ_CHEST3 });
	run(91, { OBJ_PEDESTAL });
	run(105, { OBJ_ALTBOY });
	run(108, { OBJ_WARARMOR, OBJ_WARWEAP });
	run(110, { OBJ_TORCHR2, OBJ_TORCHL2, OBJ_MUSHPATCH, OBJ_STAND, OBJ_TORCHL, OBJ_TORCHR, OBJ_FLAMELVR, OBJ_SARC, OBJ_BARREL, OBJ_BARRELEX, OBJ_BOOKSHELF, OBJ_BOOKCASEL, OBJ_BOOKCASER, OBJ_ARMORSTANDN, OBJ_WEAPONRACKN, OBJ_BLOODFTN, OBJ_PURIFYINGFTN, OBJ_SHRINEL, OBJ_SHRINER, OBJ_GOATSHRINE, OBJ_MURKYFTN, OBJ_TEARFTN, OBJ_DECAP, OBJ_TCHEST1, OBJ_TCHEST2, OBJ_TCHEST3, OBJ_LAZSTAND, OBJ_BOOKSTAND, OBJ_BOOKSHELFR, OBJ_POD, OBJ_PODEX, OBJ_URN, OBJ_URNEX, OBJ_L5BOOKS, OBJ_L5CANDLE, OBJ_L5LEVER, OBJ_L5SARC });
	return types;
}();

/// The object type of the piece's object-layer entry (the low byte is the code).
ObjectType TypeAt(const DunPiece &piece, int column, int row)
{
	return ObjectTypeOfSetPieceCode(piece.LayerValue(DunLayer::Objects, column, row) & 0xFF);
}

void SetPiece(int x, int y, uint16_t piece)
{
	if (InWorldGrid(x, y))
		PieceMap[x][y] = piece;
	NotePieceGridsWritten();
}

} // namespace

ObjectType ObjectTypeOfSetPieceCode(int code)
{
	return code >= 0 && code < SetPieceCodeCount ? SetPieceCodeTypes[static_cast<std::size_t>(code)] : OBJ_NULL;
}

void PlaceSetPieceObjects(const DunPiece &piece, Point origin, LeverRegion region, int leverId)
{
	if (!piece.HasLayers())
		return;
	// The old value is put back at the end, so a caller that had already set the flag keeps it.
	const bool loading = MapObjectLoadingFlag;
	MapObjectLoadingFlag = true;
	// A mega cell is two tiles wide and high, so a piece of width 5 has 10 columns here.
	for (int row = 0; row < 2 * piece.Height(); ++row) {
		for (int column = 0; column < 2 * piece.Width(); ++column) {
			const ObjectType type = TypeAt(piece, column, row);
			if (type == OBJ_NULL)
				continue;
			DungeonObject *object = SpawnObject(type, { origin.x + column, origin.y + row });
			// With a leverId of 0 the objects keep the parameters their spawn gave them.
			if (object == nullptr || leverId <= 0)
				continue;
			object->param1 = region.x;
			object->param2 = region.y;
			object->param3 = region.x + region.width;
			object->param4 = region.y + region.height;
			object->param7 = leverId;
		}
	}
	MapObjectLoadingFlag = loading;
}

void LoadSetPieceObjects(std::string_view path, Point origin, LeverRegion region, int leverId)
{
	PlaceSetPieceObjects(DunPiece::LoadOrFail(path), origin, region, leverId);
}

std::expected<void, std::string> LoadSetMapObjects(const DunPiece &piece, Point offset)
{
	// Clearing comes before the layer check, so a piece without layers leaves a level without
	// objects.
	ClearObjects();
	if (!piece.HasLayers())
		return {};
	// One pass marks the types and a second spawns them, so the graphics are loaded before the
	// first spawn; a failed load returns with no object placed.
	std::vector<uint16_t> needed(ObjectGraphicNames.size(), 0);
	for (int row = 0; row < 2 * piece.Height(); ++row) {
		for (int column = 0; column < 2 * piece.Width(); ++column) {
			if (const ObjectType type = TypeAt(piece, column, row); type != OBJ_NULL)
				MarkObjectGraphic(needed, type);
		}
	}
	if (std::expected<void, std::string> loaded = LoadObjectGraphicSet(needed); !loaded)
		return loaded;
	for (int row = 0; row < 2 * piece.Height(); ++row) {
		for (int column = 0; column < 2 * piece.Width(); ++column) {
			if (const ObjectType type = TypeAt(piece, column, row); type != OBJ_NULL)
				SpawnObject(type, { offset.x + WorldMargin + column, offset.y + WorldMargin + row });
		}
	}
	return {};
}

void OpenDarazoDoor()
{
	const Point d = DarazoDoorTile;
	// The door covers four tiles of one x, from y - 2 to y + 1 of DarazoDoorTile.
	SetPiece(d.x, d.y, 297);
	SetPiece(d.x, d.y - 1, 300);
	SetPiece(d.x, d.y - 2, 299);
	SetPiece(d.x, d.y + 1, 298);
}

} // namespace morvellian
