// Dynamic components, interned names, runtime-owned arrays and checked component handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nerith_host/components.hpp"
#include "nerith_host/runtime.hpp"

namespace {

using namespace nerith_host;

// Checks component registration, field access through handles, singletons, staged storage and
// recorded arrays, with each test working in a fresh runtime. ECS calls go inside rt.run, which
// makes a current world available, and the ASSERT_TRUE around it checks that the run itself
// succeeded. Many tests take the small schema from register_xy, build a handle from storage,
// entity and component, and read or write through it. The death tests match the text with which a
// bad call stops the process.
RuntimeContext make_runtime() {
  auto r = runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

// Two members of code 8 take 4 bytes each, so x sits at 0, y at 4 and the whole is 8 bytes. It
// aborts on failure because gtest's ASSERT macros need a void function.
std::uint64_t register_xy() {
  auto c = register_flecs_struct({"Vec2", {"x", "y"}, {8, 8}});
  if (!c) std::abort();
  return *c;
}

TEST(Components, StructsGetNaturalLayoutAndReRegisterToTheSameId) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t c = register_xy();
    const ecs::raw::TypeInfo* info = current_world().type_info(c);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->members.size(), 2u);
    EXPECT_EQ(info->members[0].offset, 0u);
    EXPECT_EQ(info->members[1].offset, 4u);
    EXPECT_EQ(info->size, 8u);
    auto again = register_flecs_struct({"Vec2", {"x", "y"}, {8, 8}});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, c);
    EXPECT_EQ(current_world().type_info(c), info);
    EXPECT_EQ(current_world().name(c), "Vec2");
  }));
}

TEST(Components, AReRegistrationWithAnotherLayoutIsRefused) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t c = register_xy();
    struct Case {
      std::vector<std::string> names;
      std::vector<std::uint8_t> codes;
    };
    // Each case differs from the registered x, y with codes 8, 8 in one way: a third member, other
    // type codes, or another member name. All three must give the same message.
    const Case cases[] = {{{"x", "y", "z"}, {8, 8, 8}}, {{"x", "y"}, {9, 9}}, {{"x", "w"}, {8, 8}}};
    for (const Case& k : cases) {
      auto r = register_flecs_struct({"Vec2", k.names, k.codes});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "component Vec2 is already registered with a different layout");
    }
    EXPECT_EQ(current_world().type_info(c)->size, 8u);
    const std::uint64_t tag = *register_flecs_struct({"Marker", {}, {}});
    EXPECT_FALSE(register_flecs_struct({"Marker", {"v"}, {2}}));  // a tag cannot become a struct
    EXPECT_EQ(current_world().type_info(tag), nullptr);
  }));
}

TEST(Components, TypeCodesMapToMemberTypes) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    // Each member starts at the next multiple of its alignment: the Bool ends at 1 and the U32
    // moves up to 4, the U8 at 8 ends at 9 and the F64 moves up to 16.
    const std::uint64_t c = *register_flecs_struct({"Mixed", {"a", "b", "c", "d", "p", "s"}, {10, 2, 0, 9, 23, 11}});
    const auto& m = current_world().type_info(c)->members;
    const std::vector<ecs::raw::MemberType> types = {ecs::raw::MemberType::Bool, ecs::raw::MemberType::U32,
                                                     ecs::raw::MemberType::U8,   ecs::raw::MemberType::F64,
                                                     ecs::raw::MemberType::Uptr, ecs::raw::MemberType::String};
    const std::vector<std::uint32_t> offsets = {0, 4, 8, 16, 24, 32};
    ASSERT_EQ(m.size(), types.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      EXPECT_EQ(m[i].type, types[i]) << i;
      EXPECT_EQ(m[i].offset, offsets[i]) << i;
    }
    // The names decide how many members there are, so the third code is ignored. The reverse,
    // fewer codes than names, stops the process in SchemaMisuseStops.
    const std::uint64_t two = *register_flecs_struct({"TwoOfThree", {"a", "b"}, {2, 2, 2}});
    EXPECT_EQ(current_world().type_info(two)->members.size(), 2u);
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) names.push_back("m" + std::to_string(i));
    EXPECT_TRUE(register_flecs_struct({"Wide", names, std::vector<std::uint8_t>(32, 0)}));
  }));
}

TEST(Components, SchemasWithoutTypesArePlainNamedEntities) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t a = *register_flecs_struct({"Plain", {"x"}, {}});
    const std::uint64_t b = *register_flecs_struct({"Plain", {}, {}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(current_world().type_info(a), nullptr);
  }));
}

TEST(Components, InternedNamesKeepOneAddress) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const char* a = intern_c_string("Health");
    EXPECT_EQ(intern_c_string("Health"), a);
    EXPECT_STREQ(a, "Health");
    EXPECT_NE(intern_c_string("Mana"), a);
  }));
}

TEST(Components, FieldsRoundTripAndMarkTheComponentModified) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    // Codes 0, 1, 2 and 8 take 1, 2, 4 and 4 bytes, which puts the members at offsets 0, 2, 4 and
    // 8 with one byte of padding after a.
    const std::uint64_t c = *register_flecs_struct({"Mix", {"a", "b", "c", "d"}, {0, 1, 2, 8}});
    int sets = 0;
    ecs::raw::ComponentHooks hooks;
    hooks.on_set = [&](ecs::raw::World&, ecs::raw::EntityId, void*) { ++sets; };
    ASSERT_TRUE(current_world().set_hooks(c, hooks));
    const ecs::raw::EntityId e = current_world().create();
    void* data = current_world().ensure(e, c);
    const ComponentHandle h = component_handle_new(data, e, c);
    EXPECT_FALSE(h.deferred_epoch);
    component_set_u8(h, 0, 200);
    component_set_i16(h, 2, -2);
    component_set_i32(h, 4, 123456);
    component_set_f32(h, 8, 2.5f);
    EXPECT_EQ(component_get_u8(h, 0), 200u);
    // The 16 bits of -2 read back unsigned are 0xfffe: the getter and the setter share the bytes
    // and convert nothing.
    EXPECT_EQ(component_get_u16(h, 2), 0xfffeu);
    EXPECT_EQ(component_get_u32(h, 4), 123456u);
    EXPECT_EQ(component_get_f32(h, 8), 2.5f);
    EXPECT_EQ(sets, 4);
    // A component moved to another table is found again through the entity.
    current_world().add(e, register_xy());
    EXPECT_EQ(component_get_f32(h, 8), 2.5f);
    // The add gave the entity a new table, so code that keeps a component across such changes must
    // hold the handle and not the raw pointer.
    EXPECT_NE(component_data_ptr(h), data);
  }));
}

TEST(Components, SingletonsLiveOnTheirComponentEntity) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t c = register_xy();
    // The component is added to its own entity, so c is both owner and component in the lookups
    // below.
    make_singleton(c);
    EXPECT_TRUE(current_world().owns(c, c));
    void* p = singleton_data_ptr(c);
    EXPECT_EQ(p, current_world().get_mut(c, c));
    const std::uint64_t tag = *register_flecs_struct({"Flag", {}, {}});
    EXPECT_EQ(singleton_data_ptr(tag), nullptr);
    make_inheritable(c);
    EXPECT_TRUE(current_world().owns(c, ecs::raw::make_pair(ecs::raw::kOnInstantiate, ecs::raw::kInherit)));
  }));
}

TEST(Components, DeferredHandlesReachStagedStorageWithinTheirTick) {
  RuntimeContext rt = make_runtime();
  std::uint64_t c = 0;
  ecs::raw::EntityId e = 0;
  std::optional<ComponentHandle> kept;
  ASSERT_TRUE(rt.run([&] {
    c = register_xy();
    e = current_world().create();
    // The system runs during runtime_tick, after this lambda has returned, which is why c, e and
    // kept live in the test body and are captured by reference.
    current_world().add_system([&](ecs::raw::World& w, float) {
      if (kept) return;
      const ComponentHandle h = component_handle_new(w.ensure(e, c), e, c);
      // Inside a system ensure returns staged storage, and the handle notes the epoch in which
      // that storage may be used. FieldsRoundTripAndMarkTheComponentModified shows the other case,
      // where no epoch is set.
      EXPECT_TRUE(h.deferred_epoch);
      component_set_f32(h, 4, 9.0f);
      EXPECT_EQ(component_get_f32(h, 4), 9.0f);
      kept = h;
    });
  }));
  ASSERT_TRUE(runtime_tick(rt));
  EXPECT_EQ(*rt.run([&] { return component_get_f32(*kept, 4); }), 9.0f);  // applied to the entity
}

TEST(Components, RuntimeArraysAreRecordedAndFreedAtClose) {
  RuntimeContext rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    EXPECT_EQ(runtime_alloc_array(4, 0), nullptr);
    void* p = runtime_alloc_array(8, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    auto allocations = runtime_resource(kRuntimeAllocationsKey);
    // Two requests were made but only one is recorded: an empty array gives null and leaves no
    // entry. The other takes 8 times 3, or 24 bytes.
    ASSERT_EQ(allocations->arrays.size(), 1u);
    EXPECT_EQ(allocations->arrays.at(p).size, 24u);
    EXPECT_EQ(allocations->arrays.at(p).alignment, 8u);
  }));
  runtime_state_drop(rt);  // frees the array (the leak checker of sanitizer builds sees it)
}

class ComponentsDeath : public ::testing::Test {
 protected:
  RuntimeContext rt = make_runtime();
};

TEST_F(ComponentsDeath, SchemaMisuseStops) {
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) names.push_back("m" + std::to_string(i));
  EXPECT_DEATH((void)rt.run([&] {
    (void)register_flecs_struct({"TooWide", names, std::vector<std::uint8_t>(33, 0)});
  }),
               "index out of range");
  EXPECT_DEATH((void)rt.run([] { (void)register_flecs_struct({"Short", {"a", "b"}, {2}}); }), "index out of range");
  // The explicit length of 8 keeps the nul and what follows it; without it the string would end at
  // Bad and hold no nul.
  EXPECT_DEATH((void)rt.run([] { intern_c_string(std::string("Bad\0Name", 8)); }), "component name contains nul");
}

TEST_F(ComponentsDeath, FieldsOutsideTheComponentAreRefused) {
  auto handle = [] {
    const std::uint64_t c = register_xy();
    const ecs::raw::EntityId e = current_world().create();
    return component_handle_new(current_world().ensure(e, c), e, c);
  };
  // A read of 4 bytes at offset 5 would end at 9, one past the 8-byte component. The same sum
  // refuses 8 plus 4 and 7 plus 2 below.
  EXPECT_DEATH((void)rt.run([&] { component_get_f32(handle(), 5); }), "lies outside the component \\(8 bytes\\)");
  EXPECT_DEATH((void)rt.run([&] { component_set_i32(handle(), 8, 1); }), "lies outside the component");
  // Offset 0xffffffff plus one byte wraps to 0 in 32 bits, so the bounds check has to hold without
  // that wrap.
  EXPECT_DEATH((void)rt.run([&] { component_set_u8(handle(), 0xffffffffu, 1); }), "lies outside the component");
  EXPECT_DEATH((void)rt.run([&] { component_get_u16(handle(), 7); }), "lies outside the component");
}

TEST_F(ComponentsDeath, HandleChecksStop) {
  EXPECT_DEATH((void)rt.run([] {
    const std::uint64_t c = register_xy();
    const ecs::raw::EntityId e = current_world().create();
    const ComponentHandle h = component_handle_new(current_world().ensure(e, c), e, c);
    current_world().destroy(e);
    component_get_f32(h, 0);
  }),
               "component owner is stale");
  EXPECT_DEATH((void)rt.run([] {
    const std::uint64_t c = register_xy();
    const ecs::raw::EntityId e = current_world().create();
    const ComponentHandle h = component_handle_new(current_world().ensure(e, c), e, c);
    current_world().remove(e, c);
    component_get_f32(h, 0);
  }),
               "component was removed from its owner");
  EXPECT_DEATH((void)rt.run([&] {
    const std::uint64_t c = register_xy();
    const ecs::raw::EntityId e = current_world().create();
    const ComponentHandle h = component_handle_new(current_world().ensure(e, c), e, c);
    RuntimeContext other = make_runtime();
    (void)other.run([&] { component_get_f32(h, 0); });
  }),
               "component belongs to a different runtime");
  EXPECT_DEATH((void)component_handle_new(nullptr, 0, 0), "ECS operations require RuntimeContext::run");
}

TEST_F(ComponentsDeath, HandlesOfAClosedRuntimeStop) {
  ComponentHandle h = *rt.run([] {
    const std::uint64_t c = register_xy();
    const ecs::raw::EntityId e = current_world().create();
    return component_handle_new(current_world().ensure(e, c), e, c);
  });
  runtime_state_drop(rt);
  RuntimeContext other = make_runtime();
  // The handle must carry the id that the guard enters, so that the runtimes match and the closed
  // state is what stops the call. The guard borrows the world and resources of other, which is
  // still open.
  h.runtime = rt.id;
  EXPECT_DEATH(
      {
        ContextGuard guard(rt.id, other.world.get(), other.resources);  // the closed runtime's id, entered
        component_data_ptr(h);
      },
      "component runtime is closed");
}

TEST_F(ComponentsDeath, DeferredStorageExpiresAfterItsTick) {
  std::optional<ComponentHandle> kept;
  ASSERT_TRUE(rt.run([&] {
    const std::uint64_t c = register_xy();
    const ecs::raw::EntityId e = current_world().create();
    // e and c are copied because they are locals of the run lambda and the system outlives it;
    // kept stays in the test body, so the second tick finds the first one's handle.
    current_world().add_system([&kept, e, c](ecs::raw::World& w, float) {
      if (kept) {
        component_get_f32(*kept, 0);  // a later tick: the value never reached the entity
        return;
      }
      kept = component_handle_new(w.ensure(e, c), e, c);
      w.remove(e, c);  // queued after the staged value: the entity ends the tick without it
    });
  }));
  ASSERT_TRUE(runtime_tick(rt));
  // On this tick the epoch in the handle is past and the entity does not own c, so there is no
  // storage to fall back on. In DeferredHandlesReachStagedStorageWithinTheirTick the value was
  // applied, and the late read worked.
  EXPECT_DEATH((void)runtime_tick(rt), "deferred component storage has expired");
}

}  // namespace
