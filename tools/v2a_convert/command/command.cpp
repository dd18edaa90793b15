#include "command/command.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "files/atomic_write.hpp"
#include "files/utf8.hpp"
#include "mapping/recipe.hpp"
#include "mapping/unit_lookup.hpp"
#include "storage/folders.hpp"
#include "storage/read_file.hpp"
#include "text/text.hpp"
#include "value/json.hpp"
#include "variants/variants.hpp"

namespace v2a_convert::command {
namespace fs = std::filesystem;
namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

std::string shown(const fs::path& p) { return text::lossy_utf8(p.string()); }

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool safe_model_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A read-only file would be replaced by the rename; it is refused as an in-place write would be.
Result<void> refuse_read_only(const fs::path& path) {
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    return fail(fmt::format("Cannot write {}: {}", shown(path), std::system_category().message(errno)));
  }
  return {};
}

// Every file is written whole under a temporary name beside its target first; only when all are
// written are they renamed into place, in path order, so a failed write leaves none of them behind.
Result<void> write_files(const fs::path& glb, const FileSet& files) {
  std::vector<std::unique_ptr<files::AtomicFile>> staged;
  for (const auto& [relative, bytes] : files) {
    const fs::path path = glb / relative;
    if (auto made = create_output_folder(path.parent_path()); !made) return made;
    if (auto writable = refuse_read_only(path); !writable) return writable;
    auto file = std::make_unique<files::AtomicFile>(path);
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

value::Value model_summary(std::string_view source, const ModelOutput& model, const variants::VariantOutput& baked) {
  value::Value clips = value::Value::array();
  for (const std::string& clip : model.clips) clips.push(clip);
  value::Value variant_table = value::Value::object();
  for (const auto& [variant, textures] : baked.variants) {
    value::Value per_material = value::Value::object();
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

// The model conversion of "convert" and "mapping".
Result<void> convert_model(storage::AssetAccess& access, const Conversions& conversions, const fs::path& glb,
                           const std::string& name, const std::string& source, const ModelOptions& options,
                           std::FILE* messages) {
  auto model = conversions.unit_model(access, source, options, TEXTURE_EDGE_LIMIT);
  if (!model) return std::unexpected(model.error());
  auto baked = variants::build_variants(access, source, name, options.parts, options.all_variants, options.variants,
                                        TEXTURE_EDGE_LIMIT);
  if (!baked) return std::unexpected(baked.error());
  const fs::path glb_file = glb / (name + ".glb");
  if (auto written = write_output_file(glb_file, model->glb); !written) return written;
  if (auto written = write_files(glb, baked->files); !written) return written;
  fs::path summary_file = glb_file;
  summary_file.replace_extension("json");
  const std::string summary = value::to_pretty_json(model_summary(source, *model, *baked));
  if (auto written = write_output_file(summary_file, bytes_of(summary)); !written) return written;
  fmt::print(messages, "Converted {}: {} bones, {} meshes\n", source, model->bones, model->meshes);
  return {};
}

struct Grammar {
  std::string_view word;
  std::size_t count;
};
constexpr Grammar GRAMMAR[] = {{"convert", 5},     {"mapping", 6}, {"mapping-all", 5},
                               {"environment", 5}, {"ui", 4},      {"portal", 4}};

}  // namespace

Result<std::string> unit_file_stem(std::string_view unit_json) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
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
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot);
  // The stem names the output files.
  if (files::is_reserved_device_name(stem) || files::has_control_character(stem)) return invalid();
  return std::string(stem);
}

Result<void> create_output_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail(fmt::format("Cannot create folder {}: {}", shown(folder), ec.message()));
  return {};
}

Result<void> write_output_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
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
  auto bytes = storage::read_file(path);
  if (!bytes) return fail(fmt::format("Cannot read recipe {}: {}", shown(path), bytes.error().reason()));
  std::string text(bytes->begin(), bytes->end());
  if (!files::is_valid_utf8(text))
    return fail(fmt::format("Cannot read recipe {}: the file is not valid UTF-8", shown(path)));
  return text;
}

Result<void> convert_main(std::span<const std::string> args, const Conversions& conversions, std::FILE* messages) {
  bool known = false;
  for (const Grammar& g : GRAMMAR) known = known || (!args.empty() && args[0] == g.word && args.size() == g.count);
  if (!known) return fail(std::string(USAGE));
  const std::string& word = args[0];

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
    if (!safe_model_key(model->key)) return fail(fmt::format("Unsafe model key {}", model->key));
    auto listing = access->listing();
    if (!listing) return std::unexpected(listing.error());
    auto source = mapping::find_unit_json(model->unit, **listing);
    if (!source) return std::unexpected(source.error());
    const ModelOptions options{model->parts,      model->clips,    model->dye,         model->attach,
                               model->animations, model->variants, model->all_variants};
    return convert_model(*access, conversions, glb, model->key, *source, options, messages);
  }
  if (word == "mapping-all") return conversions.mapping_all(*access, fs::path(args[2]), fs::path(args[4]));
  if (word == "environment") {
    auto text = read_recipe_text(args[4]);
    if (!text) return std::unexpected(text.error());
    auto fingerprint = storage::build_fingerprint(access->build_file());
    if (!fingerprint) return std::unexpected(fingerprint.error());
    auto manifest = conversions.environment(*access, *text, *fingerprint, TEXTURE_EDGE_LIMIT, glb);
    if (!manifest) return std::unexpected(manifest.error());
    return write_output_file(glb / "env" / "env.resolved.json", bytes_of(value::to_pretty_json(*manifest)));
  }
  auto fingerprint = storage::build_fingerprint(access->build_file());
  if (!fingerprint) return std::unexpected(fingerprint.error());
  if (word == "ui") {
    auto files = conversions.ui(*access, *fingerprint);
    if (!files) return std::unexpected(files.error());
    FileSet placed;
    for (auto& [relative, bytes] : *files) placed.emplace("ui/" + relative, std::move(bytes));
    return write_files(glb, placed);
  }
  auto portal = conversions.portal(*access, *fingerprint);
  if (!portal) return std::unexpected(portal.error());
  return write_files(glb, portal->files);
}

std::string error_line(std::string_view text, const std::string* command_word) {
  const std::string normal = text::collapse_whitespace(text);
  if (command_word != nullptr) return fmt::format("v2a-convert: error: {}: {}", *command_word, normal);
  return fmt::format("v2a-convert: error: {}", normal);
}

int program_main(std::span<const char* const> args, const Conversions& conversions, std::FILE* errors) {
  std::vector<std::string> decoded;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg(args[i]);
    if (!files::is_valid_utf8(arg)) {
      const std::string text = fmt::format("Argument {} is not valid Unicode: {}", i + 1, text::lossy_utf8(arg));
      fmt::print(errors, "{}\n", error_line(text, nullptr));
      return 1;
    }
    decoded.emplace_back(arg);
  }
  auto done = convert_main(decoded, conversions, errors);
  if (done) return 0;
  fmt::print(errors, "{}\n", error_line(done.error().text, decoded.empty() ? nullptr : &decoded[0]));
  return 1;
}

}  // namespace v2a_convert::command
