/*
 * Formats the arsenal text; the count is passed apart from the listed entries, so the two may
 * describe different lists.
 */
#include "app/interface/survivors_ui/arsenal_line.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace skarvendel_host::app::survivors_ui {

namespace {
constexpr std::string_view kSeparator = "  \u00b7  ";
}

std::vector<std::string> arsenal_entry_texts(std::span<const survivors_ui_bridge::SurvivorsUiWeapon> arsenal) {
  std::vector<std::string> out;
  out.reserve(arsenal.size());
  for (const auto& slot : arsenal) out.push_back(fmt::format("{} {}", slot.name, slot.rank));
  return out;
}

std::string arsenal_line(std::uint32_t count, std::span<const survivors_ui_bridge::SurvivorsUiWeapon> arsenal) {
  std::string line = fmt::format("ARSENAL {}/6", count);
  // The separator leads the list as well as joining it, so an empty list is skipped to leave no
  // trailing dot.
  if (!arsenal.empty()) line += fmt::format("{}{}", kSeparator, fmt::join(arsenal_entry_texts(arsenal), kSeparator));
  return line;
}

}  // namespace skarvendel_host::app::survivors_ui
