/*
 * Grows a glTF document and its binary buffer side by side and packs both into a GLB. Payload
 * bytes enter through view, which records where they landed; accessor and image then append
 * records that refer to the view by the index add returned. Those indexes are array positions, so
 * records must not be removed or reordered while building. finish comes last: it drops what glTF
 * does not allow to be empty, pads both parts and writes the container.
 */
#include "gltf/gltf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "texture/ktx2_output.hpp"
#include "value/json.hpp"

namespace v2a_convert::gltf {

using value::Array;
using value::Value;

namespace {
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Writes the lowest byte first whatever the host's byte order, as GLB requires: 20 becomes the
// bytes 20, 0, 0, 0.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

Gltf Gltf::create(std::string_view generator) {
  Gltf g;
  g.doc = Value::object();
  Value asset = Value::object();
  asset.set("version", "2.0");
  asset.set("generator", Value(generator));
  g.doc.set("asset", std::move(asset));
  Value scene = Value::object();
  scene.set("nodes", Value::array());
  g.doc.set("scenes", Value(Array{std::move(scene)}));
  g.doc.set("scene", 0);
  // The arrays exist from the start because add refuses a key it cannot find; finish removes those
  // that stayed empty.
  for (const char* key : {"nodes", "meshes", "materials", "textures", "images", "samplers", "accessors", "bufferViews",
                          "buffers", "skins", "animations"})
    g.doc.set(key, Value::array());
  return g;
}

Result<std::size_t> Gltf::add(std::string_view key, Value record) {
  // Looks the key up without inserting it, so a misspelt name gives an error instead of a new
  // array in the document.
  auto* top = doc.as_object();
  Array* array = nullptr;
  if (top) {
    if (auto it = top->find(key); it != top->end()) array = it->second.as_array();
  }
  if (!array) return fail(fmt::format("missing glTF array {}", key));
  array->push_back(std::move(record));
  return array->size() - 1;
}

// The bytes must not be a span over `bin` itself, since padding or appending can reallocate it.
Result<std::size_t> Gltf::view(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> target) {
  while (bin.size() % 4) bin.push_back(0);
  Value record = Value::object();
  record.set("buffer", 0);
  // Taken after the padding and before the append: with 5 bytes in the buffer, padding brings it
  // to 8 and the view starts at 8. The view's length leaves padding out.
  record.set("byteOffset", Value(static_cast<std::uint64_t>(bin.size())));
  record.set("byteLength", Value(static_cast<std::uint64_t>(bytes.size())));
  if (target) record.set("target", Value(*target));
  bin.insert(bin.end(), bytes.begin(), bytes.end());
  return add("bufferViews", std::move(record));
}

Result<std::size_t> Gltf::accessor(std::span<const std::uint8_t> bytes, std::uint32_t component_type,
                                   std::uint64_t count, std::uint32_t components, bool normalized,
                                   const std::optional<Bounds>& bounds, std::optional<std::uint32_t> target) {
  std::uint64_t component_size = 0;
  switch (component_type) {
    case UBYTE: component_size = 1; break;
    case USHORT: component_size = 2; break;
    case UINT:
    case FLOAT: component_size = 4; break;
    default: return fail("unsupported glTF component type");
  }
  const char* type = nullptr;
  switch (components) {
    case 1: type = "SCALAR"; break;
    case 2: type = "VEC2"; break;
    case 3: type = "VEC3"; break;
    case 4: type = "VEC4"; break;
    case 16: type = "MAT4"; break;
    default: return fail("unsupported glTF accessor shape");
  }
  // Components times count times component size, so 10 FLOAT VEC3 elements must come as exactly
  // 120 bytes. The check runs before view is called, so a wrong shape or length leaves the
  // document and buffer untouched.
  std::uint64_t expected = 0;
  if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(components), &expected) ||
      __builtin_mul_overflow(expected, component_size, &expected))
    return fail("accessor length overflow");
  if (bytes.size() != expected) return fail("accessor byte length does not match shape");
  auto view_index = view(bytes, target);
  if (!view_index) return view_index;
  Value record = Value::object();
  record.set("bufferView", Value(static_cast<std::uint64_t>(*view_index)));
  record.set("componentType", Value(component_type));
  record.set("count", Value(count));
  record.set("type", type);
  if (normalized) record.set("normalized", true);
  if (bounds) {
    // glTF wants one minimum and one maximum per component, so a VEC3 needs three of each.
    if (bounds->min.size() != components || bounds->max.size() != components) return fail("invalid accessor bounds");
    Array lo, hi;
    for (double v : bounds->min) lo.emplace_back(v);
    for (double v : bounds->max) hi.emplace_back(v);
    record.set("min", Value(std::move(lo)));
    record.set("max", Value(std::move(hi)));
  }
  return add("accessors", std::move(record));
}

void declare_extension(Value& doc, std::string_view name, bool required) {
  auto* top = doc.as_object();
  if (top == nullptr) return;
  for (const char* key : {"extensionsUsed", "extensionsRequired"}) {
    // A required extension must also be listed as used, so `required` adds the second list and
    // never replaces the first.
    if (!required && std::string_view(key) == "extensionsRequired") continue;
    // Creates the list when the key is absent; a value that is not an array is replaced by an
    // empty one.
    Value& list = (*top)[key];
    if (!list.is_array()) list = Value::array();
    Array& names = *list.as_array();
    // Keeps each added name single, so image can declare the extension again for every KTX2 image.
    if (std::none_of(names.begin(), names.end(),
                     [&](const Value& v) { return v.as_string() && *v.as_string() == name; }))
      names.emplace_back(name);
  }
}

std::optional<std::uint64_t> texture_source(const Value& texture) {
  // The plain "source" wins, then the current extension name, then the legacy one.
  if (auto source = texture["source"].as_u64()) return source;
  for (std::string_view name : {KTX2_TEXTURE_EXTENSION, LEGACY_KTX2_TEXTURE_EXTENSION})
    if (auto source = texture["extensions"][name]["source"].as_u64()) return source;
  return std::nullopt;
}

Value* texture_source_member(Value& texture) {
  auto* record = texture.as_object();
  if (record == nullptr) return nullptr;
  // Presence alone decides here, whatever the value holds, so a caller has to check for a number.
  // The pointer leads into the record: writing through it renumbers the image, and it is only good
  // until the record's members change.
  if (auto it = record->find("source"); it != record->end()) return &it->second;
  auto extensions = record->find("extensions");
  if (extensions == record->end() || !extensions->second.as_object()) return nullptr;
  auto* by_name = extensions->second.as_object();
  for (std::string_view name : {KTX2_TEXTURE_EXTENSION, LEGACY_KTX2_TEXTURE_EXTENSION}) {
    auto ktx2 = by_name->find(name);
    if (ktx2 == by_name->end() || !ktx2->second.as_object()) continue;
    auto source = ktx2->second.as_object()->find("source");
    if (source != ktx2->second.as_object()->end()) return &source->second;
  }
  return nullptr;
}

Result<std::size_t> Gltf::image(std::span<const std::uint8_t> bytes, std::string_view name) {
  // Whatever is not recognised as KTX2 is labelled PNG without a further test, so the caller must
  // pass one of the two.
  const bool ktx2 = texture::is_ktx2(bytes);
  const char* mime = ktx2 ? "image/ktx2" : "image/png";
  auto view_index = view(bytes);
  if (!view_index) return view_index;
  Value img = Value::object();
  img.set("bufferView", Value(static_cast<std::uint64_t>(*view_index)));
  img.set("mimeType", mime);
  img.set("name", Value(name));
  auto image_index = add("images", std::move(img));
  if (!image_index) return image_index;
  const Value& samplers = doc["samplers"];
  // The first image creates one sampler and every texture made here shares it as index 0. If the
  // caller added samplers beforehand, the first of those is used instead.
  if (samplers.is_array() && samplers.size() == 0) {
    Value sampler = Value::object();
    sampler.set("magFilter", 9729);
    sampler.set("minFilter", 9987);
    sampler.set("wrapS", 10497);
    sampler.set("wrapT", 10497);
    if (auto s = add("samplers", std::move(sampler)); !s) return s;
  }
  Value tex = Value::object();
  tex.set("sampler", 0);
  if (ktx2) {
    // No PNG or JPEG fallback is stored, so a reader must know the extension to show the texture at all.
    Value source = Value::object();
    source.set("source", Value(static_cast<std::uint64_t>(*image_index)));
    Value extensions = Value::object();
    extensions.set(KTX2_TEXTURE_EXTENSION, std::move(source));
    tex.set("extensions", std::move(extensions));
    declare_extension(doc, KTX2_TEXTURE_EXTENSION, true);
  } else {
    tex.set("source", Value(static_cast<std::uint64_t>(*image_index)));
  }
  return add("textures", std::move(tex));
}

Result<std::vector<std::uint8_t>> Gltf::finish() && {
  // Moving the builder into a local leaves the caller's object spent, so finish is called once.
  Gltf g = std::move(*this);
  if (auto* top = g.doc.as_object()) {
    // Also removes the empty "buffers" array; it is set again below when there is binary data.
    std::erase_if(*top, [](const auto& entry) { return entry.second.is_array() && entry.second.size() == 0; });
  }
  // glTF forbids an empty scene node list; a scene without nodes is written without the key.
  if (auto* top = g.doc.as_object()) {
    if (auto it = top->find("scenes"); it != top->end() && it->second.is_array()) {
      for (auto& scene : *it->second.as_array()) {
        if (auto* obj = scene.as_object()) {
          if (auto n = obj->find("nodes"); n != obj->end() && n->second.is_array() && n->second.size() == 0)
            obj->erase(n);
        }
      }
    }
  }
  // glTF forbids a buffer of length 0 and an empty binary chunk: an empty buffer is left out entirely.
  const bool has_bin = !g.bin.empty();
  if (has_bin) {
    Value buffer = Value::object();
    // The length is taken before the final padding: 5 bytes are declared as 5 although the chunk
    // holds 8, a difference of up to 3 bytes that GLB allows. The entry replaces whatever
    // "buffers" held, as every view made here refers to buffer 0.
    buffer.set("byteLength", Value(static_cast<std::uint64_t>(g.bin.size())));
    g.doc.set("buffers", Value(Array{std::move(buffer)}));
  } else if (auto* top = g.doc.as_object()) {
    // Without a buffer every view is empty: the views go too, and accessors and images read none, so no
    // record refers to the buffer that is left out (an accessor without a view reads as zeros).
    top->erase("buffers");
    top->erase("bufferViews");
    for (const char* key : {"accessors", "images"}) {
      if (auto it = top->find(key); it != top->end() && it->second.is_array()) {
        for (auto& record : *it->second.as_array()) {
          if (auto* fields = record.as_object()) fields->erase("bufferView");
        }
      }
    }
  }
  // Serialised only after all changes to the document. GLB chunks end on 4-byte boundaries, with
  // spaces after the JSON and zeros after the binary data.
  std::string json = value::to_json(g.doc);
  while (json.size() % 4) json.push_back(' ');
  while (g.bin.size() % 4) g.bin.push_back(0);
  std::uint64_t total = 0;
  // 20 is the 12-byte file header plus the 8-byte header of the JSON chunk; a binary chunk adds 8
  // more. JSON of 100 bytes and 8 padded binary bytes give 20 + 100 + 8 + 8 = 136.
  if (__builtin_add_overflow(std::uint64_t{20}, static_cast<std::uint64_t>(json.size()), &total) ||
      (has_bin && __builtin_add_overflow(total, 8 + static_cast<std::uint64_t>(g.bin.size()), &total)))
    return fail("GLB too large");
  // The header stores lengths in 32 bits. Both chunk lengths are smaller than the total, so this
  // one test covers all three casts below.
  if (total > std::numeric_limits<std::uint32_t>::max()) return fail("GLB exceeds 4 GiB");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(total));
  // Each chunk is its padded length, a four-byte type, then the data; the JSON chunk has to come
  // first.
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  out.insert(out.end(), {'J', 'S', 'O', 'N'});
  out.insert(out.end(), json.begin(), json.end());
  if (has_bin) {
    put_u32(out, static_cast<std::uint32_t>(g.bin.size()));
    out.insert(out.end(), {'B', 'I', 'N', 0});
    out.insert(out.end(), g.bin.begin(), g.bin.end());
  }
  return out;
}

}  // namespace v2a_convert::gltf
