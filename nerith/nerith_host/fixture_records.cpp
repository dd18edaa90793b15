#include "nerith_host/fixture_records.hpp"

#include <algorithm>

namespace nerith_host {

std::string fixture_id_text(FixtureId id) {
  if (id == 0) return "0";
  std::string digits;
  while (id != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(id % 10)));
    id /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string_view replay_class_name(ReplayClass c) {
  switch (c) {
    case ReplayClass::Simulated: return "Simulated";
    case ReplayClass::Network: return "Network";
    case ReplayClass::Interface: return "Interface";
    case ReplayClass::HostResource: return "HostResource";
  }
  return "Simulated";
}

std::string_view replay_event_kind_name(ReplayEventKind k) {
  switch (k) {
    case ReplayEventKind::Custom: return "Custom";
    case ReplayEventKind::Input: return "Input";
    case ReplayEventKind::Network: return "Network";
    case ReplayEventKind::Editor: return "Editor";
    case ReplayEventKind::Rng: return "Rng";
    case ReplayEventKind::Clock: return "Clock";
    case ReplayEventKind::EntityLifecycle: return "EntityLifecycle";
  }
  return "Custom";
}

std::string_view type_code_name(std::uint8_t code) {
  static constexpr std::string_view names[] = {"u8",       "u16",      "u32",      "u64",      "i8",       "i16",
                                               "i32",      "i64",      "f32",      "f64",      "bool",     "string",
                                               "list",     "vec<u8>",  "vec<u16>", "vec<u32>", "vec<u64>", "vec<i8>",
                                               "vec<i16>", "vec<i32>", "vec<i64>", "vec<f32>", "vec<f64>", "pointer"};
  return code < std::size(names) ? names[code] : "unknown";
}

std::uint32_t type_code_size(std::uint8_t code) {
  static constexpr std::uint32_t sizes[] = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 1};
  return code < std::size(sizes) ? sizes[code] : 8;
}

std::uint32_t type_code_alignment(std::uint8_t code) { return type_code_size(code); }

FixtureRuntime fixture_runtime_default() {
  std::random_device device;
  auto seed = [&] { return (std::uint64_t{device()} << 32) | device(); };
  FixtureRuntime f;
  f.entity_to_fixture = decltype(f.entity_to_fixture)(0, SeededHash{seed()});
  f.fixture_to_entity = decltype(f.fixture_to_entity)(0, SeededHash{seed()});
  return f;
}

}  // namespace nerith_host
