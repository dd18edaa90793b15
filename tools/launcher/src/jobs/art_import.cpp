/*
 * Turns a V2A installation into the "glb" models folder below the cache root, with import_v2a_art
 * as the entry point. It first compares a fingerprint of the installation and the tools with the
 * previous import's record, and stops there when record and component checks both agree. Otherwise
 * convert_and_publish prepares the work folder, has run_art_phases run the converter, and
 * publishes as its last step, so a failing phase leaves the live models in place. Failures travel
 * up as texts, to which import_v2a_art adds the place of the log.
 */
#include "jobs/art_import.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "assets/installs.hpp"
#include "assets/package_root.hpp"
#include "assets/setup_report.hpp"
#include "folders.hpp"
#include "jobs/folder_copy.hpp"
#include "jobs/import_records.hpp"
#include "jobs/managed_folders.hpp"
#include "jobs/records.hpp"
#include "jobs/v2a_cache.hpp"

namespace launcher::jobs {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecipesMissingText =
    "Importer recipes are missing; choose resources/v2a-import or the repository's tools/v2a-import";
constexpr std::string_view kProgramsMissingText =
    "V2A importer is incomplete: the converter or archive helper is missing from the release";

// The status line of the setup report that checks a phase's component.
const assets::SetupStatus& phase_line(const assets::SetupCheck& report, std::size_t phase) {
  // The cases follow the order of kArtPhases, so reordering that table means changing them too.
  // Index 2, the phase with the key "ui", is checked by the interface line, and index 3, "portal",
  // falls to the default.
  switch (phase) {
    case 0: return report.models;
    case 1: return report.environment;
    case 2: return report.interface;
    default: return report.portal;
  }
}

// Passes only the models folder and leaves the other inputs empty, so the same check serves the
// live models and those in the work folder.
assets::SetupCheck components_report(const fs::path& models) {
  return assets::converted_cache_status(std::nullopt, std::nullopt, std::nullopt, models, std::nullopt);
}

bool all_components_ok(const assets::SetupCheck& report) {
  for (std::size_t i = 0; i < kArtPhases.size(); ++i) {
    if (!phase_line(report, i).ok) return false;
  }
  return true;
}

// lstat does not follow links, so a dangling symbolic link counts as existing here, where a check
// that follows links would miss it.
bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Result<fs::path> canonical_or(const fs::path& path, std::string_view what) {
  auto out = canonical_path(path);
  if (!out) return fail(fmt::format("{} {}: {}", what, path.string(), out.error().text));
  return out;
}

// The running system and processor, as the log header names them.
std::pair<std::string, std::string> platform_names() {
  std::string system = "linux";
  std::string machine = "unknown";
  struct utsname names {};
  if (::uname(&names) == 0) {
    system.clear();
    // Only the ASCII capitals are changed, independent of the locale: "Linux" becomes "linux".
    for (const char* c = names.sysname; *c != '\0'; ++c) {
      system += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    machine = names.machine;
  }
  return {system, machine};
}

// The fingerprint of the installation and the importer tools, when every part of it can be made.
std::optional<SourceFingerprint> current_source(const ArtImportRequest& request) {
  // Having no fingerprint is not an error. The import then skips the comparison with the previous
  // record and writes no new one, while import_v2a_art reports a missing installation itself.
  if (assets::detect_v2a_install(request.game_dir).kind == assets::V2aInstall::Kind::None) return std::nullopt;
  auto digest = fingerprint_tree(request.tools_dir, {});
  if (!digest) return std::nullopt;
  auto source = v2a_build_fingerprint(request.game_dir, *digest);
  if (!source) return std::nullopt;
  return *source;
}

std::shared_ptr<ImportLog> open_converter_log(const ArtImportRequest& request, const fs::path& converter,
                                              JobContext& context) {
  // A null log is a valid result: the import runs without one, either because no path was
  // requested or because the log could not be created. In the second case the reason goes to the
  // job's own log.
  if (request.log_path.empty()) return nullptr;
  std::error_code ec;
  if (request.log_path.has_parent_path()) fs::create_directories(request.log_path.parent_path(), ec);
  std::string error;
  std::shared_ptr<ImportLog> log;
  if (ec) {
    error = os_error_text(ec);
  } else if (auto created = ImportLog::create(request.log_path)) {
    log = std::move(*created);
  } else {
    error = created.error().text;
  }
  if (!log) {
    send_log(context, fmt::format("Cannot write the converter log {}: {}", request.log_path.string(), error));
    return nullptr;
  }
  const auto [system, machine] = platform_names();
  write_log_line(*log, fmt::format("Skarvendel launcher {} on {} {}\nV2A install: {}\nCache: {}\nImporter: {}\n"
                                   "Converter: {}",
                                   kImportStampLauncher, system, machine, request.game_dir.string(),
                                   request.cache_root.string(), request.tools_dir.string(), converter.string()));
  send_log(context, fmt::format("Converter log: {}", request.log_path.string()));
  return log;
}

// Steps from the staging folder to the publication; the staging folder and the work folder are
// released when it returns, whatever the way out.
Result<void> convert_and_publish(const ArtImportRequest& request, const std::shared_ptr<ImportLog>& log,
                                 JobContext& context) {
  const fs::path models = request.cache_root / "glb";
  auto staging = create_staging_dir(models);
  if (!staging) return std::unexpected(staging.error());
  auto work = open_import_work(request.cache_root, request.game_dir);
  if (!work) return std::unexpected(work.error());

  // The converter gets these paths in canonical form, so they hold whatever folder it runs in. The
  // canonical call also fails for a path that does not exist, which ends the import before any
  // phase starts.
  auto content = canonical_or(work->content, "Cannot open the conversion cache");
  if (!content) return std::unexpected(content.error());
  auto game = canonical_or(request.game_dir, "Cannot open the V2A folder");
  if (!game) return std::unexpected(game.error());
  auto importer = canonical_or(request.tools_dir, "Cannot open the importer folder");
  if (!importer) return std::unexpected(importer.error());
  send_log(context, fmt::format("Conversion work is retained at {} for retries after failure or cancellation",
                                content->string()));

  const fs::path work_models = *content / "glb";
  // A "glb" already in the work folder is kept as it is, since it may hold the output of phases
  // finished in an earlier attempt.
  if (!exists_no_follow(work_models)) {
    if (work->resumed && is_folder(models)) {
      // The copy is made in the staging folder and moved into place by a rename once complete.
      // Copying straight into work_models would let an interrupted copy pass for usable work on
      // the next attempt, because of the existence check above.
      const fs::path seed = staging->path() / "seed";
      if (auto seeded = seed_from_existing_models(models, seed, context); !seeded) return seeded;
      // Seeding can succeed without creating the folder, when the live names are not portable.
      if (is_folder(seed)) {
        if (const auto e = rename_path(seed, work_models)) return fail(os_error_text(e));
      }
    }
    // Reached without a "glb" when the work is not resumed, when there are no live models, or when
    // seeding copied nothing; the phases then start from an empty folder.
    if (!exists_no_follow(work_models)) {
      if (auto made = create_folders(work_models); !made) return made;
    }
  }

  const auto programs = find_import_programs(request.tools_dir, request.cache_root);
  if (!programs) return fail(std::string(kProgramsMissingText));
  auto canonical_converter = canonical_path(programs->converter);
  if (!canonical_converter) return std::unexpected(canonical_converter.error());
  auto canonical_tool = canonical_path(programs->archive_tool);
  if (!canonical_tool) return std::unexpected(canonical_tool.error());

  const ArtPhaseInputs inputs{*canonical_converter, *game, *content, *canonical_tool, *importer, request.tools_dir};
  if (auto converted = run_art_phases(inputs, *work, log, context); !converted) return converted;
  return publish_installation(*staging, work_models, models, context);
}

}  // namespace

Result<void> run_art_phases(const ArtPhaseInputs& inputs, ImportWork& work, const std::shared_ptr<ImportLog>& log,
                            JobContext& context) {
  const fs::path glb = inputs.content / "glb";
  constexpr std::uint64_t total = kArtPhases.size();
  for (std::size_t i = 0; i < kArtPhases.size(); ++i) {
    const ArtPhase& phase = kArtPhases[i];
    const std::string label(phase.label);
    if (context.cancelled()) return fail(std::string(kCancelledText));
    // The component is checked afresh in the work folder for each phase, and begin_import_phase
    // gets the result together with the record. A recorded phase whose files have since been
    // damaged can thus be told from a whole one.
    const bool whole = phase_line(components_report(glb), i).ok;
    auto step = begin_import_phase(work, phase.key, inputs.requested_importer, whole);
    if (!step) return std::unexpected(step.error());
    if (*step == PhaseStep::Reuse) {
      send_log(context, fmt::format("Reusing completed phase: {}", phase.label));
      // A reused phase counts as done, so the progress moves on just as after a conversion:
      // reusing the first one reports 1 of 4.
      send_progress(context, label, i + 1, total);
      continue;
    }
    if (phase.key == "models") {
      const fs::path resolved = glb / "mapping.resolved.json";
      // A resolved mapping from an earlier run is removed before the models are converted again,
      // so it cannot pass for this run's. The check sees a dangling link too, and remove deletes
      // the link itself, not its target.
      if (exists_no_follow(resolved)) {
        std::error_code ec;
        fs::remove(resolved, ec);
        if (ec) return fail(os_error_text(ec));
      }
    }
    // The order of the arguments is the converter's command line: command, game folder, work
    // folder, archive tool and, for phases that have one, the recipe. "models" thus gets
    // mapping-all and ends with mapping.toml, while "ui" ends with the archive tool.
    std::vector<std::string> args{std::string(phase.command), inputs.game_dir.string(), inputs.content.string(),
                                  inputs.archive_tool.string()};
    if (!phase.recipe.empty()) args.push_back((inputs.importer / phase.recipe).string());
    send_progress(context, label, i, total);
    const ChildRequest child{inputs.converter, std::move(args), inputs.importer, child_path_environment()};
    if (auto ran = run_child_process(child, context, log); !ran) return std::unexpected(ran.error());

    // A successful exit is not enough: the component must also check out before the phase is
    // recorded as finished below. In the other order, an incomplete phase would stand in the
    // record as complete.
    const assets::SetupCheck after = components_report(glb);
    if (const assets::SetupStatus& line = phase_line(after, i); !line.ok) {
      return fail(fmt::format("V2A importer produced incomplete {} assets ({}); the previous installation is retained",
                              phase.key, line.message));
    }
    if (auto finished = finish_import_phase(work, phase.key); !finished) return finished;
    send_progress(context, label, i + 1, total);
  }
  return {};
}

Result<void> seed_from_existing_models(const fs::path& models, const fs::path& seed, JobContext& context) {
  send_progress(context, "Checking existing converted cache", 0, std::nullopt);
  auto plan = plan_folder_copy(models, [&context] { return context.cancelled(); });
  if (!plan) {
    // These failures are recognised by their wording alone, so the texts here must stay in step
    // with those that plan_folder_copy gives. A changed wording would turn a fresh conversion into
    // a failed import.
    const std::string& text = plan.error().text;
    if (text.starts_with("Unsafe asset path:") || text.starts_with("Reserved Windows asset path:") ||
        text == "Folder has filenames that collide on a case-insensitive filesystem") {
      send_log(context, fmt::format("Rebuilding legacy converted cache with portable filenames; keeping the original "
                                    "until the full import succeeds: {}",
                                    text));
      // Success without a seed folder tells the caller to start from nothing.
      return {};
    }
    // Other failures of the plan end the import.
    return std::unexpected(plan.error());
  }
  return copy_planned_files(*plan, seed, "Copying existing converted models", context);
}

fs::path converter_program(const fs::path& tools_dir) {
  const char* override_value = std::getenv(kConverterOverrideVariable);
  // An empty variable counts as unset. A set one is used as given, and whether it names a regular
  // file is checked in find_import_programs.
  return override_value != nullptr && *override_value != '\0' ? fs::path(override_value)
                                                              : tools_dir / "bin" / "v2a-convert";
}

std::optional<ImportPrograms> find_import_programs(const fs::path& tools_dir, const fs::path& cache_root) {
  ImportPrograms programs{converter_program(tools_dir), tools_dir / "bin" / "v2atool"};
  // Only the archive tool has a second place to look; a missing converter is final.
  if (!assets::is_regular(programs.archive_tool)) programs.archive_tool = cache_root / "bin" / "v2atool";
  if (!assets::is_regular(programs.converter) || !assets::is_regular(programs.archive_tool)) return std::nullopt;
  return programs;
}

Result<ArtImported> import_v2a_art(const ArtImportRequest& request, JobContext& context) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  send_progress(context, "Checking previous V2A import", 0, std::nullopt);
  const fs::path models = request.cache_root / "glb";
  const fs::path stamp_path = request.cache_root / "import-stamp.json";

  const std::optional<SourceFingerprint> source = current_source(request);
  // This block can only save work. A record that is missing, unreadable or out of date leads to a
  // normal import, not to a failure.
  if (source) {
    const auto previous = read_import_stamp(stamp_path);
    const auto listed = list_output_files(models, {});
    if (auto checked = check_import_stamp(previous, *source, listed); checked) {
      // A matching record alone does not end the import: the components must pass their check as
      // well, otherwise everything below runs.
      if (all_components_ok(components_report(models))) {
        send_log(context, fmt::format("V2A art from build {} is already imported and unchanged; nothing to convert.",
                                      source->build));
        return ArtImported{models, true};
      }
      send_log(context, "Previous import fails validation; importing again");
    } else {
      send_log(context, fmt::format("Importing V2A art: {}", checked.error().text));
    }
  }

  const fs::path converter = converter_program(request.tools_dir);
  if (context.cancelled()) return fail(std::string(kCancelledText));
  // Checked before the log is opened and the work folder touched, so a wrong V2A or importer
  // folder fails without leaving either behind.
  if (assets::detect_v2a_install(request.game_dir).kind == assets::V2aInstall::Kind::None) {
    return fail(std::string(kNoV2aInstallText));
  }
  if (!assets::is_regular(request.tools_dir / "mapping.toml") ||
      !assets::is_regular(request.tools_dir / "env_mapping.toml")) {
    return fail(std::string(kRecipesMissingText));
  }

  const std::shared_ptr<ImportLog> log = open_converter_log(request, converter, context);
  if (auto published = convert_and_publish(request, log, context); !published) {
    std::string text = published.error().text;
    if (log) {
      write_log_line(*log, fmt::format("\nImport failed: {}", text));
      // The place of the log is added only once, and not after a cancellation, where the user
      // knows why the import stopped.
      if (text.find("Full log: ") == std::string::npos && !context.cancelled()) {
        text = fmt::format("{}\nFull log: {}", text, log->path().string());
      }
    }
    return fail(std::move(text));
  }

  // The record joins the fingerprint taken before the conversion with the files listed after
  // publication. If the installation or the tools changed in between, the next fingerprint differs
  // from the recorded one and the art is imported again.
  if (source) {
    auto outputs = list_output_files(models, {});
    Result<void> written =
        outputs ? write_import_stamp(stamp_path, ImportStamp{kImportRecordVersion, std::string(kImportStampLauncher),
                                                             *source, std::move(*outputs)})
                : Result<void>(std::unexpected(outputs.error()));
    // The models are already published here, so a record that cannot be written is only logged and
    // the import still succeeds.
    if (!written) {
      send_log(context,
               fmt::format("Import installed; its cache record could not be written: {}", written.error().text));
    }
  }
  // The flag is false after a conversion and true when the previous import was kept.
  return ArtImported{models, false};
}

}  // namespace launcher::jobs
