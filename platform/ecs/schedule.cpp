#include "ecs/schedule.hpp"

#include <algorithm>
#include <queue>

namespace ecs {

void Schedule::add_node(SystemConfigs& c, std::vector<std::size_t>& added) {
  if (c.system_) {
    SystemEntry e;
    e.system = std::move(c.system_);
    e.sets = std::move(c.sets_);
    e.before = std::move(c.before_);
    e.after = std::move(c.after_);
    e.conditions = std::move(c.conditions_);
    added.push_back(systems_.size());
    systems_.push_back(std::move(e));
    return;
  }
  // A group: its own settings go to an anonymous set holding every member, so that a condition on the
  // group is evaluated once per run and constraints reach every member.
  std::vector<std::vector<std::size_t>> members(c.children_.size());
  for (std::size_t i = 0; i < c.children_.size(); ++i) add_node(c.children_[i], members[i]);
  const bool has_settings = !c.sets_.empty() || !c.before_.empty() || !c.after_.empty() || !c.conditions_.empty();
  if (has_settings) {
    SetLabel anon{this, ++anonymous_, "group#" + std::to_string(anonymous_)};
    auto& set = sets_[anon];
    set.parents = std::move(c.sets_);
    set.before = std::move(c.before_);
    set.after = std::move(c.after_);
    set.conditions = std::move(c.conditions_);
    for (auto& m : members)
      for (auto i : m) systems_[i].sets.push_back(anon);
  }
  if (c.chained_) {
    // Every member of one step runs before every member of the next.
    for (std::size_t k = 1; k < members.size(); ++k)
      for (auto b : members[k])
        for (auto a : members[k - 1]) chain_edges_.emplace_back(a, b);
  }
  for (auto& m : members) added.insert(added.end(), m.begin(), m.end());
}

void Schedule::add_systems(SystemConfigs configs) {
  std::vector<std::size_t> added;
  add_node(configs, added);
  dirty_ = true;
}

void Schedule::configure_sets(SetConfigs c) {
  for (std::size_t i = 0; i < c.labels_.size(); ++i) {
    auto& s = sets_[c.labels_[i]];
    s.parents.insert(s.parents.end(), c.parents_.begin(), c.parents_.end());
    s.before.insert(s.before.end(), c.before_.begin(), c.before_.end());
    s.after.insert(s.after.end(), c.after_.begin(), c.after_.end());
    s.conditions.insert(s.conditions.end(), c.conditions_.begin(), c.conditions_.end());
    if (c.chained_ && i > 0) s.after.push_back({0, c.labels_[i - 1]});
  }
  dirty_ = true;
}

void Schedule::absorb(Schedule& other) {
  const std::size_t base = systems_.size();
  for (auto& e : other.systems_) systems_.push_back(std::move(e));
  for (auto& [a, b] : other.chain_edges_) chain_edges_.emplace_back(a + base, b + base);
  for (auto& [l, s] : other.sets_) {
    auto& mine = sets_[l];
    mine.parents.insert(mine.parents.end(), s.parents.begin(), s.parents.end());
    mine.before.insert(mine.before.end(), s.before.begin(), s.before.end());
    mine.after.insert(mine.after.end(), s.after.begin(), s.after.end());
    mine.conditions.insert(mine.conditions.end(), s.conditions.begin(), s.conditions.end());
  }
  other.systems_.clear();
  other.sets_.clear();
  dirty_ = true;
}

void Schedule::build() {
  if (!dirty_) return;
  const std::size_t n = systems_.size();

  // Transitive set membership of every system.
  closure_.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<SetLabel> stack(systems_[i].sets.begin(), systems_[i].sets.end());
    std::set<SetLabel> seen;
    while (!stack.empty()) {
      SetLabel l = stack.back();
      stack.pop_back();
      if (!seen.insert(l).second) continue;
      closure_[i].push_back(l);
      auto it = sets_.find(l);
      if (it != sets_.end())
        for (auto& p : it->second.parents) stack.push_back(p);
    }
  }
  std::map<std::uintptr_t, std::vector<std::size_t>> by_key;
  for (std::size_t i = 0; i < n; ++i)
    if (systems_[i].system->key()) by_key[systems_[i].system->key()].push_back(i);

  // Every set takes part as two markers, its begin and its end, placed around its members, so that an
  // ordering between sets also holds through sets that have no systems (a chain of sets stays a chain
  // when a link in the middle is empty). Markers come after the systems in the node list.
  std::map<SetLabel, std::size_t> markers;
  auto begin_of = [&](const SetLabel& l) {
    auto it = markers.find(l);
    if (it == markers.end()) it = markers.emplace(l, n + 2 * markers.size()).first;
    return it->second;
  };
  auto end_of = [&](const SetLabel& l) { return begin_of(l) + 1; };
  for (auto& [label, set] : sets_) begin_of(label);
  for (std::size_t i = 0; i < n; ++i)
    for (auto& l : closure_[i]) begin_of(l);
  auto note_targets = [&](const std::vector<OrderTarget>& ts) {
    for (auto& t : ts)
      if (t.set) begin_of(*t.set);
  };
  for (std::size_t i = 0; i < n; ++i) {
    note_targets(systems_[i].before);
    note_targets(systems_[i].after);
  }
  for (auto& [label, set] : sets_) {
    note_targets(set.before);
    note_targets(set.after);
  }
  const std::size_t total = n + 2 * markers.size();

  std::vector<std::set<std::size_t>> succ(total);
  auto edge = [&](std::size_t a, std::size_t b) {
    if (a != b) succ[a].insert(b);
  };
  static const std::vector<std::size_t> no_systems;
  auto systems_of = [&](std::uintptr_t key) -> const std::vector<std::size_t>& {
    auto it = by_key.find(key);
    return it == by_key.end() ? no_systems : it->second;
  };
  for (auto& [label, begin] : markers) edge(begin, begin + 1);
  for (std::size_t i = 0; i < n; ++i) {
    for (auto& l : closure_[i]) {
      edge(begin_of(l), i);
      edge(i, end_of(l));
    }
    for (auto& t : systems_[i].before) {
      if (t.set)
        edge(i, begin_of(*t.set));
      else
        for (auto j : systems_of(t.system)) edge(i, j);
    }
    for (auto& t : systems_[i].after) {
      if (t.set)
        edge(end_of(*t.set), i);
      else
        for (auto j : systems_of(t.system)) edge(j, i);
    }
  }
  for (auto& [label, set] : sets_) {
    for (auto& t : set.before) {
      if (t.set)
        edge(end_of(label), begin_of(*t.set));
      else
        for (auto j : systems_of(t.system)) edge(end_of(label), j);
    }
    for (auto& t : set.after) {
      if (t.set)
        edge(end_of(*t.set), begin_of(label));
      else
        for (auto j : systems_of(t.system)) edge(j, begin_of(label));
    }
  }
  for (auto& [a, b] : chain_edges_) edge(a, b);

  // Kahn's algorithm; among the ready systems the earliest registered runs first. Markers do no work
  // and are taken as soon as they are ready, so that they never change which system goes next.
  std::vector<std::size_t> indegree(total, 0);
  for (std::size_t i = 0; i < total; ++i)
    for (auto j : succ[i]) ++indegree[j];
  auto later = [n](std::size_t a, std::size_t b) {
    const bool ma = a >= n, mb = b >= n;
    if (ma != mb) return !ma;  // a system waits behind a marker
    return a > b;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> ready(later);
  for (std::size_t i = 0; i < total; ++i)
    if (indegree[i] == 0) ready.push(i);
  std::vector<std::size_t> order;
  std::size_t taken = 0;
  while (!ready.empty()) {
    const auto i = ready.top();
    ready.pop();
    ++taken;
    if (i < n) order.push_back(i);
    for (auto j : succ[i])
      if (--indegree[j] == 0) ready.push(j);
  }
  if (taken != total) {
    std::string names;
    for (std::size_t i = 0; i < n; ++i)
      if (indegree[i] > 0) names += (names.empty() ? "" : ", ") + systems_[i].system->name();
    throw std::logic_error("schedule " + label_.debug_name() + ": ordering cycle among " + names);
  }
  order_ = std::move(order);
  dirty_ = false;
}

void Schedule::check_change_ticks(Tick now) {
  auto clamp_system = [&](System& s) { clamp_tick(s.meta().last_run, now); };
  for (auto& e : systems_) {
    clamp_system(*e.system);
    for (auto& c : e.conditions) clamp_system(*c);
  }
  for (auto& [l, set] : sets_)
    for (auto& c : set.conditions) clamp_system(*c);
}

std::vector<std::string> Schedule::order() {
  build();
  std::vector<std::string> out;
  for (auto i : order_) out.push_back(systems_[i].system->name());
  return out;
}

void Schedule::run(World& world) {
  build();
  // Set conditions are evaluated at most once per run, when the first member is reached.
  std::map<SetLabel, bool> set_result;
  for (auto i : order_) {
    auto& e = systems_[i];
    bool run = true;
    for (auto& l : closure_[i]) {
      auto it = sets_.find(l);
      if (it == sets_.end() || it->second.conditions.empty()) continue;
      auto r = set_result.find(l);
      if (r == set_result.end()) {
        bool ok = true;
        for (auto& c : it->second.conditions) ok = c->run(world) && ok;
        r = set_result.emplace(l, ok).first;
      }
      run = run && r->second;
    }
    // Every condition is evaluated, so that those reading messages stay in step.
    for (auto& c : e.conditions) run = c->run(world) && run;
    if (run) e.system->run(world);
  }
  for (auto i : order_) systems_[i].system->apply_deferred(world);
  for (auto& [l, s] : sets_)
    for (auto& c : s.conditions) c->apply_deferred(world);
  world.flush();
}

}  // namespace ecs
