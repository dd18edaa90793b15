#pragma once
// Parent links: ChildOf{parent} on a child; Children on the parent is kept by the world (inserted,
// updated and removed with the children's ChildOf). Despawning an entity despawns its descendants.
// Name: a readable entity name.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/world.hpp"

namespace ecs {

struct Children {
  std::vector<Entity> list;
  auto begin() const { return list.begin(); }
  auto end() const { return list.end(); }
  std::size_t size() const { return list.size(); }
  bool empty() const { return list.empty(); }
  Entity operator[](std::size_t i) const { return list[i]; }
  bool contains(Entity e) const { return std::find(list.begin(), list.end(), e) != list.end(); }
  friend bool operator==(const Children&, const Children&) = default;
};

struct ChildOf {
  Entity parent;
  friend bool operator==(const ChildOf&, const ChildOf&) = default;

  // A link that would close a loop (the new parent is the child or one of its descendants) is
  // refused: the child is left without a parent, so that despawn and propagation always end.
  static void on_insert(World& w, Entity child) {
    const Entity parent = w.get<ChildOf>(child)->parent;
    for (Entity up = parent; w.is_alive(up);) {
      if (up == child) {
        w.remove<ChildOf>(child);
        return;
      }
      auto link = w.get<ChildOf>(up);
      if (!link) break;
      up = link->parent;
    }
    if (!w.is_alive(parent)) return;
    if (auto* kids = w.get_mut<Children>(parent)) {
      if (!kids->contains(child)) kids->list.push_back(child);
    } else {
      w.insert(parent, Children{{child}});
    }
  }
  static void on_remove(World& w, Entity child) {
    const Entity parent = w.get<ChildOf>(child)->parent;
    auto* kids = w.get_mut<Children>(parent);
    if (!kids) return;
    auto& list = kids->list;
    list.erase(std::remove(list.begin(), list.end(), child), list.end());
    if (list.empty()) w.remove<Children>(parent);
  }
};

struct Name {
  std::string value;
  Name() = default;
  Name(std::string v) : value(std::move(v)) {}
  Name(const char* v) : value(v) {}
  std::string_view as_str() const { return value; }
  friend bool operator==(const Name&, const Name&) = default;
};

}  // namespace ecs
