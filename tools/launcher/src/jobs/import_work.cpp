/*
 * Keeps the working folder of a running import, so that an interrupted import can go on and
 * unchanged phases need not run again. open_import_work resumes or resets the folder, and then
 * begin_import_phase and finish_import_phase bracket each converter run. Between them the phase's
 * checkpoint has a recipe but no outputs, which is how a later start recognizes an interrupted
 * phase. Each change of a checkpoint is saved to resume.json. Phases share one "glb" folder and
 * are told apart by path prefix.
 */
#include "jobs/import_work.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "assets/hd_pack.hpp"
#include "file_read.hpp"
#include "files/atomic_write.hpp"
#include "jobs/v2a_cache.hpp"

namespace launcher::jobs {
namespace {

namespace fs = std::filesystem;

// `excluded` lists the importer files left out of a phase's recipe fingerprint. For example
// "mapping.toml" counts for "models" but is excluded for "environment".
struct PhaseRecipe {
  std::string_view key;
  std::vector<std::string> excluded;
};

const std::vector<PhaseRecipe>& phase_recipes() {
  // Built once on the first call and kept for the life of the program, so begin_import_phase may
  // hold a pointer to an element.
  static const std::vector<PhaseRecipe> recipes = {
      {"models", {"v2a_import/env.py", "env_mapping.toml", "v2a_import/ui.py", "v2a_import/vfx.py"}},
      {"environment", {"mapping.toml", "v2a_import/ui.py", "v2a_import/vfx.py"}},
      {"ui",
       {"mapping.toml", "env_mapping.toml", "v2a_import/convert.py", "v2a_import/gltf.py", "v2a_import/curves.py",
        "v2a_import/granny.py", "v2a_import/env.py", "v2a_import/vfx.py"}},
      {"portal", {"mapping.toml", "env_mapping.toml", "v2a_import/ui.py"}},
  };
  return recipes;
}

// These prefixes must agree with those in is_phase_output. A new phase folder left out here would
// also count as output of "models", and would be cleared along with it.
bool begins_with_other_phase(std::string_view relative) {
  return relative.starts_with("env/") || relative.starts_with("ui/") || relative.starts_with("vfx/");
}

bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool exists_either(const fs::path& path) {
  struct stat info {};
  // stat fails on a link whose target is gone; lstat still sees the link itself.
  return ::stat(path.c_str(), &info) == 0 || ::lstat(path.c_str(), &info) == 0;
}

// The sidecar of a model, when it can be read and parses.
std::optional<nlohmann::json> read_sidecar(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) > assets::kManifestLimit) {
    return std::nullopt;
  }
  // The file may have grown since stat, so one byte more than the limit is requested: getting it
  // shows that the file is too large.
  auto bytes = read_file_prefix(path, assets::kManifestLimit + 1);
  if (!bytes || bytes->size() > assets::kManifestLimit) return std::nullopt;
  // With exceptions switched off, a parse error gives a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// A model is complete when it resolves, its sidecar is an object with a `clips` array, and each
// path listed under `variants` resolves too. Any doubt, such as an unreadable sidecar, counts as
// incomplete.
bool model_incomplete(const fs::path& glb, const std::string& relative) {
  if (!assets::resolve_hd_reference(glb, relative, false)) return true;
  fs::path sidecar_path = glb / relative;
  // The sidecar lies beside the model: "props/a.glb" has "props/a.json".
  sidecar_path.replace_extension("json");
  const auto sidecar = read_sidecar(sidecar_path);
  if (!sidecar || !sidecar->is_object()) return true;
  const auto clips = sidecar->find("clips");
  if (clips == sidecar->end() || !clips->is_array()) return true;
  const auto variants = sidecar->find("variants");
  // `variants` is optional, unlike `clips`, but when present it must be an object of objects whose
  // members are all path strings.
  if (variants == sidecar->end()) return false;
  if (!variants->is_object()) return true;
  for (const auto& [name, value] : variants->items()) {
    if (!value.is_object()) return true;
    for (const auto& [member, path] : value.items()) {
      if (!path.is_string()) return true;
      if (!assets::resolve_hd_reference(glb, path.get<std::string>(), false)) return true;
    }
  }
  return false;
}

// A file the converter was still writing under its temporary name when it was stopped.
bool is_converter_temporary(std::string_view relative) {
  // Only the last path component is tested, so a folder's name cannot make a file a temporary.
  const std::size_t slash = relative.rfind('/');
  return files::is_temporary_name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

// Every file of the working cache's "glb" folder, the converter's temporaries among them; none before
// the converter first made the folder.
Result<OutputInventory> all_glb_files(const fs::path& content) {
  struct stat info {};
  // Only a missing folder counts as empty. Other failures go on to the listing, so that they are
  // not mistaken for a cache without files.
  if (::lstat((content / "glb").c_str(), &info) != 0 && errno == ENOENT) return OutputInventory{};
  return list_output_files(content / "glb", {});
}

// The converter's files of the working cache's "glb" folder: never its temporaries.
Result<OutputInventory> glb_files(const fs::path& content) {
  auto listed = all_glb_files(content);
  if (!listed) return listed;
  std::erase_if(*listed, [](const auto& entry) { return is_converter_temporary(entry.first); });
  return listed;
}

// Removes the temporaries that a converter stopped part way left in the working cache, so that they
// are never published.
Result<void> remove_converter_temporaries(const fs::path& content) {
  auto listed = all_glb_files(content);
  if (!listed) return std::unexpected(listed.error());
  // Works from a finished listing, so removing files does not disturb a directory walk. A file
  // that has vanished meanwhile is no error for fs::remove.
  for (const auto& [path, size] : *listed) {
    if (!is_converter_temporary(path)) continue;
    std::error_code ec;
    fs::remove(content / "glb" / path, ec);
    if (ec) return fail(os_error_text(ec));
  }
  return {};
}

}  // namespace

bool is_phase_output(std::string_view key, std::string_view relative) {
  if (key == "ui") return relative.starts_with("ui/");
  if (key == "environment") return relative.starts_with("env/");
  if (key == "portal") return relative.starts_with("vfx/");
  // "models" takes whatever no other phase claims, including files at the top of "glb". An unknown
  // key owns nothing.
  if (key == "models") return !begins_with_other_phase(relative);
  return false;
}

Result<void> save_import_state(const ImportWork& work) {
  auto text = resume_state_text(work.state);
  if (!text) return std::unexpected(text.error());
  // The state is written under a second name in the same folder and then renamed over resume.json,
  // so a stop during writing leaves the earlier state readable.
  const fs::path temporary = work.work / "resume.writing.json";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return fail(os_error_text(errno));
    out << *text;
    // Buffered data may fail only when it is written out, so the flush comes before the last test
    // and before the rename.
    out.flush();
    if (!out) return fail(os_error_text(errno));
  }
  if (std::rename(temporary.c_str(), (work.work / "resume.json").c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

Result<ImportWork> open_import_work(const fs::path& cache, const fs::path& installation) {
  ImportWork w;
  w.work = cache / ".import-work";
  w.content = w.work / "content";
  // Comes before any change to the folder, so an installation that cannot be fingerprinted does
  // not cost the user the earlier work.
  auto source = v2a_build_fingerprint(installation, 0);
  if (!source) return std::unexpected(source.error());
  if (exists_either(w.work)) {
    // Only the success of the listing matters here, not its content: if it fails, the function
    // returns before anything is removed or written.
    if (auto listed = list_output_files(w.work, {}); !listed) return std::unexpected(listed.error());
  }
  const auto earlier = read_resume_state(w.work / "resume.json");
  // Every part of the source must match, the build text included, which check_import_stamp does
  // not compare. One difference discards the whole working folder, since its files came from
  // another source.
  if (earlier && earlier->version == kImportRecordVersion && earlier->source.build_info == source->build_info &&
      earlier->source.converter == source->converter &&
      earlier->source.game_dir.lexically_normal() == source->game_dir.lexically_normal() &&
      earlier->source.build == source->build) {
    w.resumed = true;
    w.state = *earlier;
  } else {
    if (exists_following(w.work)) {
      std::error_code ec;
      fs::remove_all(w.work, ec);
      if (ec) return fail(os_error_text(ec));
    }
    w.state = ResumeState{kImportRecordVersion, *source, {}};
  }
  std::error_code ec;
  fs::create_directories(w.content, ec);
  if (ec) return fail(os_error_text(ec));
  // Also saved when resuming, so resume.json exists in the current form before a phase begins.
  if (auto saved = save_import_state(w); !saved) return std::unexpected(saved.error());
  return w;
}

Result<OutputInventory> list_phase_outputs(const fs::path& content, std::string_view key) {
  auto listed = glb_files(content);
  if (!listed) return std::unexpected(listed.error());
  OutputInventory out;
  for (const auto& [path, size] : *listed) {
    if (!is_phase_output(key, path)) continue;
    auto hash = hash_file_contents(content / "glb" / path);
    if (!hash) return std::unexpected(hash.error());
    // Replaces the listed size with a content hash, so a file changed without a change of size is
    // noticed when the checkpoint is compared.
    out[path] = *hash;
  }
  return out;
}

Result<void> prune_incomplete_models(const fs::path& content) {
  const fs::path glb = content / "glb";
  auto listed = glb_files(content);
  if (!listed) return std::unexpected(listed.error());
  for (const auto& [path, size] : *listed) {
    if (path.size() < 4 || begins_with_other_phase(path) || !path.ends_with(".glb")) continue;
    if (!model_incomplete(glb, path)) continue;
    std::error_code ec;
    // Only the .glb goes; the sidecar stays. Complete models are kept for the run that continues
    // the phase.
    fs::remove(glb / path, ec);
    if (ec) return fail(os_error_text(ec));
  }
  return {};
}

// Returns Reuse when the recorded outputs still stand, otherwise prepares the folder and returns
// Run. After Run the caller has to finish with finish_import_phase for the outputs to be recorded.
Result<PhaseStep> begin_import_phase(ImportWork& work, std::string_view key, const fs::path& importer,
                                     bool outputs_ready) {
  const PhaseRecipe* recipe_of = nullptr;
  for (const PhaseRecipe& r : phase_recipes()) {
    if (r.key == key) recipe_of = &r;
  }
  if (recipe_of == nullptr) return fail(fmt::format("Unknown import phase: {}", key));
  // No converter runs between phases: any temporary left is a stopped converter's.
  if (auto removed = remove_converter_temporaries(work.content); !removed) return std::unexpected(removed.error());
  auto recipe = fingerprint_tree(importer, recipe_of->excluded);
  if (!recipe) return std::unexpected(recipe.error());
  const std::string name(key);
  const auto found = work.state.phases.find(name);
  // The phase's files are cleared unless the same recipe was begun and not finished. A changed
  // recipe, changed or empty outputs, or `outputs_ready` being false all lead to clearing.
  bool clear = true;
  if (found != work.state.phases.end() && found->second.recipe == *recipe) {
    const Checkpoint& c = found->second;
    if (outputs_ready && c.outputs && !c.outputs->empty()) {
      auto current = list_phase_outputs(work.content, key);
      if (!current) return std::unexpected(current.error());
      if (*current == *c.outputs) return PhaseStep::Reuse;
    } else if (!c.outputs) {
      if (key == "models") {
        if (auto pruned = prune_incomplete_models(work.content); !pruned) return std::unexpected(pruned.error());
      }
      clear = false;
    }
  }
  if (clear) {
    const fs::path glb = work.content / "glb";
    auto listed = glb_files(work.content);
    if (!listed) return std::unexpected(listed.error());
    // Other phases' files lie in the same folder and must survive, so removal goes file by file.
    for (const auto& [path, size] : *listed) {
      if (!is_phase_output(key, path)) continue;
      std::error_code ec;
      fs::remove(glb / path, ec);
      if (ec) return fail(os_error_text(ec));
    }
  }
  // Saved without outputs before the converter runs, so a stop during the run is later seen as an
  // interrupted phase. Clearing comes first: a stop in between leaves the old checkpoint, which no
  // longer matches the files and causes another clearing.
  work.state.phases[name] = Checkpoint{*recipe, std::nullopt};
  if (auto saved = save_import_state(work); !saved) return std::unexpected(saved.error());
  return PhaseStep::Run;
}

Result<void> finish_import_phase(ImportWork& work, std::string_view key) {
  auto outputs = list_phase_outputs(work.content, key);
  if (!outputs) return std::unexpected(outputs.error());
  const auto found = work.state.phases.find(std::string(key));
  if (found == work.state.phases.end()) return fail("Phase was not started");
  // An empty inventory is recorded as well, but begin_import_phase does not reuse it and runs the
  // phase again.
  found->second.outputs = std::move(*outputs);
  return save_import_state(work);
}

}  // namespace launcher::jobs
