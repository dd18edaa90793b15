/*
 * Attaches a `FlailChain` to complete chains of named nodes and, each frame, feeds their world
 * transforms through the simulation in chain.cpp and writes the result back as local transforms.
 * The finder runs in Update and the mover in PostUpdate; they share only the component, whose
 * `entities` are in handle-to-ball order.
 */
#include "app/world/flail/flail_plugin.hpp"

#include <optional>
#include <vector>

#include "app/world/flail/chain.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::flail {

namespace {

using NamedItems = ecs::QueryState<ecs::Entity, const ecs::Name&, ecs::Added<ecs::Name>>;

// The finder's query and the tick it last ran at, so that it sees only names added since.
struct FinderState {
  std::shared_ptr<NamedItems> query;
  ecs::Tick last_run = 0;
};

// Looks at direct children only and returns the first match; an entity without `Children` simply
// has none.
std::optional<ecs::Entity> named_child(ecs::World& world, ecs::Entity parent, std::string_view name) {
  const auto* children = world.get<ecs::Children>(parent);
  if (!children) return std::nullopt;
  for (const ecs::Entity c : *children)
    if (const auto* n = world.get<ecs::Name>(c); n && n->value == name) return c;
  return std::nullopt;
}

}  // namespace

void find_flail_chains(ecs::World& world) {
  if (!world.get_resource<FinderState>()) world.insert_resource(FinderState{std::make_shared<NamedItems>(world), 0});
  FinderState& state = world.resource_mut<FinderState>();
  const ecs::Tick now = world.current_tick();
  // Roots are gathered first and changed after the query has gone out of scope, since inserting a
  // component during iteration would alter what is being iterated.
  std::vector<ecs::Entity> roots;
  {
    ecs::Query<ecs::Entity, const ecs::Name&, ecs::Added<ecs::Name>> named(world, *state.query, state.last_run, now);
    for (auto [e, name] : named)
      if (name.value == kChainNodeNames[0]) roots.push_back(e);
  }
  // Each added name is looked at once, so the whole chain must be named and parented by the time
  // its root is seen.
  state.last_run = now;
  for (const ecs::Entity root : roots) {
    FlailChain chain;
    chain.entities.fill(root);
    ecs::Entity current = root;
    bool complete = true;
    for (std::size_t i = 1; i < kChainNodeNames.size(); ++i) {
      const auto next = named_child(world, current, kChainNodeNames[i]);
      if (!next) {
        const auto* name = world.get<ecs::Name>(current);
        module_logger(kModule)->warn("flail chain: {} has no child {}", name ? name->value : std::string(),
                                     kChainNodeNames[i]);
        complete = false;
        break;
      }
      chain.entities[i] = current = *next;
    }
    if (complete) world.insert(root, std::move(chain));
  }
}

void update_flail_chains(ecs::World& world) {
  const auto* time = world.get_resource<engine::Time>();
  // Without a clock no time passes, yet a new chain still snaps and runs its pre-roll.
  const float delta = time ? time->delta_secs() : 0.0f;
  std::vector<ecs::Entity> chains;
  engine::render::detail::for_each<ecs::Entity, const FlailChain&>(
      world, [&](auto item) { chains.push_back(std::get<0>(item)); });
  for (const ecs::Entity root : chains) {
    FlailChain& chain = *world.get_mut<FlailChain>(root);
    std::array<engine::Affine3, 5> animated;
    std::array<engine::Vec3, 5> anchors;
    bool present = true;
    // The stored entities may have been despawned since the chain was found. If one node or its
    // world transform is gone, the chain is skipped before its simulation state is touched.
    for (std::size_t i = 0; i < 5; ++i) {
      const auto* g =
          world.contains(chain.entities[i]) ? world.get<engine::GlobalTransform>(chain.entities[i]) : nullptr;
      if (!g) {
        present = false;
        break;
      }
      animated[i] = g->affine;
      anchors[i] = g->affine.translation;
    }
    if (!present) continue;
    advance_flail_chain(chain, anchors, chain_scale(animated[0]), delta);
    const std::array<engine::Affine3, 5> pose = flail_world_pose(chain, animated);
    const std::array<ecs::Entity, 5> nodes = chain.entities;
    // Each node in its parent's space: link 00's parent keeps its world transform, the others take the new one.
    for (std::size_t i = 0; i < 5; ++i) {
      engine::Affine3 parent_world;
      if (i > 0) {
        parent_world = pose[i - 1];
      } else if (const auto* link = world.get<ecs::ChildOf>(nodes[0])) {
        const auto* g = world.get<engine::GlobalTransform>(link->parent);
        parent_world = g ? g->affine : engine::Affine3::identity();
      }
      // World = parent * local, so local = inverse(parent) * world. Using the animated parent for
      // links 01 onwards would apply the parent's swing twice.
      const engine::Affine3 local = parent_world.inverse() * pose[i];
      engine::Transform t;
      local.to_scale_rotation_translation(t.scale, t.rotation, t.translation);
      if (auto* current = world.get_mut<engine::Transform>(nodes[i])) *current = t;
    }
  }
}

void FlailPlugin::build(engine::App& app) {
  app.add_systems(engine::Update, ecs::system(&find_flail_chains, "skarvendel_host::app::flail::find_flail_chains"));
  // The simulation reads `GlobalTransform` as this frame's animated pose, which holds only once
  // propagation has run.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&update_flail_chains, "skarvendel_host::app::flail::update_flail_chains")
                      .after<engine::TransformPropagate>());
}

}  // namespace skarvendel_host::app::flail
