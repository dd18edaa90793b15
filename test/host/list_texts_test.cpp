// The per-element texts of the host's trace and interface lines and the list conversions of the
// environment pass and the interface art loader.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/world/lights/light_signatures.hpp"
#include "app/frame/load_timing.hpp"
#include "app/interface/survivors_ui/arsenal_line.hpp"
#include "app/assets/v2a_env/lod_sources.hpp"
#include "app/interface/v2a_ui/frame_rects.hpp"
#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app {
namespace {

// The height is fixed at 99, a number in no expected text, so a signature that took it in would
// fail the comparison.
HostLight light(std::uint32_t owner, float x, float z, float radius, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return HostLight{x, 99.0f, z, radius, r, g, b, 0, owner};
}

TEST(ListTexts, LightSignaturesLeaveOutTheHeight) {
  const HostLight lights[] = {light(0x2A, 10.26f, -3.0f, 4.0f, 255, 8, 0), light(0, 0.0f, 0.04f, 2.5f, 1, 2, 3),
                              light(0xDEADBEEF, -0.74f, 100.0f, 0.125f, 0, 0, 16)};
  // The owner is lower-case hex without a prefix, x and z are rounded to one decimal (10.26 gives
  // 10.3), the radius keeps its own digits (0.125) and each colour channel takes two hex digits,
  // so 255, 8, 0 reads ff0800.
  EXPECT_EQ(lights::light_signatures(lights), (std::vector<std::string>{"2a@10.3,-3.0r4#ff0800", "0@0.0,0.0r2.5#010203",
                                                                        "deadbeef@-0.7,100.0r0.125#000010"}));
  EXPECT_TRUE(lights::light_signatures({}).empty());
}

TEST(ListTexts, PlainFloatsHaveNoExponentAndWholeValuesNoFraction) {
  // 1e-6f is the case that fmt's default format would write with an exponent; 0.1f shows that the
  // float is not widened to a double's longer digits first.
  for (const auto& [v, text] : std::vector<std::pair<float, const char*>>{
           {4.0f, "4"}, {2.5f, "2.5"}, {-0.75f, "-0.75"}, {0.1f, "0.1"}, {1234567.0f, "1234567"}, {1e-6f, "0.000001"}})
    EXPECT_EQ(plain_float(v), text) << v;
}

TEST(ListTexts, PipelineTalliesAndTheirJoinedList) {
  const loading::PipelineTally one[] = {{"sprite", 3}};
  EXPECT_EQ(loading::pipeline_tally_texts(one), std::vector<std::string>{"sprite x3"});
  // The second count is the largest 64-bit unsigned value: a narrower or signed conversion on the
  // way would change the text.
  const loading::PipelineTally two[] = {{"a", 1}, {"b", 18446744073709551615ull}};
  EXPECT_EQ(fmt::format("{}", fmt::join(loading::pipeline_tally_texts(two), ", ")), "a x1, b x18446744073709551615");
  EXPECT_TRUE(loading::pipeline_tally_texts({}).empty());
}

TEST(ListTexts, ArsenalLineWithAndWithoutWeapons) {
  using survivors_ui_bridge::SurvivorsUiWeapon;
  const SurvivorsUiWeapon one[] = {{"Firebolt", 2, 8, false}};
  EXPECT_EQ(survivors_ui::arsenal_line(1, one), "ARSENAL 1/6  \u00b7  Firebolt 2");
  EXPECT_EQ(survivors_ui::arsenal_line(0, {}), "ARSENAL 0/6");
  // The two entries differ in their last field, yet neither it nor the 8 shows in the texts: only
  // the name and the first number do.
  const SurvivorsUiWeapon two[] = {{"Firebolt", 2, 8, false}, {"Holy Bolt", 10, 8, true}};
  EXPECT_EQ(survivors_ui::arsenal_entry_texts(two), (std::vector<std::string>{"Firebolt 2", "Holy Bolt 10"}));
  EXPECT_EQ(survivors_ui::arsenal_line(2, two), "ARSENAL 2/6  \u00b7  Firebolt 2  \u00b7  Holy Bolt 10");
}

TEST(ListTexts, LodSourcesOnlyForTwoOrMoreEntries) {
  const v2a_env::EnvLod single[] = {{"well.glb", 480, "ab", 12.0f}};
  EXPECT_TRUE(v2a_env::lod_sources(single).empty());
  const v2a_env::EnvLod two[] = {{"well.glb", 480, "ab", 12.0f}, {"lod/well_1.glb", 120, "cd", 24.5f}};
  EXPECT_EQ(v2a_env::lod_sources(two),
            (std::vector<v2a_env::LodSource>{{"v2a://well.glb", 12.0f, 480}, {"v2a://lod/well_1.glb", 24.5f, 120}}));
  EXPECT_TRUE(v2a_env::lod_sources({}).empty());
}

TEST(ListTexts, FrameRectsSpanTheirFrames) {
  using v2a_ui::SpriteFrame;
  // Each frame is x, y, width, height and becomes two corners: 16 + 8 = 24 and 32 + 4 = 36. In the
  // last one 4294967295 + 1 wraps to 0, so the x values change places.
  const SpriteFrame frames[] = {{{16, 32, 8, 4}}, {{5, 6, 0, 3}}, {{4294967295u, 0, 1, 1}}};
  const auto rects = v2a_ui::frame_rects(frames);
  // A fatal check, since the lines below index the list.
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (engine::Rect{{16, 32}, {24, 36}}));
  EXPECT_EQ(rects[1], (engine::Rect{{5, 6}, {5, 9}}));
  EXPECT_EQ(rects[1].width(), 0.0f);
  // A sum past the 32-bit range wraps; the corners stay ordered.
  EXPECT_EQ(rects[2], (engine::Rect{{0, 0}, {4294967295.0f, 1}}));
  // Without frames the whole image is the single rectangle; once a frame is listed, the 64 by 48
  // size no longer adds one.
  v2a_ui::SpriteDescription image;
  image.width = 64;
  image.height = 48;
  EXPECT_EQ(v2a_ui::image_frame_rects(image), (std::vector<engine::Rect>{{{0, 0}, {64, 48}}}));
  image.frames = {{{16, 32, 8, 4}}};
  EXPECT_EQ(v2a_ui::image_frame_rects(image), (std::vector<engine::Rect>{{{16, 32}, {24, 36}}}));
}

}  // namespace
}  // namespace skarvendel_host::app
