// The environment's textures and materials: texture preparation (crop, normal and roughness tuning, the
// mip chain), the texture cache, the flat-patch test and the clean columns of wall sheets, and the
// material assembly from the contract (variants, parallax records, normal convention, stone surfaces).
// Textures are written with the converter's PNG encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/frame/look/look_settings.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

namespace fs = std::filesystem;
using fixtures::v2a_manifest::write_png;

// The texels are packed without row padding, w * h * 4 bytes in all, which is the layout level0
// reads back from a prepared image.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Each test works in a folder of its own, named by process id and test name, so test processes
// that run side by side cannot overwrite each other's files.
struct TextureFolder : ::testing::Test {
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() / ("skarvendel-env-textures-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown can leave a folder of this name behind when the process id
    // comes round again, so stale files go before the folder is made.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // The file is written at once and an existing one of that name is replaced. The tests use this
  // to write the same name in several cases, or to change a file behind the back of a prefetched
  // image.
  fs::path png(const std::string& name, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
    write_png(root / name, w, h, std::move(rgba));
    return root / name;
  }
  // Level 0 is stored first and row by row, so the texel starts at (y * width + x) * 4. The
  // channels come back as int because a failed comparison of bytes would print characters. Nothing
  // checks x and y against the image.
  std::array<int, 4> level0(const engine::Image& img, std::uint32_t x, std::uint32_t y) {
    const auto* p = &(*img.data)[(std::size_t{y} * img.width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(TextureFolder, MipChainsRunDownToOneTexel) {
  // The bool marks a colour texture: true gives the sRGB format, false the linear one for data
  // maps. The last two arguments, surface values and column crop, are left out here.
  auto one = prepare_env_texture(png("a.png", 1, 1, solid(1, 1, {9, 9, 9, 255})), true, std::nullopt, std::nullopt);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->mip_level_count, 1u);
  EXPECT_EQ(one->format, engine::TextureFormat::Rgba8UnormSrgb);
  auto wide =
      prepare_env_texture(png("b.png", 300, 1, solid(300, 1, {10, 20, 30, 255})), false, std::nullopt, std::nullopt);
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(wide->format, engine::TextureFormat::Rgba8Unorm);
  // Each level halves the width, rounded down, until it is 1, while the height stays at 1: 300,
  // 150, 75, 37, 18, 9, 4, 2, 1 make nine levels.
  EXPECT_EQ(wide->mip_level_count, 9u);
  std::size_t bytes = 0;
  // The levels lie one after another without padding: 596 texels in all, thus 2384 bytes, and the
  // last four bytes are the 1 x 1 level.
  for (std::uint32_t w : {300, 150, 75, 37, 18, 9, 4, 2, 1}) bytes += std::size_t{w} * 4;
  ASSERT_EQ(wide->data->size(), bytes);
  // A flat texture stays flat at every level.
  EXPECT_EQ((std::array<int, 4>{(*wide->data)[bytes - 4], (*wide->data)[bytes - 3], (*wide->data)[bytes - 2],
                                (*wide->data)[bytes - 1]}),
            (std::array<int, 4>{10, 20, 30, 255}));
  const auto& d = *wide->sampler.descriptor;
  EXPECT_EQ(d.address_mode_u, engine::AddressMode::Repeat);
  EXPECT_EQ(d.address_mode_w, engine::AddressMode::ClampToEdge);
  EXPECT_EQ(d.anisotropy_clamp, 8);
}

// Roughness is the green channel, remapped as bias + scale * g and held above a floor. Surface
// values, when given, supply bias and scale; without them the file name chooses.
TEST_F(TextureFolder, RoughnessOfOrmMapsIsRemappedByNameOrSurfaceValues) {
  struct Case {
    const char* name;
    std::optional<SurfaceValues> surfaces;
    std::array<int, 3> expected;  // for green 0, 128, 255
  };
  // With bias 0.48 and scale 0.5, green 128 gives 0.48 + 0.5 * 0.502 = 0.731, which is 186. Moss
  // fits 0.70 + 0.28 * g, and the upper case name shows that case is ignored and that moss wins
  // over rock. Bias -1 with scale 1 never rises above 0, so all three texels land on the floor of
  // 11. A name without the ORM mark passes unchanged.
  const Case cases[] = {
      {"rock_orm.png", std::nullopt, {122, 186, 250}},
      {"moss_orm.png", std::nullopt, {179, 214, 250}},
      {"MOSS_ROCK_ORM.PNG", std::nullopt, {179, 214, 250}},
      {"rock_orm.png", SurfaceValues{0.48f, 0.5f, 0.25f, 1.35f}, {122, 186, 250}},
      {"rock_orm.png", SurfaceValues{-1.0f, 1.0f, 0.25f, 1.35f}, {11, 11, 11}},
      {"rock_plain.png", std::nullopt, {0, 128, 255}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> texels;
    // Red, blue and alpha get values that differ from each other and from the green ones, so a
    // remap of the wrong channel or a swap shows up.
    for (int g : {0, 128, 255}) texels.insert(texels.end(), {40, static_cast<std::uint8_t>(g), 7, 200});
    auto img = prepare_env_texture(png(c.name, 3, 1, texels), false, c.surfaces, std::nullopt);
    ASSERT_TRUE(img) << img.error();
    for (std::uint32_t x = 0; x < 3; ++x) {
      const auto t = level0(*img, x, 0);
      EXPECT_EQ(t[1], c.expected[x]) << c.name << " texel " << x;
      EXPECT_EQ(t[0], 40) << "occlusion unchanged";
      EXPECT_EQ(t[2], 7) << "metallic unchanged";
      EXPECT_EQ(t[3], 200);
    }
  }
  // A colour texture is never tuned.
  auto colour = prepare_env_texture(png("rock_orm_c.png", 1, 1, {40, 0, 7, 255}), true, std::nullopt, std::nullopt);
  ASSERT_TRUE(colour);
  // Green 0 would have come out as 122 had the roughness remap run, so 0 proves that the colour
  // flag switched it off.
  EXPECT_EQ(level0(*colour, 0, 0)[1], 0);
}

// A normal is decoded to -1..1, its x and y are multiplied by the strength, and the vector is
// brought back to unit length before it is encoded again.
TEST_F(TextureFolder, NormalMapsAreScaledAndRenormalised) {
  struct Case {
    const char* name;
    std::optional<SurfaceValues> surfaces;
    std::array<int, 3> expected;
  };
  // The texel 200, 60, 230 decodes to about (0.569, -0.529, 0.804). Strength 1.35 makes it (0.768,
  // -0.715, 0.804) with length 1.32, and dividing by that gives 202, 59, 205. Strength 1 changes
  // the bytes too, because the source is not of unit length. Strength 0 leaves only z, the flat
  // normal.
  const Case cases[] = {
      {"rock_nrm.png", std::nullopt, {202, 59, 205}},
      {"grass_nrm.png", std::nullopt, {195, 65, 216}},
      {"rock_nrm.png", SurfaceValues{0.48f, 0.5f, 0.25f, 1.0f}, {192, 67, 219}},
      {"rock_nrm.png", SurfaceValues{0.48f, 0.5f, 0.25f, 0.0f}, {128, 128, 255}},
  };
  for (const Case& c : cases) {
    auto img = prepare_env_texture(png(c.name, 2, 1, {200, 60, 230, 255, 128, 128, 255, 255}), false, c.surfaces,
                                   std::nullopt);
    ASSERT_TRUE(img) << img.error();
    const auto t = level0(*img, 0, 0);
    EXPECT_EQ((std::array<int, 3>{t[0], t[1], t[2]}), c.expected) << c.name;
    // The second texel is the flat normal, which has to stay 128, 128, 255 at every strength; a
    // drift here would tilt plain surfaces.
    const auto flat = level0(*img, 1, 0);
    EXPECT_EQ((std::array<int, 3>{flat[0], flat[1], flat[2]}), (std::array<int, 3>{128, 128, 255})) << c.name;
  }
  // The name ends like a normal map's, but the colour flag decides, so the bytes come through
  // untouched.
  auto colour = prepare_env_texture(png("c_nrm.png", 1, 1, {200, 60, 230, 255}), true, std::nullopt, std::nullopt);
  ASSERT_TRUE(colour);
  EXPECT_EQ(level0(*colour, 0, 0), (std::array<int, 4>{200, 60, 230, 255}));
}

TEST_F(TextureFolder, ColumnCropsKeepTheirSpan) {
  // Red holds the column number, so the first red value of a cropped image tells which source
  // column it starts at. A byte can number 256 columns, the widest case below.
  auto ramp = [](std::uint32_t w) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t x = 0; x < w; ++x) out.insert(out.end(), {static_cast<std::uint8_t>(x), 0, 0, 255});
    return out;
  };
  struct Case {
    std::uint32_t width;
    ColumnCrop crop;
    std::uint32_t first, count;
  };
  // A crop starts at u_start * width rounded down: 0.25 of 256 is column 64, and 0.75 ends at 192,
  // so 128 columns remain. Reversed bounds and a sliver such as 0.999..1 of 10 columns still keep
  // one column, since an image may not be empty. Bounds outside 0..1 are clamped to the sheet.
  const Case cases[] = {{256, {0.25f, 0.75f}, 64, 128},
                        {256, {0.75f, 0.25f}, 192, 1},
                        {10, {0.999f, 1.0f}, 9, 1},
                        {10, {-1.0f, 2.0f}, 0, 10}};
  for (const Case& c : cases) {
    auto img = prepare_env_texture(png("ramp.png", c.width, 1, ramp(c.width)), true, std::nullopt, c.crop);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width(), c.count) << c.crop.u_start << ".." << c.crop.u_end;
    EXPECT_EQ(level0(*img, 0, 0)[0], static_cast<int>(c.first));
  }
}

// A missing file and one that is no image both come back as an error value, not as an exception or
// a blank texture. The stream for the junk file is a temporary that closes at the end of its
// statement, so the text is on disk before it is read.
TEST_F(TextureFolder, UnreadableFilesAreErrors) {
  EXPECT_FALSE(prepare_env_texture(root / "missing.png", true, std::nullopt, std::nullopt));
  { std::ofstream(root / "junk.png") << "not an image"; }
  EXPECT_FALSE(prepare_env_texture(root / "junk.png", true, std::nullopt, std::nullopt));
}

TEST_F(TextureFolder, LoadedTexturesAreCachedByPathAndColourAndFailuresAreNot) {
  png("t/a.png", 2, 2, solid(2, 2, {1, 2, 3, 255}));
  EnvTextures textures;
  engine::Assets<engine::Image> images;
  std::optional<fs::path> folder = root;
  EnvTextureContext ctx{textures, folder, std::nullopt, images};
  const auto colour = load_env_texture(ctx, std::string("t/a.png"), true);
  const auto again = load_env_texture(ctx, std::string("t/a.png"), true);
  // The same file is asked for as data. It needs a separate image because the texture format
  // differs, so the colour flag has to be part of the cache key.
  const auto data = load_env_texture(ctx, std::string("t/a.png"), false);
  ASSERT_TRUE(colour && again && data);
  EXPECT_EQ(colour->id(), again->id());
  EXPECT_NE(colour->id(), data->id());
  EXPECT_EQ(textures.texture_cache.size(), 2u);
  // A material without this map passes no path and gets no handle.
  EXPECT_FALSE(load_env_texture(ctx, std::nullopt, true));
  LogCapture log;
  EXPECT_FALSE(load_env_texture(ctx, std::string("t/none.png"), true));
  EXPECT_FALSE(load_env_texture(ctx, std::string("t/none.png"), true));
  // Two failed loads log two lines: the failure is not remembered, so the file is tried again each
  // time and would be found once it exists.
  EXPECT_EQ(log.count("V2A environment: " + (root / "t/none.png").string() + ": "), 2u) << log.text();
  std::optional<fs::path> none;
  EnvTextureContext rootless{textures, none, std::nullopt, images};
  // Without a selected folder there is nothing to resolve the relative path against, so the load
  // gives nothing.
  EXPECT_FALSE(load_env_texture(rootless, std::string("t/b.png"), true));
}

// A sheet of W x 24 texels whose listed 16-column blocks are flat and the others noisy.
std::vector<std::uint8_t> sheet(std::uint32_t w, const std::vector<std::uint32_t>& flat_blocks) {
  // Filling with 255 first makes every texel opaque, as the loop sets only red, green and blue.
  std::vector<std::uint8_t> out(std::size_t{w} * 24 * 4, 255);
  for (std::uint32_t y = 0; y < 24; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool flat = std::find(flat_blocks.begin(), flat_blocks.end(), x / 16) != flat_blocks.end();
      // 37 leaves remainder 2 on division by 7, so the residue moves by 2 for each column and 3
      // for each row. Neighbouring texels thus always differ in a noisy block, and the values run
      // from 0 to 180, within a byte.
      const auto v = static_cast<std::uint8_t>(flat ? 100 : ((x * 37 + y * 3) % 7) * 30);
      auto* p = &out[(std::size_t{y} * w + x) * 4];
      p[0] = p[1] = p[2] = v;
    }
  return out;
}

TEST(WallSheets, CleanColumnsAreMeasuredByBlock) {
  // Blocks 0 and 1 are flat at the left and 61 to 63 at the right. The clean run is columns 32 to
  // 976, and 32 / 1024 and 976 / 1024 are the expected bounds.
  auto c = measure_clean_columns(sheet(1024, {0, 1, 61, 62, 63}), 1024, 24);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->u_start, 0.03125f);
  EXPECT_FLOAT_EQ(c->u_end, 0.953125f);
  // 200 columns hold 12 whole blocks, and the 8 columns left over are dropped although they are
  // noisy. The span is therefore 16 / 200 to 192 / 200.
  c = measure_clean_columns(sheet(200, {0}), 200, 24);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->u_start, 0.08f);
  EXPECT_FLOAT_EQ(c->u_end, 0.96f);
  EXPECT_FALSE(measure_clean_columns(sheet(1024, {}), 1024, 24)) << "a clean sheet is whole";
  // Nine of the 16 blocks are flat, so the clean run of 7 is less than half of the sheet and no
  // crop is offered.
  EXPECT_FALSE(measure_clean_columns(sheet(256, {0, 1, 2, 3, 4, 5, 6, 7, 8}), 256, 24)) << "under half";
  EXPECT_FALSE(measure_clean_columns(sheet(63, {0}), 63, 24)) << "too narrow";
  // The last argument is a block number, not a texel column: block 1 covers columns 16 to 31.
  EXPECT_TRUE(column_has_flat_patches(sheet(64, {1}), 64, 24, 1));
  EXPECT_FALSE(column_has_flat_patches(sheet(64, {1}), 64, 24, 2));
}

// The two levels give material names their roles: "wall" is a wall sheet, "stone" a cathedral
// ground and "grass" a town ground. A name may be missing from the map, as long as the test does
// not ask for that material.
v2a_env::EnvFile contract_with(std::map<std::string, v2a_env::EnvMaterial> materials) {
  v2a_env::EnvFile f;
  f.materials = std::move(materials);
  v2a_env::EnvLevel cathedral;
  cathedral.walls = "wall";
  cathedral.ground.emplace_back().material = "stone";
  f.levels["cathedral"] = cathedral;
  v2a_env::EnvLevel town;
  town.ground.emplace_back().material = "grass";
  f.levels["town"] = town;
  return f;
}

TEST_F(TextureFolder, MaterialsFollowTheirVariantAndContract) {
  v2a_env::EnvMaterial plain;
  v2a_env::EnvMaterial dirt;
  dirt.tint = {1, 1, 1};
  v2a_env::EnvMaterial flipped;
  flipped.normal = "n_nrm.png";
  flipped.normal_convention = "tangent_positive_y";
  // Only the convention differs from the copied material, so the differing flip flag below can
  // come from nothing else.
  v2a_env::EnvMaterial directx = flipped;
  directx.normal_convention = "v2a_directx";
  v2a_env::EnvMaterial relief;
  relief.height = "h.png";
  relief.repeat_m = 4.0f;
  relief.height_contract = v2a_env::EnvHeightContract{true, "white_recessed", 0.02f};
  png("n_nrm.png", 1, 1, {128, 128, 255, 255});
  png("h.png", 1, 1, {128, 128, 128, 255});
  auto contract = contract_with({{"plain", plain},
                                 {"a1_dirt", dirt},
                                 {"A1_DIRT", dirt},
                                 {"flipped", flipped},
                                 {"directx", directx},
                                 {"relief", relief},
                                 {"stone", plain},
                                 {"grass", plain}});
  EnvTextures textures;
  engine::Assets<engine::Image> images;
  engine::Assets<engine::StandardMaterial> materials;
  std::optional<fs::path> folder = root;
  EnvMaterialContext ctx{contract, folder, textures, images, materials};

  // An unknown name gives no handle and leaves no cache entry behind.
  EXPECT_FALSE(env_material("unknown", 0, ctx));
  EXPECT_TRUE(textures.material_cache.empty());
  const auto p0 = env_material("plain", 0, ctx), p200 = env_material("plain", 200, ctx);
  const auto p3 = env_material("plain", 3, ctx), p7 = env_material("plain", 7, ctx);
  ASSERT_TRUE(p0 && p200 && p3 && p7);
  EXPECT_NE(p0->id(), p200->id());
  // Variants 3 and 7 resolve to one shared material with depth bias 4, so a change made through
  // one handle is seen by both.
  EXPECT_EQ(p3->id(), p7->id());
  EXPECT_EQ(materials.get(*p3)->depth_bias, 4);
  EXPECT_EQ(materials.get(*p0)->depth_bias, 0);
  // Variant 200 is the one for walls: it is drawn from both sides, so back faces must not be
  // culled.
  EXPECT_TRUE(materials.get(*p200)->double_sided);
  EXPECT_FALSE(materials.get(*p200)->cull_mode);
  EXPECT_EQ(materials.get(*p0)->cull_mode, engine::Face::Back);
  EXPECT_FLOAT_EQ(materials.get(*p0)->reflectance, 0.25f);

  // This name has a built-in tint that applies although the contract says white. The match is
  // case-sensitive: the same material listed as A1_DIRT keeps its red of 1.
  const auto dirt_colour = materials.get(*env_material("a1_dirt", 0, ctx))->base_color;
  const auto expected = engine::Color::srgb(0.86f, 0.82f, 0.75f);
  EXPECT_FLOAT_EQ(dirt_colour.r, expected.r);
  EXPECT_FLOAT_EQ(dirt_colour.b, expected.b);
  EXPECT_FLOAT_EQ(materials.get(*env_material("A1_DIRT", 0, ctx))->base_color.r, 1.0f);

  EXPECT_FALSE(materials.get(*env_material("flipped", 0, ctx))->flip_normal_map_y);
  EXPECT_TRUE(materials.get(*env_material("directx", 0, ctx))->flip_normal_map_y);

  // Parallax records: the plain and wall variants only, scale depth / repeat capped at 0.012.
  const auto r0 = env_material("relief", 0, ctx);
  ASSERT_TRUE(textures.parallax_maps.contains(r0->id()));
  // A depth of 0.02 over a repeat of 4 gives 0.005, which is below the cap.
  EXPECT_FLOAT_EQ(textures.parallax_maps.at(r0->id()).second, 0.005f);
  EXPECT_FALSE(textures.parallax_maps.contains(env_material("relief", 5, ctx)->id()));
  struct Case {
    float depth, repeat;
    const char* polarity;
    std::optional<float> scale;
  };
  // 0.04 / 2 is 0.02 and is cut to 0.012. 0.05 / 4 is 0.0125 and only just over the cap, yet it
  // gets no record: here the depth itself is refused. The raised polarity gets none either, at a
  // depth that is accepted when recessed.
  for (const Case& c : {Case{0.04f, 2.0f, "white_recessed", 0.012f}, Case{0.05f, 4.0f, "white_recessed", {}},
                        Case{0.02f, 4.0f, "white_raised", {}}}) {
    auto variant = relief;
    variant.repeat_m = c.repeat;
    variant.height_contract->depth_scale_m = c.depth;
    variant.height_contract->polarity = c.polarity;
    auto one = contract_with({{"r", variant}});
    // Every case uses the name "r", so each needs an empty cache; a shared one would hand back the
    // first case's material.
    EnvTextures t;
    EnvMaterialContext one_ctx{one, folder, t, images, materials};
    const auto m = env_material("r", 0, one_ctx);
    ASSERT_TRUE(m);
    if (c.scale)
      EXPECT_FLOAT_EQ(t.parallax_maps.at(m->id()).second, *c.scale);
    else
      EXPECT_TRUE(t.parallax_maps.empty()) << c.depth << " " << c.polarity;
  }
  // A stone surface (a cathedral ground) takes the surface values' reflectance, the defaults before any.
  EXPECT_TRUE(v2a_env::level_uses_material(contract, "stone"));
  EXPECT_FALSE(v2a_env::level_uses_material(contract, "grass"));
  EXPECT_FLOAT_EQ(materials.get(*env_material("stone", 0, ctx))->reflectance, 0.25f);
  textures.applied_surfaces = SurfaceValues{0.4f, 0.5f, 0.6f, 1.0f};
  // Variant 0 of the stone was built just above with the defaults, so another variant is asked for
  // to see a build that uses the new values.
  EXPECT_FLOAT_EQ(materials.get(*env_material("stone", 200, ctx))->reflectance, 0.6f);
}

// The look's surface values reach the stone materials already built: reflectance, and the roughness of
// their ORM maps prepared again in place; the same values again change nothing, and other materials stay.
TEST_F(TextureFolder, NewSurfaceValuesAreRebakedIntoTheStoneMaterials) {
  v2a_env::EnvMaterial stone;
  stone.orm = "stone_orm.png";
  stone.normal = "stone_nrm.png";
  v2a_env::EnvMaterial grass;
  grass.orm = "grass_orm.png";
  png("stone_orm.png", 1, 1, {40, 128, 7, 255});
  png("stone_nrm.png", 1, 1, {128, 128, 255, 255});
  png("grass_orm.png", 1, 1, {40, 128, 7, 255});
  auto contract = contract_with({{"stone", stone}, {"grass", grass}});
  EnvTextures textures;
  engine::Assets<engine::Image> images;
  engine::Assets<engine::StandardMaterial> materials;
  std::optional<fs::path> folder = root;
  EnvMaterialContext ctx{contract, folder, textures, images, materials};
  const auto stone_material = env_material("stone", 0, ctx), grass_material = env_material("grass", 0, ctx);
  ASSERT_TRUE(stone_material && grass_material);
  // The handle is kept from before the rebake. Reading new texels through it later shows that the
  // image was replaced under the same id, which materials that hold the handle rely on.
  const auto orm = *materials.get(*stone_material)->metallic_roughness_texture;
  const int before = level0(*images.get(orm), 0, 0)[1];

  EXPECT_FALSE(rebake_stone_surfaces(ctx, SurfaceValues{})) << "the defaults the materials were built with";
  // For green 128 these values give -0.08 + 0.9 * 0.502 = 0.372, which is 95, well away from the
  // 186 of the defaults.
  const SurfaceValues v2a{-0.08f, 0.9f, 0.5f, 1.7f};
  EXPECT_EQ(rebake_stone_surfaces(ctx, v2a), 2u) << "the normal and ORM maps of the stone";
  EXPECT_FLOAT_EQ(materials.get(*stone_material)->reflectance, 0.5f);
  EXPECT_FLOAT_EQ(materials.get(*grass_material)->reflectance, 0.25f);
  // The reference is prepared from the file. Remapping the already tuned texel instead would apply
  // the curve twice and give about 147, not 95.
  auto expected = prepare_env_texture(root / "stone_orm.png", false, v2a, std::nullopt);
  ASSERT_TRUE(expected);
  EXPECT_EQ(level0(*images.get(orm), 0, 0), level0(*expected, 0, 0));
  EXPECT_NE(level0(*images.get(orm), 0, 0)[1], before);
  // The second call finds the values already recorded in applied_surfaces and does no work, so
  // repeating it is cheap.
  EXPECT_FALSE(rebake_stone_surfaces(ctx, v2a));
  EXPECT_EQ(textures.applied_surfaces, v2a);
}

// The stone surfaces system: its first values are only recorded while nothing is built (no log line, with
// the defaults or without); a later change reaches the blended stone ground, and a blend that left its
// store leaves the list.
TEST_F(TextureFolder, StoneSurfacesStartQuietlyAndFollowTheLookIntoBlendedStone) {
  v2a_env::EnvMaterial stone;
  stone.orm = "stone_orm.png";
  png("stone_orm.png", 1, 1, {40, 128, 7, 255});
  // Builds a fresh world with the resources the system works on. Without a look the LookSettings
  // resource is left out altogether, which is a different case from one that holds the defaults.
  const auto world_with = [&](std::optional<look::SurfaceLook> look) {
    auto world = std::make_unique<ecs::World>();
    v2a_env::V2aEnvState state;
    state.contract = contract_with({{"stone", stone}, {"grass", {}}});
    state.selected_dir = root;
    world->insert_resource(std::move(state));
    world->insert_resource(EnvTextures{});
    world->insert_resource(engine::Assets<engine::Image>{});
    world->insert_resource(engine::Assets<engine::StandardMaterial>{});
    world->insert_resource(engine::Assets<TerrainMaterial>{});
    if (look) {
      look::LookSettings settings;
      settings.surfaces = *look;
      world->insert_resource(std::move(settings));
    }
    return world;
  };
  const look::SurfaceLook tuned{0.3f, 0.7f, 0.6f, 1.1f};
  for (const std::optional<look::SurfaceLook>& look :
       {std::optional<look::SurfaceLook>{}, std::optional(look::SurfaceLook{}), std::optional(tuned)}) {
    auto world = world_with(look);
    // The capture has to start before the system runs, or a line logged by it would be missed.
    LogCapture log;
    apply_stone_surfaces(*world);
    const look::SurfaceLook v = look.value_or(look::SurfaceLook{});
    EXPECT_EQ(world->resource<EnvTextures>().applied_surfaces,
              (SurfaceValues{v.roughness_bias, v.roughness_scale, v.reflectance, v.normal_strength}));
    EXPECT_EQ(log.text(), "");
  }

  auto world = world_with(std::nullopt);
  // This first run records the defaults while nothing is built; the run further down then counts
  // as a change.
  apply_stone_surfaces(*world);
  const std::optional<fs::path> root_dir = root;
  EnvMaterialContext ctx{*world->resource<v2a_env::V2aEnvState>().contract, root_dir,
                         world->resource_mut<EnvTextures>(), world->resource_mut<engine::Assets<engine::Image>>(),
                         world->resource_mut<engine::Assets<engine::StandardMaterial>>()};
  const auto top = env_material("stone", 0, ctx);
  ASSERT_TRUE(top);
  auto& blends = world->resource_mut<engine::Assets<TerrainMaterial>>();
  // The reference points into the store of standard materials. The blends are added to a different
  // store, so it stays valid while they are built.
  const engine::StandardMaterial& base = *world->resource<engine::Assets<engine::StandardMaterial>>().get(*top);
  const auto first = blends.add(build_terrain_blend_material(base, base, 1.0f, std::nullopt, 1.0f));
  const auto gone = blends.add(build_terrain_blend_material(base, base, 1.0f, std::nullopt, 1.0f));
  const auto last = blends.add(build_terrain_blend_material(base, base, 1.0f, std::nullopt, 1.0f));
  // This blend is built exactly like the others but not listed. That it keeps 0.25 shows that the
  // list decides what is updated, not the look of the material.
  const auto other = blends.add(build_terrain_blend_material(base, base, 1.0f, std::nullopt, 1.0f));
  auto& listed = world->resource_mut<EnvTextures>().stone_blends;
  listed = {first.id(), gone.id(), last.id()};
  // The removed blend sits in the middle, so the system has to drop an entry and still reach the
  // one after it.
  blends.remove(gone.id());

  look::LookSettings settings;
  settings.surfaces.reflectance = 0.6f;  // only the reflectance: the maps are re-derived all the same
  world->insert_resource(settings);
  LogCapture log;
  apply_stone_surfaces(*world);
  // The count is 1 because this stone has an ORM map but no normal map.
  EXPECT_TRUE(log.contains("stone surfaces roughness 0.48 + 0.5 x source, reflectance 0.6, normal x1.35: 1 maps"))
      << log.text();
  EXPECT_EQ(world->resource<EnvTextures>().stone_blends,
            (std::vector<engine::AssetId<TerrainMaterial>>{first.id(), last.id()}));
  const auto& store = world->resource<engine::Assets<TerrainMaterial>>();
  EXPECT_FLOAT_EQ(store.get(first)->base.reflectance, 0.6f);
  EXPECT_FLOAT_EQ(store.get(last)->base.reflectance, 0.6f);
  EXPECT_FLOAT_EQ(store.get(other)->base.reflectance, 0.25f) << "not a listed stone blend";
  EXPECT_FLOAT_EQ(world->resource<engine::Assets<engine::StandardMaterial>>().get(*top)->reflectance, 0.6f);
}

TEST_F(TextureFolder, AWallMaterialCropsItsTexturesToTheCleanColumns) {
  // Block 0 is flat, so the crop starts at column 16 and ends at 192, the last whole block. That
  // leaves the 176 columns checked at the end.
  png("wall.png", 200, 24, sheet(200, {0}));
  v2a_env::EnvMaterial wall;
  wall.albedo = "wall.png";
  auto contract = contract_with({{"wall", wall}});
  EnvTextures textures;
  engine::Assets<engine::Image> images;
  engine::Assets<engine::StandardMaterial> materials;
  std::optional<fs::path> folder = root;
  EnvMaterialContext ctx{contract, folder, textures, images, materials};
  LogCapture log;
  const auto m = env_material("wall", 200, ctx);
  ASSERT_TRUE(m);
  EXPECT_TRUE(log.contains("V2A environment: wall wall cropped to the clean columns 0.080..0.960 of its sheet"))
      << log.text();
  const auto& texture = *materials.get(*m)->base_color_texture;
  EXPECT_EQ(images.get(texture)->width(), 176u);
}

// The prefetch decodes exactly as the material builder does; the texture cache takes a finished image
// instead of reading the file again, and a tuned texture is prepared from the file itself.
TEST_F(TextureFolder, PrefetchedTexturesAreTheBuildersOwnAndTakenByTheCache) {
  const fs::path a = png("p/a.png", 3, 2, solid(3, 2, {200, 100, 50, 255}));
  const fs::path b = png("p/b_nrm.png", 4, 4, solid(4, 4, {128, 128, 255, 255}));
  // The prefetch takes an optional image, so the error text of a failed decode is dropped here and
  // the slot simply ends up without an image.
  const GroundLoader decode = [](const fs::path& path, bool colour) -> std::optional<GroundImage> {
    auto image = load_ground_image(path, colour);
    return image ? std::optional(std::move(*image)) : std::nullopt;
  };
  run_terrain_prefetch(plan_prefetch_slots({{a, true}, {b, false}, {root / "p/none.png", true}}), decode, 2);
  const auto expected = prepare_env_texture(a, true, std::nullopt, std::nullopt);
  ASSERT_TRUE(expected);
  const std::optional<GroundImage> taken = prefetch_take_image(a, true);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, *expected);
  EXPECT_FALSE(prefetch_take_image(root / "p/none.png", true)) << "a failed decode";
  const auto normal = prefetch_take_image(b, false);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->format, engine::TextureFormat::Rgba8Unorm);

  run_terrain_prefetch(plan_prefetch_slots({{a, true}}), decode, 1);
  // The file is overwritten after the decode. The load below still shows 200, 100, 50, which can
  // only come from the prefetched image.
  png("p/a.png", 3, 2, solid(3, 2, {1, 1, 1, 255}));
  EnvTextures textures;
  engine::Assets<engine::Image> images;
  std::optional<fs::path> folder = root;
  EnvTextureContext ctx{textures, folder, std::nullopt, images};
  const auto handle = load_env_texture(ctx, std::string("p/a.png"), true);
  ASSERT_TRUE(handle);
  EXPECT_EQ(level0(*images.get(*handle), 0, 0), (std::array<int, 4>{200, 100, 50, 255}));
  // Now the prefetched image holds the old 1s and the file the new 7s. With surface values in the
  // context the load must give 7, because the prefetch decoded without them.
  run_terrain_prefetch(plan_prefetch_slots({{a, false}}), decode, 1);
  png("p/a.png", 3, 2, solid(3, 2, {7, 7, 7, 255}));
  EnvTextureContext tuned{textures, folder, SurfaceValues{}, images};
  const auto own = load_env_texture(tuned, std::string("p/a.png"), false);
  ASSERT_TRUE(own);
  EXPECT_EQ(level0(*images.get(*own), 0, 0)[0], 7);
  // Prefetched images are held outside any object of the test, and the last one was not taken, so
  // it is dropped here before another test runs.
  prefetch_clear();
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
