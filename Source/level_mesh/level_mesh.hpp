#pragma once
// The level mesh the 3D host draws: the vertex and index lists and the RGBA atlas of the current level,
// the one rebuild state, the builder that every geometry builder emits into, and the rebuild rule.
//
// Once per host frame `BuildLevelMesh3D` hashes the level state (piece map, arch map, level identity,
// loaded tile graphics, palette, door states, the Survivors sector origin) and rebuilds the whole mesh
// and its atlas only when the hash changed or an option marked the mesh dirty. The geometry builders
// (level_mesh/dungeon_geometry.hpp, level_mesh/town_geometry.hpp) emit quads and triangles into a
// `LevelMeshBuilder` with atlas coordinates relative to an atlas cell; `ComposeLevelAtlas`
// (level_mesh/level_atlas.hpp) lays out the atlas and turns them into `LevelVertex` records.
//
// World units: one tile is one unit, world x = tile x, world z = tile y, y up; floors at 0, ceilings and
// wall tops at `LevelWallHeight`. Everything here runs on the game thread, or on the host thread while the
// game thread waits in the hand-off; the host reads `LevelMesh` in place until the next hand-off.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "utils/vec3.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

inline constexpr float LevelWallHeight = 2.6F;
inline constexpr int LevelAtlasWidth = 2048;
inline constexpr int LevelGridSize = 112;

/// `packed` flag of a dungeon floor of water or lava (its palette range cycles), whose cells the host's
/// level analysis takes for water.
inline constexpr uint32_t LevelLiquidFloorFlag = 0x10;

/// The vertex the host receives (40 bytes).
struct LevelVertex {
	float x, y, z;
	float u, v; ///< atlas coordinates, 0..1
	float nx, ny, nz;
	/// Bits 0-7 material flags of the emitting builder, 8-15 the shade (brightness x 128), higher bits
	/// further builder flags.
	uint32_t packed;
	uint32_t reserved;
};
static_assert(sizeof(LevelVertex) == 40);

/// What an atlas index of a build vertex refers to.
enum LevelAtlasKind : uint8_t {
	AtlasFloorSquare = 0,
	AtlasWallTile = 1,
	AtlasTreeTile = 2,
	AtlasTownArt = 3,
};

/// A vertex inside a builder: u and v are still 0; the atlas cell and the texel inside it say where it
/// samples.
struct LevelBuildVertex {
	LevelVertex vertex;
	uint8_t atlasKind;  ///< `LevelAtlasKind`; any other value counts as a wall tile
	int32_t atlasIndex; ///< into the list of the kind; a wall index below 0 is the default wall
	float texelU;
	float texelV;
};

struct TexelPoint {
	float u, v;
};

/// Storage of the builders' vertex lists, 32-byte aligned.
template <typename T>
struct AlignedAllocator32 {
	using value_type = T;
	AlignedAllocator32() = default;
	template <typename U>
	AlignedAllocator32(const AlignedAllocator32<U> &) noexcept { }
	T *allocate(size_t n) { return static_cast<T *>(::operator new (n * sizeof(T), std::align_val_t { 32 })); }
	void deallocate(T *p, size_t) noexcept { ::operator delete (p, std::align_val_t { 32 }); }
	template <typename U>
	bool operator==(const AlignedAllocator32<U> &) const noexcept { return true; }
};

struct LevelMeshBuilder {
	std::vector<LevelBuildVertex, AlignedAllocator32<LevelBuildVertex>> vertices;
	std::vector<uint32_t> indices; ///< three per triangle
};

/// The record the host reads.
struct LevelMesh {
	std::vector<LevelVertex> vertices;
	std::vector<uint32_t> indices;
	int32_t atlasWidth = 0;           ///< 2048 once built
	int32_t atlasHeight = 0;          ///< at least 32 once built
	std::vector<uint8_t> atlasPixels; ///< RGBA8 rows
};

/// The one rebuild state of the process.
struct LevelMeshState {
	LevelMesh mesh;
	/// [y][x]: 0 none, 1 up, -1 down, 2 the cathedral's spiral up-stair.
	int8_t stairKindGrid[LevelGridSize][LevelGridSize] {};
	/// [y][x]: 0..3 = +X, -X, +Z, -Z (low two bits).
	uint8_t stairDirectionGrid[LevelGridSize][LevelGridSize] {};
	/// [y][x]: 1 where no spiral landing can raise the ground of the tile (none in the window three columns
	/// left, two right and three rows up), so the ground lookup skips its search there; 0 means search. The
	/// build fills it from `stairKindGrid` (`IndexLevelLandings`); whoever writes that grid otherwise calls
	/// it again or zeroes this one.
	uint8_t landingFreeGrid[LevelGridSize][LevelGridSize] {};
	bool isTown = false;
	/// Completed rebuilds; 0 until the first. It never resets: the host's level revision.
	int32_t generation = 0;
};

/// One atlas cell's content: a kind flag (0 floor square, 1 wall tile, 2 tree tile), the height of its
/// content (bottom-aligned) and RGBA8 pixels of the whole cell.
struct AtlasTile {
	uint8_t kind = 0;
	int32_t height = 0;
	std::vector<uint8_t> pixels;
};

/// A town building's art painted into one image (level_mesh/town_art_relief.hpp).
struct TownArtComposite {
	int32_t left = 0;
	int32_t top = 0;
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint8_t> paletteIndexes;
	std::vector<uint8_t> coverage;
	std::vector<float> depths;
	std::vector<uint8_t> rgba;
};

// The atlas lists of the current rebuild (filled by the piece image and geometry code, laid out by the
// atlas composition). Tile indexes are valid for one rebuild only.
extern std::vector<AtlasTile> FloorSquares;
extern std::vector<AtlasTile> WallTiles;
extern std::vector<AtlasTile> TreeTiles;
/// One use counter per wall tile; the most used wall is the default wall.
extern std::vector<int32_t> WallTileUse;
extern std::vector<TownArtComposite> TownArtComposites;

/// Pixel height of a wall cell: (micro tiles per piece / 2) x 32 clamped to 64..256.
extern int32_t wallTexelHeight;
/// The current palette as RGBA8 (alpha 255) and its hash.
extern std::array<std::array<uint8_t, 4>, 256> levelPaletteTable;
extern uint64_t LevelPaletteHash;
/// Bit i: the host draws the i-th door type (`DoorTypeIndex`) as a model.
extern uint32_t doorModelMask;
/// Door opening (width, height) per family: 0 cathedral, 1 catacombs, 2 caves, 3 crypt; (0, 0) none.
struct DoorProfile {
	float width = 0;
	float height = 0;
	bool operator==(const DoorProfile &) const = default;
};
extern std::array<DoorProfile, 4> doorProfiles;

/// The process's state.
LevelMeshState &GetLevelMeshState();

/// Brings the mesh up to date; true when it rebuilt, false when nothing changed or no level graphics are
/// loaded (the previous mesh stays).
bool BuildLevelMesh3D(LevelMeshState &state);

/// Copies the level's palette (the logical colours through the brightness curve, not the fades of the shown
/// palette) into `levelPaletteTable` and hashes it.
void UpdateLevelPaletteTable();

/// The level-state hash with the current palette hash.
uint64_t ComputeLevelHash();

/// seed XOR (v + 0x9e3779b97f4a7c15 + (seed << 6) + (seed >> 2)).
constexpr uint64_t HashCombine(uint64_t seed, uint64_t v)
{
	return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

/// The door types in mask and profile order.
inline constexpr int8_t DoorTypes[8] = { OBJ_L1LDOOR, OBJ_L1RDOOR, OBJ_L2LDOOR, OBJ_L2RDOOR, OBJ_L3LDOOR, OBJ_L3RDOOR, OBJ_L5LDOOR, OBJ_L5RDOOR };
/// Every object type's index in `DoorTypes` (the first, for a type listed twice), -1 for one that is no door.
inline constexpr std::array<int8_t, 256> DoorTypeIndices = [] {
	std::array<int8_t, 256> index {};
	index.fill(-1);
	for (int k = 7; k >= 0; --k)
		index[static_cast<uint8_t>(DoorTypes[k])] = static_cast<int8_t>(k);
	return index;
}();
/// The door type's index in `DoorTypes`; -1 for an object type that is no door. Inline: the mesh's change
/// check asks it for every object on every frame record.
inline int DoorTypeIndex(int8_t objectType)
{
	return DoorTypeIndices[static_cast<uint8_t>(objectType)];
}
/// `h` with a door's state mixed in (its object index and the low byte of its state); `h` for an object
/// of a type that is no door.
inline uint64_t MixDoorState(uint64_t h, int32_t index, int8_t objectType, int32_t state)
{
	if (DoorTypeIndex(objectType) < 0)
		return h;
	return HashCombine(h, (static_cast<uint64_t>(static_cast<uint32_t>(index)) << 8) | static_cast<uint8_t>(state));
}
/// The left-hinged doors of the list.
bool IsLeftDoorType(int8_t objectType);

/// Stores the door-model mask; marks the mesh dirty when it changed.
void SetDoorModelMask(uint8_t mask);
/// Stores a family's door opening: width clamped to 1.0..2.4 and height to 1.2..2.2 when both are above 0,
/// else no profile; marks the mesh dirty when it changed. Families from 4 on are ignored.
void SetDoorProfile(uint32_t family, float width, float height);
/// Makes the next `BuildLevelMesh3D` rebuild with a full cache reset.
void MarkLevelMeshDirty();

/// The highest ring of the spiral landings whose window holds the tile (tx, tz), or -1 where none raises
/// the point (x, z). Out of line: most tiles skip it by the landing index.
float LandingRingHeight(const LevelMeshState &state, float x, float z, int tx, int tz);

/// The walking height at a world point: the spiral stair's slope, a stair's ramp, else 0. Inline: every
/// entity of every frame record asks it.
inline float GetLevelGroundHeight(const LevelMeshState &state, float x, float z)
{
	// Outside the grid, infinite or not a number: flat. Inside, the tile is the truncation.
	constexpr auto size = static_cast<float>(LevelGridSize);
	if (!(x >= 0 && z >= 0 && x < size && z < size))
		return 0;
	const int tx = static_cast<int>(x);
	const int tz = static_cast<int>(z);
	if (state.landingFreeGrid[tz][tx] == 0) {
		const float ring = LandingRingHeight(state, x, z, tx, tz);
		if (ring >= 0)
			return ring;
	}
	const int8_t kind = state.stairKindGrid[tz][tx];
	if (kind == 0 || kind == 2)
		return 0;
	float s = 0;
	switch (state.stairDirectionGrid[tz][tx] & 3) {
	case 0: s = x - static_cast<float>(tx); break;
	case 1: s = 1 - (x - static_cast<float>(tx)); break;
	case 2: s = z - static_cast<float>(tz); break;
	default: s = 1 - (z - static_cast<float>(tz)); break;
	}
	s = std::clamp(s + 0.125F, 0.25F, 1.0F);
	return kind == 1 ? 0.4F * s : -0.48F * s;
}

/// Fills `landingFreeGrid` from `stairKindGrid`.
void IndexLevelLandings(LevelMeshState &state);

/// Appends four vertices c0..c3 at texels (u0, v0), (u1, v0), (u1, v1), (u0, v1) and two triangles.
void EmitQuad(LevelMeshBuilder &builder, const Vec3 &c0, const Vec3 &c1, const Vec3 &c2, const Vec3 &c3, float u0, float v0,
    float u1, float v1, const Vec3 &normal, uint8_t atlasKind, int32_t atlasIndex, uint32_t packed);
/// Appends three vertices and one triangle.
void EmitTriangle(LevelMeshBuilder &builder, const Vec3 &p0, const Vec3 &p1, const Vec3 &p2, TexelPoint t0, TexelPoint t1,
    TexelPoint t2, const Vec3 &normal, uint8_t atlasKind, int32_t atlasIndex, uint32_t packed);

/// The shade bits of a brightness: brightness x 128, truncated and clamped to 0..255, in bits 8..15.
uint32_t ShadeBits(float brightness);

} // namespace morvellian
