/*
 * Runs the sound import as a single pass: it reads the arguments, finds the assets folder, stages
 * both sound maps in a temporary folder and passes three paths to HostImportV2Sounds, whose status
 * becomes the result. The helpers report failure as an optional text, where an empty optional
 * means success, and run_sound_import_mode prints that text and picks the exit code. Both maps are
 * checked before the import starts, so a bad map stops the run before the import is called. The
 * staging folder is a local of that function, so it outlasts the import call and goes away on
 * return.
 */
#include "app/host/program/sound_import_mode.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/frame/manifest/text_file.hpp"
#include "app/host/program/core_args.hpp"
#include "host_interface/host_api.hpp"
#include "archives/mpq_archive.hpp"
#include "soundpacks/sound_maps.hpp"

namespace skarvendel_host {

namespace fs = std::filesystem;

namespace {

// The same name serves for the loose file, the archive entry and the staged copy.
constexpr const char* kMapNames[] = {"v2_sfx_map.tsv", "v2_speech_map.tsv"};

struct ImportOptions {
  std::optional<std::string> game_dir, output_dir;
  std::string assets_dir;  // "--host-assets-dir" of the game arguments, else empty
};

// Before "--", options come as name and value pairs, and a repeated option keeps its last value. A
// missing folder is no error here, since the caller tests for it.
std::optional<std::string> parse(std::span<const std::string> args, ImportOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // After "--" only the assets folder matters and other game arguments pass without complaint.
      // The last one with a value wins: "--host-assets-dir A --host-assets-dir B" gives B, while a
      // trailing name without a value is ignored.
      for (std::size_t j = i + 1; j + 1 < args.size(); ++j)
        if (args[j] == "--host-assets-dir") o.assets_dir = args[j + 1];
      break;
    }
    if (arg != "--import-v2-sounds" && arg != "--v2a-game-dir" && arg != "--sound-output-dir")
      return fmt::format("unknown option '{}' for the sound import (see --help)", arg);
    if (i + 1 >= args.size()) return fmt::format("{} needs a value", arg);
    // Stepping i here consumes the value, so the next round starts at the next option name.
    const std::string& value = args[++i];
    if (arg == "--import-v2-sounds" && value != "v2a")
      return fmt::format("invalid value '{}' for --import-v2-sounds (expected v2a)", value);
    if (arg == "--v2a-game-dir") o.game_dir = value;
    if (arg == "--sound-output-dir") o.output_dir = value;
  }
  return std::nullopt;
}

// A folder of this process's own under the temporary folder, removed with the object.
class StagingFolder {
 public:
  bool create() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "skarvendel-sound-maps-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable string.
    // path_ is set only after success, so the destructor has nothing to remove when this fails.
    if (ec || mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    return true;
  }
  ~StagingFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do; the result is ignored.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool write_file(const fs::path& path, const void* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // Flushing pushes the buffered bytes out now, so a full disk shows in the result. A failed open
  // also ends here as false.
  return static_cast<bool>(out.flush());
}

// A staged map without a row is refused here, where its origin (the loose file, or its name in the core
// archive) can still be named: the import itself would name only the staged copy.
std::optional<std::string> refuse_empty_map(const fs::path& staged, const std::string& origin) {
  const auto text = app::manifest::read_text_file(staged, app::manifest::kSoundMapCap);
  if (!text) return fmt::format("sound map {}: {}", origin, text.error());
  // Only whether a row was found counts here; the parsed rows are dropped.
  if (!morvellian::ParseSoundMap(*text).empty()) return std::nullopt;
  return "empty or invalid sound map " + origin;
}

// Puts both maps into `staging`: the loose copy of the assets folder, else the one in its core archive. The
// error text names what is missing.
std::optional<std::string> stage_maps(const fs::path& assets, const fs::path& staging) {
  // Each map is looked up separately, so one may come from a loose file and the other from the
  // archive. With both loose, the archive is never opened and need not exist.
  const fs::path archive_path = assets / "morvellianz.mpq";
  std::optional<morvellian::MpqArchive> archive;
  std::string archive_error;
  for (const char* name : kMapNames) {
    const fs::path loose = assets / "txtdata" / "sound" / name;
    std::error_code ec;
    if (fs::is_regular_file(loose, ec)) {
      if (!fs::copy_file(loose, staging / name, ec))
        return fmt::format("cannot copy {}: {}", loose.string(), ec.message());
      if (auto empty = refuse_empty_map(staging / name, loose.string())) return empty;
      continue;
    }
    // Opened at the first map that has no loose file and kept for the next one.
    if (!archive && archive_error.empty()) {
      auto opened = morvellian::MpqArchiveOpen(archive_path.string().c_str());
      if (opened)
        archive.emplace(std::move(*opened));
      else
        archive_error = opened.error();
    }
    // Names inside an MPQ archive use backslashes, unlike the loose path above.
    const std::string inner = std::string("txtdata\\sound\\") + name;
    if (!archive) {
      return fmt::format("missing sound map {} (neither {} nor {}: {})", inner, loose.string(), archive_path.string(),
                         archive_error);
    }
    std::size_t size = 0;
    std::int32_t error = 0;
    auto bytes = morvellian::MpqArchiveReadFile(*archive, inner, size, error);
    if (!bytes)
      return fmt::format("missing sound map {} in {} ({})", inner, archive_path.string(),
                         morvellian::MpqArchiveErrorText(error));
    if (!write_file(staging / name, bytes.get(), size))
      return fmt::format("cannot write {}", (staging / name).string());
    if (auto empty = refuse_empty_map(staging / name, fmt::format("{} in {}", inner, archive_path.string())))
      return empty;
  }
  return std::nullopt;
}

}  // namespace

bool is_sound_import_mode(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    // Stops at the separator, so the same word among the game arguments does not start an import.
    if (arg == "--") return false;
    if (arg == "--import-v2-sounds") return true;
  }
  return false;
}

int run_sound_import_mode(std::span<const std::string> args, const fs::path& program_dir) {
  ImportOptions options;
  if (auto error = parse(args, options)) {
    std::fprintf(stderr, "skarvendel_host: %s\n", error->c_str());
    return 2;
  }
  // Tested before any staging, so a call without both folders leaves nothing on disk.
  if (!options.game_dir || !options.output_dir) return HostImportV2Sounds(nullptr, nullptr, nullptr);  // refused
  const fs::path assets =
      options.assets_dir.empty() ? fs::path(find_core_assets_dir(program_dir)) : fs::path(options.assets_dir);
  StagingFolder staging;
  if (!staging.create()) {
    std::fputs("V2A sound import failed: cannot make a folder for the sound maps in the temporary folder\n", stderr);
    return 1;
  }
  if (auto error = stage_maps(assets, staging.path())) {
    std::fprintf(stderr, "V2A sound import: %s\n", error->c_str());
    return 2;
  }
  std::fflush(stdout);
  // Held in a named string so that the pointer passed below stays valid for the whole import.
  const std::string maps = staging.path().string();
  return HostImportV2Sounds(options.game_dir->c_str(), options.output_dir->c_str(), maps.c_str());
}

}  // namespace skarvendel_host
