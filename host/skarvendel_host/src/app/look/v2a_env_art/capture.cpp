/*
 * Copies a level mesh that waits for upload into the shared captured-level resource, together with
 * the scene's level type, number, origin and seed. `capture_level` acts while the upload's
 * `pending` is 1 and does nothing when one of the three resources is absent. `capture_into`
 * compares the new content with the copy still held before overwriting it, and raises the
 * generation on a difference. The optional dump writes what was just stored, so it has to follow
 * the capture.
 */
#include "app/look/v2a_env_art/capture.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "engine/asset/image.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";

std::optional<std::pair<std::int64_t, std::int64_t>> open_floor_of(const SceneState& scene) {
  if (!scene.rolling_origin) return std::nullopt;
  return std::pair{scene.rolling_origin->x, scene.rolling_origin->z};
}

// The revision is left out, so the same mesh sent again under a new revision counts as unchanged.
// The scalar tests come first and spare the array comparisons when the level differs.
bool content_unchanged(const v2a_env::CapturedLevel& c, const level::LevelUpload& upload, const SceneState& scene) {
  return c.level_type == scene.level_type && c.level_number == scene.level_number &&
         c.open_floor == open_floor_of(scene) && c.open_floor_value == scene.sector_seed &&
         c.atlas_width == upload.atlas_width && c.atlas_height == upload.atlas_height && c.indices == upload.indices &&
         c.atlas == upload.atlas && vertices_equal(c.vertices, upload.vertices);
}

// Raw bytes in little-endian order: the vertex records are ten 32-bit values already stored that way.
template <typename T>
void write_raw(const std::filesystem::path& path, std::span<const T> items) {
  static_assert(std::endian::native == std::endian::little);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out.write(reinterpret_cast<const char*>(items.data()), static_cast<std::streamsize>(items.size_bytes()));
}

}  // namespace

bool vertices_equal(std::span<const level::LevelVertex> a, std::span<const level::LevelVertex> b) {
  // An empty span may hold a null pointer, which memcmp must not be given even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

void capture_into(v2a_env::CapturedLevel& c, const level::LevelUpload& upload, const SceneState& scene) {
  // Generation 0 means that nothing has been captured yet, so the first capture takes 1 without a
  // comparison.
  if (c.generation == 0) {
    c.generation = 1;
  } else if (!content_unchanged(c, upload, scene)) {
    // Wrapping round would return to 0, the mark of an empty capture.
    if (c.generation == std::numeric_limits<std::uint64_t>::max()) {
      module_logger(kModule)->critical("level content generation exhausted");
      std::abort();
    }
    ++c.generation;
  }
  c.revision = upload.revision;
  c.level_type = scene.level_type;
  c.level_number = scene.level_number;
  c.open_floor = open_floor_of(scene);
  c.open_floor_value = scene.sector_seed;
  c.vertices.assign(upload.vertices.begin(), upload.vertices.end());
  c.indices.assign(upload.indices.begin(), upload.indices.end());
  c.atlas.assign(upload.atlas.begin(), upload.atlas.end());
  c.atlas_width = upload.atlas_width;
  c.atlas_height = upload.atlas_height;
  // Set for unchanged content as well.
  c.fresh = true;
}

std::filesystem::path dump_level(const v2a_env::CapturedLevel& c, const std::filesystem::path& folder) {
  std::error_code ec;
  // With the error code overload a folder that cannot be created does not throw.
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path base = folder / fmt::format("level_t{}_r{}", c.level_type, c.revision);
  auto with = [&](std::string_view ext) {
    std::filesystem::path p = base;
    p += ext;
    return p;
  };
  write_raw(with(".verts"), std::span<const level::LevelVertex>(c.vertices));
  write_raw(with(".idx"), std::span<const std::uint32_t>(c.indices));
  // The PNG needs exactly four bytes per pixel: a 256 by 128 atlas must hold 131072.
  if (c.atlas_width != 0 && c.atlas.size() == std::size_t{c.atlas_width} * c.atlas_height * 4) {
    engine::Image image;
    image.size = {c.atlas_width, c.atlas_height, 1};
    image.format = engine::TextureFormat::Rgba8UnormSrgb;
    image.data = c.atlas;
    if (auto png = engine::encode_png(image)) write_raw(with(".png"), std::span<const std::uint8_t>(*png));
  }
  return base;
}

void capture_level(ecs::World& world) {
  const auto* upload = world.get_resource<level::LevelUpload>();
  const auto* scene = world.get_resource<SceneState>();
  auto* captured = world.get_resource_mut<v2a_env::CapturedLevel>();
  if (!upload || !scene || !captured || upload->pending != 1) return;
  capture_into(*captured, *upload, *scene);
  if (const char* folder = std::getenv("SKARVENDEL_DUMP_LEVEL")) {
    const std::filesystem::path base = dump_level(*captured, folder);
    module_logger(kModule)->info("dumped level to {}", base.string());
  }
}

}  // namespace skarvendel_host::app::v2a_env_art
