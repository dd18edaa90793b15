/*
 * Merges separately converted static GLBs into one scene. For each placed model,
 * build_environment_scene splits the GLB, has rebase shift its indices and offsets past what is
 * already merged, appends its arrays and binary data, and hangs its roots under a wrapper node
 * that carries the placement matrix. The array sizes must be taken before the append, as they are
 * the shift. Bounds and triangle counts accumulate along the way, and identical buffer views are
 * folded together once all models are in.
 */
#include "environment/scene.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "digest/sha256.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::environment {
namespace {

using static_model::StaticOutput;
using value::Array;
using value::Value;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Base indexes this table, so the two must keep the same order: MERGED[VIEWS] is "bufferViews".
// BASES comes last and equals the number of names; a new array needs an entry in both.
constexpr std::string_view MERGED[] = {"nodes",  "meshes",   "materials", "textures",
                                       "images", "samplers", "accessors", "bufferViews"};
enum Base { NODES, MESHES, MATERIALS, TEXTURES, IMAGES, SAMPLERS, ACCESSORS, VIEWS, BASES };

// Assembles the value byte by byte in little-endian order, so neither alignment nor the host's
// byte order matters: 01 02 00 00 gives 513. The caller must make sure that four bytes exist at
// `at`.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// A sum that does not fit becomes the largest value instead of wrapping round to a small index
// that would look valid.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The pointer leads into the document itself, so callers edit in place through it. Adding to the
// container that holds the member can invalidate it, which is why build_environment_scene looks
// arrays up again after each change.
Value* member(Value& v, std::string_view key) {
  value::Object* o = v.as_object();
  if (o == nullptr) return nullptr;
  const auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Array* array_member(Value& v, std::string_view key) {
  Value* m = member(v, key);
  return m != nullptr ? m->as_array() : nullptr;
}

// The JSON chunk and the binary chunk of a GLB.
struct Chunks {
  Value json;
  std::span<const std::uint8_t> bin;
};

// The JSON text starts at byte 20, after the 12-byte file header and an 8-byte chunk header. With
// 100 bytes of JSON the binary length is at 120, its tag at 124 and its data at 128. Each length
// is checked before the bytes behind it are read, in 64 bits so that the sums of 32-bit lengths
// cannot wrap. The returned `bin` is a view into `glb`, which must outlive it.
Result<Chunks> read_glb(std::span<const std::uint8_t> glb) {
  const std::uint64_t length = glb.size();
  if (length < 28 || std::memcmp(glb.data(), "glTF", 4) != 0) return fail("invalid static GLB");
  const std::uint64_t json_length = u32_at(glb, 12);
  if (20 + json_length > length) return fail("truncated GLB");
  auto json = value::parse_json(glb.subspan(20, static_cast<std::size_t>(json_length)));
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return fail("static GLB JSON is not an object");
  if (28 + json_length > length || std::memcmp(glb.data() + 24 + json_length, "BIN\0", 4) != 0) {
    return fail("missing GLB buffer");
  }
  const std::uint64_t bin_length = u32_at(glb, static_cast<std::size_t>(20 + json_length));
  if (28 + json_length + bin_length > length) return fail("truncated GLB buffer");
  Chunks chunks;
  chunks.json = std::move(*json);
  chunks.bin = glb.subspan(static_cast<std::size_t>(28 + json_length), static_cast<std::size_t>(bin_length));
  return chunks;
}

// The elements of the array under `key`, each of which must be an object; none when it is absent.
Result<std::span<Value>> objects(Value& doc, std::string_view key, std::string_view what) {
  Array* items = array_member(doc, key);
  if (items == nullptr) return std::span<Value>();
  for (const Value& item : *items) {
    if (!item.is_object()) return fail(std::string("invalid ") + std::string(what));
  }
  return std::span<Value>(*items);
}

// Raises every index of a placed model's document by the merged arrays' sizes, and its buffer views'
// offsets by where its binary chunk now starts.
Result<void> rebase(Value& doc, const std::array<std::uint64_t, BASES>& base, std::uint64_t binary_base) {
  // If five nodes and two meshes are already merged, mesh 0 becomes 2 and child 1 becomes 6.
  // Running this twice on a document would shift it twice. A further kind of index must be added
  // here before models may use it, or it would point into another model's data.
  auto nodes = objects(doc, "nodes", "node");
  if (!nodes) return std::unexpected(nodes.error());
  for (Value& node : *nodes) {
    offset_member(node, "mesh", base[MESHES]);
    if (Array* children = array_member(node, "children")) {
      for (Value& child : *children) {
        const auto index = child.as_u64();
        if (!index) return fail("invalid child");
        child = Value(saturating_add(*index, base[NODES]));
      }
    }
  }
  auto meshes = objects(doc, "meshes", "mesh");
  if (!meshes) return std::unexpected(meshes.error());
  for (Value& mesh : *meshes) {
    auto primitives = objects(mesh, "primitives", "primitive");
    if (!primitives) return std::unexpected(primitives.error());
    for (Value& primitive : *primitives) {
      offset_member(primitive, "indices", base[ACCESSORS]);
      offset_member(primitive, "material", base[MATERIALS]);
      // Each attribute value is an accessor index, whatever the attribute's name, so the loop
      // needs no list of names.
      if (Value* attributes = member(primitive, "attributes"); attributes != nullptr && attributes->is_object()) {
        for (auto& [name, accessor] : *attributes->as_object()) {
          const auto index = accessor.as_u64();
          if (!index) return fail("invalid attribute");
          accessor = Value(saturating_add(*index, base[ACCESSORS]));
        }
      }
    }
  }
  if (Array* materials = array_member(doc, "materials")) {
    for (Value& material : *materials) {
      for (std::string_view slot : {"normalTexture", "occlusionTexture", "emissiveTexture"}) {
        if (Value* t = member(material, slot)) offset_member(*t, "index", base[TEXTURES]);
      }
      if (Value* pbr = member(material, "pbrMetallicRoughness")) {
        for (std::string_view slot : {"baseColorTexture", "metallicRoughnessTexture"}) {
          if (Value* t = member(*pbr, slot)) offset_member(*t, "index", base[TEXTURES]);
        }
      }
    }
  }
  if (Array* textures = array_member(doc, "textures")) {
    for (Value& texture : *textures) {
      if (Value* source = gltf::texture_source_member(texture)) {
        if (const auto index = source->as_u64()) *source = Value(saturating_add(*index, base[IMAGES]));
      }
      offset_member(texture, "sampler", base[SAMPLERS]);
    }
  }
  for (std::string_view key : {"images", "accessors"}) {
    if (Array* items = array_member(doc, key)) {
      for (Value& item : *items) offset_member(item, "bufferView", base[VIEWS]);
    }
  }
  auto views = objects(doc, "bufferViews", "buffer view");
  if (!views) return std::unexpected(views.error());
  for (Value& view : *views) {
    // An absent offset means 0, so the member is always written: with a binary base of 1000, a
    // view without an offset gets 1000 and one at 64 gets 1064.
    const std::uint64_t offset = view["byteOffset"].as_u64().value_or(0);
    view.set("byteOffset", saturating_add(offset, binary_base));
  }
  return {};
}

// Reads the first scene alone. rebase leaves "scenes" untouched, so the roots are still the
// model's own indices and are raised here, by the same node base.
Result<Array> scene_roots(Value& doc, std::uint64_t node_base) {
  Array* scenes = array_member(doc, "scenes");
  Array* roots = scenes != nullptr && !scenes->empty() ? array_member(scenes->front(), "nodes") : nullptr;
  if (roots == nullptr) return fail("missing scene nodes");
  Array out;
  for (const Value& root : *roots) {
    const auto index = root.as_u64();
    if (!index) return fail("invalid scene node");
    out.emplace_back(saturating_add(*index, node_base));
  }
  return out;
}

// The bounds start inverted, so the first finite corner sets both ends.
struct Extent {
  std::array<double, 3> lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity()};
  std::array<double, 3> hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};

  // The eight corners of the box, placed by the matrix; NaN coordinates leave the extent as it is.
  void add_box(const StaticOutput& out, const Matrix& m) {
    // The three bits of `corner` choose maximum or minimum per axis: corner 5 takes maximum x,
    // minimum y and maximum z. All eight are needed because a rotation can make any of them the
    // outermost. The result encloses the turned box and can be larger than the geometry in it.
    for (int corner = 0; corner < 8; ++corner) {
      const double x = corner & 1 ? out.bounds_max[0] : out.bounds_min[0];
      const double y = corner & 2 ? out.bounds_max[1] : out.bounds_min[1];
      const double z = corner & 4 ? out.bounds_max[2] : out.bounds_min[2];
      const double placed[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                                m[2] * x + m[6] * y + m[10] * z + m[14]};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        if (std::isnan(placed[axis])) continue;
        lo[axis] = std::min(lo[axis], placed[axis]);
        hi[axis] = std::max(hi[axis], placed[axis]);
      }
    }
  }
};

Value asset_extras() {
  Value extras = Value::object();
  extras.set("forward", "+Z");
  extras.set("normal_convention", "v2a_directx");
  extras.set("rt_representation", "triangles");
  extras.set("units", "metres");
  extras.set("up", "+Y");
  return extras;
}

}  // namespace

// Leaves the value alone when the member is missing or not an index, so optional references need
// no test by the caller.
void offset_member(Value& value, std::string_view name, std::uint64_t base) {
  Value* m = member(value, name);
  if (m == nullptr) return;
  if (const auto index = m->as_u64()) *m = Value(saturating_add(*index, base));
}

// Rebuilds the binary buffer from the views' contents, storing equal contents once and pointing
// the views at the shared copy. Bytes that no view covers are dropped. The old buffer is moved out
// first because the new one grows in its place; after an error the document holds a partly rebuilt
// buffer and must be discarded.
Result<void> dedup_buffer_views(gltf::Gltf& document) {
  const std::vector<std::uint8_t> old = std::move(document.bin);
  document.bin = {};
  std::vector<std::uint8_t>& fresh = document.bin;
  std::map<digest::Sha256, std::vector<std::pair<std::uint64_t, std::uint64_t>>> stored;
  Array* views = array_member(document.doc, "bufferViews");
  if (views == nullptr) return fail("missing buffer views");
  for (Value& view : *views) {
    if (!view.is_object()) return fail("invalid buffer view");
    const std::uint64_t offset = view["byteOffset"].as_u64().value_or(0);
    const auto length = view["byteLength"].as_u64();
    if (!length) return fail("missing view length");
    std::uint64_t end = 0;
    // The overflow test has to precede the range test, since a wrapped sum could be small enough
    // to pass it.
    if (__builtin_add_overflow(offset, *length, &end)) return fail("view overflow");
    if (end > old.size()) return fail("view outside buffer");
    const std::span<const std::uint8_t> content(old.data() + offset, static_cast<std::size_t>(*length));
    auto& places = stored[digest::sha256(content)];
    std::optional<std::uint64_t> at;
    // The digest merely finds candidates; length and bytes are compared before a place is shared.
    for (const auto& [p, n] : places) {
      if (n == *length && p + n <= fresh.size() && std::equal(content.begin(), content.end(), fresh.begin() + p)) {
        at = p;
        break;
      }
    }
    // New content starts at a multiple of 4, which keeps accessor data aligned. After 110 stored
    // bytes, two zeros are added and the next view starts at 112. The offset is taken after the
    // padding.
    if (!at) {
      while (fresh.size() % 4) fresh.push_back(0);
      at = fresh.size();
      fresh.insert(fresh.end(), content.begin(), content.end());
      places.emplace_back(*at, *length);
    }
    view.set("byteOffset", *at);
  }
  return {};
}

Result<StaticOutput> build_environment_scene(std::span<const PlacedModel> models, bool recenter) {
  if (models.empty()) return fail("environment has no static models");
  gltf::Gltf merged = gltf::Gltf::create(SCENE_GENERATOR);
  Value root = Value::object();
  // The root is added first so that it is node 0. The scene's node list and the later front()
  // calls rely on that.
  root.set("children", Value::array());
  root.set("name", "root");
  if (auto added = merged.add("nodes", std::move(root)); !added) return std::unexpected(added.error());
  array_member(merged.doc, "scenes")->front().set("nodes", Value(Array{0}));
  Extent extent;
  std::uint64_t triangles = 0;

  for (const PlacedModel& placed : models) {
    auto chunks = read_glb(placed.output.glb);
    if (!chunks) return std::unexpected(chunks.error());
    while (merged.bin.size() % 4) merged.bin.push_back(0);
    // Taken after the padding and before the insert, so it is the start of this model's data and a
    // multiple of 4, which preserves the alignment of the model's own offsets.
    const std::uint64_t binary_base = merged.bin.size();
    merged.bin.insert(merged.bin.end(), chunks->bin.begin(), chunks->bin.end());
    std::array<std::uint64_t, BASES> base{};
    // These sizes are the shifts for rebase. The first model's nodes start at 1, behind the root;
    // if it has three, its wrapper becomes node 4 and the second model starts at 5.
    for (std::size_t i = 0; i < BASES; ++i) base[i] = array_member(merged.doc, MERGED[i])->size();
    Value& doc = chunks->json;
    if (auto done = rebase(doc, base, binary_base); !done) return std::unexpected(done.error());
    auto roots = scene_roots(doc, base[NODES]);
    if (!roots) return std::unexpected(roots.error());
    for (std::size_t i = 0; i < BASES; ++i) {
      Array* from = array_member(doc, MERGED[i]);
      if (from == nullptr) continue;
      Array* to = array_member(merged.doc, MERGED[i]);
      to->insert(to->end(), std::make_move_iterator(from->begin()), std::make_move_iterator(from->end()));
    }
    Array matrix;
    for (double v : placed.part.matrix) matrix.emplace_back(v);
    // The placement sits on an extra node, so the transforms that the model's roots may already
    // have stay as they are.
    Value wrapper = Value::object();
    wrapper.set("children", Value(std::move(*roots)));
    wrapper.set("matrix", Value(std::move(matrix)));
    wrapper.set("name", placed.part.name);
    auto index = merged.add("nodes", std::move(wrapper));
    if (!index) return std::unexpected(index.error());
    array_member(array_member(merged.doc, "nodes")->front(), "children")->emplace_back(*index);
    extent.add_box(placed.output, placed.part.matrix);
    // Counts placements: a model placed twice adds its triangles twice, even though its buffer
    // contents are stored once.
    triangles += placed.output.triangles;
    // The merged materials and textures keep their extensions, so the document declares what its models
    // declared, and requires what they required.
    for (const bool required : {false, true}) {
      if (const Array* names = array_member(doc, required ? "extensionsRequired" : "extensionsUsed")) {
        for (const Value& name : *names) {
          if (const std::string* text = name.as_string()) gltf::declare_extension(merged.doc, *text, required);
        }
      }
    }
  }

  if (recenter) {
    // Centres x and z and puts the lowest point at height 0. Bounds from (2, 1, -4) to (6, 5, 0)
    // give the translation (-4, -1, 2) and new bounds from (-2, 0, -2) to (2, 4, 2). Moving the
    // root moves all models together.
    const double t[3] = {-(extent.lo[0] + extent.hi[0]) * 0.5, -extent.lo[1], -(extent.lo[2] + extent.hi[2]) * 0.5};
    array_member(merged.doc, "nodes")->front().set("translation", Value(Array{t[0], t[1], t[2]}));
    extent.lo[0] += t[0];
    extent.hi[0] += t[0];
    extent.lo[2] += t[2];
    extent.hi[2] += t[2];
    // The upper bound must be lowered first, because the next line sets extent.lo[1] to zero.
    extent.hi[1] -= extent.lo[1];
    extent.lo[1] -= extent.lo[1];
  }
  // Runs after the last model has been merged, so that equal data is shared between models as well
  // as within one, and before finish consumes the document.
  if (auto shared = dedup_buffer_views(merged); !shared) return std::unexpected(shared.error());
  member(merged.doc, "asset")->set("extras", asset_extras());
  auto glb = std::move(merged).finish();
  if (!glb) return std::unexpected(glb.error());
  return StaticOutput{std::move(*glb), extent.lo, extent.hi, triangles};
}

}  // namespace v2a_convert::environment
