#pragma once
// Shared pieces of the fixture, replay and session suites: a runtime with the built-in catalogue, a
// byte form of checkpoints for comparisons, and a small scripted world.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ecs/raw/world.hpp"
#include "nerith_api/api.hpp"
#include "nerith_api/builtin_components.hpp"
#include "nerith_host/fixtures.hpp"
#include "nerith_host/runtime.hpp"

namespace nerith_test {

inline nerith_host::RuntimeContext make_runtime() {
  auto r = nerith_host::runtime_new(0, 50000000);
  if (!r) std::abort();
  return std::move(*r);
}

class Bytes {
 public:
  template <class T>
  void put(const T& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
  }
  void put(const std::string& s) {
    put(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  void put(const std::vector<std::uint8_t>& v) {
    put(v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  std::vector<std::uint8_t> out;
};

// The checkpoint's content as bytes. `with_world_ids` adds what names entities of one world (captured
// entity ids and raw relation targets), which a rebuilt fixture does not keep.
inline std::vector<std::uint8_t> checkpoint_bytes(const nerith_host::FixtureCheckpoint& cp, bool with_world_ids) {
  Bytes b;
  b.put(cp.header.tick);
  b.put(cp.header.entity_count);
  b.put(cp.header.chunk_count);
  b.put(cp.root_fixture_id);
  for (auto id : cp.ids) b.put(id);
  for (const auto& r : cp.records) {
    b.put(r.name);
    b.put(r.fixture_id);
    b.put(r.parent_fixture_id);
    b.put(r.is_a.size());
    b.put(r.pairs.size());
    if (with_world_ids) {
      b.put(r.entity);
      for (auto t : r.is_a) b.put(t);
      for (auto [rel, t] : r.pairs) {
        b.put(rel);
        b.put(t);
      }
    }
  }
  for (const auto& c : cp.chunks) {
    b.put(c.name);
    b.put(c.component);
    b.put(c.row_size);
    for (auto f : c.fixture_ids) b.put(f);
    for (const auto& m : c.members) {
      b.put(m.name);
      b.put(m.row_offset);
      b.put(m.slot_size);
    }
    b.put(c.rows);
    b.put(c.blob);
  }
  return b.out;
}

inline std::uint64_t must(std::expected<std::uint64_t, nerith_host::Error> r) {
  if (!r) std::abort();
  return *r;
}

}  // namespace nerith_test
