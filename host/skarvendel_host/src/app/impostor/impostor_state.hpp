#pragma once
// The impostor runtime's shared state and the checks it applies to its sprite-sheet manifest.
//   ImpostorGpuReadiness: the one record the main world and the render world share (through a
//   shared_ptr), behind one lock. The main world lists the cards, materials and atlas images it wants;
//   the render world answers with the subsets that are ready and the time of its refresh.
//   impostor_card_ready answers false until the first refresh, once the refresh is a second old, and
//   for ever after a holder failed while holding the lock (the failure mark).
//   is_plain_relative_path: a sheet's path stays inside the impostors folder (plain names only; no root,
//   drive or share, no "..", no leading ".").
//   is_rgba8_png: the file starts with a PNG signature and an IHDR of 8-bit RGBA (the first 26 bytes);
//   rgba8_png_size gives that IHDR's width and height.
//   read_v2a_asset_references: the manifest's (key, "v2a://path") entries as (key, path) pairs in order;
//   none when one reference lacks the prefix.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::impostor {

using MaterialKey = std::uint64_t;
using CardKey = std::uint64_t;
using ViewKey = std::uint64_t;
using AtlasId = engine::AssetId<engine::Image>;

struct CardRequest {
  MaterialKey material = 0;
  CardKey card = 0;
  AtlasId atlas;
  friend auto operator<=>(const CardRequest& a, const CardRequest& b) {
    if (auto c = a.material <=> b.material; c != 0) return c;
    if (auto c = a.card <=> b.card; c != 0) return c;
    return std::hash<AtlasId>()(a.atlas) <=> std::hash<AtlasId>()(b.atlas);
  }
  friend bool operator==(const CardRequest&, const CardRequest&) = default;
};

struct AtlasOrder {
  bool operator()(const AtlasId& a, const AtlasId& b) const {
    return std::hash<AtlasId>()(a) < std::hash<AtlasId>()(b);
  }
};

struct ImpostorGpuReadiness {
  std::mutex lock;
  bool failed = false;  // a holder failed while holding the lock; stays set
  std::optional<std::map<ViewKey, std::uint64_t>> render_snapshot;
  std::set<CardRequest> wanted_cards;
  std::set<MaterialKey> wanted_materials, ready_materials;
  std::set<AtlasId, AtlasOrder> wanted_atlases, resident_atlases;
  std::set<CardKey> prepared_cards;
  std::optional<std::chrono::steady_clock::time_point> last_refresh;
};

// The starting value: lock free, no failure, no snapshot, no refresh, every set empty.
std::shared_ptr<ImpostorGpuReadiness> impostor_gpu_readiness_default();

// Whether the render world found the card ready at a refresh less than a second before `now`.
bool impostor_card_ready(ImpostorGpuReadiness& readiness, const CardRequest& card,
                         std::chrono::steady_clock::time_point now);

bool is_plain_relative_path(const std::filesystem::path& path);
bool is_rgba8_png(const std::filesystem::path& path);
std::optional<std::pair<std::uint32_t, std::uint32_t>> rgba8_png_size(const std::filesystem::path& path);

using AssetReference = std::pair<std::string, std::string>;
std::optional<std::vector<AssetReference>> read_v2a_asset_references(std::span<const AssetReference> entries);

}  // namespace skarvendel_host::app::impostor
