/*
 * Answers whether an impostor card may be drawn from prepared data, and vets the paths, images and
 * references of the sprite-sheet manifest. The functions keep no state of their own; the shared
 * record is passed in and read under its lock. Input that fails a check gives false or an empty
 * optional, not an exception thrown by these checks.
 */
#include "app/impostor/impostor_state.hpp"

#include <array>
#include <cstring>
#include <fstream>

namespace skarvendel_host::app::impostor {

std::shared_ptr<ImpostorGpuReadiness> impostor_gpu_readiness_default() {
  // Each call makes a separate record, so both worlds must be given copies of one returned
  // pointer.
  return std::make_shared<ImpostorGpuReadiness>();
}

bool impostor_card_ready(ImpostorGpuReadiness& readiness, const CardRequest& card,
                         std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(readiness.lock);
  if (readiness.failed || !readiness.last_refresh) return false;
  // With a refresh 999 ms old the card can still be ready; at exactly one second it is not.
  if (now - *readiness.last_refresh >= std::chrono::seconds(1)) return false;
  return readiness.prepared_cards.contains(card.card);
}

bool is_plain_relative_path(const std::filesystem::path& path) {
  if (path.empty() || path.has_root_name() || path.has_root_directory()) return false;
  const std::string text = path.generic_string();
  // A drive ("C:") or share ("\\server") prefix, also where the platform's paths do not know them.
  if (text.size() >= 2 &&
      ((text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) || (text[0] == '\\' && text[1] == '\\')))
    return false;
  bool first = true;
  for (const auto& part : path) {
    const std::string name = part.string();
    // A "." is refused only in front: "./a" fails and "a/./b" passes. Any ".." fails, even in
    // "a/../b", which would stay inside.
    if (name == ".." || (first && name == ".")) return false;
    first = false;
  }
  return true;
}

bool is_rgba8_png(const std::filesystem::path& path) { return rgba8_png_size(path).has_value(); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> rgba8_png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<char, 26> head{};
  // A file shorter than 26 bytes fails here, so the fixed offsets below are always filled.
  if (!in.read(head.data(), head.size())) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr unsigned char kLength[4] = {0, 0, 0, 13};
  if (std::memcmp(head.data(), kSignature, 8) != 0 || std::memcmp(head.data() + 8, kLength, 4) != 0 ||
      std::memcmp(head.data() + 12, "IHDR", 4) != 0 || head[24] != 8 || head[25] != 6)
    return std::nullopt;
  auto big_endian = [&](std::size_t at) {
    std::uint32_t v = 0;
    // The cast stops a byte of 0x80 or more from being sign-extended over the higher bits. Bytes
    // 00 00 02 00 give 512.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  return std::pair{big_endian(16), big_endian(20)};
}

std::optional<std::vector<AssetReference>> read_v2a_asset_references(std::span<const AssetReference> entries) {
  constexpr std::string_view kPrefix = "v2a://";
  std::vector<AssetReference> out;
  out.reserve(entries.size());
  for (const auto& [key, reference] : entries) {
    // One bad reference rejects the whole list, so callers never get a partial one.
    if (!reference.starts_with(kPrefix)) return std::nullopt;
    out.emplace_back(key, reference.substr(kPrefix.size()));
  }
  return out;
}

}  // namespace skarvendel_host::app::impostor
