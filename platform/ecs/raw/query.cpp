// Query expressions, table matching and chunk iteration.
#include <algorithm>
#include <cctype>
#include <optional>

#include "ecs/raw/world_impl.hpp"

namespace ecs::raw {

struct FieldMatch {
  std::int32_t column = -1;  // own column in the table, or -1
  EntityId shared_from = 0;  // is-a base whose value every row shares, or 0
  Id id = 0;                 // the id the term matched
};

struct TableMatch {
  std::uint32_t table = 0;
  bool matched = true;  // false for a table with an is-a relation that does not match at present
  std::vector<FieldMatch> fields;
};

// The matches, in table creation order: every matching table without an is-a relation, and every table
// with one (whether it matches depends on what its bases hold, so it is tested again after any change
// that can alter that; see World::Impl::is_a_epoch).
struct Query::State {
  std::vector<Term> terms;
  bool names_prefab = false;
  const World* world = nullptr;
  std::size_t tables_seen = 0;
  std::vector<TableMatch> matches;
  std::vector<std::size_t> is_a_entries;  // positions in `matches`
  std::uint64_t is_a_epoch = 0;
};

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits at commas outside parentheses.
std::expected<std::vector<std::string_view>, Error> split_terms(std::string_view expr) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= expr.size(); ++i) {
    const char ch = i < expr.size() ? expr[i] : ',';
    if (ch == '(') ++depth;
    if (ch == ')' && --depth < 0) return std::unexpected(Error{"unbalanced ')' in query expression"});
    if (ch == ',' && depth == 0) {
      out.push_back(trim(expr.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (depth != 0) return std::unexpected(Error{"unbalanced '(' in query expression"});
  return out;
}

std::expected<EntityId, Error> resolve(const World& world, std::string_view name) {
  name = trim(name);
  if (name.empty()) return std::unexpected(Error{"empty name in query expression"});
  if (name == "*") return kWildcard;
  const EntityId e = world.lookup(name);
  if (e == 0) return std::unexpected(Error{"unknown name in query expression: " + std::string(name)});
  return e;
}

EntityId find_holder(const World& world, EntityId e, Id id, int depth) {
  if (depth > 32 || e == 0) return 0;
  if (world.owns(e, id)) return e;
  for (std::int32_t i = 0;; ++i) {
    const EntityId base = world.target(e, kIsA, i);
    if (base == 0) return 0;
    if (base == e) continue;
    if (EntityId holder = find_holder(world, base, id, depth + 1)) return holder;
  }
}

// Finds how table `t` satisfies `id`: its own id, or a shared value of an is-a base when the component
// is inherited. Gives false when neither.
bool match_term(const World& world, const Table& t, Id id, FieldMatch& out) {
  if (const std::int32_t pos = t.find(id); pos >= 0) {
    out.column = t.column_of[static_cast<std::size_t>(pos)];
    out.id = t.type[static_cast<std::size_t>(pos)];
    return true;
  }
  const EntityId component = is_pair(id) ? world.alive_id(pair_first_index(id)) : id;
  if (component == 0 || !world.owns(component, make_pair(kOnInstantiate, kInherit))) return false;
  for (Id tid : t.type) {
    if (!is_pair(tid) || pair_first_index(tid) != entity_index(kIsA)) continue;
    if (EntityId holder = find_holder(world, world.alive_id(pair_second_index(tid)), id, 0)) {
      out.shared_from = holder;
      out.id = id;
      return true;
    }
  }
  return false;
}

bool has_is_a(const Table& t) { return t.find(make_pair(kIsA, kWildcard)) >= 0; }

// Fills `match` for table `t` in place (reusing its storage); false when the table does not match.
bool match_table(const World& world, const Query::State& s, const Table& t, TableMatch& match) {
  match.table = t.index;
  match.matched = false;
  if (s.terms.empty() || (t.has_prefab && !s.names_prefab)) return false;
  match.fields.resize(s.terms.size());
  for (std::size_t i = 0; i < s.terms.size(); ++i) {
    const Term& term = s.terms[i];
    FieldMatch& f = match.fields[i];
    f = FieldMatch{};
    const bool found = match_term(world, t, term.id, f);
    if (term.oper == TermOper::And && !found) return false;
    if (term.oper == TermOper::Not) {
      if (found) return false;
      f = FieldMatch{};
    }
  }
  match.matched = true;
  return true;
}

}  // namespace

std::expected<Query, Error> Query::parse(const World& world, std::string_view expr) {
  auto parts = split_terms(expr);
  if (!parts) return std::unexpected(parts.error());
  std::vector<Term> terms;
  for (std::string_view part : *parts) {
    if (part.empty()) return std::unexpected(Error{"empty term in query expression"});
    Term term;
    if (part.front() == '!' || part.front() == '?') {
      term.oper = part.front() == '!' ? TermOper::Not : TermOper::Optional;
      part = trim(part.substr(1));
    }
    if (!part.empty() && part.front() == '(') {
      if (part.back() != ')') return std::unexpected(Error{"malformed pair in query expression: " + std::string(part)});
      const std::string_view inner = part.substr(1, part.size() - 2);
      const std::size_t comma = inner.find(',');
      if (comma == std::string_view::npos)
        return std::unexpected(Error{"malformed pair in query expression: " + std::string(part)});
      auto first = resolve(world, inner.substr(0, comma));
      if (!first) return std::unexpected(first.error());
      auto second = resolve(world, inner.substr(comma + 1));
      if (!second) return std::unexpected(second.error());
      term.id = make_pair(*first, *second);
    } else {
      for (char ch : part)
        if (ch == '(' || ch == ')' || std::isspace(static_cast<unsigned char>(ch)))
          return std::unexpected(Error{"malformed term in query expression: " + std::string(part)});
      auto id = resolve(world, part);
      if (!id) return std::unexpected(id.error());
      term.id = *id;
    }
    terms.push_back(term);
  }
  return from_terms(std::move(terms));
}

Query Query::from_terms(std::vector<Term> terms) {
  Query q;
  q.state_ = std::make_shared<State>();
  for (const Term& t : terms)
    if (t.id == kPrefab) q.state_->names_prefab = true;
  q.state_->terms = std::move(terms);
  return q;
}

std::span<const Term> Query::terms() const {
  if (!state_) return {};
  return state_->terms;
}

// Tables created since the last call are matched and appended; tables with is-a pairs are matched
// again only when the world's is-a epoch moved. Nothing is allocated unless tables were created.
static void update_matches(const World& world, const std::vector<std::unique_ptr<Table>>& tables,
                           std::uint64_t is_a_epoch, Query::State& s) {
  if (s.world != &world) {
    s.world = &world;
    s.tables_seen = 0;
    s.matches.clear();
    s.is_a_entries.clear();
    s.is_a_epoch = is_a_epoch;
  }
  if (s.is_a_epoch != is_a_epoch) {
    for (std::size_t i : s.is_a_entries) {
      TableMatch& match = s.matches[i];
      const Table& t = *tables[match.table];
      if (t.retired)
        match.matched = false;
      else
        match_table(world, s, t, match);
    }
    s.is_a_epoch = is_a_epoch;
  }
  for (; s.tables_seen < tables.size(); ++s.tables_seen) {
    const Table& t = *tables[s.tables_seen];
    if (t.retired) continue;
    TableMatch match;
    const bool matched = match_table(world, s, t, match);
    if (has_is_a(t)) {
      s.is_a_entries.push_back(s.matches.size());
    } else if (!matched) {
      continue;
    }
    s.matches.push_back(std::move(match));
  }
}

QueryIter Query::iter(const World& world) const {
  QueryIter it;
  if (!state_) return it;
  update_matches(world, world.impl_->tables, world.impl_->is_a_epoch, *state_);
  it.world_ = &world;
  it.state_ = state_;
  it.matches_ = std::shared_ptr<const std::vector<TableMatch>>(state_, &state_->matches);
  return it;
}

std::size_t Query::update(const World& world) const {
  if (!state_) return 0;
  update_matches(world, world.impl_->tables, world.impl_->is_a_epoch, *state_);
  return state_->matches.size();
}

std::optional<TableView> Query::entry(std::size_t i) const {
  if (!state_ || i >= state_->matches.size() || !state_->matches[i].matched) return std::nullopt;
  return TableView(state_->world->impl_->tables[state_->matches[i].table].get());
}

std::size_t Query::count(const World& world) const {
  std::size_t n = 0;
  QueryIter it = iter(world);
  while (it.next()) n += it.count();
  return n;
}

bool QueryIter::next() {
  if (world_ == nullptr) return false;
  const auto& tables = world_->impl_->tables;
  while (next_match_ < matches_->size()) {
    const std::size_t i = next_match_++;
    if ((*matches_)[i].matched && !tables[(*matches_)[i].table]->entities.empty()) {
      current_ = i;
      prefetch_after(i);
      return true;
    }
  }
  current_ = static_cast<std::size_t>(-1);
  world_ = nullptr;
  return false;
}

// The loop over this table's rows gives the cache time to bring in what the next tables' turns read
// first: the match and the table's first line two tables ahead, the column addresses one table ahead
// (its first line was asked for a turn earlier, so reading it here does not wait).
void QueryIter::prefetch_after(std::size_t i) const {
  const auto& matches = *matches_;
  const auto& tables = world_->impl_->tables;
  if (i + 2 < matches.size()) {
    __builtin_prefetch(tables[matches[i + 2].table].get());
    __builtin_prefetch(matches[i + 2].fields.data());
  }
  if (i + 1 < matches.size()) __builtin_prefetch(tables[matches[i + 1].table]->columns.data());
}

std::size_t QueryIter::count() const {
  if (world_ == nullptr || current_ == static_cast<std::size_t>(-1)) return 0;
  return world_->impl_->tables[(*matches_)[current_].table]->entities.size();
}

std::span<const EntityId> QueryIter::entities() const {
  if (world_ == nullptr || current_ == static_cast<std::size_t>(-1)) return {};
  return world_->impl_->tables[(*matches_)[current_].table]->entities;
}

TableView QueryIter::table() const {
  if (world_ == nullptr || current_ == static_cast<std::size_t>(-1)) return TableView();
  return TableView(world_->impl_->tables[(*matches_)[current_].table].get());
}

void* QueryIter::field(std::size_t f) const {
  if (world_ == nullptr || current_ == static_cast<std::size_t>(-1)) return nullptr;
  const TableMatch& match = (*matches_)[current_];
  if (f >= match.fields.size()) return nullptr;
  const FieldMatch& fm = match.fields[f];
  if (fm.column >= 0) return world_->impl_->tables[match.table]->columns[static_cast<std::size_t>(fm.column)].data;
  if (fm.shared_from != 0) return world_->get_mut_const(fm.shared_from, fm.id);
  return nullptr;
}

std::size_t QueryIter::field_size(std::size_t f) const {
  if (world_ == nullptr || current_ == static_cast<std::size_t>(-1)) return 0;
  const TableMatch& match = (*matches_)[current_];
  if (f >= match.fields.size()) return 0;
  const FieldMatch& fm = match.fields[f];
  if (fm.column >= 0) return world_->impl_->tables[match.table]->columns[static_cast<std::size_t>(fm.column)].size;
  if (fm.shared_from != 0) {
    const TypeInfo* info = world_->type_info(fm.id);
    return info == nullptr ? 0 : info->size;
  }
  return 0;
}

bool QueryIter::field_is_shared(std::size_t f) const {
  if (world_ == nullptr || current_ == static_cast<std::size_t>(-1)) return false;
  const TableMatch& match = (*matches_)[current_];
  return f < match.fields.size() && match.fields[f].shared_from != 0;
}

}  // namespace ecs::raw
