// Entities, names, components with lifecycle hooks, relations, prefabs, deferral and stepping.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ecs/raw/world.hpp"

namespace {

using namespace ecs::raw;

// Exercises the raw entity world through its public calls, with a fresh World in each test so that
// no id or name carries over. Structural changes are made first, then read back through lookups,
// type lists and value pointers. Values with real constructors are tracked by Counted, whose
// static live count rises on each construction and falls on each destruction, so tests that use it
// reset the count first and expect zero once the World's scope has closed. Several tests lean on
// index reuse, creating an entity right after destroying another to get the same index back.
struct Counted {
  static inline int live = 0;
  std::string text;
  Counted() { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  ~Counted() { --live; }
};

// Construct, move and copy receive raw destination memory, hence placement new instead of
// assignment. Move leaves its source constructed, so the count rises by n until destroy runs on
// the old slots; the count balances only if every slot that was filled is later destroyed exactly
// once.
ComponentHooks counted_hooks() {
  ComponentHooks h;
  h.construct = [](void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) new (static_cast<Counted*>(p) + i) Counted();
  };
  h.destroy = [](void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) (static_cast<Counted*>(p) + i)->~Counted();
  };
  h.move = [](void* d, void* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      new (static_cast<Counted*>(d) + i) Counted(std::move(static_cast<Counted*>(s)[i]));
  };
  h.copy = [](void* d, const void* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) new (static_cast<Counted*>(d) + i) Counted(static_cast<const Counted*>(s)[i]);
  };
  return h;
}

// Alignment is the size capped at 8: size 4 gives 4, size 16 gives 8. A size below 8 must
// therefore be a power of two to be a valid alignment.
EntityId plain_component(World& w, const char* name, std::size_t size) {
  return w.component_init({name, size, size >= 8 ? 8 : size, {}});
}

TEST(EcsEntities, IdsCarryGenerationsAndReuseIndices) {
  World w;
  const EntityId a = w.create();
  EXPECT_GE(entity_index(a), kFirstUserIndex);
  EXPECT_EQ(entity_generation(a), 0u);
  EXPECT_FALSE(is_pair(a));
  EXPECT_TRUE(w.is_alive(a));
  // Compared as a difference, so the test does not depend on how many entities a new world already
  // counts.
  const std::size_t before = w.alive_count();
  w.destroy(a);
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_EQ(w.alive_count(), before - 1);
  const EntityId b = w.create();
  EXPECT_EQ(entity_index(b), entity_index(a));
  EXPECT_EQ(entity_generation(b), 1u);
  // The index sits in the low 32 bits and the generation above it, so generation 1 adds exactly
  // 2^32 to the bare index.
  EXPECT_EQ(b, entity_index(a) | (std::uint64_t{1} << 32));
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_EQ(w.alive_id(entity_index(a)), b);
  w.destroy(a);  // stale id: nothing happens
  EXPECT_TRUE(w.is_alive(b));
  EXPECT_FALSE(w.is_alive(0));
}

TEST(EcsEntities, CreateAtBringsBackADeadIdAndKeepsTheFreeListExact) {
  World w;
  const EntityId a = w.create(), b = w.create(), c = w.create();
  const std::size_t alive = w.alive_count();
  w.destroy(a);
  w.destroy(b);
  w.destroy(c);  // free list, last out first: c, b, a
  auto back = w.create_at(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);
  EXPECT_TRUE(w.is_alive(b));
  EXPECT_TRUE(w.type(b).empty());
  // Three were destroyed and one came back, which leaves two fewer than before.
  EXPECT_EQ(w.alive_count(), alive - 2);
  // b's index left the free list: the others come next, in their order, each under a new generation.
  const EntityId c2 = w.create(), a2 = w.create(), fresh = w.create();
  EXPECT_EQ(entity_index(c2), entity_index(c));
  EXPECT_EQ(entity_index(a2), entity_index(a));
  EXPECT_EQ(entity_generation(a2), 1u);
  // The two creates before this one emptied the free list, so the third has to take an index past
  // every one used so far.
  EXPECT_GT(entity_index(fresh), entity_index(c));
  // Deleting the recreated entity raises the generation it was given.
  w.destroy(b);
  EXPECT_FALSE(w.is_alive(b));
  EXPECT_EQ(w.create(), make_entity_id(entity_index(b), 1));
  // A dead index may come back under any generation.
  w.destroy(a2);
  // The index was last alive at generation 1, so 40 skips far ahead. The next reuse must continue
  // from 40 and give 41, not fall back to 2.
  const EntityId later = make_entity_id(entity_index(a), 40);
  ASSERT_TRUE(w.create_at(later));
  EXPECT_FALSE(w.is_alive(a2));
  w.destroy(later);
  EXPECT_EQ(w.create(), make_entity_id(entity_index(a), 41));
}

TEST(EcsEntities, CreateAtPastTheLastIndexFreesTheIndicesBetween) {
  World w;
  const EntityId old = w.create();
  const EntityId next = w.create();
  w.destroy(old);
  // With old at index n and next at n+1, top is n+5. Creating there skips n+2, n+3 and n+4, which
  // are top-3 to top-1, and the first index never touched is n+6, or top+1.
  const std::uint32_t top = entity_index(next) + 4;
  ASSERT_TRUE(w.create_at(make_entity_id(top, 3)));
  EXPECT_EQ(w.alive_id(top), make_entity_id(top, 3));
  // The index freed earlier first, then the skipped ones lowest first, then new indices; none twice.
  std::vector<std::uint32_t> handed;
  for (int i = 0; i < 5; ++i) handed.push_back(entity_index(w.create()));
  EXPECT_EQ(handed, (std::vector<std::uint32_t>{entity_index(old), top - 3, top - 2, top - 1, top + 1}));
  // Skipped indices start at generation 0; the generation 3 asked for applies to top alone.
  EXPECT_EQ(entity_generation(w.alive_id(top - 1)), 0u);
}

TEST(EcsEntities, CreateAtRefusesIdsItCannotGive) {
  World w;
  const EntityId live = w.create();
  const std::size_t alive = w.alive_count();
  // Same index as the live entity but another generation. An index holds one live entity at a
  // time, so this is refused just like the live id itself.
  const EntityId other_generation = make_entity_id(entity_index(live), 5);
  struct Case {
    EntityId id;
    const char* reason;
  };
  const Case cases[] = {
      {0, "not an entity id"},
      {make_pair(kChildOf, live), "not an entity id"},
      {kChildOf, "its index is reserved for built-in entities"},
      {kFirstUserIndex - 1, "its index is reserved for built-in entities"},
      {live, "its index is alive"},
      {other_generation, "its index is alive"},
      {make_entity_id(0x7fffffffu, 0), "its index lies beyond the entity index space"},
  };
  for (const Case& c : cases) {
    auto r = w.create_at(c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().message, "cannot create entity " + std::to_string(c.id) + ": " + c.reason);
  }
  EXPECT_EQ(w.alive_count(), alive);
  EXPECT_TRUE(w.is_alive(live));
  EXPECT_FALSE(w.is_alive(other_generation));
  // Shows that the refusals left no trace: had the request for index 0x7fffffff extended the index
  // range before failing, the next index would not directly follow the live one.
  EXPECT_EQ(entity_index(w.create()), entity_index(live) + 1);
}

TEST(EcsEntities, ARecreatedEntityIsWholeAgain) {
  World w;
  const EntityId likes = w.entity_init({"Likes", {}});
  const EntityId health = plain_component(w, "Health", 4);
  const EntityId target = w.create();
  const EntityId fan = w.create();
  w.add(fan, make_pair(likes, target));
  *static_cast<int*>(w.ensure(target, health)) = 7;
  w.set_name(target, "target");
  w.destroy(target);
  // Destroying the target also strips the pairs that point at it, so the fan no longer matches
  // even with a wildcard target.
  EXPECT_FALSE(w.has(fan, make_pair(likes, kWildcard)));
  ASSERT_TRUE(w.create_at(target));
  // The id returns, but nothing that hung on it does: name, value and lookup entry were dropped at
  // destruction and must be set anew.
  EXPECT_EQ(w.name(target), "");
  EXPECT_FALSE(w.owns(target, health));
  EXPECT_EQ(w.lookup("target"), 0u);
  // It takes names, values, relations and children like any entity.
  EXPECT_TRUE(w.set_name(target, "target"));
  EXPECT_EQ(w.lookup("target"), target);
  *static_cast<int*>(w.ensure(target, health)) = 9;
  w.add(fan, make_pair(likes, target));
  EXPECT_EQ(w.target(fan, likes, 0), target);
  EXPECT_EQ(w.holders(make_pair(likes, target)), std::vector<EntityId>{fan});
  const EntityId child = w.create();
  w.add(child, make_pair(kChildOf, target));
  EXPECT_EQ(w.children(target), std::vector<EntityId>{child});
  // Relations made after the recreation must be cleaned up as well: the child dies with its
  // parent, and the fan loses its one remaining pair, which leaves its type empty.
  w.destroy(target);
  EXPECT_FALSE(w.is_alive(child));
  EXPECT_TRUE(w.type(fan).empty());
}

TEST(EcsEntities, NamesAreUniquePerScopeAndResolveAsPaths) {
  World w;
  const EntityId parent = w.entity_init({"root", {}});
  // entity_init with a name already taken in the scope returns the existing entity instead of
  // making a second one.
  EXPECT_EQ(w.entity_init({"root", {}}), parent);
  const EntityId child = w.entity_init({"leaf", {}});
  w.add(child, make_pair(kChildOf, parent));
  EXPECT_EQ(w.lookup("root.leaf"), child);
  EXPECT_EQ(w.lookup("leaf"), 0u);  // moved into the parent's scope
  const EntityId other = w.create();
  EXPECT_TRUE(w.set_name(other, "leaf"));  // the root scope's "leaf" is free again
  w.add(other, make_pair(kChildOf, parent));
  EXPECT_EQ(w.lookup("root.leaf"), child);  // the first holder keeps the name
  const EntityId sibling = w.create();
  w.add(sibling, make_pair(kChildOf, parent));
  // A refused name leaves the entity unnamed; it neither takes the name from its holder nor ends
  // up with a duplicate.
  EXPECT_FALSE(w.set_name(sibling, "leaf"));
  EXPECT_EQ(w.name(sibling), "");
  EXPECT_EQ(w.lookup("ChildOf"), kChildOf);
  EXPECT_EQ(w.lookup("*"), kWildcard);
  w.destroy(parent);
  EXPECT_EQ(w.lookup("root"), 0u);
  EXPECT_EQ(w.lookup("root.leaf"), 0u);
}

TEST(EcsComponents, NonTrivialValuesSurviveTableMovesAndAreDestroyed) {
  Counted::live = 0;
  {
    World w;
    const EntityId text = w.component_init({"Text", sizeof(Counted), alignof(Counted), counted_hooks()});
    const EntityId num = plain_component(w, "Num", 4);
    std::vector<EntityId> es;
    for (int i = 0; i < 50; ++i) {
      const EntityId e = w.create();
      // The text is long enough to live on the heap in common string implementations, so moving
      // rows by copying bytes without the move hook would risk two owners of one buffer.
      static_cast<Counted*>(w.ensure(e, text))->text = "value " + std::to_string(i) + " long enough to allocate";
      es.push_back(e);
    }
    EXPECT_EQ(Counted::live, 50);
    for (int i = 0; i < 50; i += 2) w.add(es[i], num);  // moves half of the rows to another table
    for (int i = 0; i < 50; i += 5) w.remove(es[i], text);
    // Hits 1, 8, 15 and so on. Index 15 had already lost its text in the loop before, so
    // destruction is tried on rows with the value and on a row without it.
    for (int i = 1; i < 50; i += 7) w.destroy(es[i]);
    for (int i = 0; i < 50; ++i) {
      if (!w.is_alive(es[i])) continue;
      const auto* c = static_cast<const Counted*>(w.get(es[i], text));
      if (i % 5 == 0) {
        EXPECT_EQ(c, nullptr);
      } else {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->text, "value " + std::to_string(i) + " long enough to allocate");
      }
    }
  }
  // Checked after the closing brace because the World's own destruction has to release the values
  // still held in its tables.
  EXPECT_EQ(Counted::live, 0);
}

TEST(EcsComponents, IdsAddedOrRemovedTogetherKeepEveryValue) {
  Counted::live = 0;
  {
    World w;
    const EntityId text = w.component_init({"Text", sizeof(Counted), alignof(Counted), counted_hooks()});
    const EntityId num = plain_component(w, "Num", 4);
    const EntityId wide = plain_component(w, "Wide", 16);
    const EntityId tag = w.entity_init({"Tag", {}});
    std::vector<EntityId> es;
    for (int i = 0; i < 30; ++i) {
      const EntityId e = w.create();
      *static_cast<int*>(w.ensure(e, num)) = i;
      es.push_back(e);
    }
    // Every other entity already has one of the ids: the others come in, the existing value stays.
    for (int i = 0; i < 30; i += 2) static_cast<Counted*>(w.ensure(es[i], text))->text = "kept " + std::to_string(i);
    for (int i = 0; i < 30; ++i) {
      const Id ids[] = {text, wide, tag};
      void* slots[3] = {};
      // One call adds all three ids. For even entities text is already there, so the slot must
      // lead to the kept value and not to a newly constructed one.
      w.add_all(es[i], ids, slots);
      EXPECT_EQ(slots[0], w.get_mut(es[i], text));
      EXPECT_EQ(slots[1], w.get_mut(es[i], wide));
      EXPECT_EQ(slots[2], nullptr);  // a tag has no value
      std::memset(slots[1], i, 16);
    }
    // Fifteen values existed beforehand and fifteen were added here. A higher count would mean
    // that a moved-from source was never destroyed or that an existing value was constructed
    // again.
    EXPECT_EQ(Counted::live, 30);
    const Id all[] = {num, text, tag, wide};
    for (int i = 0; i < 30; ++i) {
      // Even entities received text before wide and tag, odd ones got all three at once. The type
      // lists must still be equal, since the order of adding does not shape the type.
      EXPECT_EQ(std::vector<Id>(w.type(es[i]).begin(), w.type(es[i]).end()),
                std::vector<Id>(w.type(es[0]).begin(), w.type(es[0]).end()));
      for (Id id : all) EXPECT_TRUE(w.owns(es[i], id));
      EXPECT_EQ(*static_cast<const int*>(w.get(es[i], num)), i);
      EXPECT_EQ(static_cast<const Counted*>(w.get(es[i], text))->text, i % 2 == 0 ? "kept " + std::to_string(i) : "");
      // Byte 15 is the last of the 16, so a column that kept too few bytes for each row would show
      // here.
      EXPECT_EQ(static_cast<const unsigned char*>(w.get(es[i], wide))[15], i);
    }
    // Removing takes the ids the entity has and leaves the rest, whatever the order of the list.
    for (int i = 0; i < 30; i += 3) {
      // No entity has the pair of tag and num, so it must be passed over without disturbing the
      // tag or num that share its parts.
      const Id gone[] = {wide, text, make_pair(tag, num)};
      w.remove_all(es[i], gone);
    }
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(w.owns(es[i], text), i % 3 != 0);
      EXPECT_EQ(w.owns(es[i], wide), i % 3 != 0);
      EXPECT_TRUE(w.owns(es[i], tag));
      EXPECT_EQ(*static_cast<const int*>(w.get(es[i], num)), i);
      if (i % 3 != 0) {
        EXPECT_EQ(static_cast<const unsigned char*>(w.get(es[i], wide))[0], i);
      }
    }
    // Entities 0, 3, up to 27 gave up their text, ten in all, so 20 of the 30 values remain.
    EXPECT_EQ(Counted::live, 20);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(EcsComponents, IdsAddedTogetherFollowDeferralRelationsAndLaterHooks) {
  World w;
  const EntityId num = plain_component(w, "Num", 4);
  const EntityId other = plain_component(w, "Other", 8);
  // Deferred: queued in order, no slots yet, applied at the end.
  const EntityId e = w.create();
  w.defer_begin();
  const Id both[] = {num, other};
  // Filled with a non-null address on purpose: reading null afterwards proves that add_all wrote
  // to the slots rather than leaving them as they were.
  void* slots[2] = {&w, &w};
  w.add_all(e, both, slots);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_FALSE(w.owns(e, num));
  w.defer_end();
  EXPECT_TRUE(w.owns(e, num));
  EXPECT_TRUE(w.owns(e, other));
  // A relation with effects of its own (a parent, a name scope) still takes effect.
  const EntityId parent = w.entity_init({"parent", {}});
  const EntityId child = w.entity_init({"child", {}});
  // The parent pair travels in the same list as a plain component, so the batch must still
  // re-scope the child's name as a single add would.
  const Id with_parent[] = {make_pair(kChildOf, parent), num};
  w.add_all(child, with_parent);
  EXPECT_EQ(w.parent(child), parent);
  EXPECT_EQ(w.lookup("parent.child"), child);
  EXPECT_TRUE(w.owns(child, num));
  // Hooks set after the same move was made once still run on the next such move.
  std::vector<std::string> log;
  // Makes the move from an empty entity to both ids once while no hooks are set. If the world
  // remembered that move as free of hooks, the later entity taking the same path would log
  // nothing.
  w.add_all(w.create(), both);
  ComponentHooks h;
  h.on_add = [&](World&, EntityId, void*) { log.push_back("add"); };
  h.on_remove = [&](World&, EntityId, void*) { log.push_back("remove"); };
  ASSERT_TRUE(w.set_hooks(other, h));
  const EntityId late = w.create();
  w.add_all(late, both);
  w.remove_all(late, both);
  EXPECT_EQ(log, (std::vector<std::string>{"add", "remove"}));
}

TEST(EcsRelations, IdsAddedTogetherAfterATargetIsDeletedGetTheNewLayout) {
  World w;
  const EntityId rel = w.entity_init({"Holds", {}});
  const EntityId num = plain_component(w, "Num", 4);
  const EntityId small = w.component_init({"Small", 4, 4, {}});
  const Id first[] = {num, make_pair(rel, small)};
  const EntityId holder = w.create();
  w.add_all(holder, first);
  w.destroy(small);
  const EntityId big = w.component_init({"Big", 64, 8, {}});
  // The test means something only if the new component takes the freed index; otherwise the pair
  // would be a different one and no old layout could be picked up. Hence an assertion that stops
  // the test.
  ASSERT_EQ(entity_index(big), entity_index(small));
  const EntityId fresh = w.create();
  const Id again[] = {num, make_pair(rel, big)};
  void* slots[2] = {};
  w.add_all(fresh, again, slots);
  ASSERT_NE(slots[1], nullptr);
  std::memset(slots[1], 0xab, 64);  // the whole new layout is the entity's
  // The first holder lost its pair when the old target was destroyed, so it must not be listed
  // under the new one.
  EXPECT_EQ(w.holders(make_pair(rel, big)), std::vector<EntityId>{fresh});
}

TEST(EcsComponents, StructLayoutIsNaturalAndReRegistrationMustMatch) {
  World w;
  const EntityId c = w.entity_init({"Mixed", {}});
  const std::vector<Member> members = {{"flag", MemberType::Bool},
                                       {"count", MemberType::U32},
                                       {"small", MemberType::U8},
                                       {"value", MemberType::F64},
                                       {"ptr", MemberType::Uptr}};
  auto info = w.set_struct(c, members);
  ASSERT_TRUE(info.has_value());
  // Each member starts at the next multiple of its own size: the bool at 0, the U32 padded to 4,
  // the U8 at 8, the F64 padded from 9 to 16, the pointer at 24. The end at 32 is already a
  // multiple of the alignment 8, so no tail padding is added.
  const std::vector<std::uint32_t> offsets = {0, 4, 8, 16, 24};
  for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ((*info)->members[i].offset, offsets[i]);
  EXPECT_EQ((*info)->size, 32u);
  EXPECT_EQ((*info)->alignment, 8u);
  EXPECT_TRUE(w.set_struct(c, members).has_value());
  const std::vector<Member> other = {{"flag", MemberType::Bool}};
  auto refused = w.set_struct(c, other);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "component Mixed is already registered with a different layout");
  // An entity that others already hold as a tag has no storage for a value in their rows, so
  // giving it a layout afterwards is refused.
  const EntityId tag = w.entity_init({"UsedAsTag", {}});
  w.add(w.create(), tag);
  EXPECT_FALSE(w.set_struct(tag, other).has_value());
}

TEST(EcsComponents, NotificationsFollowAddSetAndRemove) {
  World w;
  std::vector<std::string> log;
  const EntityId c = plain_component(w, "Watched", 4);
  ComponentHooks h;
  h.on_add = [&](World&, EntityId, void*) { log.push_back("add"); };
  h.on_set = [&](World&, EntityId, void*) { log.push_back("set"); };
  h.on_remove = [&](World&, EntityId, void*) { log.push_back("remove"); };
  ASSERT_TRUE(w.set_hooks(c, h));
  const EntityId e = w.create();
  w.ensure(e, c);
  // Set is reported by modified, not by ensure: the second ensure below logs an add and no set.
  // Writing through the pointer alone therefore tells nobody.
  w.modified(e, c);
  w.remove(e, c);
  w.ensure(e, c);
  // Destroying an entity reports the removal of its components just as an explicit remove does.
  w.destroy(e);
  EXPECT_EQ(log, (std::vector<std::string>{"add", "set", "remove", "add", "remove"}));
}

TEST(EcsRelations, DeletingATargetCleansUpPairsAndChildren) {
  World w;
  const EntityId likes = w.entity_init({"Likes", {}});
  const EntityId parent = w.create();
  const EntityId child = w.create();
  const EntityId grandchild = w.create();
  w.add(child, make_pair(kChildOf, parent));
  w.add(grandchild, make_pair(kChildOf, child));
  const EntityId fan = w.create();
  w.add(fan, make_pair(likes, parent));
  // The fan holds the parent in two ways, as a pair target and as a plain id; both uses must go
  // when the parent is deleted.
  w.add(fan, parent);
  EXPECT_EQ(w.parent(child), parent);
  EXPECT_EQ(w.children(parent), std::vector<EntityId>{child});
  EXPECT_EQ(w.target(fan, likes, 0), parent);
  // Targets are numbered from 0, and asking past the last one gives 0, which is not an entity, so
  // callers can loop until they see it.
  EXPECT_EQ(w.target(fan, likes, 1), 0u);
  EXPECT_TRUE(w.has(fan, make_pair(likes, kWildcard)));
  // Deletion cascades along ChildOf, from parent to child to grandchild, while a holder of any
  // other relation survives and loses just the pair.
  w.destroy(parent);
  EXPECT_FALSE(w.is_alive(child));
  EXPECT_FALSE(w.is_alive(grandchild));
  EXPECT_TRUE(w.is_alive(fan));
  EXPECT_FALSE(w.has(fan, make_pair(likes, kWildcard)));
  EXPECT_TRUE(w.type(fan).empty());
}

TEST(EcsRelations, APairNamingAReusedIndexGetsTheNewTargetsLayout) {
  World w;
  const EntityId rel = w.entity_init({"Holds", {}});
  const EntityId small = w.component_init({"Small", 4, 4, {}});
  const EntityId holder = w.create();
  *static_cast<int*>(w.ensure(holder, make_pair(rel, small))) = 5;
  w.destroy(small);
  EXPECT_TRUE(w.type(holder).empty());
  const EntityId big = w.component_init({"Big", 64, 8, {}});
  ASSERT_EQ(entity_index(big), entity_index(small));
  auto* p = static_cast<std::byte*>(w.ensure(holder, make_pair(rel, big)));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xab, 64);  // the whole new layout is the holder's
  EXPECT_EQ(w.holders(make_pair(rel, big)), std::vector<EntityId>{holder});
  for (int i = 0; i < 20; ++i) w.ensure(w.create(), make_pair(rel, big));
  // Twenty new holders plus the first make 21. The wildcard query would count more if the table
  // used with the old target still reported rows.
  EXPECT_EQ(w.holders(make_pair(rel, kWildcard)).size(), 21u);
}

TEST(EcsRelations, ChildOfIsExclusive) {
  World w;
  const EntityId a = w.create(), b = w.create(), c = w.create();
  w.add(c, make_pair(kChildOf, a));
  // The second parent replaces the first instead of joining it, so the type ends with one pair and
  // the old parent's child list is empty.
  w.add(c, make_pair(kChildOf, b));
  EXPECT_EQ(w.parent(c), b);
  EXPECT_TRUE(w.children(a).empty());
  EXPECT_EQ(w.type(c).size(), 1u);
}

TEST(EcsPrefabs, InstancesCopyOrShareByTrait) {
  World w;
  const EntityId copied = plain_component(w, "Copied", 4);
  const EntityId shared = plain_component(w, "Shared", 4);
  // The trait goes on the component itself and is in place before the instance is made; components
  // without it are copied, as the other one shows.
  w.add(shared, make_pair(kOnInstantiate, kInherit));
  const EntityId base = w.create();
  w.add(base, kPrefab);
  *static_cast<int*>(w.ensure(base, copied)) = 7;
  *static_cast<int*>(w.ensure(base, shared)) = 9;
  const EntityId inst = w.create_with(make_pair(kIsA, base));
  EXPECT_TRUE(w.owns(inst, copied));
  EXPECT_FALSE(w.owns(inst, shared));
  EXPECT_TRUE(w.has(inst, shared));
  // The prefab mark stays on the base; if it were passed on, instances would be left out of table
  // queries like prefabs are.
  EXPECT_FALSE(w.has(inst, kPrefab));
  EXPECT_EQ(*static_cast<const int*>(w.get(inst, copied)), 7);
  EXPECT_EQ(*static_cast<const int*>(w.get(inst, shared)), 9);
  // An inherited value can be read through the instance but not changed there, since a write would
  // alter every instance of the base.
  EXPECT_EQ(w.get_mut(inst, shared), nullptr);
  *static_cast<int*>(w.get_mut(base, shared)) = 10;
  *static_cast<int*>(w.get_mut(base, copied)) = 8;
  EXPECT_EQ(*static_cast<const int*>(w.get(inst, shared)), 10);
  // The copy was taken at instantiation, so the base's later change to 8 does not reach it,
  // whereas the shared value reads 10 at once.
  EXPECT_EQ(*static_cast<const int*>(w.get(inst, copied)), 7);
  EXPECT_EQ(w.target(inst, kIsA, 0), base);
}

TEST(EcsDeferred, OperationsApplyInOrderAtTheOutermostEnd) {
  World w;
  const EntityId c = plain_component(w, "Value", 4);
  const EntityId tag = w.entity_init({"Tag", {}});
  const EntityId e = w.create();
  const EntityId doomed = w.create();
  w.defer_begin();
  EXPECT_TRUE(w.is_deferred());
  int* staged = static_cast<int*>(w.ensure(e, c));
  ASSERT_NE(staged, nullptr);
  *staged = 42;
  EXPECT_EQ(w.ensure(e, c), staged);  // the same staging storage again
  // Staged values are visible only through ensure until the flush; get_mut and owns look at what
  // has been applied.
  EXPECT_EQ(w.get_mut(e, c), nullptr);
  w.add(e, tag);
  w.remove(e, tag);
  w.destroy(doomed);
  // An inner begin and end pair just moves the nesting depth from 1 to 2 and back, so nothing is
  // applied and the doomed entity is still alive after it.
  w.defer_begin();
  w.defer_end();
  EXPECT_TRUE(w.is_alive(doomed));
  EXPECT_FALSE(w.owns(e, c));
  w.defer_end();
  EXPECT_FALSE(w.is_deferred());
  EXPECT_FALSE(w.is_alive(doomed));
  ASSERT_NE(w.get_mut(e, c), nullptr);
  EXPECT_EQ(*static_cast<int*>(w.get_mut(e, c)), 42);
  // The add and the remove were replayed in the order they were queued. In the reverse order the
  // tag would have stayed.
  EXPECT_FALSE(w.owns(e, tag));
}

TEST(EcsDeferred, StagedValuesOfDeadEntitiesAreReleased) {
  Counted::live = 0;
  {
    World w;
    const EntityId text = w.component_init({"Text", sizeof(Counted), alignof(Counted), counted_hooks()});
    const EntityId e = w.create();
    w.defer_begin();
    static_cast<Counted*>(w.ensure(e, text))->text = "staged text that is long enough to allocate";
    // Queued after the ensure on the same entity, so the staged string belongs to an entity that
    // is dead once the flush ends; its destroy hook must run all the same.
    w.destroy(e);
    w.defer_end();
    const EntityId f = w.create();
    w.defer_begin();
    w.ensure(f, text);  // still queued when the world ends
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(EcsProgress, SystemsRunDeferredAndQuitEndsTheRun) {
  World w;
  const EntityId c = plain_component(w, "Value", 4);
  const EntityId e = w.create();
  std::vector<float> steps;
  w.add_system([&](World& world, float dt) {
    steps.push_back(dt);
    EXPECT_TRUE(world.is_deferred());
    *static_cast<int*>(world.ensure(e, c)) += 1;
    // In the first frame the component is still staged, so the entity must not own it yet. From
    // the second frame on it does, and the check holds because the frame count is no longer 0.
    EXPECT_FALSE(world.owns(e, c) && world.frame_count() == 0);
  });
  EXPECT_TRUE(w.progress(0.5f));
  EXPECT_EQ(*static_cast<int*>(w.get_mut(e, c)), 1);
  EXPECT_TRUE(w.progress(0.25f));
  // Staging for a component the entity already owns starts from its current value, so adding 1
  // gives 2; a zeroed staging slot would give 1 again.
  EXPECT_EQ(*static_cast<int*>(w.get_mut(e, c)), 2);
  w.quit();
  // Quit is reported by the return value but does not skip the step: the system still runs, which
  // makes three frames and a total time of 0.5 + 0.25 + 0.25 = 1.0.
  EXPECT_FALSE(w.progress(0.25f));
  EXPECT_EQ(w.frame_count(), 3u);
  EXPECT_DOUBLE_EQ(w.world_time(), 1.0);
  EXPECT_EQ(steps, (std::vector<float>{0.5f, 0.25f, 0.25f}));
}

TEST(EcsProgress, AStepOfZeroReadsTheHookClock) {
  OsApi saved = os_get_api();
  OsApi api = saved;
  static std::uint64_t ticks = 0;
  ticks = 0;
  // The lambda captures nothing, so the counter it advances has to be static. One reading moves it
  // by 250000000, and the second step sees that as 0.25 seconds, so the clock counts nanoseconds.
  api.now_ = [] { return ticks += 250000000; };
  os_set_api(api);
  World w;
  w.progress(0.0f);
  // The first step has no earlier reading to measure from, so its delta is zero.
  EXPECT_EQ(w.delta_time(), 0.0f);
  w.progress(0.0f);
  EXPECT_FLOAT_EQ(w.delta_time(), 0.25f);
  // The API table is shared by the whole process, so it must be put back or later tests would run
  // on the fake clock. The checks above do not stop the test on failure, which lets this line be
  // reached.
  os_set_api(saved);
}

TEST(EcsTables, EachTableSelectsByWithAndWithout) {
  World w;
  const EntityId a = plain_component(w, "A", 4), b = plain_component(w, "B", 4);
  const EntityId ea = w.create(), eab = w.create(), eb = w.create(), prefab = w.create();
  w.add(ea, a);
  w.add(eab, a);
  w.add(eab, b);
  w.add(eb, b);
  w.add(prefab, a);
  w.add(prefab, kPrefab);
  std::vector<EntityId> seen;
  const Id with[] = {a};
  const Id without[] = {b};
  w.each_table(with, without, [&](const TableView& t) {
    ASSERT_NE(t.column(a), nullptr);
    EXPECT_EQ(t.column_size(a), 4u);
    for (EntityId e : t.entities()) seen.push_back(e);
  });
  // The entity with both is ruled out by the second list and the one with just b by the first. The
  // prefab has the wanted component too, yet is skipped without the query naming it.
  EXPECT_EQ(seen, std::vector<EntityId>{ea});
  seen.clear();
  w.each_table(with, {}, [&](const TableView& t) {
    for (EntityId e : t.entities()) seen.push_back(e);
  });
  EXPECT_EQ(seen, (std::vector<EntityId>{ea, eab}));
}

TEST(EcsFatal, OperationsOnDeadEntitiesStop) {
  World w;
  const EntityId e = w.create();
  w.destroy(e);
  // Each death check runs its statement in a child process, so the first stop does not end this
  // test and the second check still has a usable world.
  EXPECT_DEATH(w.add(e, kPrefab), "add on an entity that is not alive");
  EXPECT_DEATH(w.destroy(kChildOf), "built-in entities cannot be deleted");
}

TEST(EcsRelations, RemovingAWildcardPairRemovesEveryMatch) {
  World w;
  const EntityId likes = w.entity_init({"Likes", {}});
  const EntityId e = w.create(), a = w.create(), b = w.create();
  w.add(e, make_pair(likes, a));
  w.add(e, make_pair(likes, b));
  // The target is also held as a plain id. It shares an index with one of the pairs but is no pair
  // itself, so the wildcard removal must leave it.
  w.add(e, a);
  w.remove(e, make_pair(likes, kWildcard));
  EXPECT_EQ(std::vector<Id>(w.type(e).begin(), w.type(e).end()), std::vector<Id>{a});
}

}  // namespace
