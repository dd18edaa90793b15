// The primitive step of the unit model build: the triangle index list, one primitive per kept
// triangle group (ground dressing is left out), materials built once per name and textures embedded
// once per lower-cased path and kind, and the mesh record.

#include <fmt/format.h>

#include "model/build_steps.hpp"
#include "model_materials/ground_dressing.hpp"
#include "text/text.hpp"

namespace v2a_convert::model {

using value::Value;

namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Reads the 32-bit list first and turns to "Indices16" only when "Indices" is present but empty. A
// missing or malformed "Indices" is an error at once.
Result<std::vector<std::uint32_t>> index_list(const Value& mesh) {
  const Value& topology = mesh["PrimaryTopology"];
  auto indices = scalar_array(topology["Indices"]);
  if (!indices || !indices->empty()) return indices;
  auto short_indices = scalar_array(topology["Indices16"]);
  if (!short_indices) return short_indices;
  // A 16-bit index stored as a negative number was widened by scalar_array; the mask brings it
  // back into range, so -1 arrives as 0xFFFFFFFF and becomes 65535.
  for (std::uint32_t& i : *short_indices) i &= 0xFFFF;
  return short_indices;
}

struct Group {
  std::uint64_t material = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// Reads the groups without checking them against the index list; mesh_primitives does that. A
// number that is absent or unreadable counts as 0, so a group without "TriCount" draws nothing.
std::vector<Group> triangle_groups(const Value& mesh, std::size_t index_count) {
  const value::Array* groups = mesh["PrimaryTopology"]["Groups"].as_array();
  // Without groups the whole list is one group with material 0. The division drops an incomplete
  // last triangle: 10 indices give 3 triangles and the tenth is unused.
  if (groups == nullptr || groups->empty()) return {Group{0, 0, index_count / 3}};
  std::vector<Group> out;
  out.reserve(groups->size());
  for (const Value& g : *groups) {
    out.push_back({g["MaterialIndex"].as_u64().value_or(0), g["TriFirst"].as_u64().value_or(0),
                   g["TriCount"].as_u64().value_or(0)});
  }
  return out;
}

Value texture_reference(std::size_t index) {
  Value ref = Value::object();
  ref.set("index", Value(static_cast<std::uint64_t>(index)));
  return ref;
}

// The texture of one map: from the cache, or asked of the callback and embedded when it answers bytes.
Result<std::optional<std::size_t>> map_texture(BuildState& s, const std::string& path, std::string_view kind) {
  // Only the cache key is lower-cased. The callback and the embedded image get the path as first
  // met, and later spellings that differ in case share that answer.
  auto key = std::make_pair(text::lower(path), std::string(kind));
  if (auto it = s.textures.find(key); it != s.textures.end()) return it->second;
  auto answer = s.texture_png(path, kind);
  if (!answer) return std::unexpected(answer.error());
  // An empty entry records a missing texture, and it is cached too, so the callback is not asked
  // again for it. An error is not cached because it ends the build.
  std::optional<std::size_t> entry;
  if (*answer) {
    auto texture = s.g.image(**answer, path);
    if (!texture) return std::unexpected(texture.error());
    entry = *texture;
  }
  s.textures.emplace(std::move(key), entry);
  return entry;
}

// Builds the glTF record from the material's maps and its "ExtendedData" and adds it to the
// document without looking for an earlier one; material_index does that. Maps without a file name
// or with another usage are passed over, and of two maps with the same usage the later found
// texture wins.
Result<std::size_t> material_record(BuildState& s, const Value& material, const std::string& material_name) {
  Value pbr = Value::object();
  pbr.set("metallicFactor", 0.0);
  pbr.set("roughnessFactor", 1.0);
  Value record = Value::object();
  if (const value::Array* maps = material["Maps"].as_array()) {
    for (const Value& map : *maps) {
      const std::string* path = map["Map"]["Texture"]["FromFileName"].as_string();
      if (path == nullptr) continue;
      const std::string* usage = map["Usage"].as_string();
      std::string_view kind;
      if (usage != nullptr && *usage == "AlbedoTexture")
        kind = "albedo";
      else if (usage != nullptr && *usage == "NormalTexture")
        kind = "normal";
      else if (usage != nullptr && *usage == "ORMTexture")
        kind = "orm";
      else
        continue;
      auto texture = map_texture(s, *path, kind);
      if (!texture) return std::unexpected(texture.error());
      // A missing texture leaves its slot out and the material is still written.
      if (!*texture) continue;
      if (kind == "albedo") {
        pbr.set("baseColorTexture", texture_reference(**texture));
      } else if (kind == "normal") {
        record.set("normalTexture", texture_reference(**texture));
      } else {
        // One image fills two slots, as glTF reads occlusion from the red channel and roughness
        // and metalness from green and blue.
        pbr.set("metallicRoughnessTexture", texture_reference(**texture));
        record.set("occlusionTexture", texture_reference(**texture));
      }
    }
  }
  // glTF multiplies the factor by the texture's blue channel, so it must be 1 for the map to
  // count. If either the albedo or the ORM texture is absent, the factor stays 0 and the surface
  // is non-metallic.
  if (has_key(pbr, "baseColorTexture") && has_key(pbr, "metallicRoughnessTexture")) pbr.set("metallicFactor", 1.0);
  record.set("name", material_name);
  record.set("pbrMetallicRoughness", std::move(pbr));
  const Value& extended = material["ExtendedData"];
  if (flag(extended["IsDoubleSided"])) record.set("doubleSided", true);
  // Without the flag no alpha mode is written and glTF's default, opaque, applies.
  if (flag(extended["PrimaryAlphaThresholdEnabled"])) {
    record.set("alphaMode", "MASK");
    record.set("alphaCutoff", extended["PrimaryAlphaThreshold"].as_f64().value_or(0.5));
  }
  return s.g.add("materials", std::move(record));
}

// The name alone identifies a material within a build: a second material of the same name gets the
// first one's index, and its own maps and flags are not read.
Result<std::size_t> material_index(BuildState& s, const Value& material) {
  auto material_name = name(material, "Name");
  if (!material_name) return std::unexpected(material_name.error());
  if (auto it = s.materials.find(*material_name); it != s.materials.end()) return it->second;
  auto index = material_record(s, material, *material_name);
  if (!index) return index;
  s.materials.emplace(*material_name, *index);
  return index;
}

// The material as a mesh without texture coordinates can use it: a textured material is replaced by a
// copy without its textures (a texture needs coordinates to be sampled), made once per material.
Result<std::size_t> material_for_mesh(BuildState& s, std::size_t material, const MeshStreams& streams) {
  if (has_key(streams.attributes, "TEXCOORD_0")) return material;
  if (auto it = s.untextured.find(material); it != s.untextured.end()) return it->second;
  // The shared record must keep its textures for meshes that do have coordinates, so the removal
  // is done on this separate value, which is added as a new material.
  Value record = s.g.doc["materials"][material];
  value::Object& fields = *record.as_object();
  value::Object* pbr = fields["pbrMetallicRoughness"].as_object();
  const bool textured =
      fields.contains("normalTexture") || fields.contains("occlusionTexture") ||
      (pbr != nullptr && (pbr->contains("baseColorTexture") || pbr->contains("metallicRoughnessTexture")));
  // A material that never had textures is used as it is, with no copy and no note.
  if (!textured) return material;
  fields.erase("normalTexture");
  fields.erase("occlusionTexture");
  // The metallic factor may have been raised to 1 for the ORM map. With that map gone, 1 would
  // make the whole surface metal, so it goes back to 0.
  if (pbr != nullptr) {
    pbr->erase("baseColorTexture");
    pbr->erase("metallicRoughnessTexture");
    (*pbr)["metallicFactor"] = Value(0.0);
  }
  // Written only when the copy is made: later meshes that need the same copy find it in the cache,
  // so the note names just the first mesh.
  s.notes.push_back(fmt::format("mesh {} has no texture coordinates: the textures of material {} are left out",
                                streams.name, record["name"].as_string() ? *record["name"].as_string() : ""));
  auto index = s.g.add("materials", std::move(record));
  if (!index) return index;
  s.untextured.emplace(material, *index);
  return index;
}

}  // namespace

// Runs after mesh_vertices, whose vertex count bounds the indices and whose accessors are shared
// by all primitives of the mesh. Each group is validated, filtered, given its own index accessor
// and then its material.
Result<std::optional<std::size_t>> mesh_primitives(BuildState& s, const Value& mesh, const MeshStreams& streams) {
  auto indices = index_list(mesh);
  if (!indices) return std::unexpected(indices.error());
  static const value::Array no_bindings;
  const value::Array* bindings = mesh["MaterialBindings"].as_array();
  if (bindings == nullptr) bindings = &no_bindings;

  value::Array primitives;
  for (const Group& group : triangle_groups(mesh, indices->size())) {
    // Triangles become index positions, with the overflow tests keeping a huge group from wrapping
    // round into a valid-looking range. With 12 indices, first 2 and count 2 give 6 to 12 and fit;
    // first 3 and count 2 end at 15 and are refused.
    std::uint64_t start = 0, length = 0, end = 0;
    if (__builtin_mul_overflow(group.first, std::uint64_t{3}, &start) ||
        __builtin_mul_overflow(group.count, std::uint64_t{3}, &length) || __builtin_add_overflow(start, length, &end))
      return fail("index overflow");
    if (end > indices->size()) return fail("invalid triangle range");
    // Comes after the range check, so an empty group that starts beyond the list still ends the
    // build.
    if (group.count == 0) continue;
    const std::span<const std::uint32_t> range(indices->data() + start, static_cast<std::size_t>(length));
    // Checked before ground dressing is filtered out, so a bad index is an error even in a group
    // that would not be written.
    for (std::uint32_t i : range) {
      if (i >= streams.vertices) return fail("triangle index outside vertex buffer");
    }
    // A material number beyond the bindings is not an error; the primitive is then written without
    // a material and glTF's default material applies.
    const Value* binding =
        group.material < bindings->size() ? &(*bindings)[static_cast<std::size_t>(group.material)] : nullptr;
    if (binding != nullptr && has_key(*binding, "Material") && is_ground_dressing((*binding)["Material"])) continue;

    // Indices are written as 32-bit little-endian whatever width they were read from, so 258
    // becomes 02 01 00 00.
    std::vector<std::uint8_t> bytes(range.size() * 4);
    for (std::size_t k = 0; k < range.size(); ++k) {
      for (std::size_t b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<std::uint8_t>(range[k] >> (8 * b));
    }
    auto accessor = s.g.accessor(bytes, gltf::UINT, length, 1, false, std::nullopt, ELEMENT_ARRAY_BUFFER);
    if (!accessor) return std::unexpected(accessor.error());
    Value primitive = Value::object();
    primitive.set("attributes", streams.attributes);
    primitive.set("indices", Value(static_cast<std::uint64_t>(*accessor)));
    if (binding != nullptr && (*binding)["Material"].is_object()) {
      auto textured = material_index(s, (*binding)["Material"]);
      if (!textured) return std::unexpected(textured.error());
      auto material = material_for_mesh(s, *textured, streams);
      if (!material) return std::unexpected(material.error());
      primitive.set("material", Value(static_cast<std::uint64_t>(*material)));
    }
    primitives.push_back(std::move(primitive));
  }
  // A glTF mesh needs at least one primitive, so a mesh whose groups were all empty or left out
  // gets no record.
  if (primitives.empty()) return std::nullopt;
  Value record = Value::object();
  record.set("name", streams.name);
  record.set("primitives", Value(std::move(primitives)));
  auto index = s.g.add("meshes", std::move(record));
  if (!index) return std::unexpected(index.error());
  return std::optional<std::size_t>(*index);
}

}  // namespace v2a_convert::model
