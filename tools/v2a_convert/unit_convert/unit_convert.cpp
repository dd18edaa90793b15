/*
 * Converts one unit into a skinned model. convert_unit settles which files are needed, has them
 * fetched in a batch, then decodes skeleton, parts and attachments; only the decoded materials
 * tell which textures the second batch needs. The build gets raw pointers into lists that
 * convert_unit owns, and a callback that converts one texture per call. The first failing step
 * ends the work with its error, while models, extra animations and textures that the listing lacks
 * are passed over.
 */
#include "unit_convert/unit_convert.hpp"

#include <array>
#include <memory>
#include <set>

#include "granny/animations.hpp"
#include "import_model/import_model.hpp"
#include "text/text.hpp"
#include "texture/ktx2_output.hpp"
#include "texture/png.hpp"
#include "texture/prepare.hpp"
#include "texture/resample.hpp"
#include "unit_convert/attachments.hpp"
#include "unit_convert/unit_services.hpp"

namespace v2a_convert::unit_convert {

using value::Value;

namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// The level-0 file of a model when the storage has it, else the model itself; nothing when neither
// is listed.
std::optional<std::string> listed_model(const std::string& model, const unit::Listing& listing) {
  // The path comes back unchanged when no level file is listed, so this one check covers both
  // cases.
  std::string resolved = resolve_lod_path(model, 0, listing);
  if (!unit::listing_contains(listing, resolved)) return std::nullopt;
  return resolved;
}

}  // namespace

Result<Value> load_granny_root(storage::AssetAccess& access, std::string_view path) {
  auto image = access.granny(path);
  if (!image) return std::unexpected(image.error());
  auto reader = granny::Granny::create(*image);
  if (!reader) return std::unexpected(reader.error());
  // The tree is decoded while the image is still held here; a Value owns its strings and
  // containers, so the result can outlive the image.
  return reader->root();
}

Result<model::Image> fetch_unit_texture(storage::AssetAccess& access, std::string_view path, std::string_view kind,
                                        const std::map<std::string, std::string>& dyes, std::uint32_t limit) {
  auto data = access.read(path);
  if (!data) return std::unexpected(data.error());
  const std::string lowered = text::lower(path);
  const std::string* colour = nullptr;
  // The first matching key ends the search whatever the kind, but only an albedo takes its colour.
  // With keys "body" and "body_b", a path containing "body_b" gets the colour of "body", which
  // sorts first.
  for (const auto& [key, value] : dyes) {
    if (lowered.find(text::lower(key)) != std::string::npos) {
      if (kind == "albedo") colour = &value;
      break;
    }
  }
  // Recolouring needs decoded pixels, so a dyed albedo skips this route. An empty answer from
  // gpu_texture is no error: the texture goes on to the PNG route below.
  if (colour == nullptr) {
    auto gpu = texture::gpu_texture(*data, kind, limit);
    if (!gpu) return std::unexpected(gpu.error());
    if (*gpu) return std::move(**gpu);
  }
  auto image = texture::decode(*data, 0);
  if (!image) return std::unexpected(image.error());
  if (kind == "orm") texture::set_opaque(*image);
  if (colour != nullptr) {
    const auto rgb = import_model::parse_dye(*colour);
    if (!rgb) return std::unexpected(rgb.error());
    auto dyed = texture::recolor_masked_hues(*image, (*rgb)[0], (*rgb)[1], (*rgb)[2]);
    if (!dyed) return std::unexpected(dyed.error());
    *image = std::move(*dyed);
  }
  if (kind == "normal") texture::rebuild_normals(*image);
  auto sized = texture::resize(std::move(*image), limit);
  if (!sized) return std::unexpected(sized.error());
  return texture::encode_png(*sized);
}

model::TexturePng unit_texture_png(storage::AssetAccess& access, const unit::Listing& listing,
                                   const std::map<std::string, std::string>& dyes, std::uint32_t limit) {
  // Only limit is copied; access, listing and dyes are held by reference and must outlive the
  // callback's last call.
  return [&access, &listing, &dyes, limit](std::string_view path,
                                           std::string_view kind) -> Result<std::optional<model::Image>> {
    // An empty optional is success without an image; a listed texture that cannot be read or
    // converted is an error.
    if (!unit::listing_contains(listing, path)) return std::nullopt;
    auto bytes = fetch_unit_texture(access, path, kind, dyes, limit);
    if (!bytes) return std::unexpected(bytes.error());
    return std::optional<model::Image>(std::move(*bytes));
  };
}

// A missing member looks up as null, whose as_array or as_string gives a null pointer, so an
// incomplete material is skipped, not refused. The set sorts and drops repeats: two meshes sharing
// one albedo give one path.
std::vector<std::string> texture_paths(std::span<const Value* const> roots, const unit::Listing& listing) {
  std::set<std::string> paths;
  for (const Value* root : roots) {
    const value::Array* meshes = (*root)["Meshes"].as_array();
    if (meshes == nullptr) continue;
    for (const Value& mesh : *meshes) {
      const value::Array* bindings = mesh["MaterialBindings"].as_array();
      if (bindings == nullptr) continue;
      for (const Value& binding : *bindings) {
        const value::Array* maps = binding["Material"]["Maps"].as_array();
        if (maps == nullptr) continue;
        for (const Value& map : *maps) {
          const std::string* usage = map["Usage"].as_string();
          const std::string* path = map["Map"]["Texture"]["FromFileName"].as_string();
          if (usage == nullptr || path == nullptr) continue;
          if (*usage != "AlbedoTexture" && *usage != "NormalTexture" && *usage != "ORMTexture") continue;
          if (unit::listing_contains(listing, *path)) paths.insert(*path);
        }
      }
    }
  }
  return {paths.begin(), paths.end()};
}

Result<model::ModelOutput> convert_unit(storage::AssetAccess& access, const UnitRequest& request) {
  auto names = access.listing();
  if (!names) return std::unexpected(names.error());
  const unit::Listing& listing = **names;

  auto unit = parse_unit(request.unit_json, access, listing);
  if (!unit) return std::unexpected(unit.error());
  auto selected = unit::select_unit_parts(unit->parts, request.part_variants, request.all_variants);
  if (!selected) return std::unexpected(selected.error());

  std::vector<std::string> models;
  for (const UnitPartRecord& p : *selected) {
    if (!p.model) continue;
    if (auto m = listed_model(*p.model, listing)) models.push_back(std::move(*m));
  }
  // The unit's own skeleton wins when it is listed. Otherwise the first listed model stands in:
  // with models a and b, a is used.
  std::string skeleton_file;
  if (unit->skeleton && unit::listing_contains(listing, *unit->skeleton))
    skeleton_file = *unit->skeleton;
  else if (!models.empty())
    skeleton_file = models.front();
  else
    return fail("No skeleton or model found for unit");

  std::vector<std::string> animation_files;
  if (unit->animation_pack) animation_files.push_back(*unit->animation_pack);
  for (std::string extra : request.extra_animations) {
    // The slashes change in a copy of the request's entry, before look-up and comparison. If both
    // are listed, "anims\run.gr2" and "Anims/Run.gr2" count as one file and the first spelling
    // stays.
    for (char& c : extra) {
      if (c == '\\') c = '/';
    }
    if (!unit::listing_contains(listing, extra)) continue;
    bool repeated = false;
    for (const std::string& a : animation_files) repeated = repeated || text::iequals_ascii(a, extra);
    if (!repeated) animation_files.push_back(std::move(extra));
  }

  // The batch names a file twice when the first model stands in for the skeleton.
  std::vector<std::string> batch = models;
  batch.push_back(skeleton_file);
  batch.insert(batch.end(), animation_files.begin(), animation_files.end());
  if (auto fetched = access.prefetch(batch); !fetched) return std::unexpected(fetched.error());

  auto skeleton = load_granny_root(access, skeleton_file);
  if (!skeleton) return std::unexpected(skeleton.error());
  // Part roots are held in a list whose elements stay in place while the parts borrow them.
  std::vector<std::unique_ptr<Value>> roots;
  std::vector<model::Part> parts;
  for (const UnitPartRecord& p : *selected) {
    if (!p.model) continue;
    // The same test as for the models list, so each model loaded here was in the batch.
    auto file = listed_model(*p.model, listing);
    if (!file) continue;
    auto root = load_granny_root(access, *file);
    if (!root) return std::unexpected(root.error());
    roots.push_back(std::make_unique<Value>(std::move(*root)));
    parts.push_back({p.part, p.variant, roots.back().get()});
  }

  auto attachments =
      collect_unit_attachments(access, unit->default_transforms, *selected, *skeleton, listing, request.equipment);
  if (!attachments) return std::unexpected(attachments.error());
  // The views borrow from the records, so attachments must stay unchanged while the build uses
  // them.
  std::vector<model::Attachment> attached;
  for (const AttachmentRecord& a : *attachments) attached.push_back(a.view());

  // The skeleton's own materials are left out, unless its file is also the model of a selected
  // part.
  std::vector<const Value*> texture_roots;
  for (const auto& r : roots) texture_roots.push_back(r.get());
  for (const AttachmentRecord& a : *attachments) texture_roots.push_back(a.root.get());
  if (auto fetched = access.prefetch(texture_paths(texture_roots, listing)); !fetched)
    return std::unexpected(fetched.error());

  // The images stay alive while their readers decode one animation at a time.
  std::vector<storage::Bytes> images;
  for (const std::string& file : animation_files) {
    auto image = access.granny(file);
    if (!image) return std::unexpected(image.error());
    images.push_back(std::move(*image));
  }
  std::vector<granny::Animations> sources;
  // Readers are made only after the last image is stored, so growth of images cannot move one that
  // a reader refers to.
  for (const storage::Bytes& image : images) {
    auto reader = granny::Granny::create(image);
    if (!reader) return std::unexpected(reader.error());
    auto source = granny::animations(std::move(*reader));
    if (!source) return std::unexpected(source.error());
    sources.push_back(std::move(*source));
  }
  // Counted before sources is moved away. It is false for one file or none; with none, the filter
  // gets an empty list and the build still runs.
  const bool several_sources = sources.size() > 1;
  auto sequence =
      std::make_unique<import_model::AnimationFilter>(std::move(sources), request.clip_patterns, several_sources);
  return model::build_stream_attached(unit->name, *skeleton, parts, attached, std::move(sequence), unit->root_scale,
                                      unit_texture_png(access, listing, request.dyes, request.texture_limit));
}

}  // namespace v2a_convert::unit_convert
