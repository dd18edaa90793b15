/*
 * Turns a model into a static GLB by editing the glTF JSON of a skinned build. build supplies the
 * one-bone skeleton, runs the unit model build and hands the bytes to from_unit_glb, which can
 * also be called alone. There the JSON becomes one document that the helpers change in place:
 * alpha masks first, then primitives, nodes, materials and asset labels. Bounds and triangle count
 * are read from the accessors, not from vertex data. An error ends the work at once, and no
 * partial GLB is returned.
 */
#include "static_model/static_model.hpp"

#include <cstring>
#include <limits>

#include "model/helpers.hpp"
#include "static_model/alpha_coverage.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::static_model {

using value::Array;
using value::Value;

namespace {

template <class T>
using Result = std::expected<T, Error>;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// The caller must have checked that four bytes start at `at`. Each byte is widened before its
// shift, since 128 or more shifted by 24 does not fit a signed int.
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Writes the low byte first on any host, as GLB needs: 1004 becomes EC 03 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The one-bone skeleton that the unit model build needs: a root bone at the identity.
Value static_skeleton(double units_per_meter) {
  Value transform = Value::object();
  transform.set("flags", 0);
  Array identity;
  // Elements 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
  for (int i = 0; i < 16; ++i) identity.emplace_back(i % 5 == 0 ? 1 : 0);
  Value bone = Value::object();
  bone.set("Name", "root");
  bone.set("ParentIndex", -1);
  bone.set("Transform", std::move(transform));
  bone.set("InverseWorldTransform", Value(std::move(identity)));
  Value skeleton = Value::object();
  skeleton.set("Name", "static");
  skeleton.set("Bones", Value(Array{std::move(bone)}));
  Value art = Value::object();
  art.set("UnitsPerMeter", units_per_meter);
  Value root = Value::object();
  root.set("ArtToolInfo", std::move(art));
  root.set("Skeletons", Value(Array{std::move(skeleton)}));
  return root;
}

// Materials without an alpha mode whose albedo image has cut-out coverage get an alpha mask.
Result<void> mask_materials(Value& doc, std::span<const std::uint8_t> remainder) {
  // Each material is followed from texture to image to buffer view. A missing link means there is
  // no embedded image to test, and the material is passed over; a view that is found must have a
  // length and lie within the data, or the conversion fails.
  Array* materials = doc.as_object()->contains("materials") ? doc.as_object()->at("materials").as_array() : nullptr;
  if (materials == nullptr) return {};
  std::vector<std::size_t> masked;
  for (std::size_t i = 0; i < materials->size(); ++i) {
    const Value& material = (*materials)[i];
    // An alpha mode already present, whatever its value, wins over the coverage test.
    if (model::has_key(material, "alphaMode")) continue;
    const auto t = material["pbrMetallicRoughness"]["baseColorTexture"]["index"].as_u64();
    if (!t) continue;
    const auto s = gltf::texture_source(doc["textures"][static_cast<std::size_t>(*t)]);
    if (!s) continue;
    const auto v = doc["images"][static_cast<std::size_t>(*s)]["bufferView"].as_u64();
    if (!v) continue;
    const Value& view = doc["bufferViews"][static_cast<std::size_t>(*v)];
    const std::uint64_t offset = view["byteOffset"].as_u64().value_or(0);
    const auto length = view["byteLength"].as_u64();
    if (!length) return fail("missing image length");
    // The remainder begins with the eight-byte header of the binary chunk, while view offsets
    // count from the data behind it: offset 100 and length 50 give bytes 108 up to 158. Both sums
    // are checked for overflow because the numbers come from the JSON, and a wrapped sum could
    // pass the size test.
    std::uint64_t start = 0, end = 0;
    if (__builtin_add_overflow(std::uint64_t{8}, offset, &start)) return fail("image offset overflow");
    if (__builtin_add_overflow(start, *length, &end)) return fail("image length overflow");
    if (end > remainder.size()) return fail("truncated embedded image");
    auto coverage =
        alpha_coverage(remainder.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(*length)));
    if (!coverage) return std::unexpected(coverage.error());
    if (*coverage) masked.push_back(i);
  }
  // Materials change only after the images have been decoded, so a failure above leaves the
  // document as it was.
  for (std::size_t i : masked) {
    Value& material = (*materials)[i];
    material.set("alphaMode", "MASK");
    // Agrees with the coverage test: alpha 127 is 127/255 = 0.498 and falls below the cutoff, 128
    // is 0.502 and stays.
    material.set("alphaCutoff", 0.5);
    material.set("doubleSided", true);
  }
  return {};
}

// Bounds as the position accessors declare them, with no node transform applied; from_unit_glb
// shifts them when it recentres the model.
struct Extent {
  std::array<double, 3> lower;
  std::array<double, 3> upper;
  std::uint64_t triangles = 0;
};

// Drops joints and weights from every primitive (and binds particles to material 0), then reads the
// bounds and triangle count from the accessors' declared values.
Result<Extent> strip_primitives(Value& doc, bool particle) {
  // Works in two passes. The first checks that every primitive has both accessor indices, so the
  // second can dereference them and the `primitives` arrays without testing again.
  Array* meshes = doc.as_object()->contains("meshes") ? doc.as_object()->at("meshes").as_array() : nullptr;
  if (meshes == nullptr) return fail("missing meshes");
  for (Value& mesh : *meshes) {
    value::Object* members = mesh.as_object();
    Array* primitives =
        members != nullptr && members->contains("primitives") ? members->at("primitives").as_array() : nullptr;
    if (primitives == nullptr) return fail("missing primitives");
    for (Value& primitive : *primitives) {
      if (!primitive["attributes"]["POSITION"].as_u64()) return fail("missing position accessor");
      if (!primitive["indices"].as_u64()) return fail("missing index accessor");
      if (value::Object* attributes = primitive.as_object()->at("attributes").as_object()) {
        attributes->erase("JOINTS_0");
        attributes->erase("WEIGHTS_0");
      }
      if (particle) primitive.set("material", 0);
    }
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Start values that any finite bound replaces. Without a primitive they stay infinite and the
  // count stays 0, which from_unit_glb refuses.
  Extent e{{inf, inf, inf}, {-inf, -inf, -inf}, 0};
  const Value& accessors = doc["accessors"];
  for (const Value& mesh : *meshes) {
    for (const Value& primitive : *mesh["primitives"].as_array()) {
      const Value& position = accessors[static_cast<std::size_t>(*primitive["attributes"]["POSITION"].as_u64())];
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto lo = position["min"][axis].as_f64();
        if (!lo) return fail("missing position bounds");
        e.lower[axis] = std::min(e.lower[axis], *lo);
        const auto hi = position["max"][axis].as_f64();
        if (!hi) return fail("missing position bounds");
        e.upper[axis] = std::max(e.upper[axis], *hi);
      }
      const auto count = accessors[static_cast<std::size_t>(*primitive["indices"].as_u64())]["count"].as_u64();
      if (!count) return fail("missing index count");
      // Three indices make a triangle, so a count of 36 adds 12. An accessor shared by two
      // primitives counts twice.
      e.triangles += *count / 3;
    }
  }
  return e;
}

// These labels go under glTF's free-form "extras", so they inform a reader without changing how
// the model loads.
Value asset_extras(bool particle) {
  Value extras = Value::object();
  extras.set("units", "metres");
  extras.set("up", "+Y");
  if (particle) {
    extras.set("pivot", "native_authored_center");
    extras.set("uv_v_flipped_from_maya", true);
    extras.set("native_vertex_color_preserved", true);
    extras.set("particle_materials_and_simulation", "not_converted");
  } else {
    extras.set("forward", "+Z");
    extras.set("normal_convention", "v2a_directx");
    extras.set("rt_representation", "triangles");
  }
  return extras;
}

// A viewer without the unlit extension falls back to the plain white, rough, non-metallic values
// given beside it.
Value particle_material() {
  Value pbr = Value::object();
  pbr.set("baseColorFactor", Value(Array{1, 1, 1, 1}));
  pbr.set("metallicFactor", 0);
  pbr.set("roughnessFactor", 1);
  Value extensions = Value::object();
  extensions.set("KHR_materials_unlit", Value::object());
  Value material = Value::object();
  material.set("name", "particle_shader_required");
  material.set("doubleSided", true);
  material.set("alphaMode", "BLEND");
  material.set("pbrMetallicRoughness", std::move(pbr));
  material.set("extensions", std::move(extensions));
  return material;
}

}  // namespace

std::expected<StaticOutput, Error> build(std::string_view name, const Value& root, bool recenter, bool particle,
                                         const model::TexturePng& texture_png) {
  // A missing, zero, negative or NaN scale becomes 1 unit per metre, so the skeleton carries a
  // positive number.
  const double stored_upm = root["ArtToolInfo"]["UnitsPerMeter"].as_f64().value_or(0);
  const Value skeleton = static_skeleton(stored_upm > 0 ? stored_upm : 1.0);
  // The part points at the caller's `root`, which must stay alive through the build call.
  const model::Part part{std::string(name), "", &root};
  auto built =
      model::build(name, skeleton, std::span<const model::Part>(&part, 1), nullptr, {1.0, 1.0, 1.0}, texture_png);
  if (!built) return std::unexpected(built.error());
  return from_unit_glb(built->glb, recenter, particle);
}

std::expected<StaticOutput, Error> from_unit_glb(std::span<const std::uint8_t> glb, bool recenter, bool particle) {
  if (glb.size() < 16) return fail("truncated GLB");
  // The GLB header takes 12 bytes; the JSON chunk follows with its length at 12, its type at 16
  // and its text from 20. The length is held in 64 bits so that adding 20 to the largest 32-bit
  // value cannot wrap.
  const std::uint64_t json_length = read_u32(glb, 12);
  if (glb.size() < 20 + json_length) return fail("truncated GLB JSON");
  auto parsed = value::parse_json(
      std::string_view(reinterpret_cast<const char*>(glb.data()) + 20, static_cast<std::size_t>(json_length)));
  if (!parsed) return std::unexpected(parsed.error());
  Value doc = std::move(*parsed);
  // Starts with the binary chunk's own header, so it can be appended later as it stands.
  const std::span<const std::uint8_t> remainder = glb.subspan(20 + static_cast<std::size_t>(json_length));

  if (!particle) {
    if (auto masked = mask_materials(doc, remainder); !masked) return std::unexpected(masked.error());
  }
  auto extent = strip_primitives(doc, particle);
  if (!extent) return std::unexpected(extent.error());
  if (extent->triangles == 0 || model::any_non_finite(extent->lower, extent->upper))
    return fail("static model has no finite triangles");

  value::Object& top = *doc.as_object();
  Array* nodes = top.contains("nodes") ? top.at("nodes").as_array() : nullptr;
  if (nodes == nullptr) return fail("missing nodes");
  // A skin index on a node would point at nothing once "skins" is gone, so both are removed
  // together.
  for (Value& node : *nodes) {
    if (!node.is_object()) return fail("invalid node");
    node.as_object()->erase("skin");
  }
  top.erase("skins");

  if (recenter) {
    // Centres the model on X and Z and puts its lowest point at Y = 0. Bounds (-1, 2, -3) to (3,
    // 6, 1) give the offset (-1, -2, 1) and become (-2, 0, -2) to (2, 4, 2).
    const std::array<double, 3> offset = {-(extent->lower[0] + extent->upper[0]) / 2, -extent->lower[1],
                                          -(extent->lower[2] + extent->upper[2]) / 2};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      extent->lower[axis] += offset[axis];
      extent->upper[axis] += offset[axis];
    }
    if (const Array* scene = doc["scenes"][0]["nodes"].as_array()) {
      for (const Value& entry : *scene) {
        const auto index = entry.as_u64();
        // Only the nodes listed by the scene are moved, since their children follow them. Vertex
        // data and accessor bounds keep their stored values.
        if (!index || *index >= nodes->size()) return fail("invalid node index");
        (*nodes)[static_cast<std::size_t>(*index)].set("translation", Value(Array{offset[0], offset[1], offset[2]}));
      }
    }
  }
  // strip_primitives has bound each primitive to material 0, so the list is replaced by exactly
  // one material here.
  if (particle) {
    gltf::declare_extension(doc, "KHR_materials_unlit", false);
    doc.set("materials", Value(Array{particle_material()}));
  }
  // The asset object is copied, extended and put back, which keeps its other members.
  Value asset = doc["asset"];
  asset.set("extras", asset_extras(particle));
  doc.set("asset", std::move(asset));

  // A GLB chunk's length must be a multiple of four. JSON is padded with spaces, which a parser
  // ignores, and the padded size is the one written as the chunk length.
  std::string json = value::to_json(doc);
  while (json.size() % 4) json.push_back(' ');
  // The 20 bytes are the file header (12) and the JSON chunk header (8). JSON of 1001 bytes is
  // padded to 1004, and with a remainder of 5000 the total is 6024.
  std::uint64_t total = 0;
  if (__builtin_add_overflow(std::uint64_t{20}, static_cast<std::uint64_t>(json.size()), &total) ||
      __builtin_add_overflow(total, static_cast<std::uint64_t>(remainder.size()), &total))
    return fail("GLB too large");
  // The header stores the total in 32 bits, so a larger file could not state its own length.
  if (total > std::numeric_limits<std::uint32_t>::max()) return fail("GLB exceeds 4 GiB");

  StaticOutput out;
  out.glb.reserve(static_cast<std::size_t>(total));
  out.glb.insert(out.glb.end(), {'g', 'l', 'T', 'F'});
  put_u32(out.glb, 2);
  put_u32(out.glb, static_cast<std::uint32_t>(total));
  put_u32(out.glb, static_cast<std::uint32_t>(json.size()));
  out.glb.insert(out.glb.end(), {'J', 'S', 'O', 'N'});
  out.glb.insert(out.glb.end(), json.begin(), json.end());
  out.glb.insert(out.glb.end(), remainder.begin(), remainder.end());
  out.bounds_min = extent->lower;
  out.bounds_max = extent->upper;
  out.triangles = extent->triangles;
  return out;
}

}  // namespace v2a_convert::static_model
