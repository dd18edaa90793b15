// The town-portal export over a storage held in memory: the resource names found in particle files, the
// files and manifest it returns, resolution of "_lod0" models, stale unit references, the recipe
// digests of the code that built it, and the failures that end it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "convert_fixture.hpp"
#include "digest/sha256.hpp"
#include "glb_checks.hpp"
#include "portal_storage.hpp"
#include "ui/image.hpp"
#include "value/json.hpp"
#include "vfx/town_portal.hpp"

namespace {

namespace vfx = v2a_convert::vfx;
using namespace v2a_convert_test;
using v2a_convert::value::to_json;
using v2a_convert::value::Value;

// Each case pairs a raw text with the exact list of names expected. Names come back in lower case
// with forward slashes, and a repeated name is listed once.
TEST(ParticleFiles, ResourceNamesStandingInTheText) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  };
  // A candidate runs from the "data/hd/" prefix to a known suffix, and a blank or control byte in
  // between spoils it. In "data/hd/u/p.json.skeleton.animation" three suffixes fit, and the one
  // ending soonest, .json, wins. In "data/hd/a\x02.texture data/hd/b.texture" the first prefix
  // yields nothing, but the search goes on and finds the second name.
  const Case cases[] = {
      {"upper case and backslashes, then a model running into a second name",
       std::string("DATA\\HD\\FX\\A.TEXTURE\x01") + "data/hd/m/ring.modeldata/hd/fx/a.texture",
       {"data/hd/fx/a.texture", "data/hd/m/ring.model"}},
      {"a texture beyond a blank yields nothing; the model before it wins",
       "data/hd/m/x.model_y z.texture",
       {"data/hd/m/x.model"}},
      {"the first suffix beyond a control byte ends the search for that suffix",
       std::string("data/hd/a\x02.texture data/hd/b.texture"),
       {"data/hd/b.texture"}},
      {"the shortest candidate of the six suffixes", "data/hd/u/p.json.skeleton.animation", {"data/hd/u/p.json"}},
      {"every suffix counts",
       "data/hd/a.particles|data/hd/b.skeleton|data/hd/c.animation|data/hd/d-e_f.json",
       {"data/hd/a.particles", "data/hd/b.skeleton", "data/hd/c.animation", "data/hd/d-e_f.json"}},
      {"no suffix at all", "data/hd/nothing here", {}},
      {"a prefix cut short", "data/h", {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(vfx::embedded_resources(bytes), c.names) << c.what;
  }
}

class Portal : public ::testing::Test {
 protected:
  // Rebuilds the storage from scratch. The failure test also calls it by hand to undo one case's
  // edits before the next. Only the files and their flat images are replaced; other state in the
  // access object, such as its prefetch log, is left as it was.
  void SetUp() override {
    PortalStorage s = portal_storage();
    access.files = std::move(s.files);
    access.grfl = std::move(s.grfl);
  }
  MemoryAccess access;
};

TEST(StaleReferences, UnresolvedPathsKeepTheirTextsInOrder) {
  const v2a_convert::storage::Listing listing{"data/hd/vfx/a.texture", "data/hd/vfx/b_lod0.model"};
  // No references give an empty array, not null.
  EXPECT_EQ(to_json(vfx::collect_stale_references({}, listing)), "[]");
  // The first three resolve: one directly, one through its "_lod0" file, and one after lowering
  // its case and turning its slashes. The other three do not, and C.texture appears twice in the
  // result because repeats are kept.
  const auto stale = vfx::collect_stale_references({{"textures", "data/hd/vfx/a.texture"},
                                                    {"models", "data/hd/vfx/b.model"},
                                                    {"textures", "Data\\HD\\VFX\\A.texture"},
                                                    {"textures", "Data\\HD\\VFX\\C.texture"},
                                                    {"models", "data/hd/vfx/c.model"},
                                                    {"textures", "Data\\HD\\VFX\\C.texture"}},
                                                   listing);
  // The expected text is a raw string, so each doubled backslash is the JSON escape of a single
  // one in the requested path.
  EXPECT_EQ(to_json(stale), R"([{"category":"textures","requested":"Data\\HD\\VFX\\C.texture"},)"
                            R"({"category":"models","requested":"data/hd/vfx/c.model"},)"
                            R"({"category":"textures","requested":"Data\\HD\\VFX\\C.texture"}])");
}

// Runs one export and checks its parts against each other: the file list, the manifest fields, the
// digests recomputed from the bytes, and the calls made on the storage.
TEST_F(Portal, ExportsTexturesMeshesAndTheManifest) {
  auto out = vfx::build_town_portal(access, "fx-1");
  // Stops here on failure, since everything below reads the result.
  ASSERT_TRUE(out) << out.error().text;
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : out->files) paths.push_back(path);
  // Meshes sort before the manifest, the manifest before the textures.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "vfx/town_portal/meshes/portal_ring_lod0.glb", "vfx/town_portal/portal.resolved.json",
                       "vfx/town_portal/textures/t_fx_noise_cells_conviction.png",
                       "vfx/town_portal/textures/t_fx_noise_cells_conviction_glow_02_hilights.png",
                       "vfx/town_portal/textures/t_fx_noise_goopy_03_meshdissolve.png",
                       "vfx/town_portal/textures/t_fx_portal_gradient_03.png"}));
  const std::string text = text_of(out->files.at("vfx/town_portal/portal.resolved.json"));
  // The manifest is returned both as a value and as a file, and the two must agree byte for byte.
  EXPECT_EQ(text, v2a_convert::value::to_pretty_json(out->manifest));
  // The text ends at the closing brace, with no newline after it.
  EXPECT_TRUE(text.ends_with("\n}"));
  const Value& m = out->manifest;
  EXPECT_EQ(m["game_build"], Value("fx-1"));
  EXPECT_EQ(m["schema_version"], Value(1));
  EXPECT_EQ(m["unit"], Value("data/hd/objects/vfx_only/town_portal.json"));
  EXPECT_EQ(m["particle"], Value(PORTAL_PARTICLE));
  EXPECT_EQ(m["mesh_units"], Value("metres"));
  EXPECT_EQ(m["particle_playback"],
            Value("not_decoded; genuine source fields and geometry for host-authored animation"));

  // All four textures the host loads by name, with their formats.
  struct Texture {
    const char* name;
    int format;
    const char* decode;
    const char* channels;
    bool srgb;
    int width, height;
  };
  const Texture textures[] = {{"t_fx_noise_cells_conviction", 31, "RGBA8", "RGBA", false, 1, 2},
                              {"t_fx_noise_cells_conviction_glow_02_hilights", 58, "BC1", "RGBA", true, 4, 4},
                              {"t_fx_noise_goopy_03_meshdissolve", 63, "BC4", "R", false, 4, 4},
                              {"t_fx_portal_gradient_03", 65, "BC5", "RG", false, 4, 4}};
  // Four entries come from three distinct names in the particle file plus the gradient; the noise
  // texture named twice counts once.
  EXPECT_EQ(m["textures"].size(), 4u);
  for (const Texture& t : textures) {
    const Value& r = m["textures"][t.name];
    EXPECT_EQ(r["source_format"], Value(t.format)) << t.name;
    EXPECT_EQ(r["decode"], Value(t.decode)) << t.name;
    EXPECT_EQ(r["sample_channels"], Value(t.channels)) << t.name;
    EXPECT_EQ(r["srgb"], Value(t.srgb)) << t.name;
    EXPECT_EQ(r["width"], Value(t.width)) << t.name;
    EXPECT_EQ(r["height"], Value(t.height)) << t.name;
    EXPECT_EQ(r["export_channels"], Value("RGBA8"));
    EXPECT_EQ(r["native_resolution"], Value(true));
    const std::string png = std::string("vfx/town_portal/textures/") + t.name + ".png";
    EXPECT_EQ(r["png"], Value(png));
    // This digest covers the exported PNG, whereas source_sha256 below covers the files as stored.
    EXPECT_EQ(r["sha256"], Value(v2a_convert::digest::sha256_hex(out->files.at(png))));
  }
  auto raw =
      v2a_convert::ui::decode_png_rgba(out->files.at("vfx/town_portal/textures/t_fx_noise_cells_conviction.png"));
  ASSERT_TRUE(raw);
  // The eight source bytes come back unchanged, so colours are neither reordered nor multiplied by
  // alpha.
  EXPECT_EQ(raw->rgba, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));

  // The model named "portal_ring.model" came from its "_lod0" file.
  EXPECT_EQ(
      to_json(m["meshes"]),
      R"({"portal_ring_lod0":{"bounds_max_m":[0.5,2.0,0.5],"bounds_min_m":[-0.5,0.0,-0.5],)"
      R"("glb":"vfx/town_portal/meshes/portal_ring_lod0.glb","native_vertex_color_preserved":true,)"
      R"("requested":"data/hd/vfx/meshes/portal_ring.model","sha256":")" +
          v2a_convert::digest::sha256_hex(out->files.at("vfx/town_portal/meshes/portal_ring_lod0.glb")) +
          R"(","source":"data/hd/vfx/meshes/portal_ring_lod0.model","triangles":2,"uv_v_flipped_from_maya":true}})");
  const auto& glb = out->files.at("vfx/town_portal/meshes/portal_ring_lod0.glb");
  expect_valid_glb(glb);
  // The mesh carries a placeholder material name and no embedded images; the textures are exported
  // as separate PNG files.
  EXPECT_EQ(glb_json(glb)["materials"][0]["name"], Value("particle_shader_required"));
  EXPECT_TRUE(glb_json(glb)["images"].is_null());

  // Every source read, the unit's hash over its byte-order mark included.
  const Value& sources = m["source_sha256"];
  std::vector<std::string> read;
  // The object is walked in key order, which the expected list below relies on. Looking each path
  // up with at() throws if the manifest names a source the storage does not hold.
  for (const auto& [path, sha] : *sources.as_object()) {
    read.push_back(path);
    EXPECT_EQ(sha, Value(v2a_convert::digest::sha256_hex(access.files.at(path)))) << path;
  }
  // The second particle file is listed because the first one names it. portal_open.animation is in
  // the storage too, but does not appear here: its reference resolves without its bytes being
  // hashed.
  EXPECT_EQ(read,
            (std::vector<std::string>{
                "data/hd/objects/vfx_only/town_portal.json", "data/hd/objects/vfx_only/town_portal_state.json",
                "data/hd/vfx/meshes/portal_ring_lod0.model", "data/hd/vfx/particles/objects/portal_sparks.particles",
                PORTAL_PARTICLE, "data/hd/vfx/textures/dissolve/t_fx_noise_goopy_03_meshdissolve.texture",
                "data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture",
                "data/hd/vfx/textures/noise/t_fx_noise_cells_conviction.texture",
                "data/hd/vfx/textures/noise/t_fx_noise_cells_conviction_glow_02_hilights.texture"}));
  // References keep the order in which they are met: the unit's own first, then those from the
  // state file it names. Entries without a path or filename add nothing.
  EXPECT_EQ(to_json(m["stale_unit_references"]),
            R"([{"category":"json","requested":"data/hd/objects/vfx_only/missing_state.json"},)"
            R"({"category":"skeletons","requested":"data/hd/objects/vfx_only/missing.skeleton"},)"
            R"({"category":"animations","requested":"data/hd/objects/vfx_only/missing_close.animation"}])");

  // One batch fetches every resolved source, in request order, before any is read.
  ASSERT_EQ(access.prefetches.size(), 1u);
  EXPECT_EQ(access.prefetches[0].front(), "data/hd/vfx/meshes/portal_ring_lod0.model");
  // Six is the five distinct names in the particle file plus the gradient. In path order these are
  // the mesh, the sparks file, then the dissolve, gradient and two noise textures, which puts the
  // gradient at index 3.
  EXPECT_EQ(access.prefetches[0].size(), 6u);
  EXPECT_EQ(access.prefetches[0][3], "data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture");

  // The recipe digests are those of each module's sources as built.
  const Value& recipe = m["import_recipe_sha256"];
  std::vector<std::string> modules;
  for (const auto& [file, sha] : *recipe.as_object()) {
    modules.push_back(file);
    // Dropping the four characters of ".cpp" turns a key into its source folder, so "granny.cpp"
    // stands for the folder "granny" and not for a single file.
    const std::filesystem::path folder = std::filesystem::path(V2A_CONVERT_SOURCES) / file.substr(0, file.size() - 4);
    std::vector<std::filesystem::path> sources;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().extension() == ".hpp" || e.path().extension() == ".cpp") sources.push_back(e.path());
    }
    // Directory iteration has no fixed order, and the digest depends on the order of joining, so
    // the paths are sorted first.
    std::sort(sources.begin(), sources.end());
    std::string joined;
    for (const auto& p : sources) joined += read_text(p);
    // The digest is recomputed from the sources on disk, so this fails if they have changed since
    // the code was built.
    EXPECT_EQ(sha, Value(v2a_convert::digest::sha256_hex(joined))) << file;
  }
  // Lists the modules that make up the recipe in key order; adding or removing one there means
  // updating this list.
  EXPECT_EQ(modules, (std::vector<std::string>{"gltf.cpp", "granny.cpp", "model.cpp", "static_model.cpp", "texture.cpp",
                                               "vfx.cpp"}));
}

TEST_F(Portal, ReferencesAllPresentLeaveNoStaleList) {
  // The unit lists this file under "json" and the export reads it, so it needs to hold valid JSON.
  // The skeleton and animation added below get by with arbitrary bytes.
  access.files["data/hd/objects/vfx_only/missing_state.json"] = bytes("{}");
  access.files["data/hd/objects/vfx_only/missing.skeleton"] = bytes("s");
  access.files["data/hd/objects/vfx_only/missing_close.animation"] = bytes("a");
  auto out = vfx::build_town_portal(access, "fx-1");
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(to_json(out->manifest["stale_unit_references"]), "[]");
  // Once present, the second state file is also read and hashed, not merely dropped from the stale
  // list.
  EXPECT_FALSE(out->manifest["source_sha256"]["data/hd/objects/vfx_only/missing_state.json"].is_null());
}

TEST_F(Portal, ModelsOfOneNameKeepTheLaterOne) {
  std::string particle = text_of(access.files.at(PORTAL_PARTICLE));
  // The new name is appended last in the text, yet the original mesh wins below. "Later" therefore
  // means path order, where meshes/other/ comes before meshes/portal_ring, and not the order of
  // appearance.
  particle += " data/hd/vfx/meshes/other/portal_ring_lod0.model";
  access.files[PORTAL_PARTICLE] = bytes(particle);
  // The second model needs both its file bytes and its flat image, as the original has.
  access.files["data/hd/vfx/meshes/other/portal_ring_lod0.model"] = access.files.at(PORTAL_MESH);
  access.grfl["data/hd/vfx/meshes/other/portal_ring_lod0.model"] = access.grfl.at(PORTAL_MESH);
  auto out = vfx::build_town_portal(access, "fx-1");
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->manifest["meshes"].size(), 1u);
  // Manifest entries are keyed by base name, so the two models share one key and the source field
  // shows which of them was kept.
  EXPECT_EQ(out->manifest["meshes"]["portal_ring_lod0"]["source"], Value(PORTAL_MESH));
}

TEST_F(Portal, FailuresEndTheExport) {
  // Copied up front so the case with two equal base names can store a decodable texture under a
  // second path.
  const Bytes gradient = access.files.at("data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture");
  struct Case {
    const char* what;
    std::map<std::string, std::optional<Bytes>> set;  // nothing: the file is removed
    std::string text;
  };
  const std::string unit = "data/hd/objects/vfx_only/town_portal.json";
  const std::string no_dependency = "portal unit has no particle dependency";
  // Each case changes as little as it needs to and expects the exact error text. The missing model
  // is reported under the requested name, not its "_lod0" form. In the base name case the particle
  // file names a gradient from another folder, which collides with the one the export requests
  // itself; textures fail on such a clash, while models keep one of the two.
  const Case cases[] = {
      {"no dependencies", {{unit, bytes("{}")}}, no_dependency},
      {"particles not an array", {{unit, bytes(R"({"dependencies": {"particles": {}}})")}}, no_dependency},
      {"particles empty", {{unit, bytes(R"({"dependencies": {"particles": []}})")}}, no_dependency},
      {"path not a string", {{unit, bytes(R"({"dependencies": {"particles": [{"path": 1}]}})")}}, no_dependency},
      {"the gradient missing",
       {{"data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture", std::nullopt}},
       "missing portal particle resource data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture"},
      {"a model missing in both forms",
       {{PORTAL_MESH, std::nullopt}},
       "missing portal particle resource data/hd/vfx/meshes/portal_ring.model"},
      {"two textures of one base name",
       {{PORTAL_PARTICLE, bytes("data/hd/a/t_fx_portal_gradient_03.texture")},
        {"data/hd/a/t_fx_portal_gradient_03.texture", gradient}},
       "ambiguous texture basename t_fx_portal_gradient_03"},
      {"an undecodable texture",
       {{"data/hd/vfx/textures/noise/t_fx_noise_cells_conviction.texture", bytes("<DE(short")}},
       "truncated texture header"},
  };
  for (const Case& c : cases) {
    // Starts each case from the full storage, so edits from the previous case cannot cause this
    // one's error.
    SetUp();
    for (const auto& [path, content] : c.set) {
      if (content) {
        access.files[path] = *content;
      } else {
        // A removed path leaves both maps, so a model cannot still be found through its flat
        // image.
        access.files.erase(path);
        access.grfl.erase(path);
      }
    }
    auto out = vfx::build_town_portal(access, "fx-1");
    // The error may only be read when the export failed, so a success stops the test here and
    // names the case.
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().text, c.text) << c.what;
  }
  SetUp();
  // The JSON breaks off after the colon. The message comes from parsing, so the test asks only
  // that there is one and does not fix its wording.
  access.files[unit] = bytes("{\"dependencies\": ");
  auto unparsable = vfx::build_town_portal(access, "fx-1");
  ASSERT_FALSE(unparsable);
  EXPECT_FALSE(unparsable.error().text.empty());
}

}  // namespace
