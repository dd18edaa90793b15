// Telling ground-dressing materials apart.
#include <gtest/gtest.h>

#include "model_materials/ground_dressing.hpp"

namespace {

using v2a_convert::value::Value;

// Builds one element of a "Maps" array, nested as Usage beside Map, then Texture, then
// FromFileName. The file comes in as a Value, so a case can put a non-string such as Value(7)
// where the name belongs.
Value map_entry(const char* usage, Value file) {
  Value texture;
  texture.set("FromFileName", std::move(file));
  Value inner;
  inner.set("Texture", std::move(texture));
  Value entry;
  entry.set("Usage", usage);
  entry.set("Map", std::move(inner));
  return entry;
}

// Takes the maps by value and moves them out. An empty vector would give an empty "Maps" array,
// which differs from the "no maps" case, where the key is absent.
Value material(std::vector<Value> maps) {
  Value m;
  Value list = Value::array();
  for (Value& v : maps) list.push(std::move(v));
  m.set("Maps", std::move(list));
  return m;
}

// The decal row matches only if separators and letter case are ignored, while "decals.tex" fails
// because no slash follows "decal". The last four rows feed malformed or missing data, which must
// answer false.
TEST(GroundDressing, AlbedoMapsUnderTheDecalAndTerrainFolders) {
  // clang-format off
  const struct {
    const char* what;
    Value material;
    bool expected;
  } cases[] = {
      {"decal, backslashes and capitals",
       material({map_entry("AlbedoTexture", "Data\\ENV\\Texture\\Global\\Decal\\mud_01.tex")}), true},
      {"terrain", material({map_entry("AlbedoTexture", "data/env/texture/terrain/grass.tex")}), true},
      {"second map matches", material({map_entry("NormalTexture", "x.tex"),
                                       map_entry("AlbedoTexture", "env/texture/terrain/a.tex")}), true},
      {"other usage", material({map_entry("NormalTexture", "env/texture/terrain/a.tex")}), false},
      {"other folder", material({map_entry("AlbedoTexture", "env/texture/global/props/a.tex")}), false},
      {"decal without its slash", material({map_entry("AlbedoTexture", "env/texture/global/decals.tex")}), false},
      {"name not a string", material({map_entry("AlbedoTexture", Value(7))}), false},
      {"no maps", Value::object(), false},
      {"maps not an array", [] { Value m; m.set("Maps", "x"); return m; }(), false},
      {"not an object", Value(3), false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(v2a_convert::model::is_ground_dressing(c.material), c.expected) << c.what;
}

}  // namespace
