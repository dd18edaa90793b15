// The environment recipe (its keys, defaults and checks, part lists with preset selection and part
// centring) and the environment scene assembly (merged documents with re-based indices, measured and
// recentred bounds, shared buffer views, container and index errors), with the merged GLBs checked by
// the glTF validator and tinygltf.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "convert_fixture.hpp"
#include "environment/recipe.hpp"
#include "environment/scene.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "glb_checks.hpp"
#include "model_fixture.hpp"
#include "static_model/static_model.hpp"
#include "texture/png.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

namespace env = v2a_convert::environment;
using namespace v2a_convert_test;
using v2a_convert::static_model::StaticOutput;
using v2a_convert::value::to_json;
using v2a_convert::value::Value;

// --- the recipe ------------------------------------------------------------------------------------

constexpr const char* PRESET = R"({"entities": [
  {"name": "oak", "components": [
    {"type": "TransformDefinitionComponent", "position": {"x": 10, "y": 5, "z": 20},
     "orientation": {"x": 0, "y": 0.7071067811865476, "z": 0, "w": 0.7071067811865476}, "scale": {"x": 2, "y": 3, "z": 4}},
    {"type": "ModelDefinitionComponent", "filename": "Data/HD/Env/Model/Oak_Tree.model"}]},
  {"name": "edge", "components": [
    {"type": "ModelDefinitionComponent", "filename": "data/hd/env/model/tree_stump.model"},
    {"type": "TransformDefinitionComponent", "position": {"x": 0, "z": 100}}]},
  {"name": "ground", "components": [
    {"type": "TransformDefinitionComponent"}, {"type": "ModelDefinitionComponent", "filename": "data/hd/env/model/tile.model"},
    {"type": "TerrainDefinitionComponent"}]},
  {"name": "outside", "components": [
    {"type": "TransformDefinitionComponent", "position": {"x": -1}},
    {"type": "ModelDefinitionComponent", "filename": "data/hd/env/model/rock.model"}]},
  {"components": [{"type": "TransformDefinitionComponent", "position": {"x": 50, "z": 50}},
                  {"type": "ModelDefinitionComponent", "filename": "data/hd/env/model/rock.model"}]},
  {"name": "empty", "components": []},
  {"name": "no file", "components": [{"type": "TransformDefinitionComponent"}, {"type": "ModelDefinitionComponent"}]},
  {"name": "no place", "components": [{"type": "ModelDefinitionComponent", "filename": "data/hd/env/model/rock.model"}]}
]})";

// Runs the recipe functions over files held in memory. SetUp stores two presets and two GRFL trees
// under their storage paths, and evaluate turns one piece of a recipe into text, so the table
// below can compare numbers, lists, matrices and errors all as strings.
class Recipe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preset starts with a UTF-8 byte order mark, so each row that reads town.json also needs
    // the mark to be skipped before the JSON is parsed.
    access.files["data/hd/env/preset/town.json"] = bytes(std::string("\xEF\xBB\xBF") + PRESET);
    // Cut off inside the array, so the file is found but its parse fails; the path none.json,
    // which is not stored here, covers the other failure.
    access.files["data/hd/env/preset/broken.json"] = bytes("{\"entities\": [");
    // Bounds for the centring rows, in feet. The body spans x -10..10, y 2..12 and z -4..8, so its
    // base centre is (0, 2, 2) and the part moves by -2 feet, -0.6096 m, on Y and Z. The debris
    // box must not count: with it the lowest point would be -99 and the part would rise by about
    // 30.2 m. The plain mesh has no box and must be passed over. The recipe names well.model,
    // while the bounds come from this LOD 0 file.
    access.grfl["data/hd/env/model/well_lod0.model"] = fixtures::grfl::grfl_of(
        obj({{"Meshes",
              list({obj({{"Name", "body"},
                         {"ExtendedData", obj({{"bbMin", list({-10, 2, -4})}, {"bbMax", list({10, 12, 8})}})}}),
                    obj({{"Name", "death_debris"},
                         {"ExtendedData", obj({{"bbMin", list({-99, -99, -99})}, {"bbMax", list({99, 99, 99})}})}}),
                    obj({{"Name", "plain"}})})}}));
    // Its only mesh carries no box, which leaves centring nothing to measure; the expected error
    // names this LOD 0 path and not the path written in the recipe.
    access.grfl["data/hd/env/model/flat_lod0.model"] =
        fixtures::grfl::grfl_of(obj({{"Meshes", list({obj({{"Name", "plain"}})})}}));
  }

  // Selects which recipe function evaluate calls. A new enumerator needs its own case there, or
  // its rows would compare against the empty string returned after the switch.
  enum class Piece { Scale, Lods, Tex, Sockets, Levels, Parts };

  // The piece of the recipe as text: a value, a JSON value, the parts one per line, or "error: ...".
  std::string evaluate(Piece piece, const std::string& toml) {
    // Parsing comes before the switch, so a TOML syntax error gives the same kind of "error: "
    // text whichever piece the row asks for.
    auto recipe = env::read_recipe(toml);
    if (!recipe) return "error: " + recipe.error().text;
    // Rows about the scale or the levels may have no models table at all, so this lookup depends
    // on a missing key yielding a value that can be indexed further.
    const Value& model = (*recipe)["models"]["m"];
    auto error = [](const v2a_convert::Error& e) { return "error: " + e.text; };
    switch (piece) {
      // A zero, negative or negative zero scale is refused, while a text, NaN or infinity counts
      // as absent and gives the default 0.75.
      case Piece::Scale: {
        auto s = env::recipe_scale(*recipe);
        return s ? fmt::format("{}", *s) : error(s.error());
      }
      // The list starts with lod, or 0 if that is absent or negative, and then takes the values of
      // lods without repeats. At most three may remain: lods = [1, 2, 3] becomes 0, 1, 2, 3 and
      // fails, while [0, 0, 3] becomes 0, 3 and passes. The highest level accepted is 4.
      case Piece::Lods: {
        auto l = env::lod_list(model);
        return l ? fmt::format("{}", fmt::join(*l, ",")) : error(l.error());
      }
      // The 1024 is the maximum handed in, and also the answer for an absent or negative tex. A
      // tex of 0 is raised to 1, so the cap stays a usable edge length.
      case Piece::Tex: return std::to_string(env::texture_edge_cap(model, 1024));
      // Compared as JSON, whose keys come out in alphabetical order and not in the order of the
      // recipe. A socket without a direction gets [0,0,1] and one without a purpose gets "debris";
      // a missing position is not filled in, as the "lamp" shows.
      case Piece::Sockets: {
        auto s = env::recipe_sockets(model);
        return s ? to_json(Value(*s)) : error(s.error());
      }
      // Works on the whole recipe, not on the model "m", because levels refer to materials and
      // models by their table names. Entries that are not strings, such as model = 7, are skipped,
      // but a ground entry must name a material. Unknown names are reported with the level in
      // front.
      case Piece::Levels: {
        auto l = env::check_levels((*recipe)["levels"], (*recipe)["materials"], (*recipe)["models"]);
        return l ? "ok" : error(l.error());
      }
      // Parts written in the recipe come before those of the preset. A part's own center key wins
      // over the model's center_parts. The centring offset is applied before the turn: at yaw 90
      // the well's shift of -2 feet on Z ends up on X, so its translation is (-0.6096, -0.6096,
      // 0).
      case Piece::Parts: {
        auto parts = env::part_list(model, access);
        if (!parts) return error(parts.error());
        std::string out;
        for (const env::EnvPart& p : *parts) {
          std::vector<std::string> m;
          // Cosines of 90 degrees leave residues near 1e-17, and some zeros may carry a minus
          // sign; both are printed as plain 0. Twelve digits still show the exact foot length, so
          // 10 feet reads 3.04799999537 and not 3.048. The matrices are column-major, with the
          // translation in elements 12 to 14.
          for (double v : p.matrix) m.push_back(fmt::format("{:.12g}", std::abs(v) < 1e-12 ? 0.0 : v));
          out += fmt::format("{} {} [{}]\n", p.name, p.model_path, fmt::join(m, " "));
        }
        return out;
      }
    }
    // Reached only for a value outside the enumeration, since each case above returns.
    return "";
  }

  // Filled again by SetUp for each test, because googletest builds a new fixture object every
  // time; part_list reads presets and model bounds through it.
  MemoryAccess access;
};

// One table covers every piece. A row is a recipe snippet with the text evaluate must give for it,
// so a new rule needs only a new row.
TEST_F(Recipe, KeysDefaultsAndChecks) {
  using P = Piece;
  // Ends inside the [models.m] table, so rows can append more keys to the same model. The region
  // holds two lower limits and then two upper ones, in feet and inclusive: "edge" at z = 100
  // stays, "outside" at x = -1 goes. Entities with a terrain component, without a file name or
  // without a transform are dropped too, and a part whose entity has no name is called "model".
  const std::string preset = "[models.m]\npreset = \"data/hd/env/preset/town.json\"\nregion = [0, 0, 100, 100]\n";
  // The label is printed on failure, as the row's position in the table would be hard to find. An
  // expected text ending in ": " is only a beginning, for messages whose remainder comes from a
  // parser.
  struct Row {
    const char* what;
    Piece piece;
    std::string toml;
    std::string expected;
  };
  // In the preset rows, patterns ignore case and must reach the end of the path but may begin
  // anywhere. "Tree.MODEL" therefore takes Oak_Tree.model and leaves tree_stump.model; "tree*"
  // takes both, after which the exclude pattern "oak*" removes the oak. Without an include key
  // everything in the region is selected, but an empty include list selects nothing. List entries
  // that are not strings are ignored.
  const Row rows[] = {
      {"scale absent", P::Scale, "", "0.75"},
      {"scale given", P::Scale, "scale = 2", "2"},
      {"scale zero", P::Scale, "scale = 0", "error: invalid environment scale"},
      {"scale negative", P::Scale, "scale = -1", "error: invalid environment scale"},
      {"scale negative zero", P::Scale, "scale = -0.0", "error: invalid environment scale"},
      {"scale a text", P::Scale, "scale = \"big\"", "0.75"},
      {"scale not finite", P::Scale, "scale = nan", "0.75"},
      {"scale infinite", P::Scale, "scale = inf", "0.75"},
      {"not TOML", P::Scale, "scale = ", "error: "},

      {"lod absent", P::Lods, "[models.m]\n", "0"},
      {"duplicates dropped", P::Lods, "[models.m]\nlods = [0, 0, 3]\n", "0,3"},
      {"four values", P::Lods, "[models.m]\nlods = [1, 2, 3]\n", "error: invalid environment LODs"},
      {"above 4", P::Lods, "[models.m]\nlod = 5\n", "error: invalid environment LODs"},
      {"a float", P::Lods, "[models.m]\nlods = [1.5]\n", "error: invalid environment LOD"},
      {"a negative lod is no count", P::Lods, "[models.m]\nlod = -1\nlods = [2]\n", "0,2"},
      {"lods not an array", P::Lods, "[models.m]\nlod = 4\nlods = 3\n", "4"},

      {"tex absent", P::Tex, "[models.m]\n", "1024"},
      {"tex 0 raised to 1", P::Tex, "[models.m]\ntex = 0\n", "1"},
      {"tex above the maximum", P::Tex, "[models.m]\ntex = 4096\n", "1024"},
      {"tex negative", P::Tex, "[models.m]\ntex = -1\n", "1024"},
      {"tex smaller", P::Tex, "[models.m]\ntex = 256\n", "256"},

      {"sockets completed", P::Sockets,
       "[[models.m.sockets]]\nname = \"door\"\nat = [1, 2, 3]\n[[models.m.sockets]]\nname = \"lamp\"\npurpose = "
       "\"light\"\n"
       "direction = [1, 0, 0]\nwidth_m = 1.5\n",
       R"([{"at":[1,2,3],"direction":[0,0,1],"name":"door","purpose":"debris"},)"
       R"({"direction":[1,0,0],"name":"lamp","purpose":"light","width_m":1.5}])"},
      {"socket without name", P::Sockets, "[[models.m.sockets]]\npurpose = \"light\"\n", "error: socket has no name"},
      {"socket not a table", P::Sockets, "[models.m]\nsockets = [\"door\"]\n", "error: socket has no name"},
      {"duplicate socket", P::Sockets, "[[models.m.sockets]]\nname = \"a\"\n[[models.m.sockets]]\nname = \"a\"\n",
       "error: duplicate socket"},

      {"levels absent", P::Levels, "", "ok"},
      {"levels not a table", P::Levels, "levels = 3", "error: invalid levels"},
      {"every reference known", P::Levels,
       "[materials.grass]\n[models.well]\n[models.tree]\n[levels.town]\nground = [{material = \"grass\"}]\nwalls = "
       "\"grass\"\n"
       "place = [{model = \"well\"}, {model = 7}]\ncards = [{models = [\"tree\", 3]}]\nbridge = {model = "
       "\"well\"}\nextra = 1\n",
       "ok"},
      {"ground without material", P::Levels, "[levels.town]\nground = [{texture = \"x\"}]\n",
       "error: ground material missing"},
      {"ground material unknown", P::Levels, "[materials.grass]\n[levels.town]\nground = [{material = \"sand\"}]\n",
       "error: town: missing material sand"},
      {"wall material unknown", P::Levels, "[levels.crypt]\nwalls = \"stone\"\n",
       "error: crypt: missing material stone"},
      {"placed model unknown", P::Levels, "[levels.town]\nplace = [{model = \"well\"}]\n",
       "error: town: missing model well"},
      {"card model unknown", P::Levels, "[models.tree]\n[levels.town]\ncards = [{models = [\"tree\", \"bush\"]}]\n",
       "error: town: missing model bush"},
      {"bridge model unknown", P::Levels, "[levels.a]\n[levels.b]\nbridge = {model = \"span\"}\n",
       "error: b: missing model span"},

      {"one model", P::Parts, "[models.m]\nmodel = \"data/hd/env/model/well.model\"\n",
       "well data/hd/env/model/well.model [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"},
      {"a stem keeps other suffixes", P::Parts, "[models.m]\nmodel = \"data\\\\hd\\\\Well.MODEL\"\n",
       "data\\hd\\Well.MODEL data\\hd\\Well.MODEL [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"},
      {"a placed part", P::Parts, "[[models.m.parts]]\nmodel = \"a/b.model\"\nyaw = 90\npos = [10, 0, 0]\nscale = 2\n",
       "b a/b.model [0 0 -2 0 0 2 0 0 2 0 0 0 3.04799999537 0 0 1]\n"},
      {"missing position elements are 0", P::Parts, "[[models.m.parts]]\nmodel = \"c.model\"\npos = [1, \"y\"]\n",
       "c c.model [1 0 0 0 0 1 0 0 0 0 1 0 0.304799999537 0 0 1]\n"},
      {"a part without model", P::Parts, "[[models.m.parts]]\npos = [1, 2, 3]\n", "error: part has no model"},
      {"a centred part stands on its origin", P::Parts,
       "[[models.m.parts]]\nmodel = \"data/hd/env/model/well.model\"\ncenter = true\n",
       "well data/hd/env/model/well.model [1 0 0 0 0 1 0 0 0 0 1 0 0 -0.609599999073 -0.609599999073 1]\n"},
      {"centring follows center_parts, unless the part says otherwise", P::Parts,
       "[models.m]\ncenter_parts = true\n[[models.m.parts]]\nmodel = \"data/hd/env/model/well.model\"\nyaw = 90\n"
       "[[models.m.parts]]\nmodel = \"data/hd/env/model/well.model\"\ncenter = false\n",
       "well data/hd/env/model/well.model [0 0 -1 0 0 1 0 0 1 0 0 0 -0.609599999073 -0.609599999073 0 1]\n"
       "well data/hd/env/model/well.model [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"},
      {"a centred part without bounds", P::Parts,
       "[[models.m.parts]]\nmodel = \"data/hd/env/model/flat.model\"\ncenter = true\n",
       "error: data/hd/env/model/flat_lod0.model: model has no bounds"},

      {"preset entities in the region", P::Parts, preset,
       "oak Data/HD/Env/Model/Oak_Tree.model [0 0 -2 0 0 3 0 0 4 0 0 0 3.04799999537 1.52399999768 6.09599999073 1]\n"
       "edge data/hd/env/model/tree_stump.model [1 0 0 0 0 1 0 0 0 0 1 0 0 0 30.4799999537 1]\n"
       "model data/hd/env/model/rock.model [1 0 0 0 0 1 0 0 0 0 1 0 15.2399999768 0 15.2399999768 1]\n"},
      {"parts come first, then the preset", P::Parts, preset + "model = \"x.model\"\ninclude = [\"Tree.MODEL\"]\n",
       "x x.model [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
       "oak Data/HD/Env/Model/Oak_Tree.model [0 0 -2 0 0 3 0 0 4 0 0 0 3.04799999537 1.52399999768 6.09599999073 1]\n"},
      {"an empty include list selects nothing", P::Parts, preset + "include = []\n", ""},
      {"patterns match anywhere before their end", P::Parts,
       preset + "include = [\"tree*\", 3]\nexclude = [\"oak*\"]\n",
       "edge data/hd/env/model/tree_stump.model [1 0 0 0 0 1 0 0 0 0 1 0 0 0 30.4799999537 1]\n"},
      {"region of three", P::Parts, "[models.m]\npreset = \"data/hd/env/preset/town.json\"\nregion = [0, 0, 1]\n",
       "error: preset requires four-element region"},
      {"region without numbers", P::Parts,
       "[models.m]\npreset = \"data/hd/env/preset/town.json\"\nregion = [0, 0, 1, \"a\"]\n", "error: invalid region"},
      {"a preset that is not JSON", P::Parts,
       "[models.m]\npreset = \"data/hd/env/preset/broken.json\"\nregion = [0, 0, 1, 1]\n",
       "error: data/hd/env/preset/broken.json: "},
      {"a preset the storage lacks", P::Parts,
       "[models.m]\npreset = \"data/hd/env/preset/none.json\"\nregion = [0, 0, 1, 1]\n",
       "error: Could not read data/hd/env/preset/none.json: missing"},
  };
  for (const Row& row : rows) {
    const std::string got = evaluate(row.piece, row.toml);
    // Wording from the TOML or JSON parser is not pinned down; the message must only go on after
    // the prefix, so that an error without a reason still fails the row.
    if (row.expected.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(row.expected) && got.size() > row.expected.size()) << row.what << ": " << got;
    } else {
      EXPECT_EQ(got, row.expected) << row.what;
    }
  }
}

// Covers the two string helpers directly, including inputs that the recipe rows above do not
// reach.
TEST(RecipeNames, StemsAndPatterns) {
  // A stem drops everything up to the last forward slash and then a lower-case ".model". A
  // backslash does not separate folders and ".MODEL" is kept, so "a/b.MODEL" gives "b.MODEL". A
  // path ending in a slash, or a bare ".model" name, gives an empty stem.
  const std::pair<const char*, const char*> stems[] = {
      {"data/hd/rock.model", "rock"}, {"rock", "rock"},         {"a/b/", ""},
      {"a\\b.model", "a\\b"},         {"a/b.MODEL", "b.MODEL"}, {"a/.model", ""}};
  for (const auto& [path, stem] : stems) EXPECT_EQ(env::model_stem(path), stem) << path;
  // Here a pattern has to cover the whole text: "*bush" rejects "bush.model". The question mark
  // stands for exactly one character, so "*r?ck.model" accepts "rock.model" but not "rck.model".
  const std::vector<std::string> patterns = {"*bush", "*tree*", "*r?ck.model"};
  const std::pair<const char*, bool> texts[] = {{"data/hd/bush", true},       {"bush.model", false},
                                                {"data/tree/x", true},        {"rock.model", true},
                                                {"data/hd/rck.model", false}, {"", false}};
  for (const auto& [text, matched] : texts) EXPECT_EQ(env::glob_any_match(patterns, text), matched) << text;
  // No patterns means no match, which is what makes an empty include list select nothing; a lone
  // star matches even the empty text.
  EXPECT_FALSE(env::glob_any_match({}, "anything"));
  const std::vector<std::string> star = {"*"};
  EXPECT_TRUE(env::glob_any_match(star, ""));
  // Slightly below the usual 0.3048. The matrices expected in the recipe rows depend on these
  // digits.
  EXPECT_DOUBLE_EQ(env::METRES_PER_FOOT, 0.304799999536704);
}

// --- the scene -------------------------------------------------------------------------------------

std::vector<std::uint8_t> noise_png(std::uint32_t edge, std::uint32_t seed) {
  // Builds an opaque image of pseudo-random colours. Noise hardly compresses, so the PNG stays
  // large enough for the size checks of the merge to tell one stored copy from two. The same edge
  // and seed give the same pixels.
  v2a_convert::texture::Image image{edge, edge, {}};
  std::uint32_t state = seed;
  for (std::uint32_t i = 0; i < edge * edge * 4; ++i) {
    state = state * 1664525u + 1013904223u;
    // Every fourth byte is alpha and set to 255. The colours take the top byte of the state,
    // because the low bits of such a generator repeat after short cycles.
    image.rgba.push_back(static_cast<std::uint8_t>(i % 4 == 3 ? 255 : state >> 24));
  }
  auto png = v2a_convert::texture::encode_png(image);
  EXPECT_TRUE(png);
  return *png;
}

// A static model of one textured quad spanning the box, its albedo answered by `image`.
StaticOutput textured_quad(const char* name, std::array<double, 3> lo, std::array<double, 3> hi,
                           const std::vector<std::uint8_t>& image) {
  const Value root =
      root_of({quad_mesh("quad", lo, hi, list({albedo_material("stone", "data/hd/env/texture/stone.texture")}))});
  // The callback answers any texture request with the same bytes, so two models built from one
  // image carry identical PNGs and the merge has something to share.
  auto out = v2a_convert::static_model::build(
      name, root, false, false,
      [&](std::string_view, std::string_view)
          -> std::expected<std::optional<std::vector<std::uint8_t>>, v2a_convert::Error> { return image; });
  EXPECT_TRUE(out) << out.error().text;
  return *out;
}

// The same quad without a material, and a callback that finds no texture. Such a model adds a mesh
// but no material or image, which the counts in the merge test rely on.
StaticOutput plain_quad(const char* name, std::array<double, 3> lo, std::array<double, 3> hi) {
  auto out = v2a_convert::static_model::build(
      name, root_of({quad_mesh("quad", lo, hi)}), false, false,
      [](std::string_view, std::string_view) { return std::optional<std::vector<std::uint8_t>>(); });
  EXPECT_TRUE(out) << out.error().text;
  return *out;
}

// Takes the model by value and moves only that copy, so a test can place a model and still compare
// the merged result with its own. The path is made up from the name.
env::PlacedModel placed(const char* name, StaticOutput out, env::Matrix m = env::IDENTITY) {
  return {{name, std::string("data/hd/") + name + ".model", m}, std::move(out)};
}

// Reads the length of the second chunk. A GLB has a 12-byte header, then the JSON chunk with its
// length at byte 12 and its data from byte 20. With 16 bytes of JSON the next length therefore
// lies at bytes 36 to 39, lowest byte first. The file must hold both chunks, and the result
// includes the padding.
std::uint32_t bin_length(const std::vector<std::uint8_t>& glb) {
  const std::uint32_t json = glb[12] | glb[13] << 8 | glb[14] << 16 | glb[15] << 24;
  return glb[20 + json] | glb[21 + json] << 8 | glb[22 + json] << 16 | glb[23 + json] << 24;
}

// Fixes the node layout for a single model: the root is node 0, the model's n nodes follow as 1 to
// n, and its wrapper comes last as n + 1. Every index into the model's own nodes thus grows by
// one.
TEST(EnvironmentScene, OneModelUnderItsWrapper) {
  const StaticOutput rock = plain_quad("rock", {-1, 0, -2}, {3, 4, 2});
  const Value own = glb_json(rock.glb);
  const std::size_t n = own["nodes"].size();
  auto merged = env::build_environment_scene(std::vector{placed("rock", rock)}, false);
  ASSERT_TRUE(merged) << merged.error().text;
  const Value doc = glb_json(merged->glb);
  ASSERT_EQ(doc["nodes"].size(), n + 2);
  EXPECT_EQ(to_json(doc["nodes"][0]), "{\"children\":[" + std::to_string(n + 1) + "],\"name\":\"root\"}");
  const Value& wrapper = doc["nodes"][n + 1];
  EXPECT_EQ(wrapper["name"], Value("rock"));
  EXPECT_EQ(to_json(wrapper["matrix"]), "[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]");
  // The wrapper adopts the roots of the model's own scene, shifted by one for the merged root in
  // front of them.
  Value roots = Value::array();
  for (const Value& r : *own["scenes"][0]["nodes"].as_array()) roots.push(*r.as_u64() + 1);
  EXPECT_EQ(wrapper["children"], roots);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& before = own["nodes"][i];
    const Value& after = doc["nodes"][i + 1];
    EXPECT_EQ(after["name"], before["name"]);
    if (const auto* children = before["children"].as_array()) {
      for (std::size_t c = 0; c < children->size(); ++c)
        EXPECT_EQ(*after["children"][c].as_u64(), *(*children)[c].as_u64() + 1);
    } else {
      // A leaf must not gain an empty children array, which glTF does not allow.
      EXPECT_FALSE(after.as_object()->contains("children"));
    }
  }
  EXPECT_EQ(to_json(doc["scenes"]), "[{\"nodes\":[0]}]");
  EXPECT_EQ(doc["asset"]["generator"], Value(env::SCENE_GENERATOR));
  EXPECT_EQ(
      to_json(doc["asset"]["extras"]),
      R"({"forward":"+Z","normal_convention":"v2a_directx","rt_representation":"triangles","units":"metres","up":"+Y"})");
  // Compared exactly: an identity placement must give back the model's own bounds without
  // rounding.
  EXPECT_EQ(merged->bounds_min, rock.bounds_min);
  EXPECT_EQ(merged->bounds_max, rock.bounds_max);
  EXPECT_EQ(merged->triangles, rock.triangles);
  expect_valid_glb(merged->glb);
}

// Merges two textured models sharing one PNG with a plain one, checks indices, storage and bounds,
// and then builds the same scene again with recentring.
TEST(EnvironmentScene, ModelsMergeWithRebasedIndicesAndShareTheirImage) {
  const std::vector<std::uint8_t> image = noise_png(32, 7);
  const StaticOutput a = textured_quad("wall", {0, 0, 0}, {2, 3, 0.5}, image);
  const StaticOutput b = textured_quad("arch", {-1, 0, -1}, {1, 5, 1}, image);
  const StaticOutput c = plain_quad("post", {0, 0, 0}, {0.25, 2, 0.25});
  // b turned by 90 degrees about +Y and moved; c moved far out on X.
  const env::Matrix turn = env::part_matrix({10, 0, 0}, 90, 1);
  // Element 12 is the X translation and is set directly in metres, unlike the position given to
  // part_matrix, which is in feet. The post, 0.25 wide, therefore ends at x = 20.25.
  env::Matrix far = env::IDENTITY;
  far[12] = 20;
  auto merged = env::build_environment_scene(
      std::vector{placed("wall", a), placed("arch", b, turn), placed("post", c, far)}, false);
  ASSERT_TRUE(merged) << merged.error().text;
  expect_valid_glb(merged->glb);
  const tinygltf::Model model = load_glb(merged->glb);
  const Value doc = glb_json(merged->glb);

  // The image bytes are stored once: both images' views point at the same bytes.
  ASSERT_EQ(doc["images"].size(), 2u);
  const Value& views = doc["bufferViews"];
  const Value& first = views[*doc["images"][0]["bufferView"].as_u64()];
  const Value& second = views[*doc["images"][1]["bufferView"].as_u64()];
  // Each image keeps a view of its own, so the re-based view indices stay simple; only the byte
  // range behind the views is shared.
  EXPECT_NE(doc["images"][0]["bufferView"], doc["images"][1]["bufferView"]);
  EXPECT_EQ(first["byteOffset"], second["byteOffset"]);
  EXPECT_EQ(*first["byteLength"].as_u64(), image.size());
  // The merged buffer must be smaller than the three separate ones by at least one whole PNG.
  // Storing the image twice would break this bound.
  EXPECT_LE(bin_length(merged->glb), bin_length(a.glb) + bin_length(b.glb) + bin_length(c.glb) - image.size());
  EXPECT_LT(merged->glb.size(), a.glb.size() + b.glb.size() + c.glb.size() - image.size());

  // Each model's meshes, materials, textures and accessors are its own, re-based.
  ASSERT_EQ(model.meshes.size(), 3u);
  ASSERT_EQ(model.materials.size(), 2u);
  // The wall brings one texture, one image and one sampler, so index 0 in the arch's own document
  // becomes 1 here. The post follows without a material, which is why there are only two.
  EXPECT_EQ(model.materials[1].pbrMetallicRoughness.baseColorTexture.index, 1);
  EXPECT_EQ(model.textures[1].source, 1);
  EXPECT_EQ(model.textures[1].sampler, 1);
  // The accessors of the arch start after those of the wall, so this count is the shift expected
  // for its index accessor.
  const std::size_t a_accessors = glb_json(a.glb)["accessors"].size();
  EXPECT_EQ(model.meshes[1].primitives[0].indices,
            static_cast<int>(a_accessors + *glb_json(b.glb)["meshes"][0]["primitives"][0]["indices"].as_u64()));
  EXPECT_EQ(model.meshes[1].primitives[0].material, 1);
  // Every primitive's positions still span its model's own box.
  const std::pair<int, const StaticOutput*> spans[] = {{0, &a}, {1, &b}, {2, &c}};
  for (const auto& [mesh, out] : spans) {
    const auto& accessor =
        model.accessors[static_cast<std::size_t>(model.meshes[mesh].primitives[0].attributes.at("POSITION"))];
    // The stored vertices and their limits stay in model space. Placement lives only in the
    // wrapper's matrix, so even the turned and moved models keep their original box here.
    EXPECT_EQ(accessor.minValues, (std::vector<double>(out->bounds_min.begin(), out->bounds_min.end())));
    const std::vector<float> positions =
        accessor_floats(model, model.meshes[mesh].primitives[0].attributes.at("POSITION"));
    // Four corners of three floats each; the merge neither drops nor repeats vertices.
    EXPECT_EQ(positions.size(), 12u);
  }
  // The turned model's X extent shows on Z: b spans x -1..1, z -1..1 and stands at x = 10 feet.
  EXPECT_NEAR(merged->bounds_min[0], 0, 1e-6);
  // The extremes come from different models: x starts at the wall's 0 and ends at the post's 20 +
  // 0.25. The arch, moved by 3.048 m, lies between them on X but sets the height of 5 and the Z
  // range.
  EXPECT_NEAR(merged->bounds_max[0], 20.25, 1e-6);
  EXPECT_NEAR(merged->bounds_min[2], -1, 1e-6);
  EXPECT_NEAR(merged->bounds_max[2], 1, 1e-6);
  EXPECT_NEAR(merged->bounds_max[1], 5, 1e-6);
  EXPECT_EQ(merged->triangles, a.triangles + b.triangles + c.triangles);

  // Recentred: the lowest point on Y = 0, X and Z symmetric about 0, the root translated.
  auto centred = env::build_environment_scene(
      std::vector{placed("wall", a), placed("arch", b, turn), placed("post", c, far)}, true);
  ASSERT_TRUE(centred) << centred.error().text;
  // Exact, since the lowest point of all three models is already at 0 and the shift on Y is
  // therefore 0 as well.
  EXPECT_EQ(centred->bounds_min[1], 0.0);
  EXPECT_NEAR(centred->bounds_min[0], -centred->bounds_max[0], 1e-9);
  EXPECT_NEAR(centred->bounds_min[2], -centred->bounds_max[2], 1e-9);
  // Half of the total width of 20.25. The centre at x = 10.125 moves to 0, so the root is
  // translated by -10.125.
  EXPECT_NEAR(centred->bounds_max[0], 10.125, 1e-6);
  const Value translated = glb_json(centred->glb)["nodes"][0]["translation"];
  EXPECT_NEAR(*translated[0].as_f64(), -10.125, 1e-6);
  EXPECT_EQ(*translated[1].as_f64(), 0.0);
  // Checks the earlier scene, built without recentring: its root must carry no translation at all,
  // not one of zeros.
  EXPECT_FALSE(doc["nodes"][0].as_object()->contains("translation"));
  expect_valid_glb(centred->glb);
}

// Small handwritten documents reach the cases a built model does not produce: float indices, empty
// views, repeated content and damaged containers.
TEST(EnvironmentScene, DocumentsAtTheEdges) {
  // Node 0 without children and a mesh; the chunk of 3 bytes makes the next one start at 4.
  const std::string odd = R"({"scenes":[{"nodes":[0]}],"scene":1,"nodes":[{"mesh":2.0},{"children":[0]}],)"
                          R"("meshes":[{"primitives":[{"indices":0}]}],"accessors":[{"bufferView":1}],)"
                          R"("bufferViews":[{"buffer":0,"byteLength":3},{"buffer":0,"byteOffset":3,"byteLength":0}]})";
  // The document sets "scene" to 1 but has only one scene entry; the wrapper still takes its roots
  // from the first entry, as the children of node 3 show.
  const StaticOutput three{glb_of(odd, {1, 2, 3}), {0, 0, 0}, {1, 1, 1}, 0};
  const StaticOutput again{glb_of(odd, {1, 2, 3}), {0, 0, 0}, {1, 1, 1}, 0};
  const StaticOutput other{glb_of(odd, {4, 5, 6}), {0, 0, 0}, {1, 1, 1}, 0};
  auto merged =
      env::build_environment_scene(std::vector{placed("a", three), placed("b", other), placed("c", again)}, false);
  ASSERT_TRUE(merged) << merged.error().text;
  const Value doc = glb_json(merged->glb);
  // A mesh index written as 2.0 is not an integer and is passed through unshifted, even for the
  // second model at node 4. A child index of 2.0, in contrast, is an error in the table below.
  EXPECT_EQ(to_json(doc["nodes"][1]), R"({"mesh":2.0})");
  EXPECT_EQ(to_json(doc["nodes"][2]), R"({"children":[1]})");
  EXPECT_EQ(to_json(doc["nodes"][3]["children"]), "[1]");
  EXPECT_EQ(to_json(doc["nodes"][4]), R"({"mesh":2.0})");
  // Each model takes three nodes, its own two and a wrapper, so the second one starts at node 4
  // and its child 0 becomes 4.
  EXPECT_EQ(to_json(doc["nodes"][5]), R"({"children":[4]})");
  EXPECT_EQ(to_json(doc["meshes"][1]), R"({"primitives":[{"indices":1}]})");
  // Each document has two views, so the same view index 1 becomes 1, 3 and 5, even though the
  // views share their bytes.
  EXPECT_EQ(to_json(doc["accessors"]), R"([{"bufferView":1},{"bufferView":3},{"bufferView":5}])");
  // Views of the same content share it; the first empty view takes the padded end, later ones reuse it.
  std::vector<std::uint64_t> offsets;
  for (const Value& v : *doc["bufferViews"].as_array()) offsets.push_back(*v["byteOffset"].as_u64());
  // Model "a" stores bytes 0 to 2 and its empty view is aligned to 4. Model "b" has new content,
  // placed at 4 without a gap because the empty view took no room. Model "c" repeats the bytes of
  // "a" and goes back to offset 0.
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 4, 4, 4, 0, 4}));
  // The stored data ends at byte 7 and is padded to 8; a second copy of the first three bytes
  // would make it longer.
  EXPECT_EQ(bin_length(merged->glb), 8u);

  // Pairs a damaged file with the exact message it must give. The order of the checks matters
  // where a file breaks several rules, since only the first error is reported.
  struct Bad {
    std::vector<std::uint8_t> glb;
    const char* text;
  };
  std::vector<std::uint8_t> short_json = glb_of(R"({"nodes":[]})", {});
  // Byte 12 is the lowest byte of the JSON chunk's length, which now claims 200 bytes, far more
  // than the file holds.
  short_json[12] = 200;
  std::vector<std::uint8_t> no_bin = glb_of(R"({"nodes":[]})", {});
  // The JSON text is 12 bytes long, so the second chunk begins at 32 and its type tag at 36.
  // Changing the first letter of the tag means that no buffer chunk is found.
  no_bin[24 + 12] = 'X';
  std::vector<std::uint8_t> long_bin = glb_of(R"({"nodes":[]})", {1, 2, 3, 4});
  // The chunk still announces four bytes, but only three are left.
  long_bin.pop_back();
  // A complete file with an empty buffer chunk, 40 bytes in all, which several rows cut or alter.
  // Dropping the last 8 removes just that chunk's header. Among the view rows, the largest 64-bit
  // offset plus a length of 1 would wrap to 0 and look as if it fitted, so it has an error of its
  // own.
  const std::vector<std::uint8_t> bare = glb_of(R"({"nodes":[]})", {});
  // clang-format off
  const Bad bad[] = {
      {{'g', 'l', 'T'}, "invalid static GLB"},
      {std::vector<std::uint8_t>(bare.begin(), bare.begin() + 27), "invalid static GLB"},
      {[&] { auto b = bare; b[0] = 'G'; return b; }(), "invalid static GLB"},
      {short_json, "truncated GLB"},
      {std::vector<std::uint8_t>(bare.begin(), bare.end() - 8), "missing GLB buffer"},
      {no_bin, "missing GLB buffer"},
      {long_bin, "truncated GLB buffer"},
      {glb_of(R"({"nodes":[{"children":[2.0]}],"scenes":[{"nodes":[0]}]})", {}), "invalid child"},
      {glb_of(R"({"nodes":[{"children":[-1]}],"scenes":[{"nodes":[0]}]})", {}), "invalid child"},
      {glb_of(R"({"meshes":[{"primitives":[{"attributes":{"POSITION":"0"}}]}],"scenes":[{"nodes":[]}]})", {}), "invalid attribute"},
      {glb_of(R"({"scenes":[]})", {}), "missing scene nodes"},
      {glb_of(R"({"scenes":[{}]})", {}), "missing scene nodes"},
      {glb_of(R"({"scenes":[{"nodes":[1.5]}]})", {}), "invalid scene node"},
      {glb_of(R"({"bufferViews":[{"byteOffset":2,"byteLength":3}],"scenes":[{"nodes":[]}]})", {1, 2, 3, 4}), "view outside buffer"},
      {glb_of(R"({"bufferViews":[{"byteOffset":0}],"scenes":[{"nodes":[]}]})", {}), "missing view length"},
      {glb_of(R"({"bufferViews":[{"byteOffset":18446744073709551615,"byteLength":1}],"scenes":[{"nodes":[]}]})", {}), "view overflow"},
      {glb_of(R"([1, 2])", {}), "static GLB JSON is not an object"},
      {glb_of(R"({"nodes":[7],"scenes":[{"nodes":[]}]})", {}), "invalid node"},
  };
  // clang-format on
  for (const Bad& b : bad) {
    // Bounds and triangle count are left empty, since each of these files has to be refused for
    // its GLB content alone.
    auto r = env::build_environment_scene(std::vector{placed("x", StaticOutput{b.glb, {}, {}, 0})}, false);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().text, b.text);
  }
  auto broken =
      env::build_environment_scene(std::vector{placed("x", StaticOutput{glb_of("{\"nodes\":", {}), {}, {}, 0})}, false);
  ASSERT_FALSE(broken);
  // The message comes from the JSON parser, so only its presence is checked.
  EXPECT_FALSE(broken.error().text.empty());
  // An empty scene is an error and not an empty GLB, so there are no bounds left undefined.
  auto none = env::build_environment_scene({}, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "environment has no static models");
}

// A corner coordinate that is not a number must be left out axis by axis, without discarding the
// whole model or spreading into the total.
TEST(EnvironmentScene, NonFiniteCornersLeaveTheBoundsAlone) {
  const StaticOutput a = plain_quad("a", {0, 0, 0}, {1, 1, 1});
  env::Matrix broken = env::IDENTITY;
  // Scales x by NaN, which makes x NaN even for the corners at 0, since NaN times 0 is still NaN.
  // Element 14 moves the same model by 5 on Z, so its far side lies at 1 + 5 = 6.
  broken[0] = std::numeric_limits<double>::quiet_NaN();
  broken[14] = 5;
  auto merged = env::build_environment_scene(std::vector{placed("a", a), placed("b", a, broken)}, false);
  ASSERT_TRUE(merged) << merged.error().text;
  // x of b is NaN at every corner; its y and z still count.
  EXPECT_EQ(merged->bounds_max[0], 1.0);
  EXPECT_EQ(merged->bounds_max[2], 6.0);
}

}  // namespace
