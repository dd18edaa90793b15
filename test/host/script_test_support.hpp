#pragma once
// What the script tests build their frames from: one core entity of the frame record.
#include <cstdint>

#include "host_interface/host_api.hpp"

namespace script_test {

inline HostEntity entity(std::uint32_t id, std::uint8_t kind, float x, float z, std::uint8_t flags = 0,
                         std::uint32_t type = 0) {
  HostEntity e{};
  e.id = id;
  e.kind = kind;
  e.x = x;
  e.z = z;
  e.flags = flags;
  e.type = type;
  return e;
}

}  // namespace script_test
