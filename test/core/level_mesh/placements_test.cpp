// Placement files: every check and message of the parser, the merge of the pack's three files, the mesh
// cache with its pins, the resolution against a level (instances, piece, arch and object rules, hidden
// tiles and objects, occluders), names that cannot leave the pack folder, and the snapshot for the host.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/level_mesh/level_mesh_fixture.hpp"
#include "core/level_mesh/test_gltf.hpp"
#include "host_interface/placement_snapshot.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "mods/identity.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/placement_file.hpp"
#include "level_mesh/placements.hpp"
#include "world/world_ids.hpp"

namespace morvellian::render3d {
namespace {

using namespace level_art_fixture;

// The span takes the view's own size and not a terminator, so a text with an embedded NUL reaches
// the parser whole. The NUL byte case in the error table depends on that.
std::expected<PlacementFile, std::string> Parse(std::string_view text)
{
	return ParsePlacementFile({ reinterpret_cast<const uint8_t *>(text.data()), text.size() });
}

constexpr std::string_view Header = "[Placement]\nformat = skarvendel.placement\nversion = 1\n";

std::string WithHeader(std::string_view body)
{
	return std::string(Header) + std::string(body);
}

TEST(PlacementFileTest, EveryCheckAndMessage)
{
	const std::string mesh = "[mesh.m]\nfile = models/box.glb\n";
	const std::vector<std::pair<std::string, std::string>> cases = {
		{ "", "line 1: the file must start with [Placement]" },
		{ "[placement]\nformat = skarvendel.placement\nversion = 1\n", "line 1: the file must start with [Placement]" },
		{ "[Placement\n", "line 1: malformed section header" },
		{ "format\n[Placement]\n", "line 1: expected key = value" },
		{ "format = x\n[Placement]\n", "line 1: key outside a section" },
		{ "[Placement]\nformat = skarvendel.placement\nversion = 1.0\n", "line 1: expected format = skarvendel.placement and version = 1" },
		{ "[Placement]\nformat = Skarvendel.Placement\nversion = 1\n", "line 1: expected format = skarvendel.placement and version = 1" },
		{ "[Placement]\nformat = skarvendel.placement\nversion = 1\nextra = 2\n", "line 4: unknown key 'extra'" },
		{ WithHeader(mesh + mesh), "line 6: duplicate section [mesh.m]" },
		{ WithHeader("[thing]\n"), "line 4: section must be [mesh.<id>], [instance.<id>] or [rule.<id>] with an id of letters, digits, '_', '-', '.'" },
		{ WithHeader("[mesh.a b]\n"), "line 4: section must be [mesh.<id>], [instance.<id>] or [rule.<id>] with an id of letters, digits, '_', '-', '.'" },
		{ WithHeader("[light.a]\n"), "line 4: unknown section kind 'light'" },
		{ WithHeader("[environment]\nexposure = 0.05\n"), "line 5: exposure must be in [0.1, 4]" },
		{ WithHeader("[environment]\nambient = lots\n"), "line 5: ambient must be in [0, 4]" },
		{ WithHeader("[environment]\nmoon_strength = 5\n"), "line 5: moon_strength must be in [0, 4]" },
		{ WithHeader("[environment]\nmoon_direction = 0,0,1\n"), "line 5: moon_direction must be x,height,z within +-4 with height > 0" },
		{ WithHeader("[environment]\nambient = 1\nambient = 2\n"), "line 6: duplicate key 'ambient'" },
		{ WithHeader("[mesh.m]\nfile = ../box.glb\n"), "line 5: file must be a relative .glb / .gltf asset path ([A-Za-z0-9/._-], no '..')" },
		{ WithHeader("[mesh.m]\nfile = /abs/box.glb\n"), "line 5: file must be a relative .glb / .gltf asset path ([A-Za-z0-9/._-], no '..')" },
		{ WithHeader("[mesh.m]\nfile = a//box.glb\n"), "line 5: file must be a relative .glb / .gltf asset path ([A-Za-z0-9/._-], no '..')" },
		{ WithHeader("[mesh.m]\nfile = box.GLB\n"), "line 5: file must be a relative .glb / .gltf asset path ([A-Za-z0-9/._-], no '..')" },
		{ WithHeader("[mesh.m]\nfile = box\\\\x.glb\n"), "line 5: file must be a relative .glb / .gltf asset path ([A-Za-z0-9/._-], no '..')" },
		{ WithHeader("[mesh.m]\nfile = box.glb\nunits = feet\n"), "line 6: units must be tiles or meters" },
		{ WithHeader("[mesh.m]\nfile = box.glb\nsha256 = ABC\n"), "line 6: sha256 must be 64 lowercase hex digits" },
		{ WithHeader("[mesh.m]\nunits = tiles\n"), "line 4: [mesh.*] needs file" },
		{ WithHeader("[instance.i]\nmesh = later\n" + mesh), "line 5: unknown mesh 'later' (declare [mesh.<id>] before using it)" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\noffset = 0,0,65\n"), "line 9: offset must be x,y,z within +-64" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nyaw = 400\n"), "line 9: yaw must be degrees within +-360" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nscale = 1,2\n"), "line 9: scale must be s or x,y,z, each in (0, 100]" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nscale = 0\n"), "line 9: scale must be s or x,y,z, each in (0, 100]" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\noccluder = 0\n"), "line 9: occluder must be auto, none or a height in (0, 60]" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nlevels = -1\n"), "line 9: levels must be N or N-M" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nlevels = 5-3\n"), "line 9: levels out of range" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nsetlevel = 300\n"), "line 9: setlevel must be 0 (normal levels) or a set level number" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = -1,7\n"), "line 8: tile must be x,y inside the 112 x 112 grid" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 5,112\n"), "line 8: tile must be x,y inside the 112 x 112 grid" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\ntile = 1,1\nhide = 3,3,2,4\n"), "line 9: hide must be an inclusive tile rect x0,y0,x1,y1 inside the 112 x 112 grid" },
		{ WithHeader(mesh + "[instance.i]\nmesh = m\n"), "line 6: [instance.*] needs mesh and tile" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\nobject =\n"), "line 8: object must be a list of _object_id names such as OBJ_CHEST1, OBJ_TCHEST1" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\npiece =\n"), "line 8: piece must be a list of dPiece numbers" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\narch = yes\n"), "line 8: arch must be any" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\narch = any\nfacing = up\n"), "line 9: facing must be none, open_side or passage" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\nobject = OBJ_CHEST1\nshow = never\n"), "line 9: show must be always, unopened or closed" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\narch = any\nhide = all\n"), "line 9: rules only accept hide = self" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\narch = any\nhide = self\nhide = self\n"), "line 10: duplicate key 'hide'" },
		{ WithHeader(mesh + "[rule.r]\narch = any\n"), "line 6: [rule.*] needs mesh" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\nobject = OBJ_CHEST1\narch = any\n"), "line 6: [rule.*] needs exactly one of object, piece or arch" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\n"), "line 6: [rule.*] needs exactly one of object, piece or arch" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\npiece = 5\nshow = closed\n"), "line 6: show applies to object rules only" },
		{ WithHeader(mesh + "[rule.r]\nmesh = m\narch = any\ncolour = red\n"), "line 9: unknown key 'colour'" },
		{ std::string("[Placement]\nformat = skarvendel.placement\nversion = 1\n") + '\0', "line 0: NUL byte" },
	};
	for (const auto &[text, message] : cases) {
		const auto parsed = Parse(text);
		// An assertion and not an expectation, because reading error() from a result that holds a
		// file is undefined. The text is printed to identify the case.
		ASSERT_FALSE(parsed) << text;
		EXPECT_EQ(parsed.error(), message) << text;
	}
}

TEST(PlacementFileTest, AcceptedFormsAndValues)
{
	// The header alone is a valid file. The set flag tells an environment value that was left out
	// from one that was given.
	auto empty = Parse(Header);
	ASSERT_TRUE(empty) << empty.error();
	EXPECT_TRUE(empty->meshes.empty());
	EXPECT_FALSE(empty->environment.ambient.set);

	// One text mixes the tolerated forms: a leading UTF-8 byte order mark, CRLF and LF line ends,
	// comments after ';' and '#', and spaces inside a number list. Limits are used as values too:
	// exposure 4 and occluder 60 are the top of their ranges and must be accepted.
	const auto file = Parse("\xEF\xBB\xBF[Placement]\r\nformat = skarvendel.placement ; a comment\r\nversion = 1\r\n"
	                        "[environment]\r\nmoon_direction = 3,4,0\r\nexposure = 4\r\n"
	                        "[mesh.m]\nfile = hd/3d/free/box.glb\nunits = meters\n"
	                        "[instance.m]\nmesh = m\ntile = 5,7 # comment\nhide = 1,1,2,2\nhide = 4,4,4,4\nscale = 2\nlevels = 3\noccluder = 60\n"
	                        "[rule.m]\nmesh = m\npiece = 1, 20,300\nsetlevel = 0\n"
	                        "[rule.chests]\nmesh = m\nobject = OBJ_CHEST1,OBJ_TCHEST1\nshow = unopened\nfacing = open_side\nhide = self\n");
	ASSERT_TRUE(file) << file.error();
	// The direction is stored normalised: 3,4,0 has length 5, which gives 0.6, 0.8, 0.
	EXPECT_EQ(file->environment.moonDirection, (std::array<float, 3> { 0.6F, 0.8F, 0 }));
	EXPECT_EQ(file->environment.exposure.value, 4);
	ASSERT_EQ(file->instances.size(), 1u);
	const PlacementInstance &i = file->instances[0];
	EXPECT_EQ(i.tileX, 5);
	EXPECT_EQ(i.tileY, 7);
	// An instance may repeat hide and collects the rectangles, unlike a rule, where a second hide
	// is a duplicate key.
	EXPECT_EQ(i.hide.size(), 2u);
	// A single scale number applies to all three axes. In the same way, a single level number
	// below becomes a range whose first and last level are equal.
	EXPECT_EQ(i.common.scale, (std::array<float, 3> { 2, 2, 2 }));
	EXPECT_EQ(i.common.levelFirst, 3);
	EXPECT_EQ(i.common.levelLast, 3);
	EXPECT_EQ(i.common.occluder, OccluderMode::Height);
	ASSERT_EQ(file->rules.size(), 2u) << "a mesh and a rule may share an id";
	EXPECT_EQ(file->rules[0].pieces, (std::vector<uint16_t> { 1, 20, 300 }));
	EXPECT_EQ(file->rules[1].objectNames, (std::vector<std::string> { "OBJ_CHEST1", "OBJ_TCHEST1" }));
	EXPECT_TRUE(file->rules[1].hideSelf);
	EXPECT_EQ(file->meshes[0].units, MeshUnits::Meters);

	// The size limit: exactly 1 MiB passes, one byte more does not.
	std::string big(Header);
	// Blank lines are ignored, so newlines can pad the file to the exact limit without changing
	// its meaning. The next byte then fails for size and nothing else.
	big.append(MaxPlacementFileSize - big.size(), '\n');
	EXPECT_TRUE(Parse(big));
	big.push_back('\n');
	EXPECT_EQ(Parse(big).error(), "line 0: file larger than 1 MiB");

	// 1024 meshes at most: the 1025th section of any kind is refused at its header.
	std::string many(Header);
	for (int m = 0; m < 1025; ++m)
		many += "[mesh.m" + std::to_string(m) + "]\nfile = a.glb\n";
	EXPECT_EQ(Parse(many).error(), "line " + std::to_string(4 + 1024 * 2) + ": too many sections");
}

/// A temporary HD pack folder with placement files and meshes, selected for the test.
class PlacementsTest : public LevelMeshTest {
public:
	// The pack is selected and the placement state reset before a test writes its own files. The
	// map puts its first row and column at 50, so the walls stand on 50 and 54, the room covers 51
	// to 53, and the 'v' lies on tile 52,52.
	void SetUp() override
	{
		LevelMeshTest::SetUp();
		// The process id keeps test processes running at the same time apart. Tests within one
		// process share the path, so anything left there is deleted before the folders are
		// created.
		pack = std::filesystem::temp_directory_path() / ("skarvendel-pack-" + std::to_string(::getpid()));
		std::filesystem::remove_all(pack);
		std::filesystem::create_directories(pack / "3d" / "placements");
		std::filesystem::create_directories(pack / "3d" / "free" / "placements");
		SelectHdPack(pack.string(), false);
		ResetPlacements();
		BuildTileMap(50, 50, { "#####", "#...#", "#.v.#", "#...#", "#####" });
		Write("3d/box.glb", Box());
	}
	// The placements are reset and the pack deselected before the folder is deleted, so the
	// selection does not outlive the files it refers to.
	void TearDown() override
	{
		ResetPlacements();
		SelectHdPack({}, true);
		std::filesystem::remove_all(pack);
		LevelMeshTest::TearDown();
	}
	// The name is relative to the pack folder, while placement files name the same file with "hd/"
	// in front: "3d/box.glb" here is "hd/3d/box.glb" there. An existing file is replaced, and the
	// temporary stream closes at the end of the statement, so the bytes can be read by the next
	// one.
	void Write(const std::string &name, const std::vector<uint8_t> &bytes)
	{
		std::filesystem::create_directories((pack / name).parent_path());
		std::ofstream(pack / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
	void Write(const std::string &name, std::string_view text) { Write(name, std::vector<uint8_t>(text.begin(), text.end())); }
	/// A unit box from (0, 0, 0) to (1, 1, 1).
	static std::vector<uint8_t> Box()
	{
		test_gltf::Document d;
		// Four corners and two triangles make a slanted quad, not a closed box. Its bounds still
		// run from 0 to 1 on every axis, and the bounds are what the tests look at.
		d.Node({ { "mesh", d.TriangleMesh({ 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1 }, { 0, 1, 2, 1, 3, 2 }) } });
		return d.Glb();
	}
	// Two lowercase hex digits per byte, with leading zeros kept, turn the 32 bytes into the 64
	// digits that the sha256 key requires.
	static std::string Digest(const std::vector<uint8_t> &bytes)
	{
		Sha256Hasher hasher;
		hasher.Add(bytes.data(), bytes.size());
		std::string out;
		for (const uint8_t b : hasher.Finish())
			out += fmt::format("{:02x}", b);
		return out;
	}
	std::filesystem::path pack;
};

// The pack's own file is merged first and the free one after it. A later entry with a known id
// replaces the earlier one at its old position, and the environment is merged key by key.
TEST_F(PlacementsTest, FilesMergeInSlotOrderAndResolveAgainstTheLevel)
{
	// The mesh file named here does not exist. Instance a can be placed only because the second
	// file gives the same mesh id a file that does.
	Write("3d/placements/cathedral.ini", WithHeader("[environment]\nambient = 1\n[mesh.box]\nfile = hd/3d/missing.glb\n"
	                                                "[instance.a]\nmesh = box\ntile = 51,51\nhide = 51,51,52,51\n[instance.b]\nmesh = box\ntile = 53,53\n"));
	Write("3d/free/placements/cathedral.ini", WithHeader("[environment]\nexposure = 2\n[mesh.box]\nfile = hd/3d/box.glb\n"
	                                                     "[instance.b]\nmesh = box\ntile = 52,53\noccluder = 2.5\n"
	                                                     "[rule.stairs]\nmesh = box\npiece = 114\nhide = self\n"));
	// The update comes first, as it takes in the files and reports a change. The resolve then
	// turns the merged entries into placed meshes for the current level.
	EXPECT_TRUE(UpdatePlacements());
	ResolveLevelPlacements();
	const std::span<const PlacedMesh> placed = GetPlacedMeshes();
	ASSERT_EQ(placed.size(), 3u) << "instances a and b (b replaced in place), then the stairs rule";
	EXPECT_EQ(placed[0].placement.tileX, 51);
	EXPECT_EQ(placed[1].placement.tileX, 52) << "the later file's b at its place in the list";
	EXPECT_EQ(placed[2].placement.tileX, 52);
	EXPECT_EQ(placed[2].placement.tileY, 52);
	EXPECT_EQ(placed[0].meshFile, "hd/3d/box.glb") << "the later file's mesh file for the same id";
	// The mesh origin stands on the tile's centre. The box starts at x = 0, so on tile 51 its
	// lower bound is 51.5.
	EXPECT_FLOAT_EQ(placed[0].boundsMin[0], 51.5F);
	EXPECT_FLOAT_EQ(placed[0].boundsMax[1], 1.0F);
	EXPECT_TRUE(IsTileHiddenByPlacement(52, 51));
	EXPECT_TRUE(IsTileHiddenByPlacement(52, 52)) << "the stairs rule hides its own tile";
	// Tile 53,53 is where the first file had put instance b. The replaced entry leaves nothing
	// there.
	EXPECT_FALSE(IsTileHiddenByPlacement(53, 53));
	const PlacementEnvironment env = GetPlacementEnvironment();
	// The ambient value comes from the first file and the exposure from the second, so a later
	// environment section does not discard the earlier one.
	EXPECT_TRUE(env.ambient.set && env.exposure.set);
	EXPECT_EQ(GetPlacementRevision(), 1u);

	// The grid is indexed as y * 112 + x and holds heights in thousandths, so 2.5 becomes 2500.
	// The 100 stored beforehand shows that a lower height already present gives way to the
	// placement's.
	std::vector<uint32_t> occluders(112 * 112, 0);
	occluders[53 * 112 + 52] = 100;
	FillPlacementOccluders(occluders);
	EXPECT_EQ(occluders[53 * 112 + 52], 2500u) << "instance b's occluder height";
	EXPECT_EQ(occluders[51 * 112 + 51], 1000u) << "auto: the top of the bounds";

	// The tiles hidden by placements leave the level mesh.
	class ArtOnly : public LevelMeshServices {
	public:
		explicit ArtOnly(LevelTileArt art)
		    : art_(art)
		{
		}
		LevelTileArt TileArt() override { return art_; }

	private:
		LevelTileArt art_;
	} real(art->Art());
	// The call returns the services used so far. They must be put back before this scope ends,
	// because the replacement is a local object and its pointer would dangle.
	LevelMeshServices *previous = SetLevelMeshServices(&real);
	const size_t withPlacements = Rebuild().vertices.size();
	Write("3d/placements/cathedral.ini", WithHeader(""));
	Write("3d/free/placements/cathedral.ini", WithHeader(""));
	// The update for another level type and the one after switching back let the emptied cathedral
	// files take effect, so the second rebuild runs without hidden tiles.
	CurrentLevelType = DTYPE_CATACOMBS;
	UpdatePlacements();
	CurrentLevelType = DTYPE_CATHEDRAL;
	UpdatePlacements();
	const size_t without = Rebuild().vertices.size();
	SetLevelMeshServices(previous);
	EXPECT_LT(withPlacements, without) << "the hidden floors are not built";
}

TEST_F(PlacementsTest, MeshesAreCheckedAgainstTheirPinsAndStayInThePack)
{
	// The pin is computed from the same bytes that the fixture wrote to box.glb, so it matches by
	// construction.
	const std::string pin = Digest(Box());
	Write("3d/placements/cathedral.ini", WithHeader("[mesh.good]\nfile = hd/3d/box.glb\nsha256 = " + pin + "\n"
	                                                                                                       "[mesh.bad]\nfile = hd/3d/box.glb\n"
	                                                                                                       "[instance.a]\nmesh = good\ntile = 51,51\nhide = 51,51,51,51\n"));
	UpdatePlacements();
	ResolveLevelPlacements();
	EXPECT_EQ(GetPlacedMeshes().size(), 1u) << "two meshes of one file share one cache entry; no pin for 'bad'";
	ResetPlacements();

	// Sixty-four times 'a' is a well-formed digest, so the parser accepts the file and the
	// mismatch appears only when the mesh is checked.
	Write("3d/placements/cathedral.ini", WithHeader("[mesh.box]\nfile = hd/3d/box.glb\nsha256 = " + std::string(64, 'a') + "\n"
	                                                                                                                       "[instance.a]\nmesh = box\ntile = 51,51\nhide = 51,51,51,51\n"));
	UpdatePlacements();
	ResolveLevelPlacements();
	EXPECT_TRUE(GetPlacedMeshes().empty()) << "the digest differs from the pin";
	EXPECT_FALSE(IsTileHiddenByPlacement(51, 51)) << "a mesh that is not drawn hides nothing";
	ResetPlacements();

	// A link inside the pack that leads out of it is not followed.
	const std::filesystem::path outside = pack.parent_path() / ("outside-" + std::to_string(::getpid()));
	// The folder is a sibling of the pack, so only the symbolic link created below connects the
	// two.
	std::filesystem::create_directories(outside);
	std::ofstream(outside / "box.glb", std::ios::binary) << std::string(reinterpret_cast<const char *>(Box().data()), Box().size());
	std::filesystem::create_directory_symlink(outside, pack / "3d" / "linked");
	// The path has no '..' and passes the parser's name check. The refusal must therefore come
	// from where the link really leads, not from how the name is spelled.
	Write("3d/placements/cathedral.ini", WithHeader("[mesh.box]\nfile = hd/3d/linked/box.glb\n[instance.a]\nmesh = box\ntile = 51,51\n"));
	UpdatePlacements();
	ResolveLevelPlacements();
	EXPECT_TRUE(GetPlacedMeshes().empty());
	// TearDown deletes the pack alone, so this folder is removed here. The link left in the pack
	// goes with it later, since remove_all deletes links without following them.
	std::filesystem::remove_all(outside);

	// A model over the loader's limits is refused with its text.
	test_gltf::Document lines;
	lines.Node({ { "mesh", lines.TriangleMesh(test_gltf::Triangle) } });
	// In glTF, mode 1 draws lines instead of triangles. The rest of the document stays as
	// generated, so the primitive mode is what makes the loader refuse it.
	lines.doc["meshes"][0]["primitives"][0]["mode"] = 1;
	Write("3d/lines.glb", lines.Glb());
	ResetPlacements();
	Write("3d/placements/cathedral.ini", WithHeader("[mesh.box]\nfile = hd/3d/lines.glb\n[instance.a]\nmesh = box\ntile = 51,51\n"));
	EXPECT_TRUE(UpdatePlacements()) << "the failed load changes the entry's state";
	ResolveLevelPlacements();
	EXPECT_TRUE(GetPlacedMeshes().empty());
}

// The working folder is filled with valid files under both names that a relative lookup could try.
// Reading either by mistake would produce a placed mesh and fail the test.
TEST_F(PlacementsTest, NamesAreReadFromThePackOnlyNeverFromTheWorkingFolder)
{
	// The working folder holds a mesh under a name without "hd/" and a whole pack tree of its own.
	const std::filesystem::path work = pack.parent_path() / ("skarvendel-cwd-" + std::to_string(::getpid()));
	std::filesystem::create_directories(work / "models");
	std::filesystem::create_directories(work / "hd" / "3d" / "placements");
	const std::vector<uint8_t> box = Box();
	std::ofstream(work / "models" / "box.glb", std::ios::binary).write(reinterpret_cast<const char *>(box.data()), static_cast<std::streamsize>(box.size()));
	std::ofstream(work / "hd" / "3d" / "box.glb", std::ios::binary).write(reinterpret_cast<const char *>(box.data()), static_cast<std::streamsize>(box.size()));
	std::ofstream(work / "hd" / "3d" / "placements" / "cathedral.ini") << WithHeader("[mesh.box]\nfile = hd/3d/box.glb\n[instance.a]\nmesh = box\ntile = 51,51\n");
	const std::filesystem::path previous = std::filesystem::current_path();
	std::filesystem::current_path(work);
	struct Restore {
		std::filesystem::path folder, work;
		// The old working folder is restored first, so the process is not standing in the folder
		// being deleted. A destructor does this on every way out of the test, and later tests need
		// it because the working folder belongs to the whole process.
		~Restore()
		{
			std::filesystem::current_path(folder);
			std::filesystem::remove_all(work);
		}
	} restore { previous, work };

	Write("3d/placements/cathedral.ini", WithHeader("[mesh.box]\nfile = models/box.glb\n[instance.a]\nmesh = box\ntile = 51,51\n"));
	UpdatePlacements();
	ResolveLevelPlacements();
	EXPECT_TRUE(GetPlacedMeshes().empty()) << "a mesh name without hd/ is not a pack file";

	ResetPlacements();
	// With no pack selected, "hd/3d/placements/cathedral.ini" does exist relative to the working
	// folder. An empty result shows that it was not picked up from there.
	SelectHdPack({}, true);
	UpdatePlacements();
	ResolveLevelPlacements();
	EXPECT_TRUE(GetPlacedMeshes().empty()) << "without a pack no placement file is read";
}

TEST_F(PlacementsTest, TheClassModelListNamesEachClassFileOfTheFreePack)
{
	Write("3d/rogue/rogue.glb", Box());
	// The starting value is deliberately wrong, so the check for 1 proves that the call writes the
	// count.
	uint32_t count = 99;
	const HostClassModel *models = HostGetClassModels(&count);
	ASSERT_EQ(count, 1u);
	ASSERT_NE(models, nullptr);
	EXPECT_EQ(models[0].key, 1) << "the rogue's class";
	EXPECT_EQ(models[0].flags, 2) << "a pack with free 3D placements only";
	EXPECT_EQ(std::string(models[0].path), ResolveHdPackPath("hd/3d/rogue/rogue.glb"));
}

TEST_F(PlacementsTest, ObjectRulesFollowTheObjectsAndTheSnapshotLinksThem)
{
	// Row 50 is the wall and tile 51,51 below it is open floor, so the chest's mesh has to move
	// toward larger y.
	const int chest = services.AddObject(OBJ_CHEST1, 51, 50); // on the wall row: pushed into the room
	const int door = services.AddObject(OBJ_L1LDOOR, 53, 53);
	// OBJ_NULL and OBJ_NOTHING stand in the list beside a real name. They must neither make the
	// file fail nor keep the rule from matching the chest.
	Write("3d/placements/cathedral.ini",
	    WithHeader("[mesh.box]\nfile = hd/3d/box.glb\n"
	               "[rule.chests]\nmesh = box\nobject = OBJ_CHEST1, OBJ_NULL, OBJ_NOTHING\nshow = unopened\nhide = self\n"
	               "[rule.doors]\nmesh = box\nobject = OBJ_L1LDOOR\nfacing = passage\n"));
	EXPECT_TRUE(UpdatePlacements());
	ResolveLevelPlacements();
	std::span<const PlacedMesh> placed = GetPlacedMeshes();
	ASSERT_EQ(placed.size(), 2u);
	EXPECT_EQ(placed[0].placement.object, chest);
	// Element 14 is the translation along the axis that tile y maps to. The centre of row 50 is
	// 50.5, and the push of 0.56 brings it to 51.06, just inside the open row.
	EXPECT_FLOAT_EQ(placed[0].placement.matrix[14], 50.5F + 0.56F) << "pushed toward the open tile below";
	// In an object rule, hide = self hides the object itself. The door's rule has no hide key, so
	// the door stays visible beside its mesh.
	EXPECT_TRUE(IsObjectHiddenByPlacement(chest));
	EXPECT_FALSE(IsObjectHiddenByPlacement(door));
	// For a turn about the vertical axis, element 0 is the cosine of the angle. At 90 degrees it
	// comes out near zero but not exactly zero in floating point, hence the tolerance.
	EXPECT_NEAR(placed[1].placement.matrix[0], 0, 1e-6) << "a left door turned by 90 degrees";

	HostEntity hero {};
	hero.id = 0x01000001;
	hero.kind = 0;
	hero.type = 0;
	const PlacementSnapshot *snapshot = BuildPlacementSnapshot(true, { &hero, 1 });
	ASSERT_EQ(snapshot->placementCount, 2u);
	EXPECT_EQ(snapshot->revision, GetPlacementRevision());
	// The link holds 3 in its top byte and the object index plus one below, so object 0 gives
	// 0x03000001.
	EXPECT_EQ(snapshot->placements[0].objectLink, 0x03000000u | (static_cast<uint32_t>(chest) + 1));
	// The snapshot carries both names: the path as written in the placement file and the one
	// resolved inside the pack. The comparisons are by content, not by pointer.
	EXPECT_STREQ(snapshot->placements[0].meshPath, "hd/3d/box.glb");
	EXPECT_EQ(std::string(snapshot->placements[0].resolvedPath), ResolveHdPackPath("hd/3d/box.glb"));
	EXPECT_EQ(snapshot->environmentFlags, 0u);
	EXPECT_EQ(snapshot->heroModelCount, 0u) << "the pack has no warrior model";
	// Passing false gives a snapshot with revision 0, even though placements are resolved at that
	// moment.
	EXPECT_EQ(BuildPlacementSnapshot(false, {})->revision, 0u);

	// Opening the chest: a rule shown only unopened asks for a rebuild and drops its placement.
	services.objects[chest].selectable = 0;
	// No file has changed here. The update returns true because the chest's state now fails the
	// rule's show condition, and the resolve that follows leaves just the door, whose rule has no
	// such condition.
	EXPECT_TRUE(UpdatePlacements());
	ResolveLevelPlacements();
	EXPECT_EQ(GetPlacedMeshes().size(), 1u);
}

} // namespace
} // namespace morvellian::render3d
