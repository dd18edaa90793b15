/*
 * Tracks which impostor cards can be drawn, and checks the files and references they are built
 * from. publish_card_requests states what is wanted, record_card_report answers with what is
 * prepared, and impostor_card_ready reads the latest answer. The three share one CardReadiness
 * under its lock, and once it is poisoned, publishing and reporting do nothing and no card is
 * ready.
 */
#include "app/crowd/impostor/impostor_state.hpp"

#include <array>
#include <cstring>
#include <fstream>

namespace skarvendel_host::app::impostor {

std::shared_ptr<CardReadiness> impostor_gpu_readiness_default() { return std::make_shared<CardReadiness>(); }

bool impostor_card_ready(CardReadiness& readiness, const CardKey& key, Clock::time_point now) {
  std::lock_guard guard(readiness.lock);
  if (readiness.poisoned || !readiness.reported_at) return false;
  // A report counts for less than one second: one made at 10.0 s still serves at 10.9 s but not at
  // 11.0 s. A report from the future is refused too.
  if (*readiness.reported_at > now || now - *readiness.reported_at >= std::chrono::seconds(1)) return false;
  return readiness.ready_cards.contains({key.card, key.view_signature, key.mesh}) &&
         readiness.ready_materials.contains(key.material) && readiness.ready_images.contains(key.image);
}

void publish_card_requests(CardReadiness& readiness, std::vector<CardKey> keys, AssetIdSet cell_materials,
                           AssetIdSet resident_images) {
  std::lock_guard guard(readiness.lock);
  if (readiness.poisoned) return;
  std::unordered_set<ReadyCard, ReadyCardHash> wanted;
  // Built before keys is moved from below.
  for (const CardKey& k : keys) wanted.insert({k.card, k.view_signature, k.mesh});
  // Publishing only shrinks the ready sets. A newly requested card waits for the next report,
  // while one still requested stays ready in between.
  std::erase_if(readiness.ready_cards, [&](const ReadyCard& c) { return !wanted.contains(c); });
  std::erase_if(readiness.ready_images, [&](const auto& id) { return !resident_images.contains(id); });
  std::erase_if(readiness.ready_materials, [&](const auto& id) { return !cell_materials.contains(id); });
  readiness.requested = std::move(keys);
  readiness.cell_materials = std::move(cell_materials);
  readiness.resident_images = std::move(resident_images);
}

void record_card_report(CardReadiness& readiness, const PreparedAssets& prepared, bool views_changed,
                        Clock::time_point now) {
  std::lock_guard guard(readiness.lock);
  if (readiness.poisoned) return;
  AssetIdSet materials, images;
  // An empty callback counts as nothing prepared. The callbacks run with the lock held, so slow
  // ones hold up the other functions.
  for (const auto& id : readiness.cell_materials)
    if (prepared.material && prepared.material(id)) materials.insert(id);
  for (const auto& id : readiness.resident_images)
    if (prepared.image && prepared.image(id)) images.insert(id);
  std::unordered_set<ReadyCard, ReadyCardHash> cards;
  // After a view change no card is reported ready, though materials and images still are.
  if (!views_changed)
    for (const CardKey& k : readiness.requested)
      if (prepared.card && prepared.card(k)) cards.insert({k.card, k.view_signature, k.mesh});
  readiness.ready_materials = std::move(materials);
  readiness.ready_images = std::move(images);
  readiness.ready_cards = std::move(cards);
  readiness.reported_at = now;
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
    // A parent step is refused anywhere, a dot only in front: "./a" fails, "a/./b" passes.
    if (name == ".." || (first && name == ".")) return false;
    first = false;
  }
  return true;
}

bool is_rgba8_png(const std::filesystem::path& path) { return rgba8_png_size(path).has_value(); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> rgba8_png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // 26 bytes reach just past the bit depth at offset 24 and the colour type at 25, where 8 and 6
  // mean 8-bit RGBA. A shorter file yields no size.
  std::array<char, 26> head{};
  if (!in.read(head.data(), head.size())) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr unsigned char kLength[4] = {0, 0, 0, 13};
  if (std::memcmp(head.data(), kSignature, 8) != 0 || std::memcmp(head.data() + 8, kLength, 4) != 0 ||
      std::memcmp(head.data() + 12, "IHDR", 4) != 0 || head[24] != 8 || head[25] != 6)
    return std::nullopt;
  auto big_endian = [&](std::size_t at) {
    std::uint32_t v = 0;
    // The cast stops bytes from 0x80 up being sign-extended where char is signed. Bytes 0, 0, 1, 0
    // give 256.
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
    if (!reference.starts_with(kPrefix)) return std::nullopt;
    out.emplace_back(key, reference.substr(kPrefix.size()));
  }
  return out;
}

}  // namespace skarvendel_host::app::impostor
