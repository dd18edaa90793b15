#pragma once
// Copies of main-world data that render-world modules declare, refreshed only when it changes.
//   app.add_plugins(ExtractResource<FogSettings>{});      // render world: the resource FogSettings
//   app.add_plugins(ExtractComponent<OutlineStyle>{});    // render world: ExtractedComponents<OutlineStyle>
// Each frame, in ExtractSchedule, a resource is copied when it was added or changed since the last
// extraction (and taken away when the main world's goes); a component is copied for each entity on
// which it was added or changed, and dropped for entities that lost it or were despawned. Nothing is
// copied for what did not change: ExtractStats counts this frame's copies.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "ecs/query.hpp"
#include "ecs/type_info.hpp"
#include "engine/app/app.hpp"
#include "engine/render/render.hpp"

namespace engine::inline render {

// Render world: the copies made by extractors this frame (reset each frame).
struct ExtractStats {
  std::uint64_t resources = 0, components = 0, removals = 0;
};

// Render world: the main world's components C by main-world entity.
template <class C>
struct ExtractedComponents {
  std::unordered_map<std::uint64_t, C> items;
  const C* get(ecs::Entity main) const {
    auto it = items.find(main.bits);
    return it == items.end() ? nullptr : &it->second;
  }
};

namespace detail {

std::string extract_plugin_name(std::string_view kind, std::string_view type);
// The main world of the frame being extracted, or none.
ecs::World* extraction_main_world(ecs::World& render);
ExtractStats& extract_stats(ecs::World& render);
void add_extraction(App& app, ecs::SystemConfigs system);

template <class T>
struct ExtractResourceState {
  ecs::Tick last = 0;
  bool held = false;
};

template <class T>
void extract_resource(ecs::World& render) {
  ecs::World* main = extraction_main_world(render);
  if (!main) return;
  auto& state = render.resource_mut<ExtractResourceState<T>>();
  const ecs::Tick now = main->current_tick();
  auto* slot = main->resource_slot<T>();
  if (!slot) {
    if (state.held) {
      render.remove_resource<T>();
      ++extract_stats(render).removals;
      state.held = false;
    }
  } else if (!state.held || !render.contains_resource<T>() ||
             ecs::tick_is_newer(slot->ticks.changed, state.last, now)) {
    render.insert_resource(T(*static_cast<const T*>(slot->ptr)));
    ++extract_stats(render).resources;
    state.held = true;
  }
  state.last = now;
  // Later changes are stamped after this extraction's tick.
  main->increment_change_tick();
}

template <class C>
struct ExtractComponentState {
  ecs::Tick last = 0;
  bool seeded = false;  // the first extraction copies every component
  ecs::MessageCursor<ecs::Entity> removed;
  std::shared_ptr<ecs::QueryState<ecs::Entity, const C&, ecs::Changed<C>>> query;  // over the main world
  const ecs::World* query_world = nullptr;
};

template <class C>
void extract_component(ecs::World& render) {
  ecs::World* main = extraction_main_world(render);
  if (!main) return;
  auto& state = render.resource_mut<ExtractComponentState<C>>();
  auto& out = render.resource_mut<ExtractedComponents<C>>();
  auto& stats = extract_stats(render);
  const ecs::Tick now = main->current_tick();
  for (auto* e : state.removed.read(main->removed_log<C>()))
    if (!main->is_alive(*e) || !main->has<C>(*e)) stats.removals += out.items.erase(e->bits);
  if (!state.query || state.query_world != main) {
    state.query = std::make_shared<ecs::QueryState<ecs::Entity, const C&, ecs::Changed<C>>>(*main);
    state.query_world = main;
  }
  if (!state.seeded) {
    ecs::QueryState<ecs::Entity, const C&> all(*main);
    for (auto [e, c] : ecs::Query<ecs::Entity, const C&>(*main, all, 0, now)) {
      out.items.insert_or_assign(e.bits, c);
      ++stats.components;
    }
    state.seeded = true;
  } else {
    for (auto [e, c] : ecs::Query<ecs::Entity, const C&, ecs::Changed<C>>(*main, *state.query, state.last, now)) {
      out.items.insert_or_assign(e.bits, c);
      ++stats.components;
    }
  }
  state.last = now;
  main->increment_change_tick();
}

}  // namespace detail

template <class T>
struct ExtractResource : Plugin {
  static inline const std::string kNameText =
      detail::extract_plugin_name("ExtractResource", ecs::detail::type_name<T>());
  static inline const std::string_view kName = kNameText;
  std::string_view name() const override { return kName; }
  void build(App& app) override {
    if (SubApp* sub = app.render_app()) {
      sub->world().insert_resource(detail::ExtractResourceState<T>{});
      detail::add_extraction(app, ecs::system(&detail::extract_resource<T>, kNameText));
    }
  }
};

template <class C>
struct ExtractComponent : Plugin {
  static inline const std::string kNameText =
      detail::extract_plugin_name("ExtractComponent", ecs::detail::type_name<C>());
  static inline const std::string_view kName = kNameText;
  std::string_view name() const override { return kName; }
  void build(App& app) override {
    if (SubApp* sub = app.render_app()) {
      sub->world().insert_resource(detail::ExtractComponentState<C>{});
      sub->world().insert_resource(ExtractedComponents<C>{});
      detail::add_extraction(app, ecs::system(&detail::extract_component<C>, kNameText));
    }
  }
};

}  // namespace engine::inline render
