/*
 * Builds a map from a model and its textures to a baked impostor, then answers per-entity lookups
 * from it. Loading walks the impostor folders in sorted order, reads each manifest, checks it
 * against the files on disk and admits it under a key made of the model path and texture pairs.
 * The lookups derive the same key from an entity's model reference, so both sides must build it
 * alike. impostor_frame divides by values from the manifest and relies on the ranges that
 * check_manifest enforced; the lookups leave the map unchanged.
 */
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <system_error>

#include "app/crowd/impostor/impostor_state.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "files/utf8.hpp"

namespace skarvendel_host::app::v2a_impostor {

namespace fs = std::filesystem;

namespace {

// Also the number of rows in a sheet. impostor_frame has its own 8 and its eighth-turn step, which
// must change together with this.
constexpr std::uint32_t kFacings = 8;
constexpr std::uint32_t kMaxSheetWidth = 8192;

// Whether `path` (canonical) is `base` (canonical) or lies below it.
bool lies_inside(const fs::path& base, const fs::path& path) {
  auto b = base.begin(), p = path.begin();
  // Comparing whole path components keeps "/a/models2" out of "/a/models", which a string prefix
  // test would let in. Equal paths count as inside, so callers that need a true subfolder test for
  // equality themselves.
  for (; b != base.end(); ++b, ++p)
    if (p == path.end() || *p != *b) return false;
  return true;
}

bool is_text(const fs::path& path) { return files::is_valid_utf8(path.native()); }

bool valid_clip_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    // The ASCII ranges are spelled out so that the locale has no say in which letters pass.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::string> sha256_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    // The last, short read sets the stream's fail state but still delivers bytes, so the count
    // decides what is hashed and the loop ends afterwards.
    if (n > 0)
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(n));
  }
  // End of file is the normal way out; only a real read error sets bad, and then the digest of a
  // partial file must not be returned.
  if (in.bad()) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // Two hex digits per byte plus the terminator that sodium_bin2hex writes; the returned string
  // leaves the terminator out.
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return std::string(text, crypto_hash_sha256_BYTES * 2);
}

bool finite_positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Why the clip's sheet file does not match: it must be a plain name in the impostor folder, an 8-bit
// RGBA PNG of the baked size. Empty when it matches.
std::string sheet_mismatch(const fs::path& folder, const BakedClip& clip, std::uint32_t cell_px) {
  const fs::path name(clip.sheet);
  // The count of one path component refuses a name such as "sub/a.png", even though that is a
  // plain relative path.
  if (!impostor::is_plain_relative_path(name) || std::distance(name.begin(), name.end()) != 1 ||
      !clip.sheet.ends_with(".png"))
    return fmt::format("sheet \"{}\" is no plain .png name", clip.sheet);
  std::error_code ec;
  // Resolving links first means that a sheet linked to somewhere outside the folder fails the test
  // below.
  const fs::path sheet = fs::canonical(folder / name, ec);
  if (ec || !lies_inside(folder, sheet) || !fs::is_regular_file(sheet, ec))
    return fmt::format("sheet \"{}\" is missing", clip.sheet);
  // Frames lie side by side and facings below each other: 12 frames of 128 px need 1536 x 1024.
  // The frame and cell limits alone would allow 32 x 1024 = 32768, hence the separate width limit.
  const std::uint64_t width = std::uint64_t{clip.frames} * cell_px;
  if (width > kMaxSheetWidth) return fmt::format("sheet \"{}\" would be wider than {}", clip.sheet, kMaxSheetWidth);
  const auto size = impostor::rgba8_png_size(sheet);
  if (!size) return fmt::format("sheet \"{}\" is no 8-bit RGBA PNG", clip.sheet);
  if (size->first != width || size->second != std::uint64_t{kFacings} * cell_px)
    return fmt::format("sheet \"{}\" is {} x {}, not {} x {}", clip.sheet, size->first, size->second, width,
                       kFacings * cell_px);
  return {};
}

// Every check of one impostor folder's manifest but the duplicate claims: the key when it passes, else
// the first reason.
std::expected<ImpostorKey, std::string> check_manifest(const Manifest& m, const fs::path& folder,
                                                       FileDigests& digests) {
  using Refused = std::unexpected<std::string>;
  if (m.version != 1) return Refused(fmt::format("version {}", m.version));
  if (!impostor::is_plain_relative_path(fs::path(m.model)) || !m.model.ends_with(".glb"))
    return Refused(fmt::format("model \"{}\" is no plain .glb path", m.model));
  if (m.cell_px < 64 || m.cell_px > 1024) return Refused(fmt::format("cell_px {}", m.cell_px));
  if (!finite_positive(m.extent_world) || !finite_positive(m.model_scale))
    return Refused("extent_world or model_scale not above 0");
  // impostor_frame divides the card's width by the cosine of this pitch. Staying below 89 degrees
  // keeps the height under about 57.3 times the width.
  if (!std::isfinite(m.camera_pitch_degrees) || m.camera_pitch_degrees < 0.0f || m.camera_pitch_degrees >= 89.0f)
    return Refused(fmt::format("camera pitch {}", m.camera_pitch_degrees));
  if (!std::isfinite(m.camera_yaw_degrees)) return Refused("camera yaw not finite");
  // A pivot within the cell keeps both placement offsets within half the card's size.
  for (float v : m.ground_pivot_px)
    if (!std::isfinite(v) || v < 0.0f || v > static_cast<float>(m.cell_px)) return Refused("ground pivot off the cell");
  if (m.clips.empty() || m.clips.size() > 128) return Refused(fmt::format("{} clips", m.clips.size()));
  // Hashing reads whole files, so it comes after the cheap range checks.
  if (!verify_file_digest(digests, m.model, m.source_sha256))
    return Refused(fmt::format("model \"{}\" does not match its digest", m.model));
  ImpostorKey key{m.model, {}};
  for (const auto& [name, texture] : m.textures) {
    if (!verify_file_digest(digests, texture.path, texture.sha256))
      return Refused(fmt::format("texture \"{}\" does not match its digest", texture.path));
    // Keys compare their pairs in sequence, so these must be in name order, as impostor_key_of
    // gets them from its sorted map.
    key.textures.emplace_back(name, texture.path);
  }
  // One clip may be baked in both modes: only the pair of name and mode must be unique.
  std::set<std::pair<std::string_view, bool>> names;
  for (const BakedClip& clip : m.clips) {
    if (!valid_clip_name(clip.name)) return Refused(fmt::format("clip name \"{}\"", clip.name));
    // The set holds views into the manifest's clip names, which outlive it.
    if (!names.emplace(clip.name, clip.looping).second)
      return Refused(fmt::format("two {} clips named \"{}\"", clip.looping ? "loop" : "once", clip.name));
    // At least one frame is essential: impostor_frame divides by the count and computes frames - 1
    // unsigned, which would wrap at 0.
    if (clip.frames < 1 || clip.frames > 32 || clip.facings != kFacings)
      return Refused(fmt::format("clip \"{}\" has {} frames and {} facings", clip.name, clip.frames, clip.facings));
    if (!finite_positive(clip.duration_seconds)) return Refused(fmt::format("clip \"{}\" duration", clip.name));
    if (auto why = sheet_mismatch(folder, clip, m.cell_px); !why.empty()) return Refused(std::move(why));
  }
  return key;
}

// The folder's path below the models folder as plain names joined by "/"; none when it is not that.
std::optional<std::string> folder_text(const fs::path& models, const fs::path& folder) {
  // A purely textual step, so both paths must already be canonical. For a folder "hero" the result
  // is "impostors/hero".
  const fs::path relative = folder.lexically_relative(models);
  if (!impostor::is_plain_relative_path(relative) || !is_text(relative)) return std::nullopt;
  for (const auto& part : relative)
    if (part == "." || part == "..") return std::nullopt;
  std::string text = relative.generic_string();
  std::ranges::replace(text, '\\', '/');
  return text;
}

}  // namespace

FileDigests::FileDigests(fs::path models_root, bool cached) : root_(std::move(models_root)), cached_(cached) {
  std::error_code ec;
  // digest() compares resolved files with this root, so the root has to be resolved too. If that
  // fails, the path stays as given.
  if (fs::path canonical = fs::canonical(root_, ec); !ec) root_ = std::move(canonical);
}

std::optional<std::string> FileDigests::digest(const fs::path& relative) {
  if (relative.empty() || !impostor::is_plain_relative_path(relative)) return std::nullopt;
  std::error_code ec;
  const fs::path file = fs::canonical(root_ / relative, ec);
  if (ec || !lies_inside(root_, file) || !fs::is_regular_file(file, ec)) return std::nullopt;
  // The key is the resolved path, so different spellings of one file share an entry. Entries are
  // never refreshed: a file changed later keeps its first digest for this object's lifetime, while
  // each manifest load starts with a new object.
  if (cached_)
    if (auto it = cache_.find(file); it != cache_.end()) return it->second;
  auto digest = sha256_of_file(file);
  // A failed read is neither cached nor counted, so the next request tries again.
  if (!digest) return std::nullopt;
  ++files_hashed_;
  if (cached_) cache_.emplace(file, *digest);
  return digest;
}

bool verify_file_digest(FileDigests& digests, const fs::path& relative, std::string_view expected) {
  const auto digest = digests.digest(relative);
  // An exact text comparison: an expected digest in upper case does not match.
  return digest && *digest == expected;
}

ImpostorMap load_impostor_manifests(const fs::path& models_root, bool cache_digests,
                                    std::vector<ImpostorRefusal>* refusals) {
  ImpostorMap out;
  std::error_code ec;
  const fs::path models = fs::canonical(models_root, ec);
  if (ec) return out;
  const fs::path impostors = fs::canonical(models / "impostors", ec);
  // The equality test catches an "impostors" link that leads back to the models folder itself,
  // which lies_inside would accept.
  if (ec || !lies_inside(models, impostors) || impostors == models) return out;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(impostors, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // An error midway gives an empty map instead of one built from part of the folders.
  if (ec) return out;
  // Directory iteration has no defined order; sorting makes the results and the order of refusals
  // repeatable.
  std::ranges::sort(entries);

  FileDigests digests(models, cache_digests);
  // Remembers cancelled keys. With folders a, b and c claiming the same key, b removes a from the
  // map; without this set, c would find the key free and be admitted.
  std::set<ImpostorKey> refused;
  auto refuse = [&](const fs::path& entry, std::string reason) {
    if (refusals) refusals->push_back({entry.filename().string(), std::move(reason)});
  };
  for (const fs::path& entry : entries) {
    const fs::path name = entry.filename();
    if (!is_text(name) || name.native().starts_with('.')) continue;
    const fs::path folder = fs::canonical(entry, ec);
    // Plain files, broken links and links leading out of the impostors folder are passed over
    // without a refusal.
    if (ec || !fs::is_directory(folder, ec) || !lies_inside(impostors, folder) || folder == impostors) continue;
    // Taken from the resolved folder, not the entry's name. A link to a sibling folder therefore
    // yields the same manifest and key, and the two cancel each other.
    const auto relative = folder_text(models, folder);
    if (!relative) {
      refuse(entry, "folder path is not plain");
      continue;
    }
    const auto text = manifest::read_text_file(folder / "manifest.json", manifest::kImpostorManifestCap);
    if (!text) {
      refuse(entry, "manifest.json: " + text.error());
      continue;
    }
    auto manifest = read_impostor_manifest(*text);
    if (!manifest) {
      refuse(entry, "manifest.json: " + manifest.error().text());
      continue;
    }
    auto key = check_manifest(*manifest, folder, digests);
    if (!key) {
      refuse(entry, std::move(key.error()));
      continue;
    }
    if (refused.contains(*key)) {
      refuse(entry, "another folder claims the same model and textures");
      continue;
    }
    if (auto it = out.find(*key); it != out.end()) {
      // The earlier folder's name is read from its map entry, so this must come before the erase.
      refuse(fs::path(it->second.folder), "another folder claims the same model and textures");
      refuse(entry, "another folder claims the same model and textures");
      out.erase(it);
      refused.insert(std::move(*key));
      continue;
    }
    out.emplace(std::move(*key), ImpostorEntry{std::move(*manifest), *relative});
  }
  return out;
}

std::uint64_t impostor_sheet_bytes(std::uint32_t cell_px, std::uint32_t frames) {
  // Widening the first factor makes the whole product 64-bit. 128 px cells with 12 frames give
  // 6,291,456 bytes.
  return std::uint64_t{cell_px} * cell_px * frames * kFacings * 4;
}

std::vector<ImpostorSheetEntry> impostor_sheet_entries(std::string_view set, std::uint32_t cell_px,
                                                       std::span<const BakedClip* const> clips) {
  std::vector<ImpostorSheetEntry> out;
  out.reserve(clips.size());
  for (const BakedClip* clip : clips)
    out.push_back({fmt::format("{}{}/{}", kAssetPrefix, set, clip->sheet), impostor_sheet_bytes(cell_px, clip->frames),
                   clip->frames});
  return out;
}

std::optional<ImpostorKey> impostor_key_of(const ImpostorModelRef& model) {
  if (model.source != kAssetSource || !model.asset_path.starts_with(kAssetPrefix)) return std::nullopt;
  ImpostorKey key{model.asset_path.substr(kAssetPrefix.size()), {}};
  key.textures.assign(model.texture_overrides.begin(), model.texture_overrides.end());
  return key;
}

std::vector<BakedClip> impostor_clips_for(const ImpostorMap& map, const ImpostorModelRef& model) {
  const auto key = impostor_key_of(model);
  if (!key) return {};
  const auto it = map.find(*key);
  if (it == map.end()) return {};
  std::vector<BakedClip> clips = it->second.manifest.clips;
  // Works on a copy, so the map keeps the manifest's order. The stable sort leaves clips that tie
  // on both criteria in that order.
  std::ranges::stable_sort(clips, [](const BakedClip& a, const BakedClip& b) {
    if (a.looping != b.looping) return a.looping;
    return a.sheet < b.sheet;
  });
  return clips;
}

std::optional<ImpostorFrame> impostor_frame(const ImpostorMap& map, const ImpostorModelRef& model,
                                            std::uint32_t entity_facing, float camera_yaw, float camera_pitch,
                                            bool enabled, float progress, float phase) {
  if (!enabled) return std::nullopt;
  if (!std::isfinite(model.scale) || model.scale <= 0.0f) return std::nullopt;
  if (!std::isfinite(camera_yaw) || !std::isfinite(camera_pitch) || !std::isfinite(progress) || !std::isfinite(phase))
    return std::nullopt;
  // Nothing below applies a reference's own rotation or vertical offset, so such a reference gets
  // no impostor.
  if (model.extra_rotation != 0.0f || model.vertical_offset != 0.0f) return std::nullopt;
  const auto key = impostor_key_of(model);
  if (!key) return std::nullopt;
  const auto it = map.find(*key);
  if (it == map.end()) return std::nullopt;
  const Manifest& m = it->second.manifest;
  constexpr double kDegrees = 180.0 / std::numbers::pi;
  // The camera angles arrive in radians, the manifest's are in degrees. A sheet baked at 45
  // degrees serves pitches from 44 to 46.
  if (std::fabs(static_cast<double>(camera_pitch) * kDegrees - m.camera_pitch_degrees) > 1.0) return std::nullopt;
  if (!model.clip || model.playback_mode > 3) return std::nullopt;
  const bool timed = model.playback_mode <= 1;
  const auto clip = std::ranges::find_if(m.clips, [&](const BakedClip& c) { return c.name == *model.clip; });
  if (clip == m.clips.end() || clip->looping != timed) return std::nullopt;

  const std::uint32_t frames = clip->frames;
  std::uint32_t frame = 0;
  if (timed) {
    double p = std::fmod(static_cast<double>(phase), 1.0);
    // fmod keeps the sign, so a phase of -0.25 becomes 0.75.
    if (p < 0.0) p += 1.0;
    // A tiny negative phase plus 1 can round to exactly 1.0, which would select a frame past the
    // end; the minimum holds it at the last one.
    frame = std::min(frames - 1, static_cast<std::uint32_t>(std::floor(frames * p)));
  } else {
    const float own = model.playback_mode == 3 ? model.progress : progress;
    // The earlier finite check covers the progress argument but not the reference's own value,
    // which mode 3 uses, so a non-finite one falls back to 0 here.
    const double p = std::isfinite(own) ? std::clamp(static_cast<double>(own), 0.0, 1.0) : 0.0;
    // Scaling by frames - 1 makes progress 1 land on the last frame. With 5 frames, 0.6 gives 2.4
    // and so frame 2.
    frame = static_cast<std::uint32_t>(std::lround((frames - 1) * p));
  }

  const double step_angle = std::numbers::pi / 4.0;
  // Counts the eighth turns between the camera and the baked yaw: 100 degrees against a baked 0 is
  // 2.2, rounded to 2.
  double step = std::round((camera_yaw - m.camera_yaw_degrees / kDegrees) / step_angle);
  if (!std::isfinite(step)) step = 0.0;
  // Reduced before the cast, because a huge yaw could exceed the integer's range.
  const auto turn = static_cast<std::int64_t>(std::fmod(step, 8.0));
  // The remainder may be negative, so 8 is added before the second one. Entity facing 1 with turn
  // -3 gives -2 and ends as 6.
  const auto facing = static_cast<std::uint32_t>(((static_cast<std::int64_t>(entity_facing) + turn) % 8 + 8) % 8);

  const double cell = m.cell_px;
  const double width = static_cast<double>(m.extent_world) * model.scale / m.model_scale;
  // The card stands upright and looks shorter from above by the cosine of the pitch; dividing by
  // it restores the baked proportions. At 60 degrees the card is twice as high as wide.
  const double height = width / std::cos(m.camera_pitch_degrees / kDegrees);
  ImpostorFrame out;
  out.uv_scale = {1.0f / static_cast<float>(frames), 1.0f / kFacings};
  // Columns are frames and rows are facings: frame 3 of 12 with facing 6 starts at (0.25, 0.75).
  out.uv_offset = {static_cast<float>(frame) / static_cast<float>(frames), static_cast<float>(facing) / kFacings};
  const BakedClip* const shown[] = {&*clip};
  // One clip goes in, so exactly one entry comes out and front() is valid. Sharing this function
  // with the budget keeps the sheet's path and size identical in both places.
  ImpostorSheetEntry sheet = std::move(impostor_sheet_entries(it->second.folder, m.cell_px, shown).front());
  out.sheet = std::move(sheet.uri);
  out.world_width = static_cast<float>(width);
  out.world_height = static_cast<float>(height);
  out.sheet_bytes = sheet.bytes;
  // A pivot in the middle of the cell needs no shift. One at 0.9 of the cell's height raises the
  // card by 0.4 of its own height, and one at 0.25 of the width moves it sideways by a quarter.
  out.vertical_offset = static_cast<float>(height * (m.ground_pivot_px[1] / cell - 0.5));
  out.horizontal_offset = static_cast<float>(width * (0.5 - m.ground_pivot_px[0] / cell));
  out.facing = facing;
  out.frame = frame;
  out.frames = frames;
  out.duration_seconds = clip->duration_seconds;
  return out;
}

}  // namespace skarvendel_host::app::v2a_impostor
