// The environment's level capture (content generations, the level dump) and the level analysis over small
// hand-built levels: triangle classes, the ground layer grid and its smoothing, places under the priority,
// hidden cells, card scatter points, bridge crossings, layer colours and floor decals.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/ground.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/soot.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "engine/render/world_query.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

namespace fs = std::filesystem;
using v2a_env::CapturedLevel;
using v2a_env::EnvLevel;
using v2a_env::Priority;
using v2a_env::Vec3;

// Packs a vertex by byte offset: position at 0, texture coordinates at 12, normal at 20, flags at
// 32. The three fixed floats 0, 1, 0 are an upward normal, so a test that needs another normal
// must overwrite bytes 20 to 31. The value initialisation leaves the remaining bytes zero, which
// matters because meshes are compared bit for bit.
core::LevelMeshVertex vertex(float x, float y, float z, float u = 0, float v = 0, std::uint32_t flags = 0) {
  core::LevelMeshVertex out{};
  const float fields[8] = {x, y, z, u, v, 0, 1, 0};
  std::memcpy(out.bytes.data(), fields, sizeof fields);
  std::memcpy(out.bytes.data() + 32, &flags, 4);
  return out;
}

// ---- capture

level::LevelUpload upload_of(std::uint32_t revision, bool with_atlas = true) {
  // Makes a one-triangle upload whose content is the same for each revision, so two calls with
  // different revisions differ in nothing but the number. Tests that need a change edit the
  // returned copy.
  level::LevelUpload u;
  u.vertices = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 0, 1)};
  u.indices = {0, 1, 2};
  if (with_atlas) {
    // Two by two RGBA texels make 16 bytes. The content test below relies on that size: 4 x 1
    // texels also need 16 bytes, so changing the dimensions leaves the byte array valid and equal.
    u.atlas.assign(2 * 2 * 4, 200);
    u.atlas_width = u.atlas_height = 2;
  }
  u.revision = revision;
  // A non-zero pending count is what makes capture_level take the upload; the dump test sets it to
  // 0 to show that the mesh is then left alone.
  u.pending = 1;
  return u;
}

// Leaves the rolling origin and the sector seed at their defaults, so a scene built here has no
// open floor unless the test adds one.
SceneState scene_of(std::uint8_t type = 1, std::uint8_t number = 3) {
  SceneState s;
  s.level_type = type;
  s.level_number = number;
  return s;
}

// Captures into one CapturedLevel over and over and follows its generation counter. The counter
// has to rise for any difference in level content and stay put when just the upload's revision
// moves, while revision and fresh are updated by each capture.
TEST(LevelCapture, TheGenerationChangesOnlyWithTheContent) {
  CapturedLevel c;
  capture_into(c, upload_of(5), scene_of());
  EXPECT_EQ(c.generation, 1u);
  EXPECT_TRUE(c.fresh);
  EXPECT_EQ(c.revision, 5u);
  EXPECT_EQ(c.level_type, 1);
  EXPECT_EQ(c.level_number, 3);

  // Cleared by hand, because the first capture left the flag set; without it the check after the
  // second capture could not tell whether that capture sets the flag itself.
  c.fresh = false;
  capture_into(c, upload_of(6), scene_of());
  EXPECT_EQ(c.generation, 1u) << "the same content again";
  EXPECT_EQ(c.revision, 6u);
  EXPECT_TRUE(c.fresh);

  // Each case edits one input of an otherwise identical capture. The lambdas capture nothing, so
  // they convert to the plain function pointer.
  struct Case {
    const char* name;
    void (*change)(level::LevelUpload&, SceneState&);
  };
  // The cases aim at changes that a loose comparison would miss: a reshaped atlas with the same 16
  // bytes, a vertex that differs in the sign bit of a zero, and a sector seed changed while there
  // is no rolling origin.
  const Case cases[] = {
      {"the level number", [](level::LevelUpload&, SceneState& s) { s.level_number = 4; }},
      {"the level type", [](level::LevelUpload&, SceneState& s) { s.level_type = 2; }},
      {"one atlas pixel", [](level::LevelUpload& u, SceneState&) { u.atlas[5] = 7; }},
      {"the atlas size", [](level::LevelUpload& u, SceneState&) { u.atlas_width = 4, u.atlas_height = 1; }},
      {"one index", [](level::LevelUpload& u, SceneState&) { u.indices[2] = 0; }},
      {"one vertex bit (-0.0)", [](level::LevelUpload& u, SceneState&) { u.vertices[0] = vertex(-0.0f, 0, 0); }},
      {"the open floor",
       [](level::LevelUpload&, SceneState& s) {
         s.rolling_origin = RollingOrigin{3, -4};
       }},
      {"the open floor value", [](level::LevelUpload&, SceneState& s) { s.sector_seed = 9; }},
  };
  // Carries the expected counter through the loop. Each case raises it twice, once for the change
  // and once for the return to the first content, so the eight cases take it from 1 to 17.
  std::uint64_t generation = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Built afresh for each case, so that the edits of one case cannot add to the next and hide
    // which field was noticed.
    level::LevelUpload u = upload_of(7);
    SceneState s = scene_of();
    k.change(u, s);
    capture_into(c, u, s);
    EXPECT_EQ(c.generation, ++generation);
    capture_into(c, upload_of(8), scene_of());  // back to the first content: another change
    EXPECT_EQ(c.generation, ++generation);
  }
  // The generation alone would not show that the origin and the seed are stored, so a last capture
  // reads both back from the captured level.
  SceneState open = scene_of();
  open.rolling_origin = RollingOrigin{3, -4};
  open.sector_seed = 11;
  capture_into(c, upload_of(9), open);
  EXPECT_EQ(c.open_floor, (std::pair<std::int64_t, std::int64_t>{3, -4}));
  EXPECT_EQ(c.open_floor_value, 11u);
}

// Comparing floats by value would go wrong both ways: a NaN is unequal to itself, so a mesh
// holding one would count as new content each time, while 0.0 and -0.0 compare equal although
// their bits differ. The comparison must therefore work on the bytes.
TEST(LevelCapture, EqualVerticesAreEqualBitForBit) {
  const float nan = std::nanf("");
  EXPECT_TRUE(vertices_equal(std::vector{vertex(nan, 0, 0)}, std::vector{vertex(nan, 0, 0)}));
  EXPECT_FALSE(vertices_equal(std::vector{vertex(0.0f, 0, 0)}, std::vector{vertex(-0.0f, 0, 0)}));
  EXPECT_FALSE(vertices_equal(std::vector{vertex(0, 0, 0)}, std::vector{vertex(0, 0, 0), vertex(0, 0, 0)}));
  EXPECT_TRUE(vertices_equal({}, {}));
}

// Gives each dump test a scratch folder and undoes the two things that outlive a test body: the
// environment variable, which belongs to the whole process, and the files. TearDown also runs when
// an ASSERT leaves the test early.
class LevelDump : public ::testing::Test {
 protected:
  // The process id keeps test processes that run side by side from sharing and deleting each
  // other's folder. The folder itself is not created here, as the test wants it to be missing.
  void SetUp() override { root = fs::temp_directory_path() / ("skarvendel-level-dump-" + std::to_string(getpid())); }
  void TearDown() override {
    unsetenv("SKARVENDEL_DUMP_LEVEL");
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(LevelDump, EveryCaptureIsWrittenToTheNamedFolder) {
  // Two levels that do not exist yet, so the dump has to create the whole chain of folders before
  // it writes.
  const fs::path folder = root / "not" / "there";
  setenv("SKARVENDEL_DUMP_LEVEL", folder.c_str(), 1);
  ecs::World world;
  // capture_level works on resources of the world: the pending upload, the scene state and the
  // CapturedLevel it fills, so all three are inserted before the first call.
  world.insert_resource(upload_of(7));
  world.insert_resource(scene_of(1));
  world.insert_resource(CapturedLevel{});
  {
    // Scoped to the first capture, so that the message is known to come from that call. The file
    // stem holds the level type and the upload's revision: type 1 and revision 7 give level_t1_r7.
    LogCapture log;
    capture_level(world);
    EXPECT_TRUE(log.contains("dumped level to " + (folder / "level_t1_r7").string())) << log.text();
  }
  // The vertex file is the raw array, 3 vertices of 40 bytes, and the index file 3 indices of 4
  // bytes, with no header in either; a header would show up in these sizes.
  EXPECT_EQ(fs::file_size(folder / "level_t1_r7.verts"), 3u * 40u);
  EXPECT_EQ(fs::file_size(folder / "level_t1_r7.idx"), 3u * 4u);
  ASSERT_TRUE(fs::exists(folder / "level_t1_r7.png"));
  EXPECT_EQ(world.resource<CapturedLevel>().generation, 1u);

  // Without an atlas there is no image; a mesh already uploaded is not captured again.
  world.insert_resource(upload_of(8, false));
  capture_level(world);
  EXPECT_TRUE(fs::exists(folder / "level_t1_r8.verts"));
  EXPECT_FALSE(fs::exists(folder / "level_t1_r8.png"));
  // The revision is raised together with clearing the count, so a capture that looked at the
  // revision alone would write level_t1_r9 and fail here. The stored revision staying 8 shows that
  // the whole capture was passed over and not just the dump.
  world.resource_mut<level::LevelUpload>().pending = 0;
  world.resource_mut<level::LevelUpload>().revision = 9;
  capture_level(world);
  EXPECT_FALSE(fs::exists(folder / "level_t1_r9.verts"));
  EXPECT_EQ(world.resource<CapturedLevel>().revision, 8u);

  // Dumping is a side effect of the variable and not a condition for capturing: with the variable
  // gone no file appears, yet the captured level still moves on to revision 10.
  unsetenv("SKARVENDEL_DUMP_LEVEL");
  world.insert_resource(upload_of(10));
  capture_level(world);
  EXPECT_FALSE(fs::exists(folder / "level_t1_r10.verts"));
  EXPECT_EQ(world.resource<CapturedLevel>().revision, 10u);
}

// ---- analysis

TEST(LevelAnalysisClasses, TheFirstMatchingRuleDecides) {
  using C = TriangleClass;
  // The flags are given per corner, because the rules differ in whether one flagged corner is
  // enough or all three must carry the bit.
  struct Case {
    const char* name;
    std::array<Vec3, 3> p;
    std::array<std::uint32_t, 3> flags;
    C expected;
  };
  // NAN stands for "same height as the first corner", so flat(0.3f) is level and flat(0, 0.02f)
  // lifts just the second corner. Zero could not serve as the marker, since it is a height the
  // cases use.
  auto flat = [](float y0, float y1 = NAN, float y2 = NAN) {
    if (std::isnan(y1)) y1 = y0;
    if (std::isnan(y2)) y2 = y0;
    return std::array<Vec3, 3>{{{0, y0, 0}, {1, y1, 0}, {1, y2, 1}}};
  };
  // The two special shapes. The wall lies in the plane z = 0 and so has no upward face, and the
  // line's corners share one straight line, which gives a triangle without area and without a
  // usable normal.
  const std::array<Vec3, 3> wall{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
  const std::array<Vec3, 3> line{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  // The table pins order as well as limits. Corner heights spread by 0.0145 still count as flat, a
  // spread of 0.02 does not; 0.5 is still Raised and 0.6 is Other. Bit 0x20 excludes when all
  // three corners have it and then beats 0x1, whereas one corner is enough for the other bits. Bit
  // 0x8 turns even a wall into Overlay, so flags are judged before shape.
  const Case cases[] = {
      {"flat at 0.0005", flat(0.0005f, 0.01f, 0.015f), {0, 0, 0}, C::Ground},
      {"flat at 0.3", flat(0.3f), {0, 0, 0}, C::Raised},
      {"flat at 0.5", flat(0.5f), {0, 0, 0}, C::Raised},
      {"flat at 0.6", flat(0.6f), {0, 0, 0}, C::Other},
      {"a step of 0.02", flat(0, 0.02f), {0, 0, 0}, C::Other},
      {"a wall", wall, {0, 0, 0}, C::Other},
      {"degenerate", line, {0, 0, 0}, C::Other},
      {"0x20 on all three, with 0x1", flat(0), {0x21, 0x20, 0x20}, C::Excluded},
      {"0x20 on two", flat(0), {0x20, 0x20, 0}, C::Ground},
      {"0x20000 and 0x10", flat(0), {0x20000, 0x10, 0}, C::Stair},
      {"0x1 and 0x8", flat(0), {0, 0x1, 0x8}, C::KeptA},
      {"0x8", wall, {0x8, 0, 0}, C::Overlay},
      {"0x10", flat(0), {0, 0, 0x10}, C::Water},
      {"0x10000", flat(0), {0x10000, 0, 0}, C::KeptB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_triangle(c.p, c.flags), c.expected);
  }
}

// The metric is made of two parts that are tested one at a time: two greys differ almost wholly in
// brightness, and pure red and pure blue, with the same mean of 85, differ in chroma alone.
TEST(LevelAnalysisClasses, ColourDistanceSeparatesBrightnessAndChroma) {
  EXPECT_FLOAT_EQ(colour_distance({100, 100, 100}, {100, 100, 100}), 0.0f);
  // Brightness (mean + 1) over 128, squared, and four times the squared chroma differences.
  const double grey = 63.0 / 64.0 - 191.0 / 192.0;
  // The greys give brightness 64/128 = 0.5 and 192/128 = 1.5, so the squared difference is 1. The
  // small rest comes from dividing by mean + 1, which leaves 63/64 against 191/192 in each
  // channel; three channels times the factor 4 make the 12.
  EXPECT_NEAR(colour_distance({63, 63, 63}, {191, 191, 191}), 1.0 + 12.0 * grey * grey, 1e-5);
  // Both means are 85, so the brightness part is 0. Red and blue each differ by 255/86, green by
  // nothing, and two channels times the factor 4 make the 8.
  EXPECT_NEAR(colour_distance({255, 0, 0}, {0, 0, 255}), 8.0 * (255.0 / 86.0) * (255.0 / 86.0), 1e-3);
  EXPECT_GT(colour_distance({200, 30, 30}, {120, 90, 60}), 0.25f);
}

// A small level drawn cell by cell: every cell a quad of two triangles whose atlas coordinates all name one
// texel of a palette strip (so every sample of the cell reads that colour).
struct LevelSketch {
  // Usage order matters: draw with quad and wall first, then call finish, because the texture
  // coordinates depend on the final palette width. Until finish has run, the vertices carry (0, 0)
  // and the level has no atlas.
  CapturedLevel level;
  std::vector<std::array<std::uint8_t, 4>> palette;

  // Looks the colour up before adding it, so each colour owns one texel and its index stays valid
  // while the palette grows. The search is linear, which is fine for the handful of colours a
  // sketch uses.
  std::size_t colour(std::array<std::uint8_t, 4> rgba) {
    for (std::size_t i = 0; i < palette.size(); ++i)
      if (palette[i] == rgba) return i;
    palette.push_back(rgba);
    return palette.size() - 1;
  }
  // A horizontal quad over cell (x, z) at height y; `half_colour`, when given, paints its second triangle.
  void quad(int x, int z, float y, std::array<std::uint8_t, 4> rgba, std::uint32_t flags = 0,
            std::optional<std::array<std::uint8_t, 4>> half_colour = std::nullopt) {
    // Without a second colour both triangles get the same texel. With one, half of the cell's area
    // samples another colour, which the card tests use to make a cell of coverage 0.5.
    const std::size_t a = colour(rgba), b = half_colour ? colour(*half_colour) : a;
    // The two triangles share the diagonal from (x, z) to (x + 1, z + 1) and go in this order into
    // the index list, so a quad adds two consecutive triangle numbers. The flags land on all six
    // corners, so rules that ask for all three corners of a triangle hold as well.
    add({{{float(x), y, float(z)}, {x + 1.0f, y, float(z)}, {x + 1.0f, y, z + 1.0f}}}, a, flags);
    add({{{float(x), y, float(z)}, {x + 1.0f, y, z + 1.0f}, {float(x), y, z + 1.0f}}}, b, flags);
  }
  // A vertical quad along the cell's north edge (its centroid inside the cell).
  void wall(int x, int z, std::array<std::uint8_t, 4> rgba) {
    const std::size_t a = colour(rgba);
    // Half a cell in, so that both triangles' centroids, at x + 2/3 and x + 1/3, lie inside cell
    // (x, z). On the border line itself it would be open which of the two cells owns the wall.
    const float zz = z + 0.5f;
    add({{{float(x), 0, zz}, {x + 1.0f, 0, zz}, {x + 1.0f, 1, zz}}}, a, 0);
    add({{{float(x), 0, zz}, {x + 1.0f, 1, zz}, {float(x), 1, zz}}}, a, 0);
  }
  // Corners are not shared between triangles, so the new index is simply the vertex count before
  // the push. The three lists grow together: texel_of must keep one entry per vertex, as finish
  // reads it with the vertex's position in the list. Vertices pushed into the level directly would
  // break that pairing.
  void add(const std::array<Vec3, 3>& p, std::size_t texel, std::uint32_t flags) {
    for (const Vec3& q : p) {
      level.indices.push_back(static_cast<std::uint32_t>(level.vertices.size()));
      level.vertices.push_back(vertex(q[0], q[1], q[2], 0, 0, flags));
      texel_of.push_back(texel);
    }
  }
  // Builds the palette strip and points every vertex at the centre of its texel.
  const CapturedLevel& finish() {
    // At least one texel wide even for an empty sketch, which keeps the division below defined and
    // gives the analysis an atlas it can sample.
    const std::uint32_t w = static_cast<std::uint32_t>(std::max<std::size_t>(palette.size(), 1));
    level.atlas_width = w;
    level.atlas_height = 1;
    level.atlas.clear();
    for (const auto& p : palette) level.atlas.insert(level.atlas.end(), p.begin(), p.end());
    // Adds bytes just for the empty palette, where the one texel becomes four zeros; otherwise the
    // colours have already filled width times 4 bytes.
    level.atlas.resize(std::size_t{w} * 4, 0);
    for (std::size_t i = 0; i < level.vertices.size(); ++i) {
      // The half texel aims at the middle of the texel, away from its border to the neighbour.
      // With three colours, texel 1 gets u = 1.5 / 3 = 0.5; the strip is one row high, so v is 0.5
      // for each vertex.
      const float uv[2] = {(texel_of[i] + 0.5f) / float(w), 0.5f};
      std::memcpy(level.vertices[i].bytes.data() + 12, uv, sizeof uv);
    }
    // Returns a reference to the sketch's own level, so it is valid as long as the sketch lives.
    // Tests that damage the level copy it first and can then call finish again for an intact one.
    return level;
  }
  std::vector<std::size_t> texel_of;
};

// The colours are far enough apart for the analysis to match each to its own ground layer. kClear
// has alpha 0 and stands for a texel with nothing drawn on it.
constexpr std::array<std::uint8_t, 4> kDirt{120, 90, 60, 255}, kRed{200, 30, 30, 255}, kStone{90, 90, 95, 255},
    kBlue{20, 40, 160, 255}, kMoss{60, 120, 40, 255}, kClear{0, 0, 0, 0};

// The colour stays unset when none is given. When given, it is kept on the 0 to 255 scale of the
// atlas bytes, so a cell painted with the same constant matches its layer exactly.
v2a_env::GroundLayer layer(std::string material, std::optional<std::array<std::uint8_t, 4>> c) {
  v2a_env::GroundLayer g;
  g.material = std::move(material);
  if (c) g.color = Vec3{float((*c)[0]), float((*c)[1]), float((*c)[2])};
  return g;
}

// Row by row, z first. The per-cell arrays of the analysis share this order, so one index serves
// floor, water, layer and height. Both coordinates must lie inside the grid, as nothing is
// clamped.
std::size_t cell(int x, int z) { return std::size_t(z) * kGridSize + x; }

// Expected triangle lists in the ascending order the analysis reports: range(2, 2) is {2, 3}, the
// pair of triangles that the second drawn quad adds.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t count) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t t = from; t < from + count; ++t) out.push_back(t);
  return out;
}

// 5 x 5 cells at (10, 10) drawn from a map: F floor, W water, X wall, S stairs, D floor of another colour,
// R raised floor, '.' nothing.
TEST(LevelAnalysisCases, AFiveByFiveLevelIsClassedCellByCell) {
  const char* rows[5] = {"FFFFF", "FWWWF", "FSXDF", "FRFFF", "FF.FF"};
  LevelSketch s;
  // Collects the triangle numbers per map letter while drawing, so the expected lists below follow
  // from the map and need no counting by hand.
  std::map<char, std::vector<std::uint64_t>> triangles;
  for (int z = 0; z < 5; ++z)
    for (int x = 0; x < 5; ++x) {
      const char k = rows[z][x];
      // Taken before the drawing, so the triangles from here to the new end belong to the current
      // cell. For '.' nothing is drawn and the loop below records nothing.
      const std::uint64_t first = s.level.indices.size() / 3;
      const int cx = 10 + x, cz = 10 + z;
      if (k == 'F') s.quad(cx, cz, 0, kDirt);
      if (k == 'W') s.quad(cx, cz, 0, kBlue, kFlagWater);
      if (k == 'X') s.wall(cx, cz, kStone);
      if (k == 'S') s.quad(cx, cz, 0, kStone, kFlagStair);
      if (k == 'D') s.quad(cx, cz, 0, kRed);
      if (k == 'R') s.quad(cx, cz, 0.2f, kDirt);
      for (std::uint64_t t = first; t < s.level.indices.size() / 3; ++t) triangles[k].push_back(t);
    }
  EnvLevel entry;
  // The order is part of the test: layer 0 is the dry ground and layer 1 the riverbank. Stone, red
  // and blue are all painted somewhere, but just the water cells may end up in layer 1.
  entry.ground = {layer("a1_dirt", kDirt), layer("a1_riverbank", kBlue)};
  entry.walls = "stone";
  entry.water = v2a_env::WaterSpec{};
  const LevelAnalysis a = analyze_level(s.finish(), entry, Priority::V2a, {});

  for (int z = 0; z < 5; ++z)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(std::string("cell ") + rows[z][x] + " at " + std::to_string(x) + "," + std::to_string(z));
      const char k = rows[z][x];
      const std::size_t c = cell(10 + x, 10 + z);
      // Water counts as floor and carries its own mark on top. Stairs, walls and floor raised to
      // 0.2 are not floor cells, though stairs and raised quads are just as horizontal.
      EXPECT_EQ(a.floor[c], (k == 'F' || k == 'D' || k == 'W') ? 1 : 0);
      EXPECT_EQ(a.water[c], k == 'W' ? 1 : 0);
      EXPECT_EQ(a.layer[c], k == 'W' ? 1 : 0) << "water takes the bank layer, nothing dry ever does";
    }
  EXPECT_EQ(a.stair_triangles, triangles['S']);
  EXPECT_EQ(a.wall_triangles, triangles['X']);
  // The red cell is floor like its neighbours, but its colour is far from the ground layer it
  // belongs to, so its triangles are handed on as a floor decal and not dropped with the ordinary
  // ground.
  EXPECT_EQ(a.decal_triangles, triangles['D']);
  EXPECT_EQ(a.kept_triangles, triangles['R']) << "ground, water, stairs and walls all leave the classic mesh";
  ASSERT_EQ(a.layer_colours.size(), 2u);
  EXPECT_EQ(a.layer_colours[0].present, 1u);
  EXPECT_EQ(a.layer_colours[1].present, 0u) << "water cells do not count";
  EXPECT_EQ(a.hidden_triangles, 0u);
  // Runs on the level that finish has already completed. Comparing the whole struct makes any
  // field that depends on leftover state or on an unordered walk fail here.
  EXPECT_EQ(a, analyze_level(s.level, entry, Priority::V2a, {})) << "equal inputs, equal results";

  // Without ground layers, walls or water the classic mesh keeps everything but the walls' nothing.
  const LevelAnalysis plain = analyze_level(s.level, EnvLevel{}, Priority::V2a, {});
  // With an empty entry nothing replaces the drawn mesh, so the triangle numbers come back without
  // a gap, in drawing order. The level is the same as above, so the difference is due to the entry
  // alone.
  EXPECT_EQ(plain.kept_triangles, range(0, s.level.indices.size() / 3));
  EXPECT_TRUE(plain.stair_triangles.empty());
  EXPECT_TRUE(plain.decal_triangles.empty());
  EXPECT_TRUE(plain.layer_colours.empty());
  EXPECT_TRUE(std::all_of(plain.layer.begin(), plain.layer.end(), [](std::uint8_t l) { return l == 0; }));
}

TEST(LevelAnalysisCases, BadIndicesAndAnEmptyAtlasTakeNoPart) {
  LevelSketch s;
  s.quad(20, 20, 0, kDirt);
  s.quad(21, 20, 0, kRed, kFlagWater);
  // A copy, since the checks below append broken indices and take away the atlas width.
  CapturedLevel level = s.finish();
  // The sketch has 12 vertices in 4 triangles. The added indices form a fifth triangle that names
  // vertex 999, plus two left over that make no triangle, so reading must be bounded by the vertex
  // count and by whole groups of three.
  level.indices.insert(level.indices.end(), {0, 1, 999, 4, 5});  // a triangle past the vertices, two strays
  EnvLevel entry;
  entry.ground = {layer("dirt", kDirt), layer("red", kRed)};
  LevelAnalysis a = analyze_level(level, entry, Priority::V2a, {});
  // Triangles 0 and 1 are replaced by the ground layers. Triangles 2 and 3 are water, which leaves
  // the classic mesh just when the entry has a water spec, and none is set here.
  EXPECT_EQ(a.kept_triangles, range(2, 2)) << "water stays without a water spec; the bad triangle is in no list";

  // With width 0 there is no texel to sample, so no colour can be matched: the cells fall back to
  // layer 0, no layer colour is measured and nothing can be told apart as a decal.
  level.atlas_width = 0;
  a = analyze_level(level, entry, Priority::V2a, {});
  EXPECT_EQ(a.layer[cell(20, 20)], 0);
  EXPECT_EQ(a.layer[cell(21, 20)], 0) << "no bank layer";
  EXPECT_EQ(a.layer_colours[0].present, 0u);
  EXPECT_TRUE(a.decal_triangles.empty());
}

// A 3 x 3 block at (30..32, 30..32) around a centre of layer 1; `ring` names each neighbour's layer
// (row by row, the centre skipped), '-' leaves that neighbour out.
std::uint8_t smoothed_centre(const char* ring, std::uint32_t passes) {
  // Indexed by the digit in the ring string, in the same order as the entry's layers below, so
  // that painting a cell with colour k gives it layer k before smoothing.
  const std::array<std::array<std::uint8_t, 4>, 4> colours{{kDirt, kRed, kMoss, kStone}};
  LevelSketch s;
  int i = 0;
  for (int z = 0; z < 3; ++z)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && z == 1) {
        s.quad(31, 31, 0, colours[1]);
        continue;
      }
      // The index moves on for '-' too, since that character still stands for one neighbour; the
      // centre is skipped before this line and uses up no character. The string must therefore be
      // eight characters long.
      const char k = ring[i++];
      if (k != '-') s.quad(30 + x, 30 + z, 0, colours[k - '0']);
    }
  EnvLevel entry;
  entry.ground = {layer("l0", kDirt), layer("l1", kRed), layer("l2", kMoss), layer("l3", kStone)};
  entry.ground_smooth = passes;
  return analyze_level(s.finish(), entry, Priority::V2a, {}).layer[cell(31, 31)];
}

TEST(LevelAnalysisCases, SmoothingTakesAMajorityOfMoreThanFourVotes) {
  // The centre starts as layer 1 amid foreign neighbours. Five neighbours of layer 2 against three
  // of layer 3 win the cell; four against three, with the last one missing, do not, though 2 is
  // still the most frequent. The limit is thus a fixed number of votes and not a plain plurality.
  EXPECT_EQ(smoothed_centre("22222222", 0), 1) << "no pass: the raw colour match";
  EXPECT_EQ(smoothed_centre("22222222", 1), 2);
  EXPECT_EQ(smoothed_centre("22233322", 1), 2);
  EXPECT_EQ(smoothed_centre("2223332-", 1), 1) << "four votes are not enough";
}

v2a_env::Place hiding(const v2a_env::IVec4& rect) {
  // The rectangle is x, z of the first corner and x, z of the last, in cells. The position stays
  // at its default, as the hiding tests depend on the rectangle alone.
  v2a_env::Place p;
  p.model = "house";
  p.hide = {rect};
  return p;
}

// One raised quad in each listed cell; places with the given rectangles.
LevelAnalysis hidden_run(const std::vector<std::array<int, 2>>& cells, const std::vector<v2a_env::IVec4>& rects,
                         Priority priority = Priority::V2a, std::vector<CellPoint> placements = {}) {
  LevelSketch s;
  // Drawn at 0.25 so that the quads are Raised: such triangles stay in the kept list unless a
  // place hides them, which makes kept and hidden add up to two per cell.
  for (const auto& c : cells) s.quad(c[0], c[1], 0.25f, kDirt);
  EnvLevel entry;
  for (const auto& r : rects) entry.place.push_back(hiding(r));
  return analyze_level(s.finish(), entry, priority, placements);
}

TEST(LevelAnalysisCases, PlacesYieldToPackPlacementsAndHideTheirCells) {
  // Rectangles clipped to the grid, both ends inclusive: two triangles per covered quad.
  const std::vector<std::array<int, 2>> cells = {{0, 0}, {2, 2}, {3, 2}, {110, 5}, {111, 6}, {109, 5}, {111, 7}};
  // The first rectangle covers (0, 0) and (2, 2) but not (3, 2); the second reaches past the grid
  // and covers (110, 5) and (111, 6) but neither (109, 5) nor (111, 7). Four covered quads give 8
  // hidden triangles, the other three give 6 kept ones.
  LevelAnalysis a = hidden_run(cells, {{-3, -3, 2, 2}, {110, 5, 130, 6}});
  EXPECT_EQ(a.hidden_triangles, 8u);
  EXPECT_EQ(a.kept_triangles.size(), 6u);
  EXPECT_EQ(a.hide_rects.size(), 2u);

  // Covers cells 2 to 4 and 3 to 5, both ends included, which as an area reaches to x = 5 and z =
  // 6. The cases put a pack placement on that far corner, just past it and on the near corner.
  const v2a_env::IVec4 rect{2, 3, 4, 5};
  struct Case {
    Priority priority;
    CellPoint input;
    std::size_t kept;
  };
  // With V2a priority a pack placement inside the rectangle changes nothing. With Pack priority it
  // removes the place, and its hidden cells come back with it, which is why all three counts below
  // follow from one number.
  const Case cases[] = {
      {Priority::V2a, {5.0f, 6.0f}, 1},
      {Priority::Pack, {5.0f, 6.0f}, 0},  // on the far corner of the inclusive range
      {Priority::Pack, {5.01f, 6.0f}, 1},
      {Priority::Pack, {2.0f, 3.0f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input[0]) + (c.priority == Priority::Pack ? " pack" : " v2a"));
    a = hidden_run({{3, 4}}, {rect}, c.priority, {c.input});
    EXPECT_EQ(a.places.size(), c.kept);
    EXPECT_EQ(a.hide_rects.size(), c.kept);
    EXPECT_EQ(a.hidden_triangles, 2u * c.kept);
  }

  // An open floor keeps no places and hides nothing.
  LevelSketch s;
  s.quad(0, 0, 0.25f, kDirt);
  // Set on the level before the analysis. The rectangle would cover the quad at (0, 0), so the
  // zero below comes from the open floor and not from a miss; its origin returns as the grid
  // offset.
  s.level.open_floor = std::pair<std::int64_t, std::int64_t>{-7, 12};
  EnvLevel entry;
  entry.place.push_back(hiding({-3, -3, 2, 2}));
  a = analyze_level(s.finish(), entry, Priority::V2a, {});
  EXPECT_TRUE(a.places.empty());
  EXPECT_EQ(a.hidden_triangles, 0u);
  EXPECT_EQ(a.grid_offset, (std::array<float, 2>{-7.0f, 12.0f}));
}

// The default least coverage is low enough for half-painted cells to pass; just the last check of
// the card test raises it to 0.9.
v2a_env::CardClass card(std::array<std::uint8_t, 4> c, float spacing, float min_coverage = 0.03f) {
  v2a_env::CardClass k;
  k.color = {float(c[0]), float(c[1]), float(c[2])};
  k.models = {"tree"};
  k.spacing = spacing;
  k.min_coverage = min_coverage;
  return k;
}

TEST(LevelAnalysisCases, CardPointsTakeTheBestCoverageAndKeepTheirSpacing) {
  // Plain description of one painted cell, so the cases can list cells in an order that differs
  // from the grid order. The second case does so to show that the grid decides and not the drawing
  // order.
  struct Overlay {
    int x, z;
    std::array<std::uint8_t, 4> colour;
    bool half;  // half the cell clear: coverage 0.5
  };
  struct Case {
    const char* name;
    std::vector<Overlay> cells;
    std::vector<std::vector<CellPoint>> expected;
  };
  const Case cases[] = {
      {"the higher coverage wins", {{40, 40, kMoss, true}, {41, 40, kMoss, false}}, {{{41.5f, 40.5f}}, {}}},
      {"equal coverage: the earlier cell", {{41, 40, kMoss, false}, {40, 40, kMoss, false}}, {{{40.5f, 40.5f}}, {}}},
      {"another class 1.0 apart",
       {{40, 40, kMoss, false}, {41, 40, kStone, false}},
       {{{40.5f, 40.5f}}, {{41.5f, 40.5f}}}},
      {"beyond the spacing", {{40, 40, kMoss, false}, {42, 40, kMoss, false}}, {{{40.5f, 40.5f}, {42.5f, 40.5f}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The spacing of 1.5 lies between the distances used: neighbours 1.0 apart compete, cells 2.0
    // apart do not. Competition is within a class, so moss and stone side by side both get their
    // point.
    LevelSketch s;
    for (const Overlay& o : c.cells)
      s.quad(o.x, o.z, 0, o.colour, kFlagOverlay, o.half ? std::optional(kClear) : std::nullopt);
    EnvLevel entry;
    // Two classes even where one is painted, because the result has one list per class in entry
    // order, and an unused class must give an empty list and not a missing one.
    entry.cards = {card(kMoss, 1.5f), card(kStone, 1.5f)};
    const LevelAnalysis a = analyze_level(s.finish(), entry, Priority::V2a, {});
    EXPECT_EQ(a.card_points, c.expected);
    EXPECT_TRUE(a.kept_triangles.empty()) << "overlay art of card cells leaves the classic mesh";
  }

  // The approach margin of a structure's rectangle: (4.5, 4.5) lies inside (5, 5, 6, 6)'s, not (6, 6, 7, 7)'s.
  for (const auto& [rect, points] :
       {std::pair{v2a_env::IVec4{5, 5, 6, 6}, std::size_t{0}}, std::pair{v2a_env::IVec4{6, 6, 7, 7}, std::size_t{1}}}) {
    // One overlay cell with its point at (4.5, 4.5). A rectangle starting at 5 is 0.5 away and
    // suppresses the point, one starting at 6 is 1.5 away and does not, so the margin lies between
    // those two distances.
    LevelSketch s;
    s.quad(4, 4, 0, kMoss, kFlagOverlay);
    EnvLevel entry;
    entry.cards = {card(kMoss, 1.5f)};
    entry.place.push_back(hiding(rect));
    EXPECT_EQ(analyze_level(s.finish(), entry, Priority::V2a, {}).card_points[0].size(), points);
  }

  // Below the class's least coverage no point, but the overlay still leaves the classic mesh.
  LevelSketch s;
  // One of the two triangles is clear, so the coverage is 0.5, under the 0.9 asked for. The
  // overlay triangles are dropped from the classic mesh all the same, since that depends on the
  // cell matching the class and not on a point being planted.
  s.quad(40, 40, 0, kMoss, kFlagOverlay, kClear);
  EnvLevel entry;
  entry.cards = {card(kMoss, 1.5f, 0.9f)};
  const LevelAnalysis a = analyze_level(s.finish(), entry, Priority::V2a, {});
  EXPECT_TRUE(a.card_points[0].empty());
  EXPECT_TRUE(a.kept_triangles.empty());
}

// The river is three rows deep and nearly as wide as the grid, with single dry columns as
// crossings. Each crossing has to come out as one candidate and not one per row.
TEST(LevelAnalysisCases, ADryCrossingOfARiverIsOneBridge) {
  struct Case {
    std::vector<int> crossings;
    std::vector<BridgeCandidate> expected;
  };
  const Case cases[] = {
      {{50}, {{50.5f, 11.75f, 0}}},
      {{50, 53}, {{50.5f, 11.75f, 0}, {53.5f, 11.75f, 0}}},
  };
  for (const Case& c : cases) {
    LevelSketch s;
    for (int x = 1; x <= 110; ++x)
      for (int z = 10; z <= 12; ++z) {
        // A listed column is painted as plain dirt with no flag. The expected bridge stands at the
        // column's middle, 50.5 for column 50, with z 11.75 against 11.5 for the exact middle of
        // rows 10 to 12.
        const bool dry = std::find(c.crossings.begin(), c.crossings.end(), x) != c.crossings.end();
        s.quad(x, z, 0, dry ? kDirt : kBlue, dry ? 0 : kFlagWater);
      }
    EnvLevel entry;
    entry.bridge = v2a_env::BridgeSpec{};
    EXPECT_EQ(analyze_level(s.finish(), entry, Priority::V2a, {}).bridges, c.expected);
    // The same level again without a bridge spec: candidates are looked for on request of the
    // entry and not for each river.
    entry.bridge.reset();
    EXPECT_TRUE(analyze_level(s.level, entry, Priority::V2a, {}).bridges.empty());
  }
}

// The level entry as the converter writes it: the fixture manifest's town, read through the contract reader.
TEST(LevelAnalysisCases, TheWrittenContractsTownEntryIsAnalysed) {
  // Goes through text and the reader, so a field that the writer and the reader name differently
  // makes this test fail, while hand-built entries would still pass.
  const auto file = v2a_env::read_env_file(fixtures::v2a_manifest::to_text(fixtures::v2a_manifest::env_manifest()));
  ASSERT_TRUE(file) << file.error().message;
  const EnvLevel& town = file->levels.at("town");
  // Triangle numbers follow the drawing order: 0 and 1 are ground, 2 and 3 water, 4 and 5 the
  // wall. The expected wall list is therefore range(4, 2).
  LevelSketch s;
  s.quad(20, 20, 0, kMoss);
  s.quad(21, 20, 0, kBlue, kFlagWater);
  s.wall(22, 20, kStone);
  const LevelAnalysis a = analyze_level(s.finish(), town, Priority::V2a, {});
  EXPECT_EQ(a.layer_colours.size(), town.ground.size());
  EXPECT_EQ(a.wall_triangles, range(4, 2)) << "the town has walls";
  EXPECT_TRUE(a.kept_triangles.empty()) << "and water";
  EXPECT_EQ(a.places.size(), town.place.size());
  EXPECT_EQ(a.card_points.size(), town.cards.size());
}

// ---- mesh builders

// An analysis with floor cells of the given layers: `rows` drawn at (x0, z0), a digit is the cell's layer.
LevelAnalysis floor_analysis(std::initializer_list<const char*> rows, int x0 = 40, int z0 = 40) {
  // Fills just floor and layer. Water, height, places and grid offset keep their defaults, and
  // tests set those afterwards.
  LevelAnalysis a;
  int z = z0;
  for (const char* row : rows) {
    // Runs to the end of the string, so rows may differ in length. A '.' leaves the cell without
    // floor, which is not the same as a cell of layer 0.
    for (int x = 0; row[x]; ++x)
      if (row[x] != '.') {
        a.floor[cell(x0 + x, z)] = 1;
        a.layer[cell(x0 + x, z)] = static_cast<std::uint8_t>(row[x] - '0');
      }
    ++z;
  }
  return a;
}

// A copy of a mesh attribute's values (empty when it has none of that format).
template <class T>
std::vector<T> values(const engine::Mesh& m, const engine::MeshVertexAttribute& attribute) {
  // A missing attribute or one of another format becomes an empty vector. Callers must check the
  // size first, or their loops pass without testing anything.
  const auto v = m.attribute_values<T>(attribute);
  return v ? std::vector<T>(v->begin(), v->end()) : std::vector<T>{};
}

// The mesh must have indices, as the result of indices() is used without a check.
std::size_t triangle_count(const engine::Mesh& m) { return m.indices()->len() / 3; }

// Every tangent unit length and orthogonal to its normal, with handedness +-1.
void expect_sound_tangents(const engine::Mesh& m) {
  // The size checks are ASSERTs because the loop reads both arrays with one index. An ASSERT ends
  // this helper and not the calling test, which then goes on with its own checks.
  const auto normals = values<engine::Vec3>(m, engine::Mesh::ATTRIBUTE_NORMAL);
  const auto tangents = values<engine::Vec4>(m, engine::Mesh::ATTRIBUTE_TANGENT);
  ASSERT_FALSE(normals.empty());
  ASSERT_EQ(normals.size(), tangents.size());
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const engine::Vec3 t{tangents[i].x, tangents[i].y, tangents[i].z};
    EXPECT_NEAR(t.length(), 1.0f, 1e-4f) << "vertex " << i;
    EXPECT_NEAR(t.dot(normals[i]), 0.0f, 1e-4f) << "vertex " << i;
    EXPECT_EQ(std::abs(tangents[i].w), 1.0f);
  }
}

TEST(EnvMeshBuilders, ValueNoiseMeetsTheLatticeAndStaysInRange) {
  // At whole coordinates interpolation must return the lattice value itself. Adding the huge
  // coordinate shows that the conversion to an integer lattice saturates at 2147483647; a plain
  // cast of a float that large would be undefined behaviour.
  EXPECT_FLOAT_EQ(value_noise(3.0f, -5.0f), lattice_hash(3, -5));
  EXPECT_FLOAT_EQ(value_noise(1e30f, 0.0f), lattice_hash(2147483647, 0)) << "saturating lattice";
  // A step of 0.37 and a second coordinate scaled by 1.3 keep the samples off the lattice points
  // and cover negative values, where rounding towards zero instead of down would pick the wrong
  // cell.
  for (float x = -3.0f; x < 3.0f; x += 0.37f) {
    const float v = value_noise(x, x * 1.3f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(EnvMeshBuilders, LayerWeightsFollowTheLayerGrid) {
  // Layer 1 fills rows 40 and 41 and the left half of rows 42 and 43. Its boundary thus has a
  // straight part at x = 42 and a corner at (42, 42), and the samples below are picked around
  // them.
  const LevelAnalysis a = floor_analysis({"1111", "1111", "1100", "1100"});
  const std::vector<v2a_env::GroundLayer> layers = {layer("base", kDirt), layer("moss", kMoss)};
  EXPECT_EQ(layer_coverage(a, 1, 10.0f, 10.0f), 0.0f) << "no floor around";
  // The point is the shared corner of four cells. At (41, 41) all four are layer 1 and at (43, 43)
  // all are layer 0; (42, 42.5) lies midway between a cell of each, hence 0.5.
  EXPECT_EQ(layer_coverage(a, 1, 41.0f, 41.0f), 1.0f);
  EXPECT_FLOAT_EQ(layer_coverage(a, 1, 43.0f, 43.0f), 0.0f);
  EXPECT_FLOAT_EQ(layer_coverage(a, 1, 42.0f, 42.5f), 0.5f);
  // The bottom layer answers 1 even far from any floor. The blending further down needs this:
  // something must take whatever share the layers above leave over.
  EXPECT_EQ(ground_layer_weight(a, 0, layers, 5.0f, 5.0f), 1.0f);
  EXPECT_EQ(ground_layer_blend_weight(a, 0, layers, 5.0f, 5.0f), 1.0f);
  EXPECT_EQ(ground_layer_weight(a, 1, layers, 41.0f, 41.0f), 1.0f) << "full coverage skips the noise";
  EXPECT_EQ(ground_layer_weight(a, 1, layers, 10.0f, 10.0f), 0.0f);

  // A fountain place draws the cobble layer around it, and only on floor.
  LevelAnalysis plaza = floor_analysis({"00000", "00000", "00000"});
  v2a_env::Place fountain;
  fountain.model = "fountain";
  fountain.at = {42.5f, 41.5f};
  // The cell grid itself knows just layer 0, so the full cobble weight at the fountain comes from
  // the place and not from the layers drawn above.
  plaza.places.push_back(fountain);
  const std::vector<v2a_env::GroundLayer> town = {layer("base", kDirt), layer("a1_cobble", kStone)};
  EXPECT_EQ(ground_layer_weight(plaza, 1, town, 42.5f, 41.5f), 1.0f);
  EXPECT_EQ(ground_layer_weight(plaza, 1, town, 10.0f, 10.0f), 0.0f);
  EXPECT_FALSE(cobble_plaza_weight(floor_analysis({"0"}), 40.5f, 40.5f)) << "no fountain: the normal weight";
}

// The town's cobble plaza: full near the fountain, none further out, 0 (not none) on a blocked tile, none
// without a fountain; the layer is added once.
TEST(EnvMeshBuilders, TheCobblePlazaAroundTheFountain) {
  // Nine by nine cells from 40 to 48 with one hole at cell (44, 44), right under the fountain. The
  // hole stands for a tile the fountain itself blocks.
  LevelAnalysis plaza = floor_analysis({"000000000", "000000000", "000000000", "000000000", "0000.0000", "000000000",
                                        "000000000", "000000000", "000000000"});
  const auto place = [](const char* model, float x, float z) {
    v2a_env::Place p;
    p.model = model;
    p.at = {x, z};
    return p;
  };
  // The second place differs just by its capital letter and is listed first, so a search that
  // ignores case would centre the plaza on (40.5, 40.5) and fail the first case.
  const v2a_env::Place fountain = place("fountain", 44.5f, 44.5f), other = place("Fountain", 40.5f, 40.5f);
  plaza.places = {other, fountain};
  struct Case {
    float x, z;
    std::optional<float> weight;
  };
  // Two tiles from the fountain the weight is full, at four tiles it is 0, and on the hole it is 0
  // although the distance is 0. All of these are numbers: the empty optional is kept for a level
  // without a fountain, where the caller falls back to the normal weight.
  const Case cases[] = {{46.5f, 44.5f, 1.0f},
                        {44.5f, 48.5f, 0.0f},
                        {44.5f, 44.5f, 0.0f},  // blocked: 0, not none
                        {40.5f, 40.5f, 0.0f},
                        {44.5f, 42.5f, 1.0f}};
  for (const Case& c : cases) EXPECT_EQ(cobble_plaza_weight(plaza, c.x, c.z), c.weight) << c.x << ", " << c.z;
  plaza.places = {other};
  EXPECT_EQ(cobble_plaza_weight(plaza, 46.5f, 44.5f), std::nullopt) << "no place named exactly \"fountain\"";

  v2a_env::EnvFile contract;
  std::vector<v2a_env::GroundLayer> layers(1);
  layers[0].material = "grass";
  // Called three times in all: once without the material, which must not add a layer that nothing
  // could draw, and twice with it, where the second call has to find the layer that the first one
  // added.
  ensure_cobble_layer(layers, contract);
  EXPECT_EQ(layers.size(), 1u) << "no a1_cobble material";
  contract.materials["a1_cobble"] = {};
  ensure_cobble_layer(layers, contract);
  ensure_cobble_layer(layers, contract);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[1].material, "a1_cobble");
  EXPECT_FLOAT_EQ(layers[1].noise, 0.55f);
  // Left without a colour, the added layer offers nothing for the cell colour match, so its share
  // comes from the plaza around the fountain.
  EXPECT_FALSE(layers[1].color.has_value());
}

// The soot smear above a candidate on a wall in the plane z = 5 (candidate 0.22 in front, facing +z).
TEST(EnvSoot, TheSmearReachesUpTheClassicWall) {
  // Builds a wall 2 wide, from x = 4 to 6, and as high as asked, as two triangles. The extra
  // indices go behind them, so a test can append broken triangles numbered from 2.
  const auto level = [](float top, std::vector<std::uint32_t> extra = {}) {
    v2a_env::CapturedLevel c;
    for (const auto& [x, y] : {std::pair{4.0f, 0.0f}, {6.0f, 0.0f}, {6.0f, top}, {4.0f, top}}) {
      core::LevelMeshVertex v{};
      const float p[3] = {x, y, 5.0f};
      std::memcpy(v.bytes.data(), p, sizeof p);
      c.vertices.push_back(v);
    }
    c.indices = {0, 1, 2, 0, 2, 3};
    c.indices.insert(c.indices.end(), extra.begin(), extra.end());
    return c;
  };
  // Stands in the middle of the wall's width at height 1. Its 0.22 distance along the normal is
  // the offset the search expects; the case at 5.3, which is 0.30 away, finds no wall.
  const SootCandidate at_one{{5.0f, 1.0f, 5.22f}, {0, 0, 1}};
  const std::vector<std::uint64_t> both = {0, 1};
  struct Case {
    const char* what;
    float top;
    SootCandidate candidate;
    std::optional<float> length;
  };
  // The length is half the smear's height, which starts 0.08 above the candidate. A wall ending
  // 0.5 above gives (0.5 - 0.08) / 2 = 0.21, and the reach is capped at 0.94, so the longest is
  // (0.94 - 0.08) / 2 = 0.43. In the last case the floor line at 0 takes the wall's part, again
  // 0.5 above.
  const Case cases[] = {
      {"the wall ends 0.5 above: w 0.42", 1.5f, at_one, 0.21f},
      {"taller than 0.94 above: the longest smear", 3.0f, at_one, 0.43f},
      {"not more than 0.13 above: none", 1.13f, at_one, std::nullopt},
      {"beside the wall's span: none", 3.0f, {{7.0f, 1.0f, 5.22f}, {0, 0, 1}}, std::nullopt},
      {"off the wall's plane: none", 3.0f, {{5.0f, 1.0f, 5.3f}, {0, 0, 1}}, std::nullopt},
      {"no wall but below -0.13: from the floor line", 3.0f, {{7.0f, -0.5f, 5.22f}, {0, 0, 1}}, 0.21f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = soot_source_for(both, level(c.top), c.candidate);
    ASSERT_EQ(s.has_value(), c.length.has_value());
    if (!s) continue;
    EXPECT_NEAR(s->length, *c.length, 1e-5f);
    // The position is the middle of the smear, so it lies one half-length above the start: 1 +
    // 0.08 + 0.21 = 1.29 in the first case. Moving back by 0.205 of the 0.22 leaves it 0.015 in
    // front of the wall, clear of the wall's own surface.
    EXPECT_NEAR(s->position.y, c.candidate.position.y + 0.08f + *c.length, 1e-5f);
    EXPECT_NEAR(s->position.z, c.candidate.position.z - 0.205f, 1e-5f);
    EXPECT_EQ(s->normal, c.candidate.normal);
  }
  // Triangles whose indices run past the index list or name a missing vertex are skipped.
  const std::vector<std::uint64_t> past = {2, 3, 1u << 31};
  // With two extra indices the third triangle ends past the list; with three it is complete but
  // names vertex 9 of four. The third entry, 1 << 31, would overflow 32 bits when multiplied by 3
  // and must not wrap round to a valid index.
  EXPECT_FALSE(soot_source_for(past, level(3.0f, {0, 1}), at_one));
  EXPECT_FALSE(soot_source_for(past, level(3.0f, {0, 1, 9}), at_one));
  // The lower triangle alone has the corners (4, 0), (6, 0) and (6, 1.5). At x = 5 it is just 0.75
  // high, yet the full length comes out, so what counts is the reach of its corners and not the
  // exact slanted edge.
  const std::vector<std::uint64_t> first = {0};
  EXPECT_NEAR(soot_source_for(first, level(1.5f), at_one)->length, 0.21f, 1e-5f);
}

TEST(EnvMeshBuilders, AGroundLayerMeshCoversWhereItsLayerShows) {
  LevelAnalysis a = floor_analysis({"00", "00"});
  EnvLevel entry;
  entry.ground = {layer("base", kDirt), layer("moss", kMoss)};
  struct Case {
    std::uint32_t subdiv;
    std::size_t triangles;
  };
  // Each cell becomes subdiv x subdiv quads of two triangles. A value of 0 acts as 1, giving 4 x 2
  // = 8, and 20 is cut to 8, giving 4 x 64 x 2 = 512 triangles.
  for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{2, 32}, Case{20, 4 * 128}}) {
    SCOPED_TRACE(c.subdiv);
    entry.ground_subdiv = c.subdiv;
    const auto m = build_ground_layer_mesh(a, 0, entry, 2.0f);
    ASSERT_TRUE(m);
    EXPECT_EQ(triangle_count(*m), c.triangles);
    EXPECT_EQ(m->count_vertices(), 3 * c.triangles) << "unclipped triangles keep their three corners";
    expect_sound_tangents(*m);
  }
  entry.ground_subdiv = 1;
  // An absent layer yields no mesh at all rather than an empty one, so a caller tests the result
  // before using it.
  EXPECT_FALSE(build_ground_layer_mesh(a, 1, entry, 2.0f)) << "the layer shows nowhere";

  // Water cells only when the environment defines water; heights and texture coordinates from the analysis.
  a.water[cell(40, 40)] = 1;
  a.height[cell(41, 41)] = 0.25f;
  a.grid_offset = {2.0f, 4.0f};
  auto m = build_ground_layer_mesh(a, 0, entry, 2.0f);
  EXPECT_EQ(triangle_count(*m), 6u);
  entry.water = v2a_env::WaterSpec{};
  m = build_ground_layer_mesh(a, 0, entry, 2.0f);
  EXPECT_EQ(triangle_count(*m), 8u);
  const auto positions = values<engine::Vec3>(*m, engine::Mesh::ATTRIBUTE_POSITION);
  const auto uvs = values<engine::Vec2>(*m, engine::Mesh::ATTRIBUTE_UV_0);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // The grid offset is added before dividing by the repeat, so the pattern stays fixed to the
    // ground when the grid moves: x = 41 with offset 2 and repeat 2 gives 21.5. The positions
    // themselves stay in grid coordinates.
    EXPECT_FLOAT_EQ(uvs[i].x, (positions[i].x + 2.0f) / 2.0f);
    EXPECT_FLOAT_EQ(uvs[i].y, (positions[i].z + 4.0f) / 2.0f);
    // Strictly inside the raised cell's range: points on x = 41 or z = 41 also belong to
    // neighbouring cells, whose own copies of those corners lie at height 0.
    if (positions[i].x > 41.0f && positions[i].z > 41.0f) {
      EXPECT_EQ(positions[i].y, 0.25f) << "the cell's height";
    }
  }

  // Half the block in layer 1: its mesh is clipped along the boundary between the layers.
  const LevelAnalysis half = floor_analysis({"1100", "1100", "1100", "1100"});
  m = build_ground_layer_mesh(half, 1, entry, 2.0f);
  ASSERT_TRUE(m);
  expect_sound_tangents(*m);
  // The layers meet at x = 42. Looking for the largest x from both sides shows that the mesh
  // reaches close to the boundary and ends within half a cell of it, instead of covering or
  // dropping whole cells.
  float max_x = 0.0f;
  for (const engine::Vec3& p : values<engine::Vec3>(*m, engine::Mesh::ATTRIBUTE_POSITION)) {
    EXPECT_GE(p.x, 40.0f);
    max_x = std::max(max_x, p.x);
  }
  EXPECT_GT(max_x, 41.5f);
  EXPECT_LT(max_x, 42.5f) << "clipped within the boundary cell";
}

TEST(EnvMeshBuilders, TangentsAndWallsFollowTheirFaces) {
  // No texture coordinates: unchanged.
  engine::Mesh bare;
  bare.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::vector<engine::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  bare.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
  // Copied first, because ensure_tangents takes the mesh by move and the original cannot be
  // compared afterwards.
  const engine::Mesh copy = bare;
  EXPECT_EQ(ensure_tangents(std::move(bare)), copy);

  // Equal texture coordinates add nothing: a vertex without any other triangle gets (0, 0, 0, 1).
  engine::Mesh flat = copy;
  flat.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0,
                        std::vector<engine::Vec2>{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
  // With all corners at one texture point there is no direction to derive a tangent from. The
  // expected result is a zero vector with handedness 1; normalising it blindly would give NaN.
  flat = ensure_tangents(std::move(flat));
  for (const engine::Vec4& t : values<engine::Vec4>(flat, engine::Mesh::ATTRIBUTE_TANGENT))
    EXPECT_EQ(t, (engine::Vec4{0, 0, 0, 1}));

  // A wall whose vertex normals point against its winding comes out reversed; shade bytes colour it.
  CapturedLevel level;
  // Overwrites the upward normal at byte 20 and writes the shade into byte 33, which lies inside
  // the flags word. The shade must therefore be set after vertex() has written the flags.
  auto wall_vertex = [](float x, float y, float z, engine::Vec3 n, std::uint8_t shade) {
    core::LevelMeshVertex v = vertex(x, y, z);
    std::memcpy(v.bytes.data() + 20, &n, 12);
    v.bytes[33] = shade;
    return v;
  };
  // Winding (0,0,0) (1,0,0) (1,1,0): face normal +Z; vertex normals -Z.
  level.vertices = {wall_vertex(0, 0, 0, {0, 0, -1}, 64), wall_vertex(1, 0, 0, {0, 0, -1}, 0),
                    wall_vertex(1, 1, 0, {0, 0, -1}, 128), wall_vertex(0, 1, 0, {0, 0, 1}, 0)};
  level.indices = {0, 1, 2, 0, 2, 3};
  // An empty selection gives no mesh, even though the level has triangles; which of them are walls
  // is decided by the caller's list alone.
  EXPECT_FALSE(build_walls_mesh(level, {}, 2.0f, 1.0f));
  const std::vector<std::uint64_t> first = {0};
  // The crop of 0.25 is raised to 0.5, so along x the pattern repeats after 2.0 x 0.5 = 1 unit
  // while its height still takes 2.0. That gives u = 1 at x = 1, and v = -0.5 at height 1.
  const auto walls = build_walls_mesh(level, first, 2.0f, 0.25f);
  ASSERT_TRUE(walls);
  const auto positions = values<engine::Vec3>(*walls, engine::Mesh::ATTRIBUTE_POSITION);
  ASSERT_EQ(positions.size(), 3u);
  // The normals stored in the vertices point to -Z and the winding to +Z. Swapping the last two
  // corners makes both agree, so the old corner C comes second and B third, which the colour and
  // coordinate checks below rely on.
  EXPECT_EQ(positions[1], (engine::Vec3{1, 1, 0})) << "A, C, B";
  const auto colours = values<engine::Vec4>(*walls, engine::Mesh::ATTRIBUTE_COLOR);
  // Shade is taken over 128, so 64 gives 0.5. The value 0 is read as unset and not as black, hence
  // the full white at corner B.
  EXPECT_EQ(colours[0], (engine::Vec4{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(colours[2], (engine::Vec4{1, 1, 1, 1})) << "shade 0 is no shade";
  const auto uvs = values<engine::Vec2>(*walls, engine::Mesh::ATTRIBUTE_UV_0);
  EXPECT_EQ(uvs[2], (engine::Vec2{1.0f, 0.0f})) << "x over the cropped repeat (crop clamped to 0.5)";
  EXPECT_EQ(uvs[1], (engine::Vec2{1.0f, -0.5f}));
  expect_sound_tangents(*walls);

  const auto rolling = build_rolling_ground_mesh({-8, 16}, 4.0f);
  EXPECT_EQ(triangle_count(rolling), 2u);
  // The same rule as for the ground layers, position plus offset over the repeat: (112 - 8) / 4 =
  // 26 and (112 + 16) / 4 = 32, which belongs to a corner at 112 on both axes.
  EXPECT_EQ((values<engine::Vec2>(rolling, engine::Mesh::ATTRIBUTE_UV_0))[2], (engine::Vec2{26.0f, 32.0f}));
  expect_sound_tangents(rolling);
}

// ---- converted ground

TEST(EnvConvertedGround, BlendedLayersCarryTheirWeightPerVertexWhereTheyShow) {
  // Layer 1 covers four cells at the right. One of them, (43, 41), is made water and another, (42,
  // 40), gets a height, so the loop below can tell a skipped cell and a lifted cell from the
  // ordinary ones.
  LevelAnalysis a = floor_analysis({"0011", "0011", "0000"});
  a.water[cell(43, 41)] = 1;
  a.height[cell(42, 40)] = 0.5f;
  EnvLevel entry;
  entry.ground = {layer("base", kDirt), layer("moss", kMoss), layer("a1_dirt", kDirt)};
  const std::span<const v2a_env::GroundLayer> layers(entry.ground);
  struct Case {
    std::uint32_t subdiv, per_cell;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 9}, Case{20, 64}}) {
    SCOPED_TRACE(c.subdiv);
    entry.ground_subdiv = c.subdiv;
    // Two layers share one mesh: the weight of layer 1 goes into the vertex colour's alpha and
    // that of layer 2 into the x of the second texture coordinates. Unlike the clipped mesh, this
    // one keeps whole quads and leaves the fading to the weights.
    const auto m = build_blended_ground_mesh(a, 1, entry, 2.0f, std::size_t{2});
    ASSERT_TRUE(m);
    const auto positions = values<engine::Vec3>(*m, engine::Mesh::ATTRIBUTE_POSITION);
    const auto colours = values<engine::Vec4>(*m, engine::Mesh::ATTRIBUTE_COLOR);
    const auto uv_b = values<engine::Vec2>(*m, engine::Mesh::ATTRIBUTE_UV_1);
    ASSERT_EQ(colours.size(), positions.size());
    ASSERT_EQ(uv_b.size(), positions.size());
    // Each quad owns four vertices and two triangles. The loops below count on that layout when
    // they step through the vertices by four.
    EXPECT_EQ(triangle_count(*m), 2 * positions.size() / 4);
    for (std::size_t v = 0; v < positions.size(); ++v) {
      const engine::Vec3 p = positions[v];
      EXPECT_FLOAT_EQ(colours[v].w, ground_layer_blend_weight(a, 1, layers, p.x, p.z));
      EXPECT_FLOAT_EQ(uv_b[v].x, ground_layer_blend_weight(a, 2, layers, p.x, p.z));
    }
    // Every quad has some weight and none lies on water; the fully covered cell holds its per-cell quads.
    for (std::size_t q = 0; q < positions.size(); q += 4) {
      // Corners 0 and 2 are opposite each other, so their mean is the quad's middle. The middle is
      // tested because a quad next to the water cell may touch its border with a corner.
      const float cx = (positions[q].x + positions[q + 2].x) / 2, cz = (positions[q].z + positions[q + 2].z) / 2;
      EXPECT_FALSE(cx > 43.0f && cx < 44.0f && cz > 41.0f && cz < 42.0f) << "no ground on water";
      EXPECT_TRUE(colours[q].w > 0.001f || colours[q + 1].w > 0.001f || colours[q + 2].w > 0.001f ||
                  colours[q + 3].w > 0.001f);
    }
    std::size_t in_cell = 0;
    // The first corner decides the cell, with the lower bound included and the upper one not, so
    // that each quad is counted for one cell. The counts 1, 1, 9 and 64 show the same limits of 1
    // and 8 steps per side as in the clipped mesh.
    for (std::size_t q = 0; q < positions.size(); q += 4)
      if (positions[q].x >= 42.0f && positions[q].x < 43.0f && positions[q].z >= 40.0f && positions[q].z < 41.0f) {
        EXPECT_FLOAT_EQ(positions[q].y, 0.5f);
        ++in_cell;
      }
    EXPECT_EQ(in_cell, c.per_cell);
    expect_sound_tangents(*m);
  }
  EXPECT_FALSE(build_blended_ground_mesh(floor_analysis({"00"}), 1, entry, 2.0f, std::nullopt))
      << "a layer that covers nothing";
  // Each layer is drawn over the ones beneath with its weight, so the shares of the stack sum to 1.
  for (float z = 39.0f; z <= 44.0f; z += 0.25f)
    for (float x = 39.0f; x <= 45.0f; x += 0.25f) {
      // Walks from the top layer down: each takes its weight of what is still free. With weights
      // 0.2 and 0.5 above the bottom layer the shares are 0.2, 0.4 and 0.4. The bottom layer's
      // constant 1 takes the whole rest, so the sum is 1 without any normalising.
      float rest = 1.0f, sum = 0.0f;
      for (std::size_t k = entry.ground.size(); k-- > 0;) {
        const float w = ground_layer_blend_weight(a, k, layers, x, z);
        ASSERT_GE(w, 0.0f);
        ASSERT_LE(w, 1.0f);
        sum += w * rest;
        rest *= 1.0f - w;
      }
      EXPECT_NEAR(sum, 1.0f, 1e-5f) << x << "," << z;
    }
  entry.ground_subdiv = 1;
  const auto plain = build_blended_ground_mesh(a, 1, entry, 2.0f, std::nullopt);
  // Without a partner layer the second slot is filled with 1, a neutral weight, rather than left
  // out, so the mesh keeps the same set of attributes.
  for (const auto& uv : values<engine::Vec2>(*plain, engine::Mesh::ATTRIBUTE_UV_1)) EXPECT_EQ(uv.x, 1.0f);
}

TEST(EnvConvertedGround, DecalTexelsStayWhereTheyDifferFromTheGround) {
  // The leading 1 is the present mark: the colour was measured on at least some cell. The other
  // three numbers are the ground's mean colour in the 0 to 255 range.
  const LayerColour brown{1, 120, 90, 60};
  EXPECT_FALSE(decal_texel_opaque({120, 90, 60, 255}, brown)) << "the ground's own colour";
  EXPECT_TRUE(decal_texel_opaque({230, 20, 20, 255}, brown)) << "bright red on brown";
  // Two conditions must hold together. A texel that is plainly different in colour is still cut
  // away at alpha 128, and 129 is the first value that keeps it.
  EXPECT_FALSE(decal_texel_opaque({230, 20, 20, 128}, brown)) << "alpha 128";
  EXPECT_TRUE(decal_texel_opaque({230, 20, 20, 129}, brown));
  EXPECT_TRUE(decal_texel_opaque({250, 240, 230, 255}, brown)) << "much brighter";
}

TEST(EnvConvertedGround, DecalsAreCutOutOfTheAtlasAndStairsProjected) {
  LevelSketch s;
  s.quad(40, 40, 0, kDirt);
  // A copy whose atlas is shortened later, while the sketch keeps its intact level for the stairs
  // check.
  CapturedLevel level = s.finish();
  LevelAnalysis a;
  a.layer_colours = {LayerColour{1, 120, 90, 60}};
  a.decal_triangles = {0};
  const auto decals = cut_floor_decals(level, a);
  ASSERT_TRUE(decals);
  // One listed triangle gives three vertices of its own and no index list, so a reader must walk
  // the vertices in threes. The returned atlas keeps the size of the level's, so the old texture
  // coordinates remain valid on it.
  EXPECT_EQ(decals->mesh.count_vertices(), 3u);
  EXPECT_FALSE(decals->mesh.indices());
  ASSERT_EQ(decals->atlas.size(), level.atlas.size());
  a.decal_triangles.clear();
  EXPECT_FALSE(cut_floor_decals(level, a));
  a.decal_triangles = {0};
  // One byte less than width x height x 4. The size has to be checked before any texel is read,
  // since the last one would lie past the end.
  level.atlas.pop_back();
  EXPECT_FALSE(cut_floor_decals(level, a)) << "an atlas short of its size";

  // Projects the texture from above and ignores the atlas coordinates: x = 40 with offset 1 and
  // repeat 2 gives 20.5. The two triangles keep separate corners, which makes 6 vertices.
  const auto stairs = build_stairs_mesh(s.finish(), std::vector<std::uint64_t>{0, 1}, 2.0f, {1.0f, 3.0f});
  ASSERT_TRUE(stairs);
  const auto positions = values<engine::Vec3>(*stairs, engine::Mesh::ATTRIBUTE_POSITION);
  const auto uvs = values<engine::Vec2>(*stairs, engine::Mesh::ATTRIBUTE_UV_0);
  ASSERT_EQ(positions.size(), 6u);
  for (std::size_t v = 0; v < positions.size(); ++v) {
    EXPECT_FLOAT_EQ(uvs[v].x, (positions[v].x + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(uvs[v].y, (positions[v].z + 3.0f) / 2.0f);
  }
}

TEST(EnvConvertedGround, MeasuredTintsFollowTheClassicColour) {
  // When the two measured colours are equal their ratio is 1, so what is left is the given tint
  // itself, converted from sRGB to linear.
  const auto same = measured_ground_tint({0.5f, 0.5f, 0.5f}, {100, 100, 100}, {100, 100, 100});
  EXPECT_NEAR(same.r, engine::Color::srgb_to_linear(0.5f), 1e-6f);
  // The ratio here is 255, which would blow the ground out to white; the result is held at 4.
  const auto capped = measured_ground_tint({1, 1, 1}, {1, 1, 1}, {255, 255, 255});
  EXPECT_FLOAT_EQ(capped.g, 4.0f);
  for (std::uint32_t v : {0u, 7u, 123456u})
    for (std::uint8_t t : {0, 3}) {
      const auto o = rolling_patch_offset(v, t);
      EXPECT_GE(o[0], 0.0f);
      EXPECT_LE(o[1], 1023.0f);
    }
  EXPECT_NE(rolling_patch_offset(1, 0), rolling_patch_offset(2, 0));
}

TEST(EnvStructures, BoundsTurnIntoAGroundRectangleAndAreTaggedOnce) {
  // The box is 2 wide and 4 deep. A turn by 90 degrees swaps the two, so around (10, 20) it spans
  // 8 to 12 in x and 19 to 21 in z, while the height stays 3.
  const v2a_env::Structure s = v2a_env::structure_from_bounds({-1, 0, -2}, {1, 3, 2}, 10, 20, 90, 1);
  EXPECT_NEAR(s.min_x, 8.0f, 1e-5f);
  EXPECT_NEAR(s.min_z, 19.0f, 1e-5f);
  EXPECT_NEAR(s.max_x, 12.0f, 1e-5f);
  EXPECT_NEAR(s.max_z, 21.0f, 1e-5f);
  EXPECT_FLOAT_EQ(s.top, 3.0f);
  EXPECT_FALSE(s.fade_added);

  engine::App app;
  app.add_systems(engine::Update, ecs::system(&tag_structure_fades));
  const ecs::Entity tall = app.world().spawn(v2a_env::Structure{s});
  // Same rectangle but no height: nothing can hide behind it, so it must not get the fading tag.
  v2a_env::Structure flat = s;
  flat.top = 0;
  const ecs::Entity low = app.world().spawn(std::move(flat));
  app.update();
  EXPECT_TRUE(app.world().get<v2a_env::FadeArchitecture>(tall));
  EXPECT_TRUE(app.world().get<v2a_env::Structure>(tall)->fade_added);
  EXPECT_FALSE(app.world().get<v2a_env::FadeArchitecture>(low));
  // Taking the tag away by hand shows that fade_added is what the system remembers. If it looked
  // for the missing tag instead, the second update would put it back.
  app.world().remove<v2a_env::FadeArchitecture>(tall);
  app.update();
  EXPECT_FALSE(app.world().get<v2a_env::FadeArchitecture>(tall)) << "tagged once";
}

// ---- converted models

struct ModelWorld {
  ecs::World world;
  // Initialised from the world, so the world has to be declared before it; members are built in
  // declaration order.
  ecs::Entity root = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  v2a_env::EnvFile contract;
  ModelWorld() {
    // With scale 1 the heights in the tests equal the bounds. All three models are 1.8 high, which
    // lies between the two limits tested below, 1.5 for scattered models and 2.0 for placed ones.
    contract.scale = 1.0f;
    for (const char* name : {"cottage_a", "tree", "bridge_stone"}) {
      v2a_env::EnvModel m;
      m.glb = std::string("env/models/") + name + ".glb";
      m.bounds_min = {-1, 0, -1};
      m.bounds_max = {1, 1.8f, 1};
      contract.models[name] = m;
    }
  }
  // Name -> (has a Structure, yaw in degrees about +Y, streamed path).
  std::map<std::string, std::tuple<bool, float, std::string>> spawned() {
    // Keyed by name, so entities with the same name collapse into one entry. Two bridges of one
    // model show up once, and their angles have to be collected by a separate query.
    std::map<std::string, std::tuple<bool, float, std::string>> out;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     const v2a_env::StreamedScene&>(world, [&](auto item) {
      auto& [e, name, t, scene] = item;
      // Holds for rotations about the vertical axis alone, where the quaternion is (0, sin(a/2),
      // 0, cos(a/2)).
      const float yaw = 2.0f * std::atan2(t.rotation.y, t.rotation.w) * 180.0f / 3.14159265f;
      out[name.value] = {world.get<v2a_env::Structure>(e) != nullptr, yaw, scene.path};
    });
    return out;
  }
};

TEST(EnvModels, StructuresGoOnTallHousesTreesAndTheCathedralOnly) {
  ModelWorld m;
  EnvModelContext ctx{m.world, m.root, m.contract};
  EXPECT_TRUE(spawn_env_model(ctx, "cottage_a", 3, 4, 0, 1, "houses")) << "1.8 > 1.5 for the scatter";
  EXPECT_TRUE(spawn_env_model(ctx, "tree", 3, 4, 0, 1, "trees"));
  EXPECT_FALSE(spawn_env_model(ctx, "unknown", 3, 4, 0, 1, "trees"));
  v2a_env::Place place;
  place.model = "cottage_a";
  place.label = "placed";
  place.at = {8, 9};
  v2a_env::Place missing = place;
  missing.model = "castle";
  LogCapture log;
  // Counts the places that were really spawned. An unknown model is reported with its label and
  // skipped, and the rest of the list goes on.
  EXPECT_EQ(place_structures(ctx, std::vector<v2a_env::Place>{place, missing}), 1u);
  EXPECT_TRUE(log.contains("V2A environment: unknown model castle (placed)")) << log.text();
  auto s = m.spawned();
  EXPECT_TRUE(std::get<0>(s.at("V2A houses cottage_a")));
  // The tree's box is as high as the cottage's, which does get a Structure, so the name rule and
  // not the height decides here.
  EXPECT_FALSE(std::get<0>(s.at("V2A trees tree"))) << "a four-letter name";
  EXPECT_FALSE(std::get<0>(s.at("V2A cottage_a (placed)"))) << "1.8 < 2.0 for a place";
  EXPECT_EQ(std::get<2>(s.at("V2A cottage_a (placed)")), "v2a://env/models/cottage_a.glb");
  EXPECT_EQ(s.size(), 3u);

  // Bridges: one per crossing, turned 90 degrees further across a crossing of flag 0; never a Structure.
  LevelAnalysis a;
  // One crossing of each flag with the same spec. The spec turns the model by 10 degrees, so flag
  // 1 gives 10 and flag 0 gives 10 + 90 = 100.
  a.bridges = {{10, 20, 0}, {30, 40, 1}};
  EnvLevel entry;
  entry.bridge = v2a_env::BridgeSpec{"bridge_stone", 2.0f, 10.0f};
  EXPECT_EQ(place_bridges(ctx, entry, a), 2u);
  s = m.spawned();
  ASSERT_TRUE(s.contains("V2A bridge bridge_stone"));
  std::vector<float> yaws;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&>(m.world, [&](auto item) {
    auto& [name, t] = item;
    if (name.value == "V2A bridge bridge_stone")
      yaws.push_back(2.0f * std::atan2(t.rotation.y, t.rotation.w) * 180.0f / 3.14159265f);
  });
  ASSERT_EQ(yaws.size(), 2u);
  // The order in which the query visits the entities is no part of what is tested, so the angles
  // are sorted before they are compared.
  std::sort(yaws.begin(), yaws.end());
  EXPECT_NEAR(yaws[0], 10.0f, 1e-3f);
  EXPECT_NEAR(yaws[1], 100.0f, 1e-3f);
  EXPECT_FALSE(std::get<0>(s.at("V2A bridge bridge_stone")));
}

TEST(EnvModels, TheCathedralsApproachBoxKeepsCardsAway) {
  v2a_env::EnvFile contract;
  contract.scale = 1.0f;
  v2a_env::EnvModel cathedral;
  cathedral.glb = "env/models/cathedral.glb";
  cathedral.bounds_max = {1, 5, 1};
  v2a_env::EnvModelContract c;
  // The box needs two sockets: the entry marks the model as having an approach, and the door gives
  // position, direction and width. The checks further down take away one at a time.
  c.sockets.push_back({"v1_cathedral_entry", {0, 0, 0}, {0, 0, 0}, "", std::nullopt});
  c.sockets.push_back({"native_door_aperture", {1, 0, 2}, {0, 0, 1}, "aperture", 2.0f});
  cathedral.contract = c;
  contract.models["cathedral"] = cathedral;
  v2a_env::Place place;
  place.model = "cathedral";
  place.at = {50, 60};
  place.yaw = 90;
  const auto box = v2a_env::cathedral_approach_box(contract, place);
  ASSERT_TRUE(box);
  // The door looks along +Z in the model, and the yaw of 90 degrees turns that to +X. The across
  // direction lies at right angles to it, so the box is described in its own frame and not along
  // the grid.
  EXPECT_NEAR(box->outward[0], 1.0f, 1e-6f);
  EXPECT_NEAR(box->outward[1], 0.0f, 1e-6f);
  EXPECT_NEAR(box->across[0], 0.0f, 1e-6f);
  EXPECT_NEAR(box->across[1], -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(box->half_width, 1.25f);
  // The centre is 1.95 out from the door and half the depth is 2.05, so the box runs from 0.1
  // behind the door to 4.0 in front of it. In the world that is x from 51.9 to 56 and z from 57.75
  // to 60.25.
  EXPECT_FLOAT_EQ(box->half_depth, 2.05f);
  // The socket (1, 0, 2) turned by 90 degrees is (2, -1); the centre is 1.95 further out.
  EXPECT_NEAR(box->centre[0], 50 + 2 + 1.95f, 1e-5f);
  EXPECT_NEAR(box->centre[1], 60 - 1, 1e-5f);

  auto without = contract;
  // Erases the first socket, the entry. The second copy keeps both sockets and loses the door's
  // width instead, so each failure has one cause.
  without.models["cathedral"].contract->sockets.erase(without.models["cathedral"].contract->sockets.begin());
  EXPECT_FALSE(v2a_env::cathedral_approach_box(without, place)) << "no entry socket";
  auto unsized = contract;
  unsized.models["cathedral"].contract->sockets[1].width_m.reset();
  EXPECT_FALSE(v2a_env::cathedral_approach_box(unsized, place)) << "a door without width";

  // A rock card right in front of the door is omitted; one far away is planted.
  ModelWorld m;
  m.contract.models["cathedral"] = cathedral;
  v2a_env::EnvModel rock;
  rock.glb = "env/models/rock.glb";
  rock.bounds_min = {-0.2f, 0, -0.2f};
  rock.bounds_max = {0.2f, 0.3f, 0.2f};
  m.contract.models["rock"] = rock;
  EnvModelContext ctx{m.world, m.root, m.contract};
  LevelAnalysis a;
  a.places = {place};
  // The first point lies 1.5 in front of the door, well inside the box. Even a card moved by the
  // scatter's 0.4 in either direction stays in it, so the result does not depend on the random
  // offset.
  a.card_points = {{{53.5f, 59.0f}, {20.5f, 20.5f}}};
  EnvLevel entry;
  v2a_env::CardClass rocks;
  rocks.label = "rocks";
  rocks.models = {"rock"};
  entry.cards = {rocks};
  const CardScatter scatter = scatter_cards(ctx, entry, a, false);
  EXPECT_EQ(scatter.omitted, 1u);
  EXPECT_EQ(scatter.spawned, 1u);
}

TEST(EnvModels, CardScatterIsDeterministicPerPoint) {
  const CellPoint p{40.5f, 41.5f};
  // Everything random about a card comes from its arguments: the point, the grid offset, the index
  // in its class, the number of models and whether the floor is open. The same arguments must give
  // the same card, as no generator is kept between calls.
  const CardInstance a = card_instance(p, {0.25f, 0.5f}, 3, 4, false);
  EXPECT_EQ(a, card_instance(p, {0.25f, 0.5f}, 3, 4, false));
  EXPECT_LE(std::abs(a.x - p[0]), 0.4f);
  EXPECT_LE(std::abs(a.z - p[1]), 0.4f);
  EXPECT_LT(a.model, 4u);
  EXPECT_GE(a.scale, 0.85f);
  EXPECT_LT(a.scale, 1.15f);
  EXPECT_LT(a.yaw_degrees, 360.0f);
  // Without an open floor the scale follows the point's index in its class, with one its position.
  bool index_matters = false, index_matters_on_open_floor = false;
  for (std::uint32_t n = 0; n < 20; ++n) {
    index_matters |= card_instance(p, {}, n, 4, false).scale != card_instance(p, {}, 0, 4, false).scale;
    index_matters_on_open_floor |= card_instance(p, {}, n, 4, true).scale != card_instance(p, {}, 0, 4, true).scale;
  }
  EXPECT_TRUE(index_matters);
  EXPECT_FALSE(index_matters_on_open_floor);
}

// The town's grass sites over an all-floor grid of one ground layer.
struct GrassScene {
  LevelAnalysis analysis;
  // Parentheses are needed: they ask for one default layer, which the constructor then names.
  std::vector<v2a_env::GroundLayer> layers = std::vector<v2a_env::GroundLayer>(1);
  v2a_env::EnvFile contract;
  std::vector<::HostEntity> entities;
  GrassScene() {
    // Floor on the whole grid up to its edge, so bare cells in a result come from a rule of the
    // scatter and not from missing ground.
    std::fill(analysis.floor.begin(), analysis.floor.end(), std::uint8_t{1});
    layers[0].material = "grass";
    contract.scale = 1.0f;
  }
  std::vector<GrassSite> scatter() const { return scatter_grass_sites(analysis, layers, contract, entities); }
};

bool any_site_within(const std::vector<GrassSite>& sites, float x, float z, float radius) {
  return std::any_of(sites.begin(), sites.end(),
                     [&](const GrassSite& g) { return std::hypot(g.x - x, g.z - z) < radius; });
}

TEST(GrassSites, SitesGrowOnFlatDryGrassOrMossInsideTheOuterRing) {
  GrassScene scene;
  LogCapture log;
  const std::vector<GrassSite> sites = scene.scatter();
  // Guards the loops below: with few or no sites the per-site checks would pass without proving
  // much. The limit of 640 in the log text concerns drawing; the list itself is not cut.
  ASSERT_GT(sites.size(), 100u);
  EXPECT_TRUE(
      log.contains(fmt::format("V2A grass: {} authored-surface clump sites; at most 640 rendered", sites.size())))
      << log.text();
  for (const GrassSite& g : sites) {
    const float c = std::floor(g.x), d = std::floor(g.z);
    // The outermost row and column on each side stay bare, which also leaves each site with
    // neighbouring cells to look at.
    ASSERT_TRUE(c >= 1 && c <= 110 && d >= 1 && d <= 110) << g.x << " " << g.z;
    // The offset within the cell stays between 0.18 and 0.78. The small tolerance is for the
    // subtraction, as a float around 100 keeps fewer digits after the point.
    EXPECT_GE(g.x - c, 0.18f - 1e-4f);
    EXPECT_LE(g.x - c, 0.78f + 1e-4f);
    EXPECT_LE(g.variant, 5u);
    // Lifted slightly above the ground height, here 0. With the ground at 0.03 further down, the
    // same lift gives 0.036.
    EXPECT_FLOAT_EQ(g.y, 0.006f);
    EXPECT_TRUE(g.yaw >= 0 && g.yaw < 2 * std::numbers::pi_v<float>);
    EXPECT_TRUE(g.scale >= 0.72f - 1e-5f && g.scale <= 1.28f + 1e-5f);
  }
  EXPECT_EQ(scene.scatter(), sites) << "the scatter depends on nothing but its inputs";

  // The ground layer decides: moss grows grass too, dirt none, and none without floor or on water.
  scene.layers[0].material = "moss_rock";
  // The sites are identical and not just as many: the material decides whether grass grows, and
  // its name does not feed the random choice.
  EXPECT_EQ(scene.scatter(), sites);
  scene.layers[0].material = "a1_dirt";
  EXPECT_TRUE(scene.scatter().empty());
  scene.layers[0].material = "grass";
  std::fill(scene.analysis.water.begin(), scene.analysis.water.end(), std::uint8_t{1});
  EXPECT_TRUE(scene.scatter().empty());
  std::fill(scene.analysis.water.begin(), scene.analysis.water.end(), std::uint8_t{0});

  // A raised block of cells and its probe margin stay bare; a slight rise of 0.03 still grows grass.
  for (int d = 40; d < 60; ++d)
    for (int c = 40; c < 60; ++c) scene.analysis.height[std::size_t(d) * kGridSize + std::size_t(c)] = 0.05f;
  for (const GrassSite& g : scene.scatter())
    EXPECT_FALSE(g.x > 39.76f && g.x < 60.24f && g.z > 39.76f && g.z < 60.24f) << g.x << " " << g.z;
  // Now the whole grid is lifted evenly by 0.03. There is no step anywhere, and that height is
  // still low enough to count as flat, so all sites remain.
  std::fill(scene.analysis.height.begin(), scene.analysis.height.end(), 0.03f);
  const std::vector<GrassSite> raised = scene.scatter();
  ASSERT_EQ(raised.size(), sites.size());
  EXPECT_FLOAT_EQ(raised[0].y, 0.036f);
}

TEST(GrassSites, KeepOutsClearRectanglesPropsBridgesAndPeople) {
  GrassScene scene;
  // Taken before any obstacle is added. The last loop compares against this list, which works
  // because the scatter gives the same sites for the same cells.
  const std::vector<GrassSite> all = scene.scatter();
  scene.analysis.hide_rects.push_back({10, 10, 20, 20});
  v2a_env::Place forge;
  forge.model = "forge";
  forge.at = {60, 60};
  v2a_env::Place house;
  house.model = "house";
  house.at = {80, 30};
  house.yaw = 90;
  house.scale = 2;
  scene.analysis.places = {forge, house};
  // The box is 4 by 2 in the model. Turned by 90 degrees and doubled it reaches 2 from the centre
  // in x and 4 in z; the margin of 0.7 makes that 2.7 and 4.7.
  scene.contract.models["house"] = v2a_env::EnvModel{"h.glb", {-2, 0, -1}, {2, 3, 1}, std::nullopt};
  scene.analysis.bridges.push_back({30, 80, 0});
  ::HostEntity towner{}, monster{};
  // Kind 2 is the towner and keeps the grass away, kind 1 the monster, which does not. The two
  // stand far enough apart that one's circle cannot hide the other's result.
  towner.kind = 2;
  towner.x = 90;
  towner.z = 90;
  monster.kind = 1;
  monster.x = 95;
  monster.z = 95;
  scene.entities = {towner, monster};
  const std::vector<GrassSite> kept = scene.scatter();
  ASSERT_LT(kept.size(), all.size());
  for (const GrassSite& g : kept) {
    // The rectangle includes its last cells, so it covers 10 to 21, and 0.8 is added on each side.
    EXPECT_FALSE(g.x >= 9.2f && g.x <= 21.8f && g.z >= 9.2f && g.z <= 21.8f) << "hidden rectangle " << g.x;
    // The house turned 90 degrees and doubled: 2 across x, 4 along z, grown by 0.7.
    EXPECT_FALSE(std::fabs(g.x - 80) < 2.7f && std::fabs(g.z - 30) < 4.7f) << "house " << g.x << " " << g.z;
  }
  EXPECT_FALSE(any_site_within(kept, 60, 60, 4.2f)) << "forge";
  EXPECT_FALSE(any_site_within(kept, 30, 80, 2.6f)) << "bridge";
  EXPECT_FALSE(any_site_within(kept, 90, 90, 1.2f)) << "towner";
  // Only those: every other site of the open scatter is still there, the monster's included.
  for (const GrassSite& g : all) {
    const bool hidden = g.x >= 9.2f && g.x <= 21.8f && g.z >= 9.2f && g.z <= 21.8f;
    const bool near_house = std::fabs(g.x - 80) < 2.7f && std::fabs(g.z - 30) < 4.7f;
    const bool near = std::hypot(g.x - 60, g.z - 60) < 4.2f || std::hypot(g.x - 30, g.z - 80) < 2.6f ||
                      std::hypot(g.x - 90, g.z - 90) < 1.2f;
    if (!hidden && !near_house && !near) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), g), kept.end()) << g.x << " " << g.z;
    }
  }
  EXPECT_TRUE(any_site_within(all, 95, 95, 1.2f) == any_site_within(kept, 95, 95, 1.2f)) << "monsters keep nothing out";
}

// ---- the town's houses clear of the towners

TEST(TownPlaces, TheBuiltInTableGivesTheTwelveTownersAndAHeaderWithoutAColumnNone) {
  // The positions are tile middles: a tile of 62, 63 becomes (62.5, 63.5).
  const std::vector<TownerPosition> positions = town_towner_positions();
  ASSERT_EQ(positions.size(), 12u);
  EXPECT_EQ(positions.front(), (TownerPosition{62.5f, 63.5f}));
  EXPECT_EQ(positions.back(), (TownerPosition{59.5f, 20.5f}));
  EXPECT_TRUE(town_towner_positions("type\tposition_x\ty\nA\t1\t2").empty());
  // The header decides which column is which, so here y comes first. Spaces and the carriage
  // return are trimmed, and the row with a letter and the empty row are dropped without ending the
  // reading: " 3 " and 4 give (4.5, 3.5).
  EXPECT_EQ(town_towner_positions("position_y\tposition_x\r\n 3 \t4\r\nx\t1\n\n7\t8"),
            (std::vector<TownerPosition>{{4.5f, 3.5f}, {8.5f, 7.5f}}));
  EXPECT_FALSE(parse_towner_position("1", 0, 1).has_value());
  EXPECT_EQ(parse_towner_position("a\t2\t5", 1, 2), (TownerPosition{2.5f, 5.5f}));
}

// All models share one box, 2 by 2 and 2 high. The names that must be left alone have models too,
// so a test cannot pass just because their bounds are unknown.
v2a_env::EnvFile box_contract() {
  v2a_env::EnvFile contract;
  contract.scale = 1.0f;
  for (const char* name : {"cottage_a", "ruin_house_b", "cathedral", "cathedral_west", "well"}) {
    v2a_env::EnvModel m;
    m.bounds_min = {-1, 0, -1};
    m.bounds_max = {1, 2, 1};
    contract.models[name] = m;
  }
  return contract;
}

// The label is more than decoration: the moves and warnings that the tests look for in the log are
// reported under it.
v2a_env::Place placed(const char* model, const char* label, float x, float z) {
  v2a_env::Place p;
  p.model = model;
  p.label = label;
  p.at = {x, z};
  return p;
}

TEST(TownPlaces, CoveringPlacementsShiftWithinThreeTilesOrShrinkInSteps) {
  const v2a_env::EnvFile contract = box_contract();
  struct Case {
    const char* name;
    v2a_env::Place place;
    std::vector<TownerPosition> towners;
    std::array<float, 2> at;
    float scale;
  };
  // A 2 x 2 footprint at (20, 20): its edges at 19 and 21, a towner covered inside 18.5 .. 21.5.
  const std::vector<Case> cases = {
      {"a towner exactly 0.5 outside is not covered", placed("cottage_a", "h", 20, 20), {{21.5f, 20}}, {20, 20}, 1},
      {"a hair inside is, and the shortest shift clears it",
       placed("cottage_a", "h", 20, 20),
       {{21.49f, 20}},
       {21.49f - 0.51f - 21.0f + 20.0f, 20},
       1},
      {"other models are left alone", placed("well", "w", 20, 20), {{20, 20}}, {20, 20}, 1},
      {"a name that only begins with cathedral is left alone",
       placed("cathedral_west", "c", 20, 20),
       {{20, 20}},
       {20, 20},
       1},
      {"the cathedral itself is considered",
       placed("cathedral", "c", 20, 20),
       {{20.2f, 20}},
       {20.2f - 0.51f - 1.0f, 20},
       1},
      {"ruined houses are considered",
       placed("ruin_house_b", "r", 20, 20),
       {{20, 19.2f}},
       {20, 19.2f + 0.51f + 1.0f},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One place per run, changed in place. A towner is covered strictly within 0.5 of the
    // footprint, and a shift clears it with 0.51. For the towner at 21.49 the right edge must move
    // from 21 to 20.98, so the house goes to 19.98. The cathedral's shortest way is 1.31 towards
    // -x, against 1.51 sideways and 1.71 towards +x.
    std::vector<v2a_env::Place> places{c.place};
    clear_town_placements(places, contract, 1.0f, c.towners);
    EXPECT_NEAR(places[0].at[0], c.at[0], 1e-5f);
    EXPECT_NEAR(places[0].at[1], c.at[1], 1e-5f);
    EXPECT_NEAR(places[0].scale, c.scale, 1e-6f);
  }
}

TEST(TownPlaces, AShiftOfExactlyThreeIsTakenLongerShrinksAndNothingClearingRestores) {
  v2a_env::EnvFile contract = box_contract();
  // Changes the contract that clear reads by reference, so each call sets the footprint for the
  // runs that follow it.
  const auto half_width = [&](float w) {
    contract.models["cottage_a"].bounds_min = {-w, 0, -w};
    contract.models["cottage_a"].bounds_max = {w, 2, w};
  };
  const auto clear = [&](std::vector<TownerPosition> towners) {
    std::vector<v2a_env::Place> places{placed("cottage_a", "house", 20, 20)};
    clear_town_placements(places, contract, 1.0f, towners);
    return places[0];
  };
  // A towner at the centre: each of the four equal shifts is 1.51 tiles; the first in order goes to -x.
  LogCapture log;
  // Half-width 1 plus 0.51 makes 1.51 in each of the four directions. Equal shifts keep the first
  // one tried, so the result does not vary.
  v2a_env::Place moved = clear({{20, 20}});
  EXPECT_NEAR(moved.at[0], 18.49f, 1e-5f);
  EXPECT_EQ(moved.at[1], 20.0f);
  EXPECT_TRUE(log.contains("V2A town: house moved [20, 20] -> [18.49, 20], scale 1.000 -> 1.000, clear of towners"))
      << log.text();

  // Half-width 2.5 and a towner 0.01 off the centre: the shortest shift is exactly 3.0 tiles, and is taken.
  half_width(2.5f);
  // The left shift puts the right edge at 20.01 - 0.51 = 19.5, so the centre goes to 17, exactly
  // 3.0 away. The limit itself is still allowed.
  moved = clear({{20.01f, 20}});
  EXPECT_EQ(moved.at, (std::array<float, 2>{17, 20}));
  EXPECT_EQ(moved.scale, 1.0f);
  // Half-width 2.6: 3.1 tiles is too far; shrinking cannot free a towner at the centre, so it is restored.
  half_width(2.6f);
  LogCapture warned;
  // A towner almost at the centre stays inside the footprint at any of the shrink steps. A
  // half-measure would be worse than none, so position and size go back to what they were and a
  // warning names the house.
  moved = clear({{20.01f, 20}});
  EXPECT_EQ(moved.at, (std::array<float, 2>{20, 20}));
  EXPECT_EQ(moved.scale, 1.0f);
  EXPECT_TRUE(warned.contains("V2A town: house still covers a towner")) << warned.text();

  // Half-width 8 and a towner 5 tiles out: every shift is over 3 tiles; at 0.95^12 the footprint frees it.
  half_width(8.0f);
  LogCapture shrunk;
  // Moving would take 8 + 0.51 - 5 = 3.51. Shrinking frees the towner once the half-width is at
  // most 4.5: eleven steps of 0.95 leave 4.55, twelve leave 4.32.
  moved = clear({{25, 20}});
  EXPECT_EQ(moved.at, (std::array<float, 2>{20, 20}));
  EXPECT_NEAR(moved.scale, std::pow(0.95f, 12.0f), 1e-5f);
  EXPECT_TRUE(shrunk.contains("V2A town: house moved [20, 20] -> [20, 20], scale 1.000 -> 0.540")) << shrunk.text();
  // 4.5 tiles out is freed only by the last step, 0.95^14 (below half the size); 4.3 not even then.
  EXPECT_NEAR(clear({{24.5f, 20}}).scale, std::pow(0.95f, 14.0f), 1e-5f);
  // At 4.3 out the half-width would have to fall to 3.8, and the last step, 8 x 0.95^14, leaves
  // 3.90. The case before needs 4.0 and is therefore just reached.
  EXPECT_EQ(clear({{24.3f, 20}}).scale, 1.0f);
}

// ---- the details' placement rules and model readers

TEST(DetailRules, AWallSpotNeedsDistanceAndOpenFloorForAllSixSamples) {
  // Floor in columns 100 to 111 over all rows, so the samples can leave it either towards the rock
  // on one side or past the edge of the grid on the other.
  LevelTopology topology;
  for (std::size_t z = 0; z < 112; ++z)
    for (std::size_t x = 100; x < 112; ++x) topology.floor_cells[z * 112 + x] = 1;
  const std::vector<FixtureSpot> taken{{105.0f, 50.0f}};
  struct Case {
    const char* name;
    float x, z;
    bool accepted;
  };
  // A wall along z, the room towards +x.
  const Case cases[] = {
      {"exactly 2.0 from a taken spot", 105.0f, 52.0f, false},
      {"2.001 from it", 105.0f, 52.001f, true},
      {"samples reaching column 112", 111.9f - 1.55f + 0.2f, 60.0f, false},
      {"samples on the floor's edge", 108.0f, 60.0f, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_wall_fixture_spot(taken, topology, c.x, c.z, 0, 1, 1, 0), c.accepted) << c.name;
  // The deepest samples lie 1.55 into the room, at x = 109.55, which is column 109. The spot was
  // accepted with the same arguments just above, so the refusal is due to this one cell.
  topology.blocked_cells[60 * 112 + 109] = 1;  // the sample 1.55 deep from (108, 60)
  EXPECT_FALSE(is_wall_fixture_spot(taken, topology, 108.0f, 60.0f, 0, 1, 1, 0)) << "one blocked sample refuses it";
  // A comparison with NaN is false. A rule written as "refuse when too near" would let such a spot
  // through, so the distance has to be accepted positively.
  EXPECT_FALSE(is_wall_fixture_spot(taken, topology, 105.0f, std::nanf(""), 0, 1, 1, 0)) << "NaN is no distance";
}

TEST(DetailRules, SocketsProjectionsAndModelMembers) {
  // One name that merely begins with the wanted word, then two exact ones. The result is the first
  // exact match, as a pointer into the caller's list, so it is valid no longer than that list.
  std::vector<v2a_env::EnvSocket> sockets(3);
  sockets[0].name = "doorway_side";
  sockets[1].name = "doorway";
  sockets[2].name = "doorway";
  EXPECT_EQ(find_doorway_socket(sockets), &sockets[1]);
  EXPECT_EQ(find_doorway_socket({}), nullptr);

  // The third point projects to NaN. It has to be skipped in both directions; taken as a starting
  // value it would stay, since no later comparison with it is true.
  const std::vector<engine::Vec3> points{{1, 2, 3}, {-4, 0, 1}, {std::nanf(""), 0, 0}};
  EXPECT_FALSE(min_projection({}, {1, 0, 0}).has_value());
  EXPECT_EQ(min_projection(std::span(points.data(), 1), {0, 1, 0}), 2.0f);
  EXPECT_EQ(min_projection(points, {1, 0, 0}), -4.0f) << "a NaN projection is passed over";
  EXPECT_EQ(max_projection(points, {1, 0, 0}), 1.0f);

  const nlohmann::json node = nlohmann::json::parse(R"({"translation": [1, -2, 0.5]})");
  EXPECT_EQ(json_node_translation(node), (std::vector<float>{1.0f, -2.0f, 0.5f}));
  // One element of the wrong type rejects the whole translation, whereas a node without the member
  // gets the default of no movement. Absent and malformed are thus kept apart.
  EXPECT_FALSE(json_node_translation(nlohmann::json::parse(R"({"translation": [1, "x", 0]})")).has_value());
  EXPECT_EQ(json_node_translation(nlohmann::json::object()), (std::vector<float>{0, 0, 0}));
  // Two numbers are too few for a vector and give nothing; with four, the first three are used.
  const nlohmann::json accessor = nlohmann::json::parse(R"({"min": [0, 1], "max": [1, 2.5, -3, 9]})");
  EXPECT_FALSE(json_vec3_member(accessor, "min").has_value()) << "two elements";
  EXPECT_EQ(json_vec3_member(accessor, "max"), (engine::Vec3{1.0f, 2.5f, -3.0f}));
  const nlohmann::json document = nlohmann::json::parse(R"({"meshes": [{"name": "a"}, {"name": "b"}]})");
  ASSERT_NE(json_mesh(document, 1), nullptr);
  EXPECT_EQ((*json_mesh(document, 1))["name"], "b");
  // One past the end gives a null pointer, so a caller can follow an index from the file without
  // checking the range itself.
  EXPECT_EQ(json_mesh(document, 2), nullptr);
}

// ---- light fixtures, details and decor

struct DetailWorld {
  ecs::World world;
  ecs::Entity root;
  DetailWorld() {
    // Both asset stores must exist before assets() is called, because it fetches them from the
    // world to add its meshes and materials.
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    root = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  }
  struct Fixture {
    std::string name;
    engine::Vec3 at;
    float yaw;
    std::uint8_t kind;
  };
  // The physical fixtures: the light anchors that carry the fixture's bracket and flame.
  std::vector<Fixture> fixtures() {
    // The first pass notes the parents of the mesh parts with the fixture's name. An anchor by
    // itself is not enough, since windows and lancets have light anchors as well without hanging a
    // fire basket.
    std::set<ecs::Entity> bodies;
    engine::render::detail::for_each<const engine::Name&, const engine::ChildOf&, ecs::With<engine::Mesh3d>>(
        world, [&](auto item) {
          auto& [n, parent] = item;
          if (n.value == "V2A physical light fixture") bodies.insert(parent.parent);
        });
    std::vector<Fixture> out;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     const v2a_env::EnvironmentLightAnchor&, ecs::With<V2aEnvEntity>>(
        world, [&](auto item) {
          auto& [e, n, t, a] = item;
          // The second pass keeps the anchors found as parents. The order of the list is the
          // query's, so tests sort it or search in it.
          if (bodies.contains(e))
            out.push_back({n.value, t.translation, 2.0f * std::atan2(t.rotation.y, t.rotation.w), a.kind});
        });
    return out;
  }
  std::size_t named(std::string_view name) {
    std::size_t n = 0;
    engine::render::detail::for_each<const engine::Name&>(world, [&](auto item) {
      if (item.value == name) ++n;
    });
    return n;
  }
  // Each call adds a new set of meshes and materials to the stores. Handles are therefore to be
  // compared within one returned set.
  EnvironmentDetailAssets assets() {
    return build_environment_detail_assets(world.resource_mut<engine::Assets<engine::Mesh>>(),
                                           world.resource_mut<engine::Assets<engine::StandardMaterial>>());
  }
};

TEST(EnvDetails, AStructuresLightsTurnAndScaleWithIt) {
  DetailWorld d;
  const EnvironmentDetailAssets assets =
      build_environment_detail_assets(d.world.resource_mut<engine::Assets<engine::Mesh>>(),
                                      d.world.resource_mut<engine::Assets<engine::StandardMaterial>>());
  const v2a_env::EnvModel model{"house.glb", {-2, 0, -2}, {2, 3, 2}, {}};
  // Position, yaw and scale are all different from their neutral values, so leaving out any of the
  // three steps, or doing them in another order, moves the lights.
  v2a_env::Place place;
  place.model = "house";
  place.label = "smithy";
  place.at = {30, 40};
  place.yaw = 90;
  place.lights = {{{1, 2, 0}, v2a_env::LocalLightKind::Window}, {{0, 1, 0.5f}, v2a_env::LocalLightKind::Doorway}};
  EXPECT_EQ(place_environment_details(d.world, d.root, place, model, std::nullopt, 2.0f, assets, std::nullopt), 2u);
  auto f = d.fixtures();
  ASSERT_EQ(f.size(), 2u);
  // "V2A Doorway" sorts before "V2A Window", so index 0 is the doorway and index 1 the window, the
  // reverse of their order in the place.
  std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // (1, 0) in the model frame at yaw 90 and scale 2: (x cos + z sin, z cos - x sin) = (0, -2).
  EXPECT_EQ(f[1].name, "V2A Window (smithy)");
  EXPECT_NEAR(f[1].at.x, 30.0f, 1e-4f);
  // The height is just scaled, 2 x 2 = 4, while the turned offset (0, -2) takes the window from z
  // = 40 to 38.
  EXPECT_NEAR(f[1].at.y, 4.0f, 1e-4f);
  EXPECT_NEAR(f[1].at.z, 38.0f, 1e-4f);
  EXPECT_EQ(f[1].kind, 1);
  // Facing out along the anchor's dominant axis: +X turned to -Z.
  EXPECT_NEAR(std::abs(f[1].yaw), std::numbers::pi_v<float>, 1e-3f);
  EXPECT_EQ(f[0].name, "V2A Doorway (smithy)");
  // The doorway at (0, 0.5) in the model turns to (0.5, 0) and doubles to (1, 0), so it stands at
  // x = 31 and keeps z = 40.
  EXPECT_NEAR(f[0].at.x, 31.0f, 1e-4f);
  EXPECT_NEAR(f[0].at.z, 40.0f, 1e-4f);
  EXPECT_EQ(f[0].kind, 2);
  place.lights.clear();
  EXPECT_EQ(place_environment_details(d.world, d.root, place, model, std::nullopt, 2.0f, assets, std::nullopt), 0u)
      << "no lights, no sockets, not a cottage";
}

// The flame core's material follows the kind and the colour's green; a torch gives off embers.
TEST(EnvFixtures, TheFlameFollowsTheKindAndTheColour) {
  DetailWorld d;
  const EnvironmentDetailAssets assets = d.assets();
  struct Case {
    std::uint8_t kind;
    std::array<float, 3> colour;
    engine::Handle<engine::StandardMaterial> flame;
    engine::Handle<engine::Mesh> bracket;
    bool emits;
  };
  // The pairs with equal kind and different green show when the colour counts: for kind 2 green
  // 0.22 picks the hot flame and 0.58 the warm one, while kind 3 has its own flame and bracket for
  // both.
  for (const Case& c : std::vector<Case>{{2, {1.0f, 0.22f, 0.06f}, assets.flame_hot, assets.bracket_basket, false},
                                         {2, {1.0f, 0.58f, 0.2f}, assets.flame_warm, assets.bracket_basket, false},
                                         {1, {1.0f, 0.35f, 0.2f}, assets.flame_warm, assets.bracket_basket, false},
                                         {3, {1.0f, 0.22f, 0.06f}, assets.flame_torch, assets.torch_bracket, true},
                                         {3, {1.0f, 0.58f, 0.2f}, assets.flame_torch, assets.torch_bracket, true}}) {
    const ecs::Entity e =
        spawn_light_fixture(d.world, d.root, {1, 2, 3}, -1.0f, 0.0f, c.kind, c.colour, 4.0f, assets, "fixture");
    const auto& t = *d.world.get<engine::Transform>(e);
    EXPECT_EQ(t.translation, (engine::Vec3{1, 2, 3}));
    // The direction (-1, 0) is where the fixture faces, and the yaw is atan2(-1, 0), a quarter
    // turn to the negative side. Swapped arguments would give half a turn instead.
    EXPECT_NEAR(2.0f * std::atan2(t.rotation.y, t.rotation.w), -std::numbers::pi_v<float> / 2.0f, 1e-5f);
    const auto& anchor = *d.world.get<v2a_env::EnvironmentLightAnchor>(e);
    EXPECT_EQ(anchor.color, c.colour);
    EXPECT_EQ(anchor.size, 4.0f);
    EXPECT_EQ(anchor.kind, c.kind);
    EXPECT_EQ(d.world.get<v2a_env::AtmosphereEmitter>(e) != nullptr, c.emits);
    std::vector<std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>>> children;
    engine::render::detail::for_each<const engine::ChildOf&, const engine::Mesh3d&,
                                     const engine::MeshMaterial3d<engine::StandardMaterial>&>(d.world, [&](auto item) {
      auto& [parent, mesh, material] = item;
      if (parent.parent == e) children.push_back({mesh.handle, material.handle});
    });
    // Exactly a bracket and a flame hang under the anchor. The count comes first, so that an extra
    // part cannot slip past the two searches below.
    ASSERT_EQ(children.size(), 2u) << int(c.kind);
    EXPECT_TRUE(std::count(children.begin(), children.end(), std::pair{c.bracket, assets.iron}) == 1) << int(c.kind);
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](const auto& m) { return m.second == c.flame; }))
        << int(c.kind) << " " << c.colour[1];
  }
}

// A dungeon room of 30 x 10 floor cells, x 10..40 and z 10..20, walled by quads 2 high, rock around it.
struct WalledRoom {
  LevelAnalysis analysis;
  v2a_env::CapturedLevel captured;
  WalledRoom() : WalledRoom(10, 10, 30, 10) {}
  WalledRoom(int c0, int r0, int w, int h) {
    // The walls and the floor are added by room(), which can be called again for further rooms in
    // the same level. Type 1 is set because the fixtures and the decor depend on the level type.
    room(c0, r0, w, h);
    captured.level_type = 1;
  }
  // Floor cells c0..c0+w, r0..r0+h and the four walls around them.
  void room(int c0, int r0, int w, int h) {
    for (int r = r0; r < r0 + h; ++r)
      for (int c = c0; c < c0 + w; ++c) analysis.floor[static_cast<std::size_t>(r) * kGridSize + c] = 1;
    const auto f = [](int v) { return static_cast<float>(v); };
    // Two walls along x at the low and high z, then two along z. They stand on the border lines of
    // the floor, so a room from 10 with height 10 has its far wall at z = 20, one past its last
    // row.
    wall(true, f(r0), f(c0), f(c0 + w));
    wall(true, f(r0 + h), f(c0), f(c0 + w));
    wall(false, f(c0), f(r0), f(r0 + h));
    wall(false, f(c0 + w), f(r0), f(r0 + h));
  }
  void wall(bool along_x, float at, float from, float to) {
    // First vertex and triangle number are read from the current sizes before anything is
    // appended, so that walls of later rooms refer to their own corners.
    const auto first = static_cast<std::uint32_t>(captured.vertices.size());
    for (const auto& [a, y] : {std::pair{from, 0.0f}, {to, 0.0f}, {to, 2.0f}, {from, 2.0f}})
      captured.vertices.push_back(along_x ? vertex(a, y, at) : vertex(at, y, a));
    const auto t = static_cast<std::uint64_t>(captured.indices.size() / 3);
    captured.indices.insert(captured.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    // Both triangles of the quad are listed as walls. Geometry without this entry would be in the
    // captured mesh but no wall for the searches that follow.
    analysis.wall_triangles.insert(analysis.wall_triangles.end(), {t, t + 1});
  }
  WallInputs inputs(const LevelTopology& t) const { return {analysis.wall_triangles, t}; }
};

struct FixtureRun {
  DetailWorld d;
  // Built from d, so it must be declared after it. The context receives a pointer to this member,
  // which is valid as long as the run lives.
  EnvironmentDetailAssets assets = d.assets();
  v2a_env::EnvFile contract;
  std::optional<std::filesystem::path> folder;
  FixtureCounts place(const WalledRoom& room) {
    // The folder is empty unless a test sets it, and without it no wall bays are placed.
    EnvModelContext ctx{d.world, d.root, contract, "v2a", &assets, folder, std::nullopt};
    return place_light_fixtures(ctx, room.analysis, room.captured);
  }
};

TEST(EnvFixtures, OnlyTheFirstTwoDungeonTypesGetThem) {
  // The same room with just another type, so the empty counts cannot come from the geometry.
  for (const std::uint8_t type : {0, 3, 4}) {
    WalledRoom room;
    room.captured.level_type = type;
    FixtureRun run;
    EXPECT_EQ(run.place(room), FixtureCounts{}) << int(type);
    EXPECT_EQ(run.d.named("V2A wall-mounted dungeon fire basket"), 0u);
  }
  WalledRoom room;
  FixtureRun run;
  // A null in place of the detail assets. With nothing to draw the fixtures from, the call must
  // place nothing and not follow the pointer.
  EnvModelContext ctx{run.d.world, run.d.root, run.contract, "v2a", nullptr, std::nullopt, std::nullopt};
  EXPECT_EQ(place_light_fixtures(ctx, room.analysis, room.captured), FixtureCounts{}) << "no detail assets";
}

TEST(EnvFixtures, TheWallsGetSocketsLancetsSconcesAndNiches) {
  WalledRoom room;
  FixtureRun run;
  const FixtureCounts counts = run.place(room);
  // The test repeats the wall searches itself on a topology made from the floor alone, and then
  // compares what was placed with what was found.
  LevelTopology topology;
  topology.floor_cells = room.analysis.floor;
  const LevelGeometry level = LevelGeometry::of(room.captured);
  const auto sockets = find_topology_sockets(level, room.inputs(topology));
  const auto niches = find_niche_anchors(level, room.inputs(topology));
  const auto anchors = find_wall_sconce_anchors(level, room.inputs(topology));
  // These lists must not be empty, or the equalities and loops below would hold without a single
  // piece on the walls.
  ASSERT_FALSE(sockets.empty());
  ASSERT_FALSE(niches.empty());
  ASSERT_FALSE(anchors.empty());
  EXPECT_EQ(counts.bays, 0u) << "no environment folder, no bays";
  EXPECT_EQ(counts.sockets, sockets.size());
  EXPECT_EQ(counts.lancets, niches.size());
  // One niche per sconce anchor up to 24. The niches do not give way to lancets, while the sconces
  // do, which is why the two counts differ.
  EXPECT_EQ(counts.niches, std::min<std::size_t>(anchors.size(), 24));
  EXPECT_EQ(run.d.named("V2A framed fire-basket wall niche"), counts.niches);
  EXPECT_EQ(run.d.named("V2A moonlit chapel lancet"), niches.size());
  EXPECT_EQ(run.d.named("Chapel leaded moonlight window"), 2 * niches.size());
  EXPECT_LE(counts.debris, 6u);
  EXPECT_EQ(run.d.named("V2A damaged masonry debris socket"), counts.debris);
  // The sconces that ought to be there: an anchor is dropped when any lancet lies within 3.8 of
  // it, and a distance of exactly 3.8 is still allowed.
  std::size_t expected_sconces = 0;
  for (const WallAnchor& a : anchors)
    if (std::none_of(niches.begin(), niches.end(),
                     [&](const WallAnchor& n) { return (n.position - a.position).length() < 3.8f; }))
      ++expected_sconces;
  EXPECT_EQ(counts.sconces, expected_sconces);
  // Every fire basket is a torch fixture on its anchor, clear of the lancets.
  const auto f = run.d.fixtures();
  ASSERT_EQ(f.size(), expected_sconces);
  for (const auto& x : f) {
    EXPECT_EQ(x.name, "V2A wall-mounted dungeon fire basket");
    EXPECT_EQ(x.kind, 3);
    EXPECT_NEAR(x.at.y, 1.6f, 1e-5f);
    for (const WallAnchor& n : niches) EXPECT_GE((n.position - x.at).length(), 3.8f);
  }
  // A lancet's light is moonlight, a window's.
  engine::render::detail::for_each<const engine::Name&, const v2a_env::EnvironmentLightAnchor&>(
      run.d.world, [&](auto item) {
        auto& [n, a] = item;
        if (n.value != "V2A moonlit chapel lancet") return;
        EXPECT_EQ(a.color, (std::array{0.58f, 0.73f, 1.0f}));
        EXPECT_EQ(a.size, 5.8f);
        EXPECT_EQ(a.kind, 1);
      });
  // Chips at every debris group, roof timbers where the socket's seed is a multiple of three.
  std::size_t chipped = 0, timbered = 0;
  for (const TopologySocket& s : sockets)
    if (s.kind == TopologySocketKind::ChippedPier) ++chipped;
  engine::render::detail::for_each<const engine::Name&>(run.d.world, [&](auto item) {
    if (item.value == "Broken bay roof timbers") ++timbered;
  });
  EXPECT_LE(counts.debris, chipped);
  EXPECT_EQ(run.d.named("Fallen masonry chips"), counts.debris);
  EXPECT_LE(timbered, counts.debris);
  // The same level places the same pieces.
  FixtureRun again;
  EXPECT_EQ(again.place(room), counts);
}

// The soot candidates are the wall fires the fixtures hang, and each smear climbs the 2-high wall above one.
TEST(EnvSoot, TheCandidatesAreTheWallFiresAndTheirSmearsClimbTheWall) {
  WalledRoom room;
  FixtureRun run;
  // Places the real fixtures. The candidates are computed separately from the level, and the test
  // ties the two together, so that no smear appears without a fire under it.
  run.place(room);
  const auto fires = run.d.fixtures();
  const std::vector<SootCandidate> candidates = soot_candidates(room.captured, room.analysis);
  ASSERT_FALSE(candidates.empty());
  ASSERT_EQ(candidates.size(), fires.size());
  for (const SootCandidate& c : candidates) {
    // Compares positions exactly, which holds just as long as both sides derive them by the same
    // calculation.
    const auto fire = std::find_if(fires.begin(), fires.end(), [&](const auto& f) { return f.at == c.position; });
    ASSERT_NE(fire, fires.end()) << c.position.x << ", " << c.position.z;
    // The fire faces the way the candidate's normal points, out of the wall.
    EXPECT_NEAR(std::sin(fire->yaw), c.normal.x, 1e-5f);
    EXPECT_NEAR(std::cos(fire->yaw), c.normal.z, 1e-5f);
    EXPECT_EQ(c.normal.y, 0.0f);
  }
  // Each candidate stands 0.22 in front of its wall at 1.6: the smear starts at 1.68 and reaches the top at
  // 2.0, 0.015 in front of the wall.
  const std::vector<SootSource> sources = cathedral_soot_sources(room.captured, room.analysis);
  ASSERT_EQ(sources.size(), candidates.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SootCandidate& c = candidates[i];
    const SootSource& s = sources[i];
    // From 1.68 to the wall's top at 2.0 is 0.32, and the length is half of that; the middle is
    // 1.68 + 0.16 = 1.84.
    EXPECT_NEAR(s.length, 0.16f, 1e-5f) << i;
    EXPECT_NEAR(s.position.y, 1.84f, 1e-5f) << i;
    EXPECT_NEAR((s.position - (c.position - c.normal * 0.22f)).dot(c.normal), 0.015f, 1e-5f) << i;
    EXPECT_EQ(s.normal, c.normal) << i;
  }
  // Walls that end 0.12 above the fires leave the candidates without a smear.
  WalledRoom low;
  // Lowers just the upper corners, from 2.0 to 1.72. The fires hang at 1.6, so 0.12 of wall
  // remains above them, less than the 0.13 a smear needs. Copying the first 12 bytes leaves the
  // rest of each vertex untouched.
  for (auto& v : low.captured.vertices) {
    const engine::Vec3 p = captured_vec3(v, 0);
    const float xyz[3] = {p.x, p.y > 1.0f ? 1.72f : p.y, p.z};
    std::memcpy(v.bytes.data(), xyz, sizeof xyz);
  }
  // The same number of candidates as before: the low wall still carries its fires, and just the
  // smears fall away.
  EXPECT_EQ(soot_candidates(low.captured, low.analysis).size(), candidates.size());
  EXPECT_TRUE(cathedral_soot_sources(low.captured, low.analysis).empty());
  // The town and the caves hang no wall fires.
  for (const std::uint8_t type : {0, 3}) {
    WalledRoom other;
    other.captured.level_type = type;
    EXPECT_TRUE(soot_candidates(other.captured, other.analysis).empty()) << int(type);
  }
}

TEST(EnvFixtures, TheConvertedTorchModelAndTheWallBaysComeFromTheEnvironment) {
  WalledRoom room;
  FixtureRun run;
  const auto dir = std::filesystem::temp_directory_path() / ("skarvendel-fixtures-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "env" / "cand");
  // A file with four bytes is enough, as the test needs the bay's model to be present and never
  // loads it. The stream is a temporary, so it is closed before the placement looks for the file.
  std::ofstream(dir / "env" / "cand" / "wall01.glb") << "glTF";
  run.folder = dir;
  // At this scale the torch model, 0.6 deep, becomes 0.3 deep, the number that the flame's
  // position depends on.
  run.contract.scale = 0.5f;
  run.contract.models["decor_wall_torch"] =
      v2a_env::EnvModel{"env/decor/wall_torch.glb", {0, 0, 0}, {0.4f, 1.0f, 0.6f}, {}};
  const FixtureCounts counts = run.place(room);
  EXPECT_EQ(counts.bays, 8u) << "the room's walls hold more whole bays than eight";
  EXPECT_EQ(run.d.named("V2A native masonry wall bay"), 8u);
  std::vector<v2a_env::Structure> bays;
  engine::render::detail::for_each<const v2a_env::Structure&, ecs::With<v2a_env::FadeArchitecture>>(
      run.d.world, [&](auto item) { bays.push_back(item); });
  ASSERT_EQ(bays.size(), 8u);
  for (std::size_t i = 0; i < bays.size(); ++i) {
    EXPECT_EQ(bays[i].top, 2.6f);
    // A bay on a wall along z has its long side in z, so length and thickness are taken as the
    // larger and the smaller side.
    const float w = bays[i].max_x - bays[i].min_x, h = bays[i].max_z - bays[i].min_z;
    EXPECT_NEAR(std::max(w, h), 2.6f, 1e-4f);
    EXPECT_NEAR(std::min(w, h), 0.48f, 1e-4f);
    // Checks each pair of bays once, by the distance of the rectangles' middles. Bays of 2.6 may
    // thus overlap at most slightly when they follow one another.
    for (std::size_t j = i + 1; j < bays.size(); ++j)
      EXPECT_GE(std::hypot((bays[i].min_x + bays[i].max_x - bays[j].min_x - bays[j].max_x) / 2,
                           (bays[i].min_z + bays[i].max_z - bays[j].min_z - bays[j].max_z) / 2),
                2.5f);
  }
  // With the torch model, each sconce is the model's scene and a flame anchor in front of it.
  EXPECT_GT(counts.sconces, 0u);
  EXPECT_EQ(run.d.named("V2A wall sconce"), counts.sconces);
  EXPECT_EQ(run.d.named("V2A wall sconce flame"), counts.sconces);
  // The converted model replaces the built-in basket; both at one anchor would show two torches in
  // the same spot.
  EXPECT_TRUE(run.d.fixtures().empty()) << "no fire baskets";
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&,
                                   const v2a_env::EnvironmentLightAnchor&, ecs::With<v2a_env::AtmosphereEmitter>>(
      run.d.world, [&](auto item) {
        auto& [n, t, a] = item;
        EXPECT_EQ(n.value, "V2A wall sconce flame");
        EXPECT_EQ(a.kind, 3);
        EXPECT_EQ(t.scale, engine::Vec3::splat(0.6f));
        // 1.6 high at the anchor, plus 0.02; the depth of 0.3 puts it 0.22 back toward the wall and 0.165 out.
        EXPECT_NEAR(t.translation.y, 1.62f, 1e-5f);
      });
  std::filesystem::remove_all(dir);
}

// ---- dungeon decor

// An environment whose decor models are unit boxes one model unit high (0.75 m at the default scale),
// except the floor scatter's, which lie flat (0.15 m).
v2a_env::EnvFile decor_contract(std::initializer_list<std::string_view> names) {
  v2a_env::EnvFile contract;
  for (const std::string_view name : names) {
    // The scattered pieces lie on the ground and get a height of 0.2, the rest 1.0. In the default
    // scale that is 0.15 and 0.75, and the flat ones can be told from standing props by their
    // height.
    const bool flat = name.starts_with("decor_bones") || name.starts_with("decor_gore") ||
                      name.starts_with("decor_grave") || name == "decor_weapons";
    contract.models[std::string(name)] = v2a_env::EnvModel{
        fmt::format("env/decor/{}.glb", name), {-0.5f, 0, -0.5f}, {0.5f, flat ? 0.2f : 1.0f, 0.5f}, {}};
  }
  return contract;
}
v2a_env::EnvFile every_decor_model() {
  return decor_contract({"decor_crates1",     "decor_crates2", "decor_crates4",      "decor_barrel", "decor_sacks",
                         "decor_candle_rack", "decor_brazier", "decor_candle_stand", "decor_urn1",   "decor_urn2",
                         "decor_urn5",        "decor_candles", "decor_table_long",   "decor_stool",  "decor_shield",
                         "decor_bones1",      "decor_bones2",  "decor_bones3",       "decor_bones4", "decor_weapons"});
}

// Sixty-four rooms of 10 x 10 cells, 3 cells of rock apart.
WalledRoom many_rooms() {
  // The constructor has already built the room at (4, 4), so the loop leaves out the pair 0, 0.
  // The step is 10 cells plus 3 of rock, and the last room begins at 4 + 13 x 7 = 95 and ends at
  // 105, inside the grid.
  WalledRoom level(4, 4, 10, 10);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if (i || j) level.room(4 + 13 * i, 4 + 13 * j, 10, 10);
  return level;
}

struct DecorPlacement {
  DetailWorld d;
  v2a_env::EnvFile contract = every_decor_model();
  std::vector<::HostEntity> entities;
  // The context refers to this object's world and contract, so it has to be used while the run is
  // alive. The detail assets are null, which the decor does without.
  EnvModelContext context() { return {d.world, d.root, contract, "v2a", nullptr, std::nullopt, std::nullopt}; }
  DecorCounts place(const WalledRoom& room) {
    EnvModelContext ctx = context();
    return place_dungeon_decor(ctx, room.analysis, room.captured, entities);
  }
  struct Spawned {
    std::string name;
    engine::Transform t;
    friend bool operator==(const Spawned&, const Spawned&) = default;
  };
  // The decor's entities (models and flames) in spawn order.
  std::vector<Spawned> spawned() {
    // A query visits entities in storage order, which depends on their components. Sorting by
    // entity restores the order of spawning, which in a fresh world without removals is ascending,
    // and makes two runs comparable as lists.
    std::vector<std::pair<ecs::Entity, Spawned>> out;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     ecs::With<V2aEnvEntity>>(d.world, [&](auto item) {
      auto& [e, n, t] = item;
      if (n.value.starts_with("V2A dungeon decor ") || n.value.starts_with("V2A decor flame "))
        out.push_back({e, {n.value, t}});
    });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Spawned> list;
    for (auto& [e, s] : out) list.push_back(std::move(s));
    return list;
  }
  std::size_t models_named(std::string_view model) { return d.named(fmt::format("V2A dungeon decor {}", model)); }
};

// Which levels are furnished: the cathedral and the catacombs, not the town, the caves, a level with open
// floor or an environment without decor models.
TEST(EnvDecor, OnlyCathedralAndCatacombLevelsWithDecorModelsAreFurnished) {
  struct Case {
    std::uint8_t type;
    bool open_floor, decor_models, furnished;
  };
  for (const Case& c : std::vector<Case>{{1, false, true, true},
                                         {2, false, true, true},
                                         {4, false, true, true},
                                         {0, false, true, false},
                                         {3, false, true, false},
                                         {5, false, true, false},
                                         {1, true, true, false},
                                         {1, false, false, false}}) {
    WalledRoom room;
    room.captured.level_type = c.type;
    if (c.open_floor) room.captured.open_floor = std::pair<std::int64_t, std::int64_t>{0, 0};
    DecorPlacement run;
    // The names lack the "decor_" prefix, so the environment has models but none the decor can
    // use.
    if (!c.decor_models) run.contract = decor_contract({"crates1", "wall_torch"});
    const DecorCounts counts = run.place(room);
    const std::string label =
        fmt::format("type {} open floor {} decor models {}", c.type, c.open_floor, c.decor_models);
    EXPECT_EQ(counts.corner_sets + counts.wall_sets > 0, c.furnished) << label;
    // Each lit prop adds a second entity for its flame, so the entities number the models plus the
    // lit ones.
    EXPECT_EQ(run.spawned().size(), c.furnished ? counts.models + counts.lit : 0u) << label;
  }
}

// A set is laid out whole in the anchor frame, or not at all.
TEST(EnvDecor, ASetIsBuiltWholeOrNotAtAll) {
  WalledRoom room;
  const LevelTopology topology = level_topology(room.analysis);
  v2a_env::EnvFile contract = every_decor_model();
  // Two extra shapes: one so large that fitting it to size 1 needs a scale far below 0.2, and one
  // deeper than wide, which has to be turned to lie along the wall.
  contract.models["decor_huge"] = v2a_env::EnvModel{"env/decor/huge.glb", {-10, 0, -10}, {10, 1, 10}, {}};
  contract.models["decor_long"] = v2a_env::EnvModel{"env/decor/long.glb", {-0.2f, 0, -1}, {0.2f, 1, 1}, {}};
  const DecorGround ground{contract, topology, room.analysis.height};
  // The south wall at z = 10, the room to +z; a frame at x = 20 along +x.
  const DecorFrame wall{20, 10, 1, 0, 0, 1};
  // The candles are Stacked and stand on the floor prop before them, so the order of the items
  // matters and the candles alone cannot be built.
  const std::array table{
      DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_table_long", 0, 0, 0.6f},
      DecorItem{DecorMode::Stacked, 0, DecorFlameKind::Candle, 0.85f, "decor_candles", 0.15f, 0, 0.3f}};
  const std::array candles_alone{table[1]};
  const std::array missing{table[0], DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_none", 0, 0, 1}};
  const std::array huge{DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_huge", 0, 0, 1}};
  const std::array crate{DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_crates1", 0, 0, 0.6f}};
  struct Case {
    std::string_view label;
    std::span<const DecorItem> items;
    DecorFrame frame;
    bool built;
  };
  // The refusals cover each step of the layout: nothing to stand on, an unknown model, a scale
  // below the limit, a frame that faces into the rock, and a prop whose radius crosses the room's
  // end at x = 40.
  for (const Case& c : std::vector<Case>{{"table with candles", table, wall, true},
                                         {"stacked without a table", candles_alone, wall, false},
                                         {"a missing model", missing, wall, false},
                                         {"scaled below 0.2", huge, wall, false},
                                         {"a floor prop in the rock", crate, {20, 10, 1, 0, 0, -1}, false},
                                         {"a floor prop by the room's end", crate, {39.8f, 15, 1, 0, 0, 1}, false}})
    EXPECT_EQ(build_decor_set(ground, c.items, c.frame, 0.62f, false).has_value(), c.built) << c.label;

  // The table (0.75 wide, scaled 0.8 to a size of 0.6) stands 0.05 clear of the wall, the candles on its top.
  const auto laid = build_decor_set(ground, table, wall, 0.62f, false);
  ASSERT_TRUE(laid && laid->size() == 2);
  const PlacedDecorItem& t = (*laid)[0];
  const PlacedDecorItem& on = (*laid)[1];
  EXPECT_NEAR(t.scale, 0.8f, 1e-5f);
  EXPECT_NEAR(t.x, 20.0f, 1e-5f);
  // The distance from the wall is half the prop's depth, 0.3, plus the gap of 0.05, so a deeper
  // prop stands further out and its back keeps the same gap.
  EXPECT_NEAR(t.z, 10.0f + 0.3f + 0.05f, 1e-5f);
  EXPECT_NEAR(t.height, 0.6f, 1e-5f);
  EXPECT_NEAR(t.radius, 0.3f, 1e-5f);
  EXPECT_NEAR(t.yaw, 0.0f, 1e-5f);
  EXPECT_NEAR(on.x, 20.15f, 1e-5f);
  EXPECT_NEAR(on.z, t.z, 1e-5f);
  EXPECT_NEAR(on.y, t.y + t.height, 1e-5f);
  EXPECT_EQ(on.flame, DecorFlameKind::Candle);
  // The depth bound scales a floor prop down; a model deeper than wide turns 90 degrees; a corner set steps
  // along by half the prop and turns toward the room.
  const auto bounded = build_decor_set(ground, crate, wall, 0.3f, false);
  ASSERT_TRUE(bounded);
  EXPECT_NEAR((*bounded)[0].scale, 0.4f, 1e-5f);
  const std::array long_one{DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_long", 0, 0, 1.5f}};
  const auto turned = build_decor_set(ground, long_one, wall, std::nullopt, false);
  ASSERT_TRUE(turned);
  EXPECT_NEAR((*turned)[0].yaw, 90.0f, 1e-5f);
  // In a corner the prop must clear the second wall as well, so it also moves along by half its
  // width plus the gap. The frame at the opposite corner runs the other way, and the turn changes
  // its sign with it.
  const auto corner = build_decor_set(ground, crate, {10, 10, 1, 0, 0, 1}, 1.05f, true);
  ASSERT_TRUE(corner);
  EXPECT_NEAR((*corner)[0].x, 10.0f + 0.3f + 0.05f, 1e-5f);
  EXPECT_NEAR((*corner)[0].yaw, -22.5f, 1e-5f);
  const auto other_corner = build_decor_set(ground, crate, {40, 10, -1, 0, 0, 1}, 1.05f, true);
  ASSERT_TRUE(other_corner);
  EXPECT_NEAR((*other_corner)[0].yaw, 22.5f, 1e-5f);
}

// Past 48 flames a set with lights is refused whole, while unlit sets still place.
TEST(EnvDecor, TheFlameCapRefusesLitSetsOnly) {
  // After the model name come x, z, yaw, scale, the height of its base, its own height and its
  // radius. The number behind the flame kind is the flame's place as a share of the prop's height.
  const PlacedDecorItem candle{DecorFlameKind::Candle, 0.85f, "decor_candles", 20, 15, 0, 1, 0, 0.75f, 0.375f};
  const PlacedDecorItem brazier{DecorFlameKind::Brazier, 0.96f, "decor_brazier", 22, 15, 0, 1, 0, 0.75f, 0.375f};
  const PlacedDecorItem crate{DecorFlameKind::None, 0, "decor_crates1", 24, 15, 0, 1, 0, 0.75f, 0.375f};
  struct Case {
    std::uint32_t flames_before;
    std::vector<PlacedDecorItem> set;
    bool placed;
  };
  // The set of two lights at 47 would end at 49, so it is refused as a whole and the free place
  // stays unused. Unlit sets are not bound by the limit, even at 48.
  for (const Case& c : std::vector<Case>{{0, {candle, brazier}, true},
                                         {47, {candle}, true},
                                         {47, {candle, brazier}, false},
                                         {48, {brazier}, false},
                                         {48, {crate}, true},
                                         {48, {crate, crate}, true}}) {
    DecorPlacement run;
    EnvModelContext ctx = run.context();
    DecorRun placed;
    // Starts the run near the limit without having to place 47 flames first.
    placed.counts.lit = c.flames_before;
    EXPECT_EQ(spawn_decor_set(ctx, c.set, placed), c.placed) << c.flames_before << " " << c.set.size();
    EXPECT_EQ(run.spawned().size(), c.placed ? c.set.size() + placed.counts.lit - c.flames_before : 0u);
    // A refused set must not reserve any ground either, or it would keep later sets from a spot
    // that is really free.
    EXPECT_EQ(placed.occupied.size(), c.placed ? c.set.size() : 0u);
  }
  // A whole level of candle racks and crate piles stops at 48 flames and goes on placing crates.
  const WalledRoom level = many_rooms();
  DecorPlacement run;
  run.contract = decor_contract({"decor_candle_rack", "decor_crates1", "decor_candle_stand", "decor_crates2"});
  const DecorCounts counts = run.place(level);
  // Exactly 48, so the level offers more lit spots than allowed and the limit is truly reached.
  // Fewer would leave the rest of this check without meaning.
  EXPECT_EQ(counts.lit, 48u);
  EXPECT_EQ(counts.candles, 48u);
  EXPECT_EQ(run.d.named("V2A decor flame CandleRack") + run.d.named("V2A decor flame Candle"), 48u);
  const auto list = run.spawned();
  // Relies on the spawn order of the list: any crate after the last flame was placed once the
  // limit had been met.
  std::size_t last_flame = 0, crates_after = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name.starts_with("V2A decor flame ")) last_flame = i;
  for (std::size_t i = last_flame; i < list.size(); ++i)
    if (list[i].name.starts_with("V2A dungeon decor decor_crates")) ++crates_after;
  EXPECT_GT(crates_after, 0u) << "unlit sets go on after the last flame";
}

// What a placed prop is: its streamed model, a Structure when it is taller than 1.3, a flame light at its
// flame height; the bookshelf is moved so that its footprint centre sits on the place.
TEST(EnvDecor, APropIsItsStreamedModelWithItsFlameAndFootprint) {
  DecorPlacement run;
  // The box begins at the origin, so its middle is off by (1, 0.5) model units, or (0.75, 0.375)
  // at scale 0.75. The model is moved back by that much, which puts its footprint around the
  // place.
  run.contract.models["decor_bookshelf"] = v2a_env::EnvModel{"env/decor/bookshelf.glb", {0, 0, 0}, {2, 3, 1}, {}};
  EnvModelContext ctx = run.context();
  DecorRun placed;
  const std::vector<PlacedDecorItem> set{
      {DecorFlameKind::CandleRack, 0.62f, "decor_candle_rack", 20, 15, 90, 1.2f, 0.25f, 0.9f, 0.45f},
      {DecorFlameKind::None, 0, "decor_bookshelf", 30, 15, 0, 1.0f, 0, 2.25f, 0.75f}};
  ASSERT_TRUE(spawn_decor_set(ctx, set, placed));
  // Two models and one light. The candle rack is counted with the candles, and placing a set does
  // not count as a corner, wall or scatter set, as that is left to the walk.
  EXPECT_EQ(placed.counts, (DecorCounts{0, 0, 0, 2, 1, 1, 0}));
  std::map<std::string, std::pair<engine::Transform, std::string>> models;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&, const v2a_env::StreamedScene&,
                                   const engine::ChildOf&>(run.d.world, [&](auto item) {
    auto& [n, t, scene, parent] = item;
    EXPECT_EQ(parent.parent, run.d.root);
    models[n.value] = {t, scene.path};
  });
  ASSERT_EQ(models.size(), 2u);
  const auto& [rack, rack_path] = models.at("V2A dungeon decor decor_candle_rack");
  EXPECT_EQ(rack_path, "v2a://env/decor/decor_candle_rack.glb");
  EXPECT_EQ(rack.translation, (engine::Vec3{20, 0.25f, 15}));
  EXPECT_NEAR(rack.scale.x, 1.2f * 0.75f, 1e-6f);
  EXPECT_NEAR(2.0f * std::atan2(rack.rotation.y, rack.rotation.w), std::numbers::pi_v<float> / 2.0f, 1e-5f);
  const auto& [shelf, shelf_path] = models.at("V2A dungeon decor decor_bookshelf");
  EXPECT_EQ(shelf_path, "v2a://env/decor/bookshelf.glb");
  EXPECT_NEAR(shelf.translation.x, 30.0f - 0.75f, 1e-5f);
  EXPECT_NEAR(shelf.translation.z, 15.0f - 0.375f, 1e-5f);
  std::vector<v2a_env::Structure> structures;
  engine::render::detail::for_each<const v2a_env::Structure&>(run.d.world,
                                                              [&](auto item) { structures.push_back(item); });
  // The heights are 0.9 for the rack and 2.25 for the shelf. The rectangle is 1.5 wide around x =
  // 30 and 0.75 deep around z = 15.
  ASSERT_EQ(structures.size(), 1u) << "only the bookshelf is taller than 1.3";
  EXPECT_NEAR(structures[0].min_x, 29.25f, 1e-5f);
  EXPECT_NEAR(structures[0].max_x, 30.75f, 1e-5f);
  EXPECT_NEAR(structures[0].max_z, 15.375f, 1e-5f);
  std::size_t flames = 0;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&,
                                   const v2a_env::EnvironmentLightAnchor&, ecs::With<v2a_env::AtmosphereEmitter>>(
      run.d.world, [&](auto item) {
        auto& [n, t, a] = item;
        EXPECT_EQ(n.value, "V2A decor flame CandleRack");
        EXPECT_EQ(a.color, (std::array{1.0f, 0.63f, 0.29f}));
        EXPECT_EQ(a.size, 3.4f);
        EXPECT_EQ(a.kind, 4);
        EXPECT_EQ(t.scale, engine::Vec3::splat(0.34f));
        // The base at 0.25 plus 0.62 of the height 0.9 gives 0.808, so the flame follows a prop
        // that stands on raised ground.
        EXPECT_NEAR(t.translation.y, 0.25f + 0.9f * 0.62f, 1e-5f);
        ++flames;
      });
  EXPECT_EQ(flames, 1u);
}

// The walk over a level: the same level twice gives the same props in the same places; another level
// number reorders them; no set repeats within 9; game objects and the scatter's tile rules are kept.
TEST(EnvDecor, TheWalkIsDeterministicSpacedAndKeepsItsTiles) {
  const WalledRoom level = many_rooms();
  DecorPlacement first, again, other;
  const DecorCounts counts = first.place(level);
  EXPECT_GT(counts.corner_sets, 0u);
  EXPECT_GT(counts.wall_sets, 0u);
  EXPECT_GT(counts.floor_scatter, 0u);
  EXPECT_LE(counts.corner_sets, 36u);
  EXPECT_LE(counts.wall_sets, 64u);
  EXPECT_LE(counts.floor_scatter, 48u);
  EXPECT_LE(counts.lit, 48u);
  EXPECT_EQ(counts.lit, counts.candles + counts.braziers);
  EXPECT_EQ(again.place(level), counts);
  // Equal counts could still hide props in other places, so names and transforms are compared one
  // by one as well.
  EXPECT_EQ(again.spawned(), first.spawned());
  WalledRoom renumbered = level;
  // The geometry is unchanged; the level number alone must be enough to give another arrangement,
  // so that two levels with like rooms do not look the same.
  renumbered.captured.level_number = 2;
  other.place(renumbered);
  EXPECT_NE(other.spawned(), first.spawned());

  // One-prop sets stand where their set does: a model name never twice within 9 minus both props' reach.
  const auto list = first.spawned();
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (list[i].name == list[j].name &&
          (list[i].name.ends_with("decor_crates1") || list[i].name.ends_with("decor_candle_rack") ||
           list[i].name.ends_with("decor_crates2"))) {
        // The 9 applies to the sets' positions, and a prop may stand up to 1.2 from its set's, so
        // two props can come as near as 9 - 2.4 = 6.6.
        EXPECT_GE(std::hypot(list[i].t.translation.x - list[j].t.translation.x,
                             list[i].t.translation.z - list[j].t.translation.z),
                  9.0f - 2.0f * 1.2f)
            << list[i].name;
      }

  // A game object keeps the props 1.25 (plus their reach) away.
  DecorPlacement kept;
  // Puts an object on each spot where a prop stood in the first run, so the second run has to
  // avoid all the places it would otherwise choose.
  for (const auto& s : list) {
    if (!s.name.starts_with("V2A dungeon decor ")) continue;
    ::HostEntity object{};
    object.kind = 3;
    object.x = s.t.translation.x;
    object.z = s.t.translation.z;
    kept.entities.push_back(object);
  }
  kept.place(level);
  for (const auto& s : kept.spawned())
    for (const ::HostEntity& o : kept.entities)
      EXPECT_GE(std::hypot(s.t.translation.x - o.x, s.t.translation.z - o.z), 1.25f) << s.name;

  // Open floor everywhere but a water column every eighth: no scatter on the edge rows and columns nor next
  // to the water.
  WalledRoom open;
  // The walls of the room remain in the mesh, but the floor now covers the whole grid. The
  // contract has just the lying pieces, so what is placed comes from the floor scatter.
  std::fill(open.analysis.floor.begin(), open.analysis.floor.end(), 1);
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 4; c < kGridSize; c += 8) open.analysis.water[static_cast<std::size_t>(r) * kGridSize + c] = 1;
  DecorPlacement scatter;
  scatter.contract = decor_contract({"decor_bones1", "decor_bones2", "decor_bones3", "decor_bones4", "decor_weapons"});
  const DecorCounts scattered = scatter.place(open);
  EXPECT_GT(scattered.floor_scatter, 10u);
  for (const auto& s : scatter.spawned()) {
    const int c = static_cast<int>(std::floor(s.t.translation.x)), r = static_cast<int>(std::floor(s.t.translation.z));
    EXPECT_TRUE(c >= 1 && c <= 110 && r >= 1 && r <= 110) << s.name << " " << c << " " << r;
    // Water lies in the columns with remainder 4 when divided by 8. Checking the prop's column and
    // both neighbours rules out the remainders 3, 4 and 5.
    for (const int n : {c - 1, c, c + 1}) EXPECT_NE(n % 8, 4) << s.name << " by the water at " << c << " " << r;
  }
}

// The walk visits candidates ascending by order key; candidates of one key keep the order in which they
// were generated, also in lists long enough for an unstable sort to reorder them.
TEST(EnvDecor, EqualOrderKeysKeepTheirGenerationOrder) {
  std::vector<DecorCandidate> walk;
  // The key is i x 7 modulo 3, which equals i modulo 3, so 200 candidates share three keys. The
  // index is kept in p.x, and within one key it must still be rising after the sort.
  for (int i = 0; i < 200; ++i)
    walk.push_back({{static_cast<float>(i), 0}, {1, 0}, {0, 1}, static_cast<std::uint32_t>((i * 7) % 3)});
  order_decor_walk(walk);
  ASSERT_EQ(walk.size(), 200u);
  for (std::size_t i = 1; i < walk.size(); ++i) {
    ASSERT_LE(walk[i - 1].order, walk[i].order) << i;
    if (walk[i - 1].order == walk[i].order) {
      EXPECT_LT(walk[i - 1].p.x, walk[i].p.x) << "key " << walk[i].order;
    }
  }
  // Two candidates of one point (the two sides of a corner) have one key and stay in generation order.
  std::vector<DecorCandidate> corner{
      {{5, 7}, {1, 0}, {0, 1}, 9}, {{5, 7}, {0, 1}, {1, 0}, 9}, {{2, 2}, {1, 0}, {0, 1}, 4}};
  order_decor_walk(corner);
  EXPECT_EQ(corner[0].order, 4u);
  // Both candidates have the same point and key and differ in their directions alone: the first
  // runs along x, the second along z. Exchanging them would let the other side of the corner be
  // furnished first.
  EXPECT_EQ(corner[1].t.x, 1.0f);
  EXPECT_EQ(corner[2].t.z, 1.0f);
}

// The shipped environment recipe converts every model that the decor's sets and the wall sconces name, so
// that a converted game shows them.
TEST(EnvDecor, TheShippedRecipeNamesEveryDecorModel) {
  std::ifstream in(SK_SHIPPED_ENV_RECIPE);
  ASSERT_TRUE(in) << SK_SHIPPED_ENV_RECIPE;
  const std::string recipe((std::istreambuf_iterator<char>(in)), {});
  const std::vector<std::string_view> names = decor_model_names();
  // The number is fixed on purpose: a model added to or dropped from the decor's sets makes this
  // line fail and draws attention to the recipe.
  EXPECT_EQ(names.size(), 38u);
  for (const std::string_view name : names) EXPECT_TRUE(name.starts_with("decor_")) << name;
  std::vector<std::string_view> wanted = names;
  // Not part of the decor's own list, as the sconces use it, but it has to be converted just the
  // same.
  wanted.push_back("decor_wall_torch");
  // The text looked for begins with a line break and ends inside the model line, so a name that
  // occurs in a comment or as the start of a longer name does not count, and the model key must
  // follow the section's header directly.
  for (const std::string_view name : wanted)
    EXPECT_NE(recipe.find(fmt::format("\n[models.{}]\nmodel = \"", name)), std::string::npos) << name;
}

TEST(EnvDetails, OnlyExactlyZeroTurnsTheDecorOff) {
  const char* old = std::getenv("SKARVENDEL_V2A_DECOR");
  // Copied at once, because the calls to setenv below may change or free the text that getenv
  // points to. Afterwards the pointer serves just to tell whether the variable was set.
  const std::string saved = old ? old : "";
  // Just the text "0" turns the decor off. Words such as "false" and "off", a zero with a space
  // before it and an empty value all leave it on, like a missing variable.
  for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
           {nullptr, true}, {"0", false}, {"1", true}, {"false", true}, {"off", true}, {" 0", true}, {"", true}}) {
    if (value)
      setenv("SKARVENDEL_V2A_DECOR", value, 1);
    else
      unsetenv("SKARVENDEL_V2A_DECOR");
    EXPECT_EQ(v2a_decor_enabled(), on) << (value ? value : "unset");
  }
  // Puts the caller's environment back, since later tests in the same process read the same
  // variable. An unset variable is removed again and not left as an empty one.
  if (old)
    setenv("SKARVENDEL_V2A_DECOR", saved.c_str(), 1);
  else
    unsetenv("SKARVENDEL_V2A_DECOR");
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
