/*
 * Turns a checked argument list into output files below the cache's glb folder. program_main
 * decodes the arguments and hands them to convert_main, which opens the asset storage and picks
 * the branch for the command word. The conversions come in through the Conversions record, so the
 * code here settles order, file names, messages and writing. A model is built in memory first and
 * its summary JSON is written last, because load_complete_model starts from that summary when a
 * later "mapping-all" run looks for models to reuse. Failures travel back as Result values until
 * program_main prints them.
 */
#include "command/command.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "bounded_toml/bounded_toml.hpp"
#include "files/atomic_write.hpp"
#include "files/utf8.hpp"
#include "mapping/recipe.hpp"
#include "mapping/resolve.hpp"
#include "mapping/unit_lookup.hpp"
#include "storage/folders.hpp"
#include "storage/read_file.hpp"
#include "text/text.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"
#include "variants/variants.hpp"

namespace v2a_convert::command {
namespace fs = std::filesystem;
namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// A path may hold bytes that are not UTF-8, so text shown to the user goes through this lossy
// form. Files must be opened with the path itself, since the text may no longer name them.
std::string shown(const fs::path& p) { return text::lossy_utf8(p.string()); }

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A read-only file would be replaced by the rename; it is refused as an in-place write would be.
Result<void> refuse_read_only(const fs::path& path) {
  // The write test also fails for a missing file, so existence is asked first; a target that does
  // not exist yet passes.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    return fail(fmt::format("Cannot write {}: {}", shown(path), std::system_category().message(errno)));
  }
  return {};
}

// Every file is written whole under a temporary name beside its target first; only when all are
// written are they renamed into place, in path order, so a failed write leaves none of them behind.
Result<void> write_files(const fs::path& glb, const FileSet& files) {
  // Holds every staged file until the second loop commits it. An early return destroys the vector,
  // and with it the files that were never committed.
  std::vector<std::unique_ptr<files::AtomicFile>> staged;
  for (const auto& [relative, bytes] : files) {
    const fs::path path = glb / relative;
    if (auto made = create_output_folder(path.parent_path()); !made) return made;
    // Tested while staging, so one read-only target anywhere in the set stops the run before the
    // first rename.
    if (auto writable = refuse_read_only(path); !writable) return writable;
    auto file = std::make_unique<files::AtomicFile>(path);
    // Opening and writing share one result: the write runs only after a successful open, and a
    // failure of either ends in the same message.
    auto written = file->open();
    if (written) written = file->write(bytes);
    if (!written) return fail(fmt::format("Cannot write {}: {}", shown(path), written.error()));
    staged.push_back(std::move(file));
  }
  for (const auto& file : staged) {
    if (auto done = file->commit(); !done)
      return fail(fmt::format("Cannot write {}: {}", shown(file->target()), done.error()));
  }
  return {};
}

// The keys set here are read again by name: convert_model prints "bones" and "meshes", and
// load_complete_model checks "variants". A renamed key has to change there too.
value::Value model_summary(std::string_view source, const ModelOutput& model, const variants::VariantOutput& baked) {
  value::Value clips = value::Value::array();
  for (const std::string& clip : model.clips) clips.push(clip);
  value::Value variant_table = value::Value::object();
  for (const auto& [variant, textures] : baked.variants) {
    value::Value per_material = value::Value::object();
    // Nested as variant, then material, then texture path. load_complete_model joins that path to
    // the glb folder, so it has to stay relative to it.
    for (const auto& [material, path] : textures) per_material.set(material, path);
    variant_table.set(variant, std::move(per_material));
  }
  value::Value summary = value::Value::object();
  summary.set("bones", model.bones);
  summary.set("clips", std::move(clips));
  summary.set("meshes", model.meshes);
  summary.set("source", source);
  summary.set("variants", std::move(variant_table));
  return summary;
}

// One model: its unit converted, its variants baked and its summary, nothing written yet.
struct MappingModelOutput {
  Bytes glb;
  // Written as the model's .json file; "mapping-all" also keeps it in memory for resolve_mapping.
  value::Value summary;
  // The baked variant textures, keyed by path below the glb folder. The GLB is kept apart in its
  // own field because its name comes from the model key.
  FileSet files;
  // Carried back instead of printed here, so that the caller can put the model's name in front of
  // each.
  std::vector<std::string> notes;
};

// The unit conversion and the variant baking get the same source, part choices and texture limit.
// An error from either returns before the caller has written any file of this model.
Result<MappingModelOutput> convert_mapping_model(storage::AssetAccess& access, const Conversions& conversions,
                                                 const std::string& name, const std::string& source,
                                                 const ModelOptions& options) {
  auto model = conversions.unit_model(access, source, options, TEXTURE_EDGE_LIMIT);
  if (!model) return std::unexpected(model.error());
  auto baked = variants::build_variants(access, source, name, options.parts, options.all_variants, options.variants,
                                        TEXTURE_EDGE_LIMIT);
  if (!baked) return std::unexpected(baked.error());
  value::Value summary = model_summary(source, *model, *baked);
  FileSet files(baked->files.begin(), baked->files.end());
  return MappingModelOutput{std::move(model->glb), std::move(summary), std::move(files), std::move(model->notes)};
}

ModelOptions options_of(const mapping::MappingModel& m) {
  // The values are matched to ModelOptions by position, so this order must follow its field order.
  // parts, dye and attach have the same type there, and swapping two of them could still compile.
  return {m.parts, m.clips, m.dye, m.attach, m.animations, m.variants, m.all_variants};
}

// The unit JSON of a recipe model, found through the storage listing.
Result<std::string> model_source(storage::AssetAccess& access, const mapping::MappingModel& model) {
  auto listing = access.listing();
  if (!listing) return std::unexpected(listing.error());
  // The first star unwraps the Result, which was tested above; the second follows the pointer
  // inside it.
  return mapping::find_unit_json(model.unit, **listing);
}

// The model conversion of "convert" and "mapping".
Result<void> convert_model(storage::AssetAccess& access, const Conversions& conversions, const fs::path& glb,
                           const std::string& name, const std::string& source, const ModelOptions& options,
                           std::FILE* messages) {
  auto model = convert_mapping_model(access, conversions, name, source, options);
  if (!model) return std::unexpected(model.error());
  for (const std::string& note : model->notes) fmt::print(messages, "{}: {}\n", name, note);
  const fs::path glb_file = glb / (name + ".glb");
  // The GLB and the textures go first and the summary last. load_complete_model gives up at once
  // without a summary, so a first conversion that stops midway is not taken for a finished model.
  if (auto written = write_output_file(glb_file, model->glb); !written) return written;
  if (auto written = write_files(glb, model->files); !written) return written;
  const std::string summary = value::to_pretty_json(model->summary);
  if (auto written = write_output_file(glb / (name + ".json"), bytes_of(summary)); !written) return written;
  // model_summary sets both keys for every model, which is why the two numbers are dereferenced
  // without a test.
  fmt::print(messages, "Converted {}: {} bones, {} meshes\n", source, *model->summary["bones"].as_u64(),
             *model->summary["meshes"].as_u64());
  return {};
}

// A path of "/"-separated components, none empty or "..".
bool safe_relative_path(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // An empty part covers a leading, doubled or trailing slash: "/a" splits into "" and "a" and
    // is refused. That matters because joining an absolute path to a folder with the / operator
    // discards the folder.
    if (part.empty() || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Reads four bytes, lowest first, whatever the byte order of the machine: 02 00 00 00 gives 2. The
// caller must have four bytes at p.
std::uint32_t u32_le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

// Keys become file names directly in the glb folder, so separators and dots are refused along with
// everything else outside the list. The empty key has no bad character and gives false; a caller
// that needs a name tests for that itself, as "mapping" does.
bool is_unsafe_model_key(std::string_view key) {
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return true;
  }
  return false;
}

// Looks only at what is cheap to check: the summary, the first 12 bytes of the GLB, its size, and
// the presence of textures. Each failed check gives nullopt, which convert_all_models answers by
// converting the model again, not by reporting an error.
std::optional<value::Value> load_complete_model(const fs::path& glb, const mapping::MappingModel& model) {
  auto summary_bytes = storage::read_file(glb / (model.key + ".json"), storage::RECORD_CAP);
  if (!summary_bytes) return std::nullopt;
  auto summary = value::parse_json(*summary_bytes);
  if (!summary) return std::nullopt;
  std::ifstream file(glb / (model.key + ".glb"), std::ios::binary);
  std::uint8_t header[12];
  // The read fails when the file is missing or shorter than 12 bytes, so the header is complete
  // whenever it is examined below.
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(glb / (model.key + ".glb"), ec);
  // A GLB starts with its magic, the version and its total length, 4 bytes each. A file cut to 900
  // bytes whose header still says 1000 is rejected here.
  if (ec || std::memcmp(header, "glTF", 4) != 0 || u32_le(header + 4) != 2 || u32_le(header + 8) != size)
    return std::nullopt;
  const value::Value& variants = (*summary)["variants"];
  if (!variants.is_object()) return std::nullopt;
  for (const std::string& name : model.variants) {
    // A requested variant that the summary does not hold as an object makes the whole model
    // incomplete.
    const value::Object* textures = variants[name].as_object();
    if (textures == nullptr) return std::nullopt;
    for (const auto& [material, path] : *textures) {
      const std::string* text = path.as_string();
      // The path comes from a file on disk, so its form is checked before it is joined to the glb
      // folder. Only the texture's existence is tested, not its content.
      if (text == nullptr || !safe_relative_path(*text) || !fs::is_regular_file(glb / *text, ec)) return std::nullopt;
    }
  }
  return std::move(*summary);
}

bool has_model_files(const fs::path& folder) {
  std::error_code ec;
  // A folder that cannot be listed also gives false. convert_all_models therefore opens the folder
  // itself first, to tell an unreadable folder from one without models.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Has its own error code, so that an entry whose type cannot be read is skipped without ending
    // the loop, which stops on ec.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string extension = it->path().extension().string();
    if (extension == ".json" || extension == ".glb") return true;
  }
  return false;
}

// Works in three stages: settle whether earlier output belongs to this recipe and build, convert
// or reuse each model in recipe order, then resolve the recipe against all the summaries. The
// first failing model ends the run, and the models finished before it stay on disk for the next
// one.
Result<void> convert_all_models(storage::AssetAccess& access, const storage::BuildFile& build,
                                const Conversions& conversions, const fs::path& cache, const fs::path& recipe_path,
                                std::FILE* messages) {
  // The recipe is read and parsed before the glb folder is made, so a recipe that fails creates no
  // folder here.
  auto text = read_recipe_text(recipe_path);
  if (!text) return std::unexpected(text.error());
  auto models = mapping::read_mapping_recipe(*text);
  if (!models) return std::unexpected(models.error());
  const fs::path glb = cache / "glb";
  if (auto made = create_output_folder(glb); !made) return made;
  std::error_code ec;
  const fs::path resolved_file = glb / "mapping.resolved.json";
  // symlink_status does not follow links, so a link with a missing target counts as an existing
  // file too.
  if (fs::symlink_status(resolved_file, ec).type() != fs::file_type::not_found && !ec)
    return fail(
        "Refusing to overwrite an existing converted mapping; clear the V2A import in the launcher and import again");
  auto fingerprint = storage::build_fingerprint(build);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  // Built from the game build's fingerprint and the recipe text, so that reuse depends on both.
  const std::string identity = mapping::mapping_identity(*fingerprint, *text);

  const fs::path identity_file = cache / std::string(MAPPING_IDENTITY_FILE);
  // Stays false unless the stored identity equals the new one. Without an identity file, models
  // already in the folder are converted again, since nothing says what they were made from.
  bool reuse = false;
  auto stored = storage::read_file(identity_file, storage::RECORD_CAP);
  if (!stored && stored.error().code == std::errc::no_such_file_or_directory) {
    // Written before the first model is converted. If the run is interrupted, the next one with
    // the same recipe and build finds its own identity and can take over the finished models.
    if (auto written = write_output_file(identity_file, bytes_of(identity)); !written) return written;
  } else if (!stored) {
    return fail(fmt::format("Cannot read {}: {}", shown(identity_file), stored.error().reason()));
  } else {
    const std::string stored_text(stored->begin(), stored->end());
    if (!files::is_valid_utf8(stored_text))
      return fail(fmt::format("Cannot read {}: the file is not valid UTF-8", shown(identity_file)));
    if (stored_text == identity) {
      reuse = true;
    } else {
      // Opened only to see whether listing works, because has_model_files would report a failure
      // as "no models" and the identity would then be replaced.
      fs::directory_iterator probe(glb, ec);
      if (ec) return fail(fmt::format("Cannot list {}: {}", shown(glb), ec.message()));
      if (has_model_files(glb))
        return fail(
            "Mapping work in the cache belongs to another recipe or game build; clear the V2A import in the launcher "
            "and import again");
      // Reached when the stored identity differs but no model files lie in the folder, so nothing
      // could be credited to the wrong recipe.
      if (auto written = write_output_file(identity_file, bytes_of(identity)); !written) return written;
    }
  }

  // Summaries by model key, from reused and fresh models alike; resolve_mapping gets them together
  // after the loop.
  std::map<std::string, value::Value> converted;
  const std::size_t n = models->size();
  for (std::size_t i = 0; i < n; ++i) {
    const mapping::MappingModel& model = (*models)[i];
    // Tested before the key is used in any file name, for reading or writing.
    if (is_unsafe_model_key(model.key)) return fail(fmt::format("Unsafe model key {}", model.key));
    fmt::print(messages, "[{}/{}] Converting {}\n", i + 1, n, model.key);
    std::fflush(messages);
    if (reuse) {
      if (auto summary = load_complete_model(glb, model)) {
        fmt::print(messages, "Reusing complete model {}\n", model.key);
        converted.emplace(model.key, std::move(*summary));
        continue;
      }
    }
    auto source = model_source(access, model);
    // A source that was not found passes its error on as the output, so both failures get the
    // model key in front at the single test below.
    auto output = source ? convert_mapping_model(access, conversions, model.key, *source, options_of(model))
                         : std::unexpected(source.error());
    if (!output) return fail(fmt::format("{}: {}", model.key, output.error().text));
    for (const std::string& note : output->notes) fmt::print(messages, "{}: {}\n", model.key, note);
    // Textures, then the GLB, then the summary: the summary must come last here for the same
    // reason as in convert_model.
    if (auto written = write_files(glb, output->files); !written) return written;
    if (auto written = write_output_file(glb / (model.key + ".glb"), output->glb); !written) return written;
    const std::string summary = value::to_pretty_json(output->summary);
    if (auto written = write_output_file(glb / (model.key + ".json"), bytes_of(summary)); !written) return written;
    converted.emplace(model.key, std::move(output->summary));
  }

  // Runs only when every model has a summary. The file written below also marks the run as
  // finished, since the check near the top refuses to start once it exists.
  auto resolved = mapping::resolve_mapping(*text, shown(glb), converted);
  if (!resolved) return std::unexpected(resolved.error());
  for (const std::string& warning : resolved->warnings) fmt::print(messages, "mapping: {}\n", warning);
  return write_output_file(resolved_file, bytes_of(value::to_pretty_json(resolved->document)));
}

namespace {

struct Grammar {
  std::string_view word;
  // Counts the command word itself: "convert" takes four further arguments, so 5.
  std::size_t count;
};
constexpr Grammar GRAMMAR[] = {{"convert", 5},     {"mapping", 6}, {"mapping-all", 5},
                               {"environment", 5}, {"ui", 4},      {"portal", 4}};

}  // namespace

Result<std::string> unit_file_stem(std::string_view unit_json) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    // Splits at both kinds of slash and drops empty and "." parts, so "units/hero.json/" still
    // ends in "hero.json".
    const auto sep = unit_json.find_first_of("/\\", start);
    const std::string_view part =
        unit_json.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  const auto invalid = [] { return fail("Invalid unit filename"); };
  if (parts.empty() || parts.back() == "..") return invalid();
  const std::string_view last = parts.back();
  // A drive on its own ("C:") names no file.
  if (parts.size() == 1 && last.size() == 2 && last[1] == ':') return invalid();
  const auto dot = last.rfind('.');
  // Only the last extension goes: "hero.unit.json" gives "hero.unit". A name whose only dot is at
  // the front, such as ".json", is kept whole.
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot);
  // The stem names the output files.
  if (files::is_reserved_device_name(stem) || files::has_control_character(stem)) return invalid();
  return std::string(stem);
}

Result<void> create_output_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Existing folders are no error, so callers can ask for the folder before each write. This test
  // catches a path that exists as something other than a folder.
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail(fmt::format("Cannot create folder {}: {}", shown(folder), ec.message()));
  return {};
}

Result<void> write_output_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // A bare file name has an empty parent path, and there is no folder to create for it.
  if (path.has_parent_path()) {
    if (auto made = create_output_folder(path.parent_path()); !made) return made;
  }
  if (auto writable = refuse_read_only(path); !writable) return writable;
  if (auto written = files::write_file_atomic(path, bytes); !written) {
    return fail(fmt::format("Cannot write {}: {}", shown(path), written.error()));
  }
  return {};
}

Result<std::string> read_recipe_text(const fs::path& path) {
  auto bytes = storage::read_file(path, storage::RECIPE_CAP);
  if (!bytes) return fail(fmt::format("Cannot read recipe {}: {}", shown(path), bytes.error().reason()));
  std::string text(bytes->begin(), bytes->end());
  if (!files::is_valid_utf8(text))
    return fail(fmt::format("Cannot read recipe {}: the file is not valid UTF-8", shown(path)));
  // Refused here, where the file can still be named; the recipe readers refuse the same text by its place.
  if (const auto fault = bounded_toml::nesting_fault(text))
    return fail(fmt::format("Cannot read recipe {}: {} (line {}, column {})", shown(path), fault->description,
                            fault->line, fault->column));
  return text;
}

Result<void> convert_main(std::span<const std::string> args, const Conversions& conversions, std::FILE* messages) {
  bool known = false;
  // The argument count must match exactly. The branches below index args without further tests and
  // rely on this; the emptiness test guards args[0].
  for (const Grammar& g : GRAMMAR) known = known || (!args.empty() && args[0] == g.word && args.size() == g.count);
  if (!known) return fail(std::string(USAGE));
  const std::string& word = args[0];

  // The order differs from the command line: the game folder, then the tool from position 3, and
  // the cache folder from position 2 last.
  auto access = storage::validate_folders(args[1], args[3], fs::path(args[2]));
  if (!access) return std::unexpected(access.error());
  const fs::path glb = fs::path(args[2]) / "glb";

  if (word == "convert") {
    auto name = unit_file_stem(args[4]);
    if (!name) return std::unexpected(name.error());
    return convert_model(*access, conversions, glb, *name, args[4], ModelOptions{}, messages);
  }
  if (word == "mapping") {
    auto text = read_recipe_text(args[4]);
    if (!text) return std::unexpected(text.error());
    auto models = mapping::read_mapping_recipe(*text);
    if (!models) return std::unexpected(models.error());
    const mapping::MappingModel* model = nullptr;
    for (const auto& m : *models) {
      if (m.key == args[5]) {
        model = &m;
        break;
      }
    }
    if (model == nullptr) return fail("Mapping key is not referenced by the recipe");
    // A key found in the recipe may still be unfit as a file name, and the emptiness test is
    // needed because is_unsafe_model_key lets "" through.
    if (model->key.empty() || is_unsafe_model_key(model->key))
      return fail(fmt::format("Unsafe model key {}", model->key));
    auto source = model_source(*access, *model);
    if (!source) return std::unexpected(source.error());
    return convert_model(*access, conversions, glb, model->key, *source, options_of(*model), messages);
  }
  if (word == "mapping-all")
    return convert_all_models(*access, access->build_file(), conversions, fs::path(args[2]), fs::path(args[4]),
                              messages);
  if (word == "environment") {
    auto text = read_recipe_text(args[4]);
    if (!text) return std::unexpected(text.error());
    auto fingerprint = storage::build_fingerprint(access->build_file());
    if (!fingerprint) return std::unexpected(fingerprint.error());
    auto manifest = conversions.environment(*access, *text, *fingerprint, TEXTURE_EDGE_LIMIT, glb);
    if (!manifest) return std::unexpected(manifest.error());
    return write_output_file(glb / "env" / "env.resolved.json", bytes_of(value::to_pretty_json(*manifest)));
  }
  // Only "ui" and "portal" get this far, as the other words have returned, so the fingerprint both
  // need is made once here.
  auto fingerprint = storage::build_fingerprint(access->build_file());
  if (!fingerprint) return std::unexpected(fingerprint.error());
  if (word == "ui") {
    auto files = conversions.ui(*access, *fingerprint);
    if (!files) return std::unexpected(files.error());
    FileSet placed;
    // The interface files are named relative to their own folder, so "a.png" is placed as
    // "ui/a.png". The portal's paths below are used as they come.
    for (auto& [relative, bytes] : *files) placed.emplace("ui/" + relative, std::move(bytes));
    return write_files(glb, placed);
  }
  auto portal = conversions.portal(*access, *fingerprint);
  if (!portal) return std::unexpected(portal.error());
  return write_files(glb, portal->files);
}

std::string error_line(std::string_view text, const std::string* command_word) {
  // A message can carry line breaks from a path or a library; collapsing them keeps the error on a
  // single line.
  const std::string normal = text::collapse_whitespace(text);
  if (command_word != nullptr) return fmt::format("v2a-convert: error: {}: {}", *command_word, normal);
  return fmt::format("v2a-convert: error: {}", normal);
}

int program_main(std::span<const char* const> args, const Conversions& conversions, std::FILE* errors) {
  std::vector<std::string> decoded;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg(args[i]);
    // All arguments are checked before the command starts. The number in the message counts from 1
    // at the first argument after the program name.
    if (!files::is_valid_utf8(arg)) {
      const std::string text = fmt::format("Argument {} is not valid Unicode: {}", i + 1, text::lossy_utf8(arg));
      fmt::print(errors, "{}\n", error_line(text, nullptr));
      return 1;
    }
    decoded.emplace_back(arg);
  }
  // The error stream also serves as the message stream, so progress and errors appear in one
  // place.
  auto done = convert_main(decoded, conversions, errors);
  if (done) return 0;
  // The first argument is named even when it is not a known command; with no arguments the line
  // has no command word.
  fmt::print(errors, "{}\n", error_line(done.error().text, decoded.empty() ? nullptr : &decoded[0]));
  return 1;
}

}  // namespace v2a_convert::command
