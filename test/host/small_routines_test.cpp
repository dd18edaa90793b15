// Small routines of the host's tools: the probe report's material switches, the loading screen's timing
// text and the impostor manifest's asset references.
#include <gtest/gtest.h>

#include "app/crowd/impostor/impostor_state.hpp"
#include "app/frame/load_timing.hpp"
#include "app/tools/probe/probe.hpp"

namespace skarvendel_host::app {
namespace {

TEST(ProbeReport, MaterialSwitchEntries) {
  using probe::MaterialChannel;
  std::vector<probe::ChannelOverride> switches;
  // The casts tie the enumerator values 0 to 7 to the order of the words below, so reordering the
  // channels breaks this test.
  for (std::uint8_t i = 0; i < 8; ++i) switches.push_back({static_cast<MaterialChannel>(i), std::nullopt});
  // Orm is already in the list as value 2; the repeat must stay as a ninth entry rather than merge
  // with the first.
  switches.push_back({MaterialChannel::Orm, "door"});
  const nlohmann::json entries = probe::material_switch_entries(switches);
  ASSERT_EQ(entries.size(), 9u);
  const char* words[] = {"albedo", "normal", "orm", "emissive", "depth", "lit", "cull", "alpha"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(entries[i]["channel"], words[i]);
    EXPECT_TRUE(entries[i]["for"].is_null());
  }
  // The dump is compact and nlohmann::json sorts object keys by default, so "channel" precedes
  // "for".
  EXPECT_EQ(entries[8].dump(), R"({"channel":"orm","for":"door"})");
  EXPECT_EQ(probe::material_switch_entries({}).dump(), "[]");
}

// A channel value outside the enumeration (as a damaged record could hold) reads no word past the table.
TEST(ProbeReport, AChannelOutsideTheEnumerationIsUnknown) {
  using probe::MaterialChannel;
  EXPECT_EQ(probe::channel_word(MaterialChannel::Alpha), "alpha");
  // 8 is the first value past alpha, which is 7, and 255 is the largest a byte can hold.
  for (const int value : {8, 9, 200, 255}) {
    SCOPED_TRACE(value);
    const auto channel = static_cast<MaterialChannel>(value);
    EXPECT_EQ(probe::channel_word(channel), "unknown");
    const probe::ChannelOverride entry{channel, std::nullopt};
    EXPECT_EQ(probe::material_switch_entries({&entry, 1}).dump(), R"([{"channel":"unknown","for":null}])");
  }
}

TEST(LoadTimingText, EntriesThenTheOtherPieces) {
  using loading::LoadTimingEntry;
  // The counts 3 and 2 give a suffix, while 1 and 0 give none. 2.25 is an exact binary tie and
  // rounds to even, 2.2; 1.05 is stored slightly high as a double and becomes 1.1.
  const LoadTimingEntry entries[] = {{"name", 12.345, 3}, {"once", 0.04, 1}, {"never", 2.25, 0}, {"two", 1.05, 2}};
  const std::string others[] = {"new_pipelines=1 [p x1]", "gate"};
  EXPECT_EQ(loading::load_timing_text(entries, others),
            "name=12.3ms(x3) once=0.0ms never=2.2ms two=1.1ms(x2) new_pipelines=1 [p x1] gate");
  EXPECT_EQ(loading::load_timing_text({}, others), "new_pipelines=1 [p x1] gate");
  EXPECT_EQ(loading::load_timing_text({}, {}), "");
}

TEST(ImpostorManifest, AssetReferencesNeedThePrefix) {
  using impostor::AssetReference;
  // Order and the repeated "b" are kept, and a bare prefix yields an empty path.
  const std::vector<AssetReference> good = {{"b", "v2a://impostors/b.png"}, {"a", "v2a://"}, {"b", "v2a://x"}};
  EXPECT_EQ(impostor::read_v2a_asset_references(good),
            (std::vector<AssetReference>{{"b", "impostors/b.png"}, {"a", ""}, {"b", "x"}}));
  // One bad reference rejects the whole list, even after a good one; the prefix match is
  // case-sensitive and starts at the first character.
  for (const char* bad : {"impostors/b.png", "V2A://b.png", "v2a:/b.png", " v2a://b.png", ""}) {
    const std::vector<AssetReference> entries = {{"a", "v2a://a.png"}, {"b", bad}};
    EXPECT_FALSE(impostor::read_v2a_asset_references(entries)) << bad;
  }
  // An empty list is a success holding no references, distinct from the false result above.
  EXPECT_EQ(impostor::read_v2a_asset_references({}), std::vector<AssetReference>{});
}

}  // namespace
}  // namespace skarvendel_host::app
