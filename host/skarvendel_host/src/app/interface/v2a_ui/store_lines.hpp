#pragma once
// The store lines of the core's interaction snapshot as the store panel looks them up: each line's
// number and whether the pointer can pick it, in the snapshot's order.
#include <cstdint>
#include <span>
#include <vector>

#include "app/interface/v2a_ui/store_line_services.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_ui {

struct StoreLineKey {
  std::uint32_t line = 0;
  bool selectable = false;
  friend bool operator==(const StoreLineKey&, const StoreLineKey&) = default;
};

inline std::vector<StoreLineKey> store_line_keys(std::span<const HostStoreLine> lines) {
  std::vector<StoreLineKey> out;
  out.reserve(lines.size());
  for (const HostStoreLine& l : lines) out.push_back({static_cast<std::uint32_t>(l.line), l.choosable != 0});
  return out;
}

}  // namespace skarvendel_host::app::v2a_ui
