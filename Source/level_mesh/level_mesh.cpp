#include "level_mesh/level_mesh.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "palette/palette.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/dungeon_geometry.hpp"
#include "level_mesh/level_atlas.hpp"
#include "level_mesh/level_mesh_dumps.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "level_mesh/piece_images.hpp"
#include "level_mesh/town_geometry.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

std::vector<AtlasTile> FloorSquares;
std::vector<AtlasTile> WallTiles;
std::vector<AtlasTile> TreeTiles;
std::vector<int32_t> WallTileUse;
std::vector<TownArtComposite> TownArtComposites;
int32_t wallTexelHeight = 160;
std::array<std::array<uint8_t, 4>, 256> levelPaletteTable {};
uint64_t LevelPaletteHash = 0;
uint32_t doorModelMask = 0;
std::array<DoorProfile, 4> doorProfiles {};

namespace {

constexpr uint64_t FnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t FnvPrime = 0x100000001b3ULL;

LevelMeshState meshState;
bool levelMeshDirty = true;
uint64_t lastCacheKey = 0;
uint64_t lastLevelKey = 0;

/// Mixes a grid's bytes in as little-endian 64-bit words.
uint64_t HashWords(uint64_t h, const void *data, size_t bytes)
{
	const auto *p = static_cast<const uint8_t *>(data);
	for (size_t at = 0; at + 8 <= bytes; at += 8) {
		uint64_t word = 0;
		if constexpr (std::endian::native == std::endian::little) {
			// One load per word: the grids are hashed on every frame record.
			std::memcpy(&word, p + at, sizeof(word));
		} else {
			for (int i = 0; i < 8; ++i)
				word |= static_cast<uint64_t>(p[at + i]) << (8 * i);
		}
		h ^= word;
		h *= FnvPrime;
		h ^= h >> 29;
	}
	return h;
}

uint64_t TileArtIdentity()
{
	return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(GetLevelMeshServices().TileArt().data));
}

/// Mixes in what a level's mesh is made from besides its grids.
uint64_t HashLevelSettings(uint64_t h, uint64_t paletteHash)
{
	h = HashCombine(h, static_cast<uint64_t>(static_cast<int64_t>(CurrentLevelType)));
	h = HashCombine(h, CurrentLevel);
	h = HashCombine(h, OnSetLevel ? 1 : 0);
	h = HashCombine(h, TileArtIdentity());
	h = HashCombine(h, paletteHash);
	if (HasSurvivorsSectorMap()) {
		h = HashCombine(h, static_cast<uint64_t>(SurvivorsSectorOffsetX()));
		h = HashCombine(h, static_cast<uint64_t>(SurvivorsSectorOffsetY()));
	}
	return GetLevelMeshServices().MixDoorStates(h);
}

uint64_t ComputeLevelHashWith(uint64_t paletteHash)
{
	uint64_t h = FnvOffset;
	h = HashWords(h, PieceMap, sizeof(PieceMap));
	h = HashWords(h, SpecialPieceMap, sizeof(SpecialPieceMap));
	return HashLevelSettings(h, paletteHash);
}

/// What the last build was made from: the grids themselves, which are compared rather than hashed (a
/// compare reads them several times faster than the hash mixes them, and tells every change), and the hash
/// of the rest. The grids are compared only when they were written since they last matched (their
/// revision moved), not on every frame record.
struct LevelInputs {
	uint16_t pieces[MapSize][MapSize];
	int8_t specialPieces[MapSize][MapSize];
	uint64_t settings = 0;
	uint64_t gridsRevision = 0;
	bool valid = false;

	[[nodiscard]] bool Match(uint64_t paletteHash)
	{
		if (!valid || settings != HashLevelSettings(FnvOffset, paletteHash))
			return false;
		const uint64_t revision = PieceGridsRevision();
		if (revision == gridsRevision)
			return true;
		if (std::memcmp(pieces, PieceMap, sizeof(pieces)) != 0 || std::memcmp(specialPieces, SpecialPieceMap, sizeof(specialPieces)) != 0)
			return false;
		gridsRevision = revision;
		return true;
	}

	void Take(uint64_t paletteHash)
	{
		std::memcpy(pieces, PieceMap, sizeof(pieces));
		std::memcpy(specialPieces, SpecialPieceMap, sizeof(specialPieces));
		settings = HashLevelSettings(FnvOffset, paletteHash);
		gridsRevision = PieceGridsRevision();
		valid = true;
	}
};
static_assert(sizeof(LevelInputs::pieces) == sizeof(PieceMap) && sizeof(LevelInputs::specialPieces) == sizeof(SpecialPieceMap));

LevelInputs lastLevelInputs;

/// Caves, hell, nest and crypt cycle their palette (lava, water); that alone never rebuilds them.
bool IgnoresPaletteInHash(int8_t levelType)
{
	return levelType >= DTYPE_CAVES && levelType <= DTYPE_CRYPT;
}

bool IsTraceRollingOn()
{
	const char *value = std::getenv("SKARVENDEL_TRACE_ROLLING");
	return value != nullptr;
}

} // namespace

LevelMeshState &GetLevelMeshState()
{
	return meshState;
}

uint32_t ShadeBits(float brightness)
{
	const float scaled = brightness * 128.0F;
	const int shade = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, -1.0F, 256.0F)) : 0;
	return static_cast<uint32_t>(std::clamp(shade, 0, 255)) << 8;
}

void EmitQuad(LevelMeshBuilder &builder, const Vec3 &c0, const Vec3 &c1, const Vec3 &c2, const Vec3 &c3, float u0, float v0,
    float u1, float v1, const Vec3 &normal, uint8_t atlasKind, int32_t atlasIndex, uint32_t packed)
{
	const auto base = static_cast<uint32_t>(builder.vertices.size());
	auto add = [&](const Vec3 &p, float u, float v) {
		builder.vertices.push_back({ { p.x, p.y, p.z, 0, 0, normal.x, normal.y, normal.z, packed, 0 }, atlasKind, atlasIndex, u, v });
	};
	add(c0, u0, v0);
	add(c1, u1, v0);
	add(c2, u1, v1);
	add(c3, u0, v1);
	for (const uint32_t i : { 0U, 1U, 2U, 0U, 2U, 3U })
		builder.indices.push_back(base + i);
}

void EmitTriangle(LevelMeshBuilder &builder, const Vec3 &p0, const Vec3 &p1, const Vec3 &p2, TexelPoint t0, TexelPoint t1,
    TexelPoint t2, const Vec3 &normal, uint8_t atlasKind, int32_t atlasIndex, uint32_t packed)
{
	const auto base = static_cast<uint32_t>(builder.vertices.size());
	auto add = [&](const Vec3 &p, TexelPoint t) {
		builder.vertices.push_back({ { p.x, p.y, p.z, 0, 0, normal.x, normal.y, normal.z, packed, 0 }, atlasKind, atlasIndex, t.u, t.v });
	};
	add(p0, t0);
	add(p1, t1);
	add(p2, t2);
	for (const uint32_t i : { 0U, 1U, 2U })
		builder.indices.push_back(base + i);
}

bool IsLeftDoorType(int8_t objectType)
{
	const int k = DoorTypeIndex(objectType);
	return k >= 0 && k % 2 == 0;
}

void UpdateLevelPaletteTable()
{
	// The table and its hash are made from the logical palette and the brightness alone: when neither
	// changed since the last call (every frame record), they stand.
	static std::array<SDL_Color, 256> madeFrom;
	static int madeAtBrightness = -1;
	const int brightness = SetBrightnessLevel(-1);
	if (brightness == madeAtBrightness && std::memcmp(madeFrom.data(), LogicalPalette.data(), sizeof(madeFrom)) == 0)
		return;
	madeFrom = LogicalPalette;
	madeAtBrightness = brightness;
	// The level's colours as they show when faded in: the logical palette through the brightness curve.
	// The shown palette passes through black and the loading screen's colours on every fade and level
	// change; a mesh built from those would stay dark or wrongly coloured until the next change.
	std::array<SDL_Color, 256> shown;
	ApplyBrightnessCurve(shown, LogicalPalette);
	uint64_t h = FnvOffset;
	for (int i = 0; i < 256; ++i) {
		const SDL_Color &c = shown[i];
		levelPaletteTable[i] = { c.r, c.g, c.b, 255 };
		h ^= static_cast<uint64_t>(c.b) << 16 | static_cast<uint64_t>(c.g) << 8 | c.r;
		h *= FnvPrime;
	}
	LevelPaletteHash = h;
}

uint64_t ComputeLevelHash()
{
	return ComputeLevelHashWith(LevelPaletteHash);
}

void SetDoorModelMask(uint8_t mask)
{
	if (mask == doorModelMask)
		return;
	doorModelMask = mask;
	levelMeshDirty = true;
}

void SetDoorProfile(uint32_t family, float width, float height)
{
	if (family >= doorProfiles.size())
		return;
	DoorProfile profile {};
	if (width > 0 && height > 0)
		profile = { std::clamp(width, 1.0F, 2.4F), std::clamp(height, 1.2F, 2.2F) };
	if (doorProfiles[family] == profile)
		return;
	doorProfiles[family] = profile;
	levelMeshDirty = true;
}

void MarkLevelMeshDirty()
{
	levelMeshDirty = true;
}

bool BuildLevelMesh3D(LevelMeshState &state)
{
	const auto start = std::chrono::steady_clock::now();
	LevelMeshServices &services = GetLevelMeshServices();
	if (services.TileArt().data == nullptr || MicroTileCount == 0)
		return false;
	if (services.RefreshPlacementsForLevelType())
		levelMeshDirty = true;

	const uint64_t paletteHash = IgnoresPaletteInHash(CurrentLevelType) ? 0 : LevelPaletteHash;
	bool fullReset = false;
	if (levelMeshDirty) {
		fullReset = true;
	} else if (lastLevelInputs.Match(paletteHash)) {
		if (state.generation > 0)
			return false;
		fullReset = true;
	} else {
		fullReset = state.generation == 0;
	}
	levelMeshDirty = false;
	lastLevelInputs.Take(paletteHash);

	uint64_t cacheKey = HashCombine(0, TileArtIdentity());
	cacheKey = HashCombine(cacheKey, static_cast<uint64_t>(static_cast<int64_t>(CurrentLevelType)));
	cacheKey = HashCombine(cacheKey, LevelPaletteHash);
	if (cacheKey != lastCacheKey || fullReset) {
		ClearPieceImageCaches();
		lastCacheKey = cacheKey;
	}
	uint64_t levelKey = HashCombine(CurrentLevel, OnSetLevel ? 1 : 0);
	levelKey = HashCombine(levelKey, static_cast<uint64_t>(static_cast<int64_t>(CurrentLevelType)));
	if (levelKey != lastLevelKey) {
		ClearDoorLeafCache();
		lastLevelKey = levelKey;
	}

	state.isTown = CurrentLevelType == DTYPE_TOWN;
	std::memset(state.stairKindGrid, 0, sizeof(state.stairKindGrid));
	std::memset(state.stairDirectionGrid, 0, sizeof(state.stairDirectionGrid));
	std::memset(state.landingFreeGrid, 0, sizeof(state.landingFreeGrid));
	wallTexelHeight = std::clamp((MicroTileCount / 2) * 32, 64, 256);
	ResetAtlasTileCaches();

	LevelMeshBuilder builder;
	builder.vertices.reserve(200000);
	builder.indices.reserve(300000);
	services.ResolveLevelPlacements();
	LevelMeshBuilder overlay;
	TownArtComposites.clear();

	if (state.isTown)
		BuildTownGeometry(state, builder, overlay);
	else
		BuildDungeonGeometry(state, builder);
	if (!overlay.indices.empty()) {
		const auto base = static_cast<uint32_t>(builder.vertices.size());
		builder.vertices.insert(builder.vertices.end(), overlay.vertices.begin(), overlay.vertices.end());
		for (const uint32_t index : overlay.indices)
			builder.indices.push_back(index + base);
	}

	IndexLevelLandings(state);
	ComposeLevelAtlas(state.mesh, builder);
	++state.generation;
	if (const char *prefix = std::getenv("MVL_W3D_DUMP_ATLAS"); prefix != nullptr && *prefix != '\0')
		DumpLevelAtlas(state.mesh, prefix, CurrentLevelType);

	LogInfo("render3d: level mesh {} vertices, {} triangles, atlas {}x{} ({} squares, {} walls)", state.mesh.vertices.size(),
	    state.mesh.indices.size() / 3, state.mesh.atlasWidth, state.mesh.atlasHeight, FloorSquares.size(), WallTiles.size());
	if (HasSurvivorsSectorMap() && IsTraceRollingOn()) {
		const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
		LogInfo("rolling-render: origin {},{} mesh rebuild {} us", SurvivorsSectorOffsetX(), SurvivorsSectorOffsetY(), elapsed);
	}
	return true;
}

namespace {

/// True when a cell of the row in the columns [first, last] (at most 8 of them) holds the kind: the entity
/// list asks for the ground under every entity on every frame record, so the window is looked at a row at
/// a time.
bool RowHoldsKind(const int8_t *row, int first, int last, int8_t kind)
{
	const int count = last - first + 1;
	if (count <= 0)
		return false;
	if (std::endian::native != std::endian::little || count > 8 || first + 8 > LevelGridSize) {
		for (int c = first; c <= last; ++c)
			if (row[c] == kind)
				return true;
		return false;
	}
	uint64_t word;
	std::memcpy(&word, row + first, sizeof(word));
	// A byte of the kind becomes 0 and sets its high bit here; a byte above a 0 may be set too, never one
	// below the lowest, so the low `count` bytes tell exactly.
	const uint64_t x = word ^ (0x0101010101010101ULL * static_cast<uint8_t>(kind));
	const uint64_t zeros = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
	const uint64_t wanted = count == 8 ? ~uint64_t { 0 } : (uint64_t { 1 } << (8 * count)) - 1;
	return (zeros & wanted) != 0;
}

} // namespace

void IndexLevelLandings(LevelMeshState &state)
{
	std::memset(state.landingFreeGrid, 1, sizeof(state.landingFreeGrid));
	// A landing at (c, r) lies in the window of the tiles r..r+3 down and c-2..c+3 across.
	for (int r = 0; r < LevelGridSize; ++r) {
		for (int c = 0; c < LevelGridSize; ++c) {
			if (state.stairKindGrid[r][c] != 2)
				continue;
			for (int tz = r; tz <= std::min(r + 3, LevelGridSize - 1); ++tz)
				for (int tx = std::max(c - 2, 0); tx <= std::min(c + 3, LevelGridSize - 1); ++tx)
					state.landingFreeGrid[tz][tx] = 0;
		}
	}
}

float LandingRingHeight(const LevelMeshState &state, float x, float z, int tx, int tz)
{
	float best = -1;
	const int firstColumn = std::max(tx - 3, 0);
	const int lastColumn = std::min(tx + 2, LevelGridSize - 1);
	for (int r = std::max(tz - 3, 0); r <= tz; ++r) {
		if (!RowHoldsKind(state.stairKindGrid[r], firstColumn, lastColumn, 2))
			continue;
		for (int c = firstColumn; c <= lastColumn; ++c) {
			if (state.stairKindGrid[r][c] != 2)
				continue;
			const float d = std::hypot(x - static_cast<float>(c + 1), z - static_cast<float>(r));
			float candidate = -1;
			if (z >= static_cast<float>(r) && d < 2.65F)
				candidate = std::clamp((2.65F - d) / 2.15F, 0.0F, 1.0F) * 0.8666666F;
			best = std::max(best, candidate);
		}
	}
	return best;
}

} // namespace morvellian
