/*
 * Wraps the core's small getters so that callers get owned values instead of pointers into the
 * core. Texts pass through the helpers of record_text, which copy them and turn null or empty
 * answers into none. The icon reader asks for a size before it fetches pixels, and the pose table
 * is rebuilt whole from the list it is given. In the other direction, the graphics facts are
 * formatted as lines and handed to the core by pointer and length.
 */
#include "app/frame/core/core_readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "app/frame/core/record_text.hpp"

namespace skarvendel_host::core {

namespace {

constexpr std::size_t kInfoTextCapacity = 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits at semicolons, trims each piece and drops the empty ones, keeping the order: " run ;
// ;walk;" gives "run" and "walk". A null list gives no candidates.
std::vector<std::string> clip_candidates(const char* names) {
  std::vector<std::string> out;
  if (names == nullptr) return out;
  std::string_view rest(names);
  while (true) {
    const auto cut = rest.find(';');
    std::string_view piece = rest.substr(0, cut);
    while (!piece.empty() && is_space(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_space(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

InfoText read_core_info_text() {
  std::array<std::uint8_t, kInfoTextCapacity> buffer{};
  const std::int32_t flags = HostGetInfoString(reinterpret_cast<char*>(buffer.data()), kInfoTextCapacity);
  return {buffer_text(buffer), static_cast<std::uint32_t>(flags)};
}

std::optional<std::string> take_core_message() { return c_string_text(HostTakeMessage()); }
std::optional<std::string> read_core_hero_name() { return c_string_text(HostGetHeroName()); }
std::optional<std::string> core_hd_pack_dir() { return c_string_text(HostGetHdPackDir()); }

HeldItemNames read_equipped_item_names(std::int32_t entity_id) {
  const auto id = static_cast<std::uint32_t>(entity_id);
  return {c_string_text(HostGetEquippedItemName(id, 0)).value_or(""),
          c_string_text(HostGetEquippedItemName(id, 1)).value_or("")};
}

std::optional<ItemIcon> read_item_icon(std::int32_t key) {
  std::uint32_t width = 0, height = 0;
  // With a null buffer the call only asks for the size; the pixels come with the second call.
  const std::uint32_t bytes = HostGetItemIcon(key, nullptr, 0, &width, &height);
  if (bytes == 0 || width < 1 || width > kMaxIconSide || height < 1 || height > kMaxIconSide) return std::nullopt;
  // The sides are bounded first, so the product is at most 256 x 256 x 4 = 262,144 and cannot wrap
  // in 32 bits.
  if (bytes != width * height * 4) return std::nullopt;
  ItemIcon icon{width, height, std::vector<std::uint8_t>(bytes, 0)};
  std::uint32_t w = 0, h = 0;
  if (HostGetItemIcon(key, icon.rgba.data(), bytes, &w, &h) != bytes) return std::nullopt;
  return icon;
}

void refresh_pose_table(PoseTable& table, std::span<const HostPlayerAnimation> poses) {
  // Built apart and moved in, so an entity missing from the new list loses its old pose.
  PoseTable fresh;
  for (const HostPlayerAnimation& pose : poses)
    fresh.insert_or_assign(pose.entityId, PoseEntry{clip_candidates(pose.names), pose.progress, pose.looping != 0});
  table = std::move(fresh);
}

std::string graphics_report_text(const GraphicsFacts& f) {
  // A line feed inside a driver's text would start a line of its own.
  const auto one_line = [](std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
  };
  return fmt::format(
      "windowWidth={}\nwindowHeight={}\ndrawableWidth={}\ndrawableHeight={}\nfullscreen={}\nframeLimit={}\n"
      "upscale=off\nrayTracing=off\ngpuName={}\ngpuDriver={}\ngpuVendorId={}\ngpuApi={}\n",
      f.window_width, f.window_height, f.drawable_width, f.drawable_height, f.fullscreen ? 1 : 0,
      f.vsync ? "vsync" : "none", one_line(f.gpu_name), one_line(f.gpu_driver), f.gpu_vendor_id, one_line(f.gpu_api));
}

void set_core_graphics_report(std::string_view text) {
  // The length travels with the pointer, so the view needs no closing NUL. The clamp keeps the
  // narrowing from wrapping: a length of 2^32 would otherwise become 0.
  HostSetGraphicsReport(text.data(), static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX)));
}

std::string read_core_graphics_report_json() { return c_string_text(HostGetGraphicsReportJson()).value_or("{}"); }

}  // namespace skarvendel_host::core
