#pragma once
// Schedules: systems with sets, chains, before/after constraints and run conditions, run in one
// deterministic order — a topological sort of the constraints, ties broken by registration order.
//   system(fn), systems(fns...) (a group), chain(fns...); .in_set<S>() / .in_set(value), .before(fn),
//   .before<S>(), .after(...), .run_if(cond)
//   set<S>() / set(value) with the same methods, chain_sets<A, B, C>(); conditions resource_exists<T>(),
//   on_message<M>()
// Commands of a schedule's systems apply when the schedule ends.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/system.hpp"

namespace ecs {

// A schedule's label: a kind (the label type's name) and a value; equal when both are equal.
struct ScheduleLabel {
  std::string kind;
  std::string value;
  static ScheduleLabel custom(std::string_view kind, std::string_view value = {}) {
    return {std::string(kind), std::string(value)};
  }
  std::string debug_name() const { return value.empty() ? kind : kind + "(" + value + ")"; }
  friend bool operator==(const ScheduleLabel&, const ScheduleLabel&) = default;
  friend auto operator<=>(const ScheduleLabel&, const ScheduleLabel&) = default;
};

// A system set: a plain type, or a value of an enum type (RenderSet::Queue). Anonymous sets stand for
// groups in a config.
struct SetLabel {
  detail::TypeKey type = nullptr;
  std::int64_t value = 0;
  std::string name;
  friend bool operator==(const SetLabel& a, const SetLabel& b) { return a.type == b.type && a.value == b.value; }
  friend bool operator<(const SetLabel& a, const SetLabel& b) {
    return a.type != b.type ? std::less<const void*>()(a.type, b.type) : a.value < b.value;
  }
};

template <class S>
SetLabel set_label() {
  return {detail::type_key<S>(), 0, std::string(detail::type_name<S>())};
}
template <class E>
requires std::is_enum_v<E> SetLabel set_label(E v) {
  return {detail::type_key<E>(), static_cast<std::int64_t>(v),
          std::string(detail::type_name<E>()) + "::" + std::to_string(static_cast<std::int64_t>(v))};
}

// What a before/after constraint names: a system function or a set.
struct OrderTarget {
  std::uintptr_t system = 0;
  std::optional<SetLabel> set;
};

template <class F>
OrderTarget order_target(const F& f) {
  if constexpr (std::is_enum_v<F>)
    return {0, set_label(f)};
  else {
    const auto key = detail::function_key(f);
    if (!key) throw std::logic_error("an ordering target must be a function or a set");
    return {key, std::nullopt};
  }
}

using ConditionPtr = std::shared_ptr<System>;

template <class F>
ConditionPtr make_condition(F&& f) {
  return ConditionPtr(make_system(std::forward<F>(f)).release());
}

// Configuration of a system, or of a group (chained or not) of nested configs.
class SystemConfigs {
 public:
  SystemConfigs() = default;
  explicit SystemConfigs(std::unique_ptr<System> s) : system_(std::move(s)) {}

  template <class S>
  SystemConfigs in_set() && {
    sets_.push_back(set_label<S>());
    return std::move(*this);
  }
  template <class E>
  requires std::is_enum_v<E> SystemConfigs in_set(E v) && {
    sets_.push_back(set_label(v));
    return std::move(*this);
  }
  template <class F>
  SystemConfigs before(const F& f) && {
    before_.push_back(order_target(f));
    return std::move(*this);
  }
  template <class S>
  SystemConfigs before() && {
    before_.push_back({0, set_label<S>()});
    return std::move(*this);
  }
  template <class F>
  SystemConfigs after(const F& f) && {
    after_.push_back(order_target(f));
    return std::move(*this);
  }
  template <class S>
  SystemConfigs after() && {
    after_.push_back({0, set_label<S>()});
    return std::move(*this);
  }
  template <class F>
  SystemConfigs run_if(F&& cond) && {
    conditions_.push_back(make_condition(std::forward<F>(cond)));
    return std::move(*this);
  }
  // Runs each member after the one before it.
  SystemConfigs chain() && {
    chained_ = true;
    return std::move(*this);
  }

  // Internals for the schedule.
  std::unique_ptr<System> system_;
  std::vector<SystemConfigs> children_;
  bool chained_ = false;
  std::vector<SetLabel> sets_;
  std::vector<OrderTarget> before_, after_;
  std::vector<ConditionPtr> conditions_;
};

namespace detail {
inline SystemConfigs to_configs(SystemConfigs&& c) { return std::move(c); }
template <class F>
requires(!std::is_same_v<std::remove_cvref_t<F>, SystemConfigs>) SystemConfigs to_configs(F&& f) {
  return SystemConfigs(make_system(std::forward<F>(f)));
}
}  // namespace detail

template <class F>
SystemConfigs system(F&& f, std::string name = {}) {
  return SystemConfigs(make_system(std::forward<F>(f), std::move(name)));
}
// An unchained group: members keep only their own constraints.
template <class... F>
SystemConfigs systems(F&&... fs) {
  SystemConfigs c;
  (c.children_.push_back(detail::to_configs(std::forward<F>(fs))), ...);
  return c;
}
// A strict sequence.
template <class... F>
SystemConfigs chain(F&&... fs) {
  return systems(std::forward<F>(fs)...).chain();
}

class SetConfigs {
 public:
  SetConfigs() = default;
  explicit SetConfigs(SetLabel l) { labels_.push_back(std::move(l)); }
  template <class S>
  SetConfigs in_set() && {
    parents_.push_back(set_label<S>());
    return std::move(*this);
  }
  template <class E>
  requires std::is_enum_v<E> SetConfigs in_set(E v) && {
    parents_.push_back(set_label(v));
    return std::move(*this);
  }
  template <class F>
  SetConfigs before(const F& f) && {
    before_.push_back(order_target(f));
    return std::move(*this);
  }
  template <class S>
  SetConfigs before() && {
    before_.push_back({0, set_label<S>()});
    return std::move(*this);
  }
  template <class F>
  SetConfigs after(const F& f) && {
    after_.push_back(order_target(f));
    return std::move(*this);
  }
  template <class S>
  SetConfigs after() && {
    after_.push_back({0, set_label<S>()});
    return std::move(*this);
  }
  template <class F>
  SetConfigs run_if(F&& cond) && {
    conditions_.push_back(make_condition(std::forward<F>(cond)));
    return std::move(*this);
  }

  std::vector<SetLabel> labels_;
  bool chained_ = false;
  std::vector<SetLabel> parents_;
  std::vector<OrderTarget> before_, after_;
  std::vector<ConditionPtr> conditions_;
};

template <class S>
SetConfigs set() {
  return SetConfigs(set_label<S>());
}
template <class E>
requires std::is_enum_v<E> SetConfigs set(E v) { return SetConfigs(set_label(v)); }
// Each set after the one before it; the other settings apply to every set.
template <class... S>
SetConfigs chain_sets() {
  SetConfigs c;
  (c.labels_.push_back(set_label<S>()), ...);
  c.chained_ = true;
  return c;
}
template <class... E>
requires(std::is_enum_v<E>&&...) SetConfigs chain_sets(E... v) {
  SetConfigs c;
  (c.labels_.push_back(set_label(v)), ...);
  c.chained_ = true;
  return c;
}

class Schedule {
 public:
  explicit Schedule(ScheduleLabel label) : label_(std::move(label)) {}
  const ScheduleLabel& label() const { return label_; }
  void add_systems(SystemConfigs configs);
  void configure_sets(SetConfigs configs);
  // Sorts when the systems or sets changed; throws std::logic_error on a cycle.
  void build();
  void run(World& world);
  // Names of the systems in execution order (sorting first when needed).
  std::vector<std::string> order();
  std::size_t system_count() const { return systems_.size(); }
  bool empty() const { return systems_.empty(); }
  void absorb(Schedule& other);
  void check_change_ticks(Tick now);

 private:
  struct SystemEntry {
    std::unique_ptr<System> system;
    std::vector<SetLabel> sets;
    std::vector<OrderTarget> before, after;
    std::vector<ConditionPtr> conditions;
  };
  struct SetEntry {
    std::vector<SetLabel> parents;
    std::vector<OrderTarget> before, after;
    std::vector<ConditionPtr> conditions;
  };
  void add_node(SystemConfigs& c, std::vector<std::size_t>& added);
  SetEntry& set_entry(const SetLabel& l) { return sets_[l]; }

  ScheduleLabel label_;
  std::vector<SystemEntry> systems_;
  std::vector<std::pair<std::size_t, std::size_t>> chain_edges_;
  std::map<SetLabel, SetEntry> sets_;
  std::int64_t anonymous_ = 0;
  bool dirty_ = true;
  std::vector<std::size_t> order_;
  std::vector<std::vector<SetLabel>> closure_;  // per system: every set it is in, transitively
  std::vector<SetLabel> conditioned_sets_;
};

class Schedules {
 public:
  Schedule& entry(const ScheduleLabel& l) {
    auto it = map_.find(l);
    if (it == map_.end()) it = map_.emplace(l, std::make_unique<Schedule>(l)).first;
    return *it->second;
  }
  Schedule* get(const ScheduleLabel& l) {
    auto it = map_.find(l);
    return it == map_.end() ? nullptr : it->second.get();
  }
  bool contains(const ScheduleLabel& l) const { return map_.count(l) != 0; }
  void check_change_ticks(Tick now) {
    for (auto& [l, s] : map_) s->check_change_ticks(now);
  }
  std::unique_ptr<Schedule> take(const ScheduleLabel& l) {
    auto it = map_.find(l);
    if (it == map_.end()) return nullptr;
    auto s = std::move(it->second);
    map_.erase(it);
    return s;
  }
  void put(std::unique_ptr<Schedule> s) {
    auto label = s->label();
    auto& slot = map_[label];
    if (slot) s->absorb(*slot);  // systems added to the label while it ran
    slot = std::move(s);
  }

 private:
  std::map<ScheduleLabel, std::unique_ptr<Schedule>> map_;
};

// ---- run conditions
template <class T>
auto resource_exists() {
  return [](OptRes<T> r) { return r.has_value(); };
}
// True when unread messages of M are there; reading them marks them seen for this condition.
template <class M>
auto on_message() {
  return [](MessageReader<M> r) {
    const bool any = !r.is_empty();
    r.clear();
    return any;
  };
}
template <class T>
auto resource_changed() {
  return [](OptRes<T> r) { return r && r.res().is_changed(); };
}

}  // namespace ecs
