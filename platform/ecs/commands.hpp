#pragma once
// Deferred world changes. A system's Commands are applied when its schedule ends, in system order;
// commands of one system apply in the order they were queued.
//   commands.spawn(c...) -> EntityCommands; commands.entity(e); insert_resource(r); remove_resource<T>();
//   queue(fn(World&)); trigger(event); trigger_targets(event, e); write_message(m)
//   EntityCommands: insert(c...); remove<T...>(); despawn() (with descendants); add_child(e);
//   observe(fn); id()
// spawn() hands out the new id at once; the entity exists (and queries see it) once the commands apply.

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "ecs/hierarchy.hpp"
#include "ecs/world.hpp"

namespace ecs {

class Commands;

class EntityCommands {
 public:
  EntityCommands(Commands& c, Entity e) : commands_(&c), entity_(e) {}
  Entity id() const { return entity_; }
  template <class... C>
  EntityCommands& insert(C&&... components);
  template <class... T>
  EntityCommands& remove();
  void despawn();
  EntityCommands& add_child(Entity child);
  EntityCommands& add_children(std::span<const Entity> children);
  // Spawns a child of this entity with the given components; returns it.
  template <class... C>
  EntityCommands with_child(C&&... components);
  template <class F>
  EntityCommands& observe(F&& fn);
  template <class E>
  EntityCommands& trigger(E event);
  Commands& commands() { return *commands_; }

 private:
  Commands* commands_;
  Entity entity_;
};

class Commands {
 public:
  Commands(World& w, CommandQueue& q) : world_(&w), queue_(&q) {}

  template <class... C>
  EntityCommands spawn(C&&... components) {
    const Entity e = world_->reserve_entity();
    queue([e](World& w) { w.spawn_reserved(e); });
    EntityCommands ec(*this, e);
    if constexpr (sizeof...(C) > 0) ec.insert(std::forward<C>(components)...);
    return ec;
  }
  EntityCommands spawn_empty() { return spawn(); }
  EntityCommands entity(Entity e) { return EntityCommands(*this, e); }

  template <class T>
  void insert_resource(T value) {
    queue([v = std::move(value)](World& w) mutable { w.insert_resource<T>(std::move(v)); });
  }
  template <class T>
  void init_resource() {
    queue([](World& w) { w.init_resource<T>(); });
  }
  template <class T>
  void remove_resource() {
    queue([](World& w) { w.remove_resource<T>(); });
  }
  template <class M>
  void write_message(M m) {
    queue([m = std::move(m)](World& w) mutable { w.write_message<M>(std::move(m)); });
  }
  template <class E>
  void trigger(E event) {
    queue([ev = std::move(event)](World& w) { w.trigger(ev); });
  }
  template <class E>
  void trigger_targets(E event, Entity target) {
    queue([ev = std::move(event), target](World& w) { w.trigger_targets(ev, target); });
  }
  template <class F>
  void queue(F&& fn) {
    queue_->push(std::forward<F>(fn));
  }
  World& world() const { return *world_; }

 private:
  World* world_;
  CommandQueue* queue_;
};

template <class... C>
EntityCommands& EntityCommands::insert(C&&... components) {
  commands_->queue([e = entity_, t = std::make_tuple(std::forward<C>(components)...)](World& w) mutable {
    std::apply([&](auto&&... c) { w.insert(e, std::move(c)...); }, std::move(t));
  });
  return *this;
}
template <class... T>
EntityCommands& EntityCommands::remove() {
  commands_->queue([e = entity_](World& w) { w.remove<T...>(e); });
  return *this;
}
inline void EntityCommands::despawn() {
  commands_->queue([e = entity_](World& w) { w.despawn(e); });
}
inline EntityCommands& EntityCommands::add_child(Entity child) {
  commands_->queue([e = entity_, child](World& w) {
    if (w.is_alive(e)) w.insert(child, ChildOf{e});
  });
  return *this;
}
inline EntityCommands& EntityCommands::add_children(std::span<const Entity> children) {
  for (Entity c : children) add_child(c);
  return *this;
}
template <class... C>
EntityCommands EntityCommands::with_child(C&&... components) {
  auto child = commands_->spawn(std::forward<C>(components)...);
  add_child(child.id());
  return child;
}
template <class E>
EntityCommands& EntityCommands::trigger(E event) {
  commands_->trigger_targets(std::move(event), entity_);
  return *this;
}

}  // namespace ecs
