// The fixture levels' meshes byte for byte: the vertex and index lists and the atlas of a full rebuild of
// the town, a generated cathedral level, the catacomb rooms and a generated level of caves, hell, nest and
// crypt keep the digests they had when they were measured. A change that only makes the rebuild faster
// must keep them; a change to what the mesh shows updates the table (the failure prints the new values).
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "core/level_mesh/level_mesh_fixture.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;

/// FNV-1a over the bytes.
uint64_t Digest(uint64_t h, std::span<const uint8_t> bytes)
{
	for (const uint8_t b : bytes) {
		h ^= b;
		h *= 0x100000001b3ULL;
	}
	return h;
}

template <typename T>
std::span<const uint8_t> BytesOf(const std::vector<T> &v)
{
	return { reinterpret_cast<const uint8_t *>(v.data()), v.size() * sizeof(T) };
}

class LevelMeshDigestTest : public LevelMeshTest { };

TEST_F(LevelMeshDigestTest, FullRebuildsOfTheFixtureLevelsKeepTheirBytes)
{
	const struct {
		const char *name;
		size_t vertices;
		size_t indices;
		int32_t atlasHeight;
		uint64_t geometry; ///< vertices, then indices
		uint64_t atlas;
	} rows[] = {
		{ "town", 109796, 136734, 1280, 0xd3f9926f282d4aa2ULL, 0x3ddf05dada6e2d65ULL },
		{ "cathedral level 1 seed 123", 36064, 53376, 192, 0x27a2c2c53f1dc049ULL, 0x9174ba0e5359665ULL },
		{ "catacomb rooms", 616, 924, 192, 0x55dce5f05d358e71ULL, 0x89a889bbecda0fa5ULL },
		{ "caves level 10 seed 4711", 32224, 48336, 192, 0xd2e4f45fe62eece9ULL, 0x77fc161ac8fb2ca5ULL },
		{ "hell level 14 seed 4711", 45576, 68364, 224, 0x45824b898a4abbcdULL, 0x68ae10edb347bae5ULL },
		{ "nest level 18 seed 4711", 43208, 64812, 192, 0x2a968a448f12dcbdULL, 0xb52806de901b60a5ULL },
		{ "crypt level 22 seed 4711", 41840, 62760, 192, 0x38ea21a8782fc21dULL, 0x5abe5fed66ca60a5ULL },
	};
	const std::vector<FixtureLevel> levels = FixtureLevels();
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		const auto level = std::find_if(levels.begin(), levels.end(), [&row](const FixtureLevel &l) { return l.name == row.name; });
		ASSERT_NE(level, levels.end());
		LoadArt(level->levelType);
		PrepareFixtureLevel(*level, services);
		const LevelMesh &mesh = Rebuild();
		const uint64_t geometry = Digest(Digest(0xcbf29ce484222325ULL, BytesOf(mesh.vertices)), BytesOf(mesh.indices));
		const uint64_t atlas = Digest(0xcbf29ce484222325ULL, BytesOf(mesh.atlasPixels));
		EXPECT_EQ(mesh.vertices.size(), row.vertices);
		EXPECT_EQ(mesh.indices.size(), row.indices);
		EXPECT_EQ(mesh.atlasWidth, LevelAtlasWidth);
		EXPECT_EQ(mesh.atlasHeight, row.atlasHeight);
		EXPECT_EQ(geometry, row.geometry) << std::hex << "0x" << geometry << "ULL";
		EXPECT_EQ(atlas, row.atlas) << std::hex << "0x" << atlas << "ULL";
	}
	MegaTileTable.clear();
}

} // namespace
} // namespace morvellian
