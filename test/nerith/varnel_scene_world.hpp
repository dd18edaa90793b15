#pragma once
// Test stand-ins for what the scene binder reads from the render world: the instances' components and
// the mesh allocator's slab ranges (by mesh index).
#include <map>
#include <optional>
#include <utility>

#include "varnel/scene/binder/instances.hpp"

namespace varnel_test {

using varnel::scene::binder::instances::InstanceView;
using varnel::scene::binder::instances::MeshId;
namespace blas = varnel::scene::blas;

// The render world, the BLAS store and the mesh allocator as the instance table reads them.
class World : public varnel::scene::binder::instances::InstanceWorld {
 public:
  std::map<ecs::Entity, InstanceView> views;
  std::optional<InstanceView> instance(ecs::Entity e) const override {
    auto it = views.find(e);
    return it == views.end() ? std::nullopt : std::optional(it->second);
  }
};

class Slabs : public blas::MeshSlabs {
 public:
  std::map<std::uint32_t, std::pair<blas::MeshRange, blas::MeshRange>> ranges;  // by mesh index
  std::optional<blas::MeshRange> vertex_range(const MeshId& id) const override {
    auto it = ranges.find(id.index()->index);
    return it == ranges.end() ? std::nullopt : std::optional(it->second.first);
  }
  std::optional<blas::MeshRange> index_range(const MeshId& id) const override {
    auto it = ranges.find(id.index()->index);
    return it == ranges.end() ? std::nullopt : std::optional(it->second.second);
  }
};

}  // namespace varnel_test
