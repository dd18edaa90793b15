/*
 * Imports V2A sound packs by running the game executable as a child process, and skips that run
 * when a stamp shows that nothing has changed. import_v2a_sounds chooses between reuse and a run.
 * run_sound_import lets the child write into a staging folder beside the library, validates the
 * packs there and passes them to publish_sound_packs, which swaps them in or puts the former ones
 * back. The staging folder holds the install lock of the library's parent from its creation until
 * run_sound_import returns.
 */
#include "jobs/sound_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "assets/installs.hpp"
#include "assets/sound_packs.hpp"
#include "files/utf8.hpp"
#include "folders.hpp"
#include "jobs/child_process.hpp"
#include "jobs/import_records.hpp"
#include "jobs/v2a_cache.hpp"

namespace launcher::jobs {
namespace fs = std::filesystem;
namespace {

// True when `path` is `folder` or lies below it, comparing whole components.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  // Whole components keep /a/bc from counting as inside /a/b, since "bc" differs from "b", which a
  // plain string prefix test would miss. Links are not resolved here, so the caller passes
  // canonical paths.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The check and the stamp both list the library with these same names, so that the two inventories
// can be compared.
const std::vector<std::string> kPackStarts(std::begin(assets::kV2aSoundPacks), std::end(assets::kV2aSoundPacks));

// The digest of the program that imports: its path, the form it is run in and its file's metadata.
Result<std::uint64_t> sound_tools_digest(const SoundImportRequest& request) {
  std::uint64_t hash = kFnvOffset;
  fnv1a(hash, files::lossy_utf8(request.executable.native()));
  // The explicit length of 1 is needed: taken as a C string, "\x00" would be empty and add nothing
  // to the hash.
  fnv1a(hash, std::string_view(request.classic_runtime ? "\x01" : "\x00", 1));
  if (auto meta = hash_file_metadata(hash, request.executable); !meta) return std::unexpected(meta.error());
  return hash;
}

// The fingerprint of the installation and the importing program, when every part of it can be made.
std::optional<SourceFingerprint> current_sound_source(const SoundImportRequest& request) {
  // Failure here is not fatal to an import: without a fingerprint the caller neither looks for a
  // reusable result nor writes a stamp, and simply runs the import.
  auto digest = sound_tools_digest(request);
  if (!digest) return std::nullopt;
  auto source = v2a_build_fingerprint(request.game_dir, *digest);
  if (!source) return std::nullopt;
  return *source;
}

}  // namespace

Result<SoundsImported> import_v2a_sounds(const SoundImportRequest& request, JobContext& context) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  // Without a stamp path there is nothing to compare with or record, so each call runs the import.
  if (!request.stamp_path) {
    auto library = run_sound_import(request, context);
    if (!library) return std::unexpected(library.error());
    return SoundsImported{std::move(*library), false};
  }

  // Taken before the child runs and stored in the stamp afterwards, so files of the installation
  // that change during the import are not recorded as the ones imported.
  const std::optional<SourceFingerprint> source = current_sound_source(request);
  if (source) {
    const auto previous = read_import_stamp(*request.stamp_path);
    const auto listed = list_output_files(request.sound_library, kPackStarts);
    if (auto checked = check_import_stamp(previous, *source, listed); checked) {
      // A matching stamp alone is not enough: each pack must also pass validation, and one that
      // fails leads to a new import.
      const bool valid = std::ranges::all_of(assets::kV2aSoundPacks, [&](std::string_view name) {
        return assets::validate_sound_pack(request.sound_library / name).has_value();
      });
      if (valid) {
        send_log(context, fmt::format("V2A sounds from build {} are already imported and unchanged.", source->build));
        return SoundsImported{request.sound_library, true};
      }
      send_log(context, "Previous sound import fails validation; importing again");
    } else {
      send_log(context, fmt::format("Importing V2A sounds: {}", checked.error().text));
    }
  }

  auto library = run_sound_import(request, context);
  if (!library) return std::unexpected(library.error());
  if (source) {
    auto outputs = list_output_files(*library, kPackStarts);
    // The packs are already published at this point, so a failed listing or stamp write is only
    // logged and the import still counts as a success.
    Result<void> written = outputs
                               ? write_import_stamp(*request.stamp_path,
                                                    ImportStamp{kImportRecordVersion, std::string(kImportStampLauncher),
                                                                *source, std::move(*outputs)})
                               : Result<void>(std::unexpected(outputs.error()));
    if (!written) {
      send_log(context,
               fmt::format("Sounds installed; their cache record could not be written: {}", written.error().text));
    }
  }
  return SoundsImported{std::move(*library), false};
}

Result<fs::path> run_sound_import(const SoundImportRequest& request, JobContext& context) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  const assets::V2aInstall install = assets::detect_v2a_install(request.game_dir);
  std::error_code ec;
  if (install.kind == assets::V2aInstall::Kind::None ||
      (install.kind == assets::V2aInstall::Kind::Sablegate && !fs::is_directory(install.path / "indices", ec))) {
    return fail(std::string(kNoV2aInstallText));
  }
  auto executable = canonical_path(request.executable);
  if (!executable) {
    return fail(fmt::format("Select a game executable with V2A sound import support: {}", executable.error().text));
  }
  auto game_dir = canonical_path(request.game_dir);
  if (!game_dir) return std::unexpected(game_dir.error());

  // From here on, each return releases the staging folder, which deletes what the child wrote and
  // then drops the lock.
  auto staging = create_staging_dir(request.sound_library);
  if (!staging) return std::unexpected(staging.error());
  auto staged = canonical_path(staging->path());
  if (!staged) return std::unexpected(staged.error());
  // Staging stands beside the library, so its resolved path shows where the output really lands,
  // even when a link leads into the installation.
  if (lies_inside(*staged, *game_dir)) return fail("Sound output cannot be inside the owned V2A installation");

  const fs::path output = staging->path() / "sound-packs";
  if (auto made = create_folders(output); !made) return std::unexpected(made.error());
  std::vector<std::string> args{"--import-v2-sounds", "v2a"};
  fs::path packs = output;
  if (request.classic_runtime) {
    // In this form the child gets one private folder in staging for both saves and configuration,
    // and its packs are picked up from "mods" below it instead of from `output`.
    const fs::path native = staging->path() / "native-import";
    if (auto made = create_folders(native); !made) return std::unexpected(made.error());
    args.push_back("--save-dir");
    for (std::string arg : {native.string(), std::string("--config-dir"), native.string(), std::string("--set"),
                            fmt::format("Audio.Vhorak II Ascendant Path={}", game_dir->string())}) {
      args.push_back(std::move(arg));
    }
    if (request.data_dir) {
      args.push_back("--data-dir");
      args.push_back(request.data_dir->string());
    }
    packs = native / "mods";
  } else {
    args.push_back("--v2a-game-dir");
    args.push_back(game_dir->string());
    args.push_back("--sound-output-dir");
    args.push_back(output.string());
    // The maps come from the assets folder the game itself runs with.
    if (request.assets_dir) {
      for (std::string arg : {std::string("--"), std::string("--host-assets-dir"), request.assets_dir->string()})
        args.push_back(std::move(arg));
    }
  }

  send_progress(context, "Importing owned V2A classic and remastered sounds", 0, std::nullopt);
  const ChildRequest child{*executable, std::move(args), executable->parent_path(), {}};
  if (auto ran = run_child_process(child, context); !ran) return std::unexpected(ran.error());

  // The counter is passed before it is raised: the first pack reports 0 of 2, the second 1 of 2,
  // and publishing then reports 2 of 2.
  std::uint64_t index = 0;
  for (std::string_view name : assets::kV2aSoundPacks) {
    if (context.cancelled()) return fail(std::string(kCancelledText));
    send_progress(context, "Validating imported sound packs", index++, 2);
    // Validation comes before publishing, so a bad pack ends the import with the library's packs
    // untouched.
    auto summary = assets::validate_sound_pack(packs / name);
    if (!summary) return std::unexpected(summary.error());
    send_log(context, fmt::format("{}: {}", name, *summary));
  }
  send_progress(context, "Publishing classic and remastered sounds", 2, 2);
  if (auto published = publish_sound_packs(*staging, packs, request.sound_library, context); !published) {
    return std::unexpected(published.error());
  }
  return request.sound_library;
}

// Replaces just the named packs and leaves other entries of the library alone. Success leaves the
// former packs in the staging folder, to be deleted with it.
Result<void> publish_sound_packs(StagingDir& staging, const fs::path& packs, const fs::path& library,
                                 JobContext& context, const RenameFn& rename) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  if (auto made = create_folders(library); !made) return made;
  const fs::path aside = staging.path() / "previous-sounds";
  std::error_code ec;
  // create_directory returns false without an error when the folder already exists; that is
  // refused too, so packs set aside earlier are never mixed with these.
  if (!fs::create_directory(aside, ec)) {
    return fail(os_error_text(ec ? ec : std::make_error_code(std::errc::file_exists)));
  }

  // These record how far the swap got, for the rollback. If both packs A and B exist and moving in
  // the new B fails, `moved` holds A and B and `arrived` only A: the new A is deleted, then the
  // old B and A are moved back.
  std::vector<std::string_view> moved, arrived;
  std::optional<std::string> failure;
  for (std::string_view name : assets::kV2aSoundPacks) {
    const fs::path current = library / name;
    // symlink_status does not follow links, so a link to a folder is refused rather than moved.
    // The break leads to the rollback, which returns packs already set aside.
    const auto status = fs::symlink_status(current, ec);
    if (ec || status.type() == fs::file_type::not_found) continue;
    if (status.type() != fs::file_type::directory) {
      failure = fmt::format("Existing sound pack is a link or special file: {}", current.string());
      break;
    }
    if (const auto e = rename(current, aside / name)) {
      failure = os_error_text(e);
      break;
    }
    moved.push_back(name);
  }
  if (!failure) {
    for (std::string_view name : assets::kV2aSoundPacks) {
      if (const auto e = rename(packs / name, library / name)) {
        failure = os_error_text(e);
        break;
      }
      arrived.push_back(name);
    }
  }
  if (!failure) {
    send_log(context, fmt::format("Installed V2A classic and remastered sounds in {}", library.string()));
    return {};
  }

  std::vector<std::string> restore_errors;
  // New packs must go first, because a folder cannot be renamed over one that has content.
  for (auto it = arrived.rbegin(); it != arrived.rend(); ++it) {
    fs::remove_all(library / *it, ec);
    if (ec) restore_errors.push_back(os_error_text(ec));
  }
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    if (const auto e = rename(aside / *it, library / *it)) restore_errors.push_back(os_error_text(e));
  }
  if (restore_errors.empty())
    return fail(fmt::format("Sound publication failed; previous packs restored: {}", *failure));
  // Without this, releasing the staging folder would delete the only copy of any pack that could
  // not be moved back.
  keep_staging(staging);
  return fail(fmt::format("Sound publication failed ({}); restore needs attention ({}). Previous packs remain at {}",
                          *failure, fmt::join(restore_errors, "; "), aside.string()));
}

}  // namespace launcher::jobs
