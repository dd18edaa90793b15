#pragma once
// The impostor runtime's shared state and the checks it applies to its sprite-sheet manifest.
//   CardReadiness: the one record the main world and the render world share (through a shared_ptr),
//   behind one lock. The main world publishes the cards it wants shown (CardKey), the cell materials and
//   atlas images that are resident; the render world answers with the subsets it has prepared and the
//   time of its report. impostor_card_ready answers false until the first report, once the report is a
//   second old (or stamped later than now), and for ever after a holder failed while holding the lock
//   (the poisoned mark). publish_card_requests replaces the main world's tables and prunes the ready
//   sets to what is still wanted; record_card_report stores a render-side answer.
//   is_plain_relative_path: a sheet's path stays inside the impostors folder (plain names only; no root,
//   drive or share, no "..", no leading ".").
//   is_rgba8_png: the file starts with a PNG signature and an IHDR of 8-bit RGBA (the first 26 bytes);
//   rgba8_png_size gives that IHDR's width and height.
//   read_v2a_asset_references: the manifest's (key, "v2a://path") entries as (key, path) pairs in order;
//   none when one reference lacks the prefix.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ecs/raw_store.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::impostor {

using Clock = std::chrono::steady_clock;

// A card as the render side must have prepared it: under this view signature, with this mesh, this
// cell material and this atlas image.
struct CardKey {
  engine::UntypedAssetId material;
  ecs::Entity card;
  std::uint64_t view_signature = 0;
  engine::UntypedAssetId mesh;
  engine::UntypedAssetId image;
  friend bool operator==(const CardKey&, const CardKey&) = default;
};

// The part of a key that says the card itself is prepared.
struct ReadyCard {
  ecs::Entity card;
  std::uint64_t view_signature = 0;
  engine::UntypedAssetId mesh;
  friend bool operator==(const ReadyCard&, const ReadyCard&) = default;
};

struct ReadyCardHash {
  std::size_t operator()(const ReadyCard& c) const noexcept {
    return std::hash<std::uint64_t>()(c.card.bits) ^ (std::hash<std::uint64_t>()(c.view_signature) * 31) ^
           (std::hash<engine::UntypedAssetId>()(c.mesh) * 131);
  }
};

using AssetIdSet = std::unordered_set<engine::UntypedAssetId>;

struct CardReadiness {
  std::mutex lock;
  bool poisoned = false;  // a holder failed while holding the lock; stays set
  std::vector<CardKey> requested;
  AssetIdSet cell_materials, resident_images;
  AssetIdSet ready_materials, ready_images;
  std::unordered_set<ReadyCard, ReadyCardHash> ready_cards;
  std::optional<Clock::time_point> reported_at;
};

// The starting value: lock free, not poisoned, no report, every set empty.
std::shared_ptr<CardReadiness> impostor_gpu_readiness_default();

// Whether the render world reported the card, its material and its image prepared less than a second
// before `now`.
bool impostor_card_ready(CardReadiness& readiness, const CardKey& key, Clock::time_point now);

// The main world's publishing step: drops ready cards that no key of this frame names, ready images and
// materials that are no longer resident, and replaces the requested keys and the resident sets. Nothing
// happens on a poisoned record.
void publish_card_requests(CardReadiness& readiness, std::vector<CardKey> keys, AssetIdSet cell_materials,
                           AssetIdSet resident_images);

// What the render side found prepared, as tests and the render-world system tell it.
struct PreparedAssets {
  std::function<bool(const engine::UntypedAssetId&)> material, image;
  std::function<bool(const CardKey&)> card;  // the card entity, its mesh and its pipelines in every view
};

// The render side's report: the requested materials, images and cards found prepared, stamped `now`.
// `views_changed` drops every ready card first (the render world's own record of its views changed).
// Skipped on a poisoned record.
void record_card_report(CardReadiness& readiness, const PreparedAssets& prepared, bool views_changed,
                        Clock::time_point now);

bool is_plain_relative_path(const std::filesystem::path& path);
bool is_rgba8_png(const std::filesystem::path& path);
std::optional<std::pair<std::uint32_t, std::uint32_t>> rgba8_png_size(const std::filesystem::path& path);

using AssetReference = std::pair<std::string, std::string>;
std::optional<std::vector<AssetReference>> read_v2a_asset_references(std::span<const AssetReference> entries);

}  // namespace skarvendel_host::app::impostor
