/*
 * Loads the impostor folders at start-up, reports what was accepted or refused, and books the
 * sheets' bytes. add_impostor_manifests loads the map, has impostor_map_sheets flatten it into one
 * sheet list, sums that list for the log and the texture pool, and last moves the map into the
 * world as a resource.
 */
#include "app/crowd/v2a_impostor/impostor_app.hpp"

#include "app/world/texture_pool/texture_pool.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_impostor {

namespace {
constexpr std::string_view kModule = "skarvendel_host::app::v2a_impostor";
}

std::vector<ImpostorSheetEntry> impostor_map_sheets(const ImpostorMap& map) {
  std::vector<const ImpostorEntry*> entries;
  for (const auto& [key, entry] : map) entries.push_back(&entry);
  // The map is ordered by its key, so the entries are sorted by folder through pointers, without
  // copying any manifest.
  std::ranges::sort(entries, [](const ImpostorEntry* a, const ImpostorEntry* b) { return a->folder < b->folder; });
  std::vector<ImpostorSheetEntry> out;
  for (const ImpostorEntry* entry : entries) {
    std::vector<const BakedClip*> clips;
    for (const BakedClip& clip : entry->manifest.clips) clips.push_back(&clip);
    auto sheets = impostor_sheet_entries(entry->folder, entry->manifest.cell_px, clips);
    out.insert(out.end(), std::make_move_iterator(sheets.begin()), std::make_move_iterator(sheets.end()));
  }
  return out;
}

void add_impostor_manifests(engine::App& app, const HostOptions& options) {
  // Without the folder option no ImpostorManifests resource is inserted, so readers must cope with
  // its absence.
  if (!options.v2a_dir) return;
  std::vector<ImpostorRefusal> refusals;
  ImpostorMap map = load_impostor_manifests(*options.v2a_dir, true, &refusals);
  auto log = module_logger(kModule);
  for (const ImpostorRefusal& r : refusals) log->warn("impostor \"{}\" refused: {}", r.folder, r.reason);
  const auto sheets = impostor_map_sheets(map);
  std::uint64_t bytes = 0;
  for (const ImpostorSheetEntry& s : sheets) bytes += s.bytes;
  log->info("impostors: {} accepted, {} refused, {} sheets of {} bytes", map.size(), refusals.size(), sheets.size(),
            bytes);
  auto& world = app.world();
  if (auto* pool = world.get_resource_mut<texture_pool::TexturePool>()) {
    pool->impostor_sheets = sheets.size();
    pool->impostor_sheet_bytes = bytes;
    if (!sheets.empty()) log->info("texture pool: {}", texture_pool::texture_pool_summary(*pool));
  }
  // The move comes last because the sheet list and the logged count are both taken from the map.
  world.insert_resource(ImpostorManifests{std::move(map)});
}

}  // namespace skarvendel_host::app::v2a_impostor
