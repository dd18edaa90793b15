/*
 * Checks a pack in two stages: first its manifest, then its folders, taken from an explicit stack
 * instead of by recursion. The counts of entries, sounds and bytes run across the whole walk, not
 * per folder, and feed the limits and the final summary. Failures travel up as text, which
 * sound_pack_status puts into a status line with the pack's path.
 */
#include "assets/sound_packs.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>
#include <vector>

#include "assets/path_rules.hpp"
#include "file_read.hpp"
#include "files/utf8.hpp"
#include "text/text.hpp"

namespace launcher::assets {
namespace fs = std::filesystem;
namespace {

// Smallest accepted file sizes in bytes; a file with the right opening bytes but a smaller size is
// refused.
constexpr std::uint64_t kWaveMinimum = 44;
constexpr std::uint64_t kFlacMinimum = 42;

// The first 12 bytes of a file, or the failure's text.
Result<std::string> read_head(const fs::path& path) {
  auto head = read_file_prefix(path, 12);
  if (!head) return fail(head.error().text);
  // Callers take substr(8, 4) of the result, so a shorter head must not get through.
  if (head->size() < 12) return fail("failed to fill whole buffer");
  return std::move(*head);
}

Result<void> check_manifest(const fs::path& pack) {
  const fs::path manifest = pack / "manifest.ini";
  if (auto regular = require_nonempty_regular_file(manifest); !regular) return regular;
  std::error_code ec;
  const auto size = fs::file_size(manifest, ec);
  if (ec) return fail(os_error_text(ec));
  if (size > kSoundManifestLimit) return fail("Sound pack manifest exceeds 64 KiB");
  // Read no more than the limit allows, even when the file grew since its size was taken.
  auto text = read_file_prefix(manifest, kSoundManifestLimit + 1);
  if (!text) return fail(text.error().text);
  if (text->size() > kSoundManifestLimit) return fail("Sound pack manifest exceeds 64 KiB");
  // The section is only searched for as text, not parsed, and the lossy conversion keeps invalid
  // UTF-8 from being an error of its own.
  if (files::lossy_utf8(*text).find("[mod]") == std::string::npos) {
    return fail("Sound pack has no valid completed import manifest");
  }
  return {};
}

bool is_link(const fs::file_status& status) { return status.type() == fs::file_type::symlink; }

// Decimal megabytes rounded to the nearest tenth: 3,449,999 bytes give 34 tenths, "3.4", and
// 3,450,000 give 35, "3.5". The byte limit keeps the addition far from overflow.
std::string megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes + 50000) / 100000;
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

}  // namespace

Result<std::string> validate_sound_pack(const fs::path& pack) {
  if (auto manifest = check_manifest(pack); !manifest) return std::unexpected(manifest.error());

  // The pack itself is level 0, so a folder at level 32 is still read and one at level 33 is
  // refused when popped.
  std::vector<std::pair<fs::path, std::size_t>> stack{{pack, 0}};
  std::uint64_t entries = 0, sounds = 0, bytes = 0;
  while (!stack.empty()) {
    auto [folder, level] = std::move(stack.back());
    stack.pop_back();
    if (level > kSoundPackDepthLimit) return fail("Sound pack directory nesting exceeds 32 levels");
    std::error_code ec;
    // This is the only link test for the pack folder itself. Subfolders were tested when pushed,
    // but are looked at again because they may have changed while waiting on the stack.
    const auto own = fs::symlink_status(folder, ec);
    if (ec) return fail(os_error_text(ec));
    if (own.type() != fs::file_type::directory) return fail("Sound pack contains a directory link or special file");

    fs::directory_iterator it(folder, ec), end;
    if (ec) return fail(os_error_text(ec));
    for (; it != end; it.increment(ec)) {
      if (ec) return fail(os_error_text(ec));
      // Folders, the manifest and files of other types count as well, so the limit bounds the
      // whole walk and not just the sounds.
      if (++entries > kSoundPackEntryLimit) return fail("Sound pack contains too many files");
      const fs::path& path = it->path();
      const auto status = it->symlink_status(ec);
      if (ec) return fail(os_error_text(ec));
      if (is_link(status)) return fail("Sound pack contains a file link");
      // Only the part below the pack is judged, so unusual names in the folders above it do not
      // matter.
      const std::string relative = files::lossy_utf8(path.lexically_relative(pack).string());
      if (auto portable = check_portable_asset_path(relative); !portable) return std::unexpected(portable.error());
      if (status.type() == fs::file_type::directory) {
        stack.emplace_back(path, level + 1);
        continue;
      }
      if (status.type() != fs::file_type::regular) return fail("Sound pack contains a special file");
      // Other files are ignored from here on, but they have already passed the link, name and type
      // rules.
      if (!text::iequals_ascii(files::lossy_utf8(path.extension().string()), ".wav")) continue;

      auto head = read_head(path);
      if (!head) return fail(fmt::format("Unreadable sound {}: {}", path.string(), head.error().text));
      const auto size = fs::file_size(path, ec);
      if (ec) return fail(os_error_text(ec));
      const std::string_view h(*head);
      // The content decides the form, so FLAC data under a ".wav" name is accepted. Bytes 4 to 7
      // of a RIFF head hold a length, which is not compared.
      const bool wave = h.substr(0, 4) == "RIFF" && h.substr(8, 4) == "WAVE" && size >= kWaveMinimum;
      const bool flac = h.substr(0, 4) == "fLaC" && size >= kFlacMinimum;
      if (!wave && !flac) return fail(fmt::format("Unsupported audio data: {}", path.string()));
      ++sounds;
      // Subtracting from the maximum tests for overflow without overflowing, and it must come
      // before the addition.
      if (size > std::numeric_limits<std::uint64_t>::max() - bytes) return fail("Sound pack size overflow");
      bytes += size;
      if (bytes > kSoundPackByteLimit) return fail("Sound pack exceeds 16 GiB");
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // folder were finished. Without this check a partly read folder would pass.
    if (ec) return fail(os_error_text(ec));
  }
  if (sounds == 0) return fail("Sound pack contains no imported sounds");
  return fmt::format("{} sounds \u00b7 {} MB", sounds, megabytes(bytes));
}

SetupStatus sound_pack_status(const std::optional<fs::path>& root, std::string_view name) {
  if (!root) return {"Import sounds from your owned V2A installation", std::nullopt, false};
  const fs::path path = *root / name;
  auto checked = validate_sound_pack(path);
  if (!checked) return {checked.error().text, path, false};
  return {*checked, path, true};
}

}  // namespace launcher::assets
