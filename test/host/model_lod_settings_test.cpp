// The model levels of detail's switches, read through a table in place of the process environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/assets/model_lod/settings.hpp"

namespace skarvendel_host::app::model_lod {
namespace {

// The lookup owns its map: the argument is moved into the closure, so a caller may pass a
// temporary. A name that is missing gives nullopt, while a name stored with "" gives an empty
// string, and the cache cases below depend on that difference.
EnvLookup table(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Each case sets a single variable, so the other fields must come back as their defaults: on, 1
// px, 2000 triangles, stats off. A rejected value is expected to give the default too.
TEST(ModelLodSettings, SwitchesParseAsTheirRulesSay) {
  struct Case {
    const char* variable;
    const char* value;
    bool enabled;
    float pixels;
    std::uint64_t min_triangles;
    bool render_stats;
  };
  // Values are trimmed, Unicode spaces included, and then compared with case: " off " switches the
  // levels off, "OFF" leaves them on. A number must parse as a whole, so "2.5x" gives 1 and not
  // 2.5. 99999999999999999999 is above the 64-bit maximum of 18446744073709551615 and gives 2000
  // instead of a clamped count. Zero is a real value for both numbers.
  for (const Case& c :
       std::vector<Case>{{"SKARVENDEL_MODEL_LOD", " off ", false, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD", "\u3000false\u00a0", false, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD", "0", false, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD", "OFF", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD", "no", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD", "", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "-1", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "inf", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "NaN", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "abc", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "2.5x", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", "0", true, 0, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_PIXELS", " 2.5 ", true, 2.5f, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_MIN_TRIANGLES", "+500", true, 1, 500, false},
                         {"SKARVENDEL_MODEL_LOD_MIN_TRIANGLES", "-5", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_MIN_TRIANGLES", "5k", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_MIN_TRIANGLES", "+", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_MIN_TRIANGLES", "99999999999999999999", true, 1, 2000, false},
                         {"SKARVENDEL_MODEL_LOD_MIN_TRIANGLES", "0", true, 1, 0, false},
                         {"SKARVENDEL_RENDER_STATS", "1", true, 1, 2000, true},
                         {"SKARVENDEL_RENDER_STATS", " on", true, 1, 2000, true},
                         {"SKARVENDEL_RENDER_STATS", "ON", true, 1, 2000, false},
                         {"SKARVENDEL_RENDER_STATS", "yes", true, 1, 2000, false}}) {
    const ModelLodSettings s = read_model_lod_settings(table({{c.variable, c.value}}), std::nullopt);
    SCOPED_TRACE(std::string(c.variable) + "=\"" + c.value + "\"");
    EXPECT_EQ(s.enabled, c.enabled);
    // Exact comparison works here because 0, 1 and 2.5 have exact float forms.
    EXPECT_EQ(s.pixels, c.pixels);
    EXPECT_EQ(s.min_triangles, c.min_triangles);
    EXPECT_EQ(s.render_stats, c.render_stats);
  }
}

TEST(ModelLodSettings, TheCacheFolderAndTheLogLine) {
  const std::filesystem::path assets = "/data/assets";
  struct Case {
    std::optional<std::string> value;
    std::optional<std::filesystem::path> assets;
    std::optional<std::filesystem::path> want;
  };
  // Unset and empty differ: unset falls back to env/lod-cache under the assets folder, or to no
  // cache without such a folder, while "" turns the cache off like "0" and "off". A given path is
  // trimmed and needs no assets folder.
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, std::nullopt},
                                         {std::nullopt, assets, assets / "env" / "lod-cache"},
                                         {"", assets, std::nullopt},
                                         {" 0 ", assets, std::nullopt},
                                         {"off", assets, std::nullopt},
                                         {" /tmp/lods ", assets, "/tmp/lods"},
                                         {"/tmp/lods", std::nullopt, "/tmp/lods"}}) {
    std::map<std::string, std::string> env;
    // An unset case must leave the name out of the map; storing "" for it would test the empty
    // case instead.
    if (c.value) env["SKARVENDEL_MODEL_LOD_CACHE"] = *c.value;
    EXPECT_EQ(read_model_lod_settings(table(env), c.assets).cache_dir, c.want) << c.value.value_or("(unset)");
  }
  EXPECT_EQ(describe_model_lod_settings(read_model_lod_settings(table({}), std::nullopt)),
            "model LOD: on (1 px, min 2000 triangles, cache off)");
  // Switched off, the line still reports the other settings, here the 0.75 px and the default
  // cache folder.
  EXPECT_EQ(describe_model_lod_settings(read_model_lod_settings(
                table({{"SKARVENDEL_MODEL_LOD", "off"}, {"SKARVENDEL_MODEL_LOD_PIXELS", "0.75"}}), assets)),
            "model LOD: off (0.75 px, min 2000 triangles, cache /data/assets/env/lod-cache)");
  EXPECT_EQ(read_env_trimmed(table({}), "X"), std::nullopt);
  // Trimming stops at the first and last character that is not a space: the tab, U+2003, U+205F
  // and newline go, the space between a and b stays.
  EXPECT_EQ(read_env_trimmed(table({{"X", "\t\u2003 a b\u205f\n"}}), "X"), "a b");
}

}  // namespace
}  // namespace skarvendel_host::app::model_lod
