// The mirror's record schemas as the runtime holds them: their field offsets and sizes (explicit and
// computed alike), and a light record's fields written and read back by offset.
#include <gtest/gtest.h>

#include "app/frame/mirror/record_schemas.hpp"
#include "nerith_api/api.hpp"
#include "nerith_api/builtin_components.hpp"
#include "nerith_host/components.hpp"
#include "nerith_host/runtime.hpp"

namespace skarvendel_host::mirror {
namespace {

// Hands the caller a runtime of its own; schemas registered in one test pass therefore do not
// carry over to the next.
nerith_host::RuntimeContext runtime() {
  auto r = nerith_host::runtime_new(0, 50000000);
  EXPECT_TRUE(r);
  return std::move(*r);
}

// Returns the field offsets in the schema's field order. An unregistered name gives an empty list,
// so a missing record shows up as a failed comparison.
std::vector<std::uint32_t> offsets_of(std::string_view name) {
  for (const auto& s : nerith_api::list_component_schemas().schemas) {
    if (s.name != name) continue;
    std::vector<std::uint32_t> out;
    for (const auto& f : s.fields) out.push_back(f.offset);
    return out;
  }
  return {};
}

// Zero stands for a name that is not registered.
std::uint32_t size_of(std::string_view name) {
  for (const auto& s : nerith_api::list_component_schemas().schemas)
    if (s.name == name) return s.size;
  return 0;
}

TEST(MirrorSchemas, TheRuntimeHoldsTheRecordsAtTheirOffsets) {
  // The gaps are alignment. The frame's bytes at 16, 17 and 18 are followed by a field at 20, and
  // the sound's byte at 4 by one at 8. Sizes round up to four as well: the sound's last byte is at
  // 25, yet its size is 28.
  const std::vector<std::uint32_t> frame = {0, 4, 8, 12, 16, 17, 18, 20, 24, 28, 32, 36, 40, 44, 48};
  const std::vector<std::uint32_t> light = {0, 4, 8, 12, 16, 20, 21, 22, 23, 24};
  const std::vector<std::uint32_t> sound = {0, 4, 8, 12, 16, 20, 24, 25};
  for (bool explicit_offsets : {true, false}) {
    // Each pass needs a fresh runtime, or the computed layout would be registered on top of the
    // explicit one.
    auto rt = runtime();
    ASSERT_TRUE(rt.run([&] {
      nerith_api::register_builtin_components();
      if (explicit_offsets) {
        register_entity_schema();
        register_light_schema();
        register_sound_schema();
        register_frame_schema();
      } else {
        // Passing false leaves the offsets to be computed, and they must match the explicit ones.
        for (const RecordSchema* s : {&entity_schema(), &light_schema(), &sound_schema(), &frame_schema()})
          register_record_schema(*s, false);
      }
      EXPECT_EQ(offsets_of("SkFrame"), frame) << explicit_offsets;
      EXPECT_EQ(offsets_of("SkLight"), light) << explicit_offsets;
      EXPECT_EQ(offsets_of("SkSound"), sound) << explicit_offsets << ": sound_id at 8, not 5";
      EXPECT_EQ(offsets_of("SkEntity").size(), 14u);
      EXPECT_EQ(size_of("SkFrame"), 52u);
      EXPECT_EQ(size_of("SkLight"), 28u);
      EXPECT_EQ(size_of("SkSound"), 28u);
      EXPECT_EQ(size_of("SkEntity"), 40u);
      EXPECT_NE(nerith_api::component_by_name("SkSound"), 0u) << "exists while no entity carries it";
    }));
  }
}

// The order matters: the component is added, its storage ensured, and only then is a handle made
// from the data pointer. The flag byte at 23 directly precedes the four-byte id at 24, so a write
// of the wrong width or offset would disturb its neighbour.
TEST(MirrorSchemas, ALightsEntityIdIsWrittenAndReadByOffset) {
  auto rt = runtime();
  ASSERT_TRUE(rt.run([] {
    register_light_schema();
    const std::uint64_t light = nerith_api::component_by_name("SkLight");
    const nerith_host::RuntimeEntity e = nerith_host::entity_named({}, false, 0);
    nerith_host::entity_add_component(e, light);
    void* data = nerith_host::entity_ensure_component(e, light);
    ASSERT_NE(data, nullptr);
    const auto handle = nerith_host::component_handle_new(data, nerith_host::entity_raw_id(e), light);
    nerith_host::component_set_u8(handle, 23, 7);
    nerith_host::component_set_i32(handle, 24, 123456);
    EXPECT_EQ(nerith_host::component_get_u32(handle, 24), 123456u);
    EXPECT_EQ(nerith_host::component_get_u8(handle, 23), 7u) << "the flag byte before it is unchanged";
  }));
}

}  // namespace
}  // namespace skarvendel_host::mirror
