#pragma once
// What the native HUD and panels take from the core bridges: the information box's text with its colour
// flags, and an item's picture by its picture key.
#include <cstdint>
#include <optional>

#include "app/frame/core/core_readers.hpp"

namespace skarvendel_host::app::v2a_ui {

inline core::InfoText read_info_text() { return core::read_core_info_text(); }

inline std::optional<core::ItemIcon> fetch_item_icon(std::int32_t key) { return core::read_item_icon(key); }

}  // namespace skarvendel_host::app::v2a_ui
