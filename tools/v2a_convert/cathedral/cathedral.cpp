/*
 * Turns fixed plan coordinates into a finished GLB. convert_cathedral makes one empty accumulator
 * per bucket name, lets lay_out fill them and the marker list, then writes the root node, the
 * materials and, for each bucket that received triangles, its accessors, mesh and node. The
 * buckets are the shared state: lay_out looks them up by name and bucket_material maps the same
 * names to material slots, so a new bucket has to be added in both places. An error from a
 * document or texture call ends the conversion without a model.
 */
#include "cathedral/cathedral.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "cathedral/builders.hpp"
#include "model/helpers.hpp"

namespace v2a_convert::cathedral {
namespace {

using value::Array;
using value::Value;

struct TexturedMaterial {
  const char* name;
  const char* base;
  std::array<double, 3> tint;
  bool blue_albedo;
};
// The order must match STONE, SLATE and RAFTERS in MaterialSlot, because convert_cathedral stores
// the material made from entry i in slot i. INTERIOR and GLAZING come after these and are filled
// separately.
constexpr TexturedMaterial TEXTURED[] = {
    {"V1 cathedral V2A aged stone",
     "data/hd/env/texture/act1/monastry/act1_monastry_architecture/act1_monastry_architecture_basic_wall01_c",
     {0.77, 0.81, 0.88},
     false},
    {"V1 cathedral V2A blue slate", "data/hd/env/texture/act2/town/act2_town_shops_roof01", {0.75, 0.83, 1.0}, true},
    {"V1 cathedral exposed V2A rafters",
     "data/hd/env/texture/expansion/town/town_structures/structure04/expansion_town_structure04_b",
     {0.45, 0.4, 0.34},
     false},
};
enum MaterialSlot { STONE, SLATE, RAFTERS, INTERIOR, GLAZING };

// Six buckets share five materials, as trim uses the stone material. "dark" reaches INTERIOR
// through the fallback, and so would a bucket name not listed here, without an error.
std::size_t bucket_material(std::string_view bucket) {
  if (bucket == "glass") return GLAZING;
  if (bucket == "slate") return SLATE;
  if (bucket == "stone" || bucket == "trim") return STONE;
  if (bucket == "wood") return RAFTERS;
  return INTERIOR;
}

Value plain_material(const char* name, std::array<double, 4> colour, double roughness) {
  Value pbr = Value::object();
  pbr.set("baseColorFactor", Value(Array{colour[0], colour[1], colour[2], colour[3]}));
  pbr.set("metallicFactor", 0.0);
  pbr.set("roughnessFactor", roughness);
  Value material = Value::object();
  material.set("name", name);
  material.set("pbrMetallicRoughness", std::move(pbr));
  return material;
}

Value glazing_material() {
  Value material = plain_material("V1 cathedral recessed crimson glazing", {0.24, 0.008, 0.003, 1.0}, 0.48);
  material.set("emissiveFactor", Value(Array{1.0, 0.022, 0.005}));
  Value strength = Value::object();
  strength.set("emissiveStrength", 0.7);
  Value extensions = Value::object();
  extensions.set("KHR_materials_emissive_strength", std::move(strength));
  material.set("extensions", std::move(extensions));
  return material;
}

// The building, piece by piece, in plan coordinates; the call order fixes the vertex order inside every
// bucket and the order of the window markers.
void lay_out(Buckets& b, Markers& markers, bool coarse) {
  // at() throws for a missing name, so the buckets must exist before this runs. References into a
  // std::map stay valid while other elements are added.
  MeshAccumulator& stone = b.at("stone");
  MeshAccumulator& slate = b.at("slate");
  MeshAccumulator& trim = b.at("trim");
  MeshAccumulator& wood = b.at("wood");

  // The nave: four walls (clerestory openings in the second), two gables and the two roof slopes.
  std::vector<WallOpening> clerestory;
  // along counts from this wall's start at z 12.6, so the centre 15.1 becomes 2.5. Sill 6.7 plus
  // half of 0.42 gives 6.91, the centre height of the clerestory windows added below; opening and
  // window must move together.
  for (double z : {15.1, 18.25, 21.4, 24.55}) clerestory.push_back({z - 12.6, 6.7, 0.85, 0.42});
  add_masonry_wall(stone, {20.9, 12.6}, {28.15, 12.6}, 0, 7.65, {});
  add_masonry_wall(stone, {28.15, 12.6}, {28.15, 25.8}, 0, 7.65, clerestory);
  add_masonry_wall(stone, {28.15, 25.8}, {20.9, 25.8}, 0, 7.65, {});
  add_masonry_wall(stone, {20.9, 25.8}, {20.9, 12.6}, 0, 7.65, {});
  // add_polygon expects model space, hence the explicit conversions. Both gables share one corner
  // order, and facing turns each of them outward.
  for (const auto& [z, facing] : {std::pair{12.6, Vec3{0, 0, -1}}, std::pair{25.8, Vec3{0, 0, 1}}}) {
    add_polygon(stone,
                {to_model_space({20.9, 7.65, z}), to_model_space({28.15, 7.65, z}), to_model_space({24.525, 11.55, z})},
                facing, std::nullopt, 1.0);
  }
  add_tiled_roof(slate, {24.525, 11.55, 12.35}, {-3.95, -3.9, 0}, {0, 0, 13.72}, coarse, 0);
  add_tiled_roof(slate, {24.525, 11.55, 12.35}, {3.95, -3.9, 0}, {0, 0, 13.72}, coarse, 1);

  // The aisles: six walls (window openings in the first) and their two roofs.
  std::vector<WallOpening> aisle;
  for (double z : {15.2, 18.35, 21.5, 24.65}) aisle.push_back({z - 13, 2.7, 0.62, 1.3});
  add_masonry_wall(stone, {30.35, 13}, {30.35, 26}, 0, 4.55, aisle);
  const std::array<std::pair<Ground, Ground>, 5> aisle_walls{{{{28, 26}, {30.35, 26}},
                                                              {{30.35, 13}, {28, 13}},
                                                              {{18.8, 26}, {18.8, 13}},
                                                              {{18.8, 13}, {21, 13}},
                                                              {{21, 26}, {18.8, 26}}}};
  for (const auto& [from, to] : aisle_walls) add_masonry_wall(stone, from, to, 0, 4.55, {});
  add_tiled_roof(slate, {27.98, 7.0, 12.9}, {2.62, -2.45, 0}, {0, 0, 13.4}, coarse, 2);
  add_tiled_roof(slate, {20.98, 7.0, 12.9}, {-2.43, -2.45, 0}, {0, 0, 13.4}, coarse, 0);

  // Five stepped buttresses with sloped caps.
  for (double z : {13.3, 16.0, 19.15, 22.3, 25.6}) {
    // Each step starts inside the wall at x 30.19 and reaches depth beyond the wall line at 30.35,
    // which leaves no gap at the joint. The z positions keep clear of the windows: the one at 15.2
    // ends at 15.51, and the buttress at 16.0 begins at 15.69.
    for (const auto& [y0, y1, depth] :
         {std::array{0.0, 1.25, 0.78}, std::array{1.25, 2.55, 0.61}, std::array{2.55, 4.55, 0.43}}) {
      add_box(trim, {30.19, y0, z - 0.31}, {30.35 + depth, y1, z + 0.31}, 0.93);
    }
    add_quad(trim,
             {{{30.18, 4.55, z - 0.36}, {30.83, 3.95, z - 0.36}, {30.83, 3.95, z + 0.36}, {30.18, 4.55, z + 0.36}}},
             Vec3{0, 1, 0}, 1.0);
  }

  const double window_z[] = {15.2, 18.35, 21.5, 24.65};
  for (int k = 0; k < 4; ++k) {
    add_window(b, markers, fmt::format("v1_aisle_window_{}", k), {30.35, 3.35, window_z[k]}, {1, 0, 0}, 0.62, 1.3);
    // The 0.1 shift turns 15.2 into 15.1, the centre of the clerestory opening, while the aisle
    // openings use the same z values as window_z. The two rows alternate in the marker order.
    add_window(b, markers, fmt::format("v1_clerestory_window_{}", k), {28.15, 6.91, window_z[k] - 0.1}, {1, 0, 0}, 0.85,
               0.42);
  }

  // The belfry: four faces with their openings; windows on the faces looking along +x and +z.
  struct Face {
    Ground start, end;
    Vec3 normal;
  };
  const Face faces[] = {{{19.1, 22.3}, {22.65, 22.3}, {0, 0, -1}},
                        {{22.65, 22.3}, {22.65, 25.85}, {1, 0, 0}},
                        {{22.65, 25.85}, {19.1, 25.85}, {0, 0, 1}},
                        {{19.1, 25.85}, {19.1, 22.3}, {-1, 0, 0}}};
  for (const Face& f : faces) {
    const double length = std::hypot(f.end[0] - f.start[0], f.end[1] - f.start[1]);
    std::vector<WallOpening> openings;
    for (const auto& [t, sill] :
         {std::pair{0.3, 11.35}, std::pair{0.7, 11.35}, std::pair{0.3, 14.55}, std::pair{0.7, 14.55}})
      openings.push_back({t * length, sill, 0.55, 1.5});
    add_masonry_wall(stone, f.start, f.end, 0, 16.45, openings);
    // The faces looking along -x and -z keep their openings but get no windows.
    if (!(f.normal[0] > 0 || f.normal[2] > 0)) continue;
    // 1 for the +x face and 0 for the +z face, which keeps the eight window names distinct.
    const int a = static_cast<int>(f.normal[0]);
    for (int j = 0; j < 2; ++j) {
      for (int m = 0; m < 2; ++m) {
        // t runs from the face's own start, as it does for the openings, so on the +z face, which
        // runs toward smaller x, m = 0 lies at x 21.585. The heights 12.1 and 15.3 are the sills
        // 11.35 and 14.55 plus half of 1.5.
        const double t = m == 0 ? 0.3 : 0.7;
        const Vec3 centre{f.start[0] + t * (f.end[0] - f.start[0]), j == 0 ? 12.1 : 15.3,
                          f.start[1] + t * (f.end[1] - f.start[1])};
        add_window(b, markers, fmt::format("v1_belfry_{}_{}_{}", a, j, m), centre, f.normal, 0.55, 1.5);
      }
    }
  }
  // Solid slabs through the whole tower, projecting 0.08 beyond each wall line to form bands. The
  // one at 13.65 passes between the window rows, which end at 12.85 and begin again at 14.55.
  for (double y : {0.18, 5.4, 10.8, 13.65, 16.35}) add_box(trim, {19.02, y, 22.22}, {22.73, y + 0.14, 25.93}, 0.93);
  // The base overhangs the walls by 0.22 on each side, and the apex stands over its middle: (18.88
  // + 22.87) / 2 = 20.875.
  add_spire(slate, {{{18.88, 16.55, 22.08}, {22.87, 16.55, 22.08}, {22.87, 16.55, 26.07}, {18.88, 16.55, 26.07}}},
            {20.875, 18.75, 24.075}, coarse);

  add_round_entry(b, markers, "v1_round_entry_left", {22.45, 26.15}, 1.95, 4.3, coarse);
  add_round_entry(b, markers, "v1_round_entry_right", {28.05, 26.95}, 1.28, 3.05, coarse);

  // Exposed rafters and battens under the second nave slope, the interior floor and the trim beams.
  for (double z : {20.02, 20.66, 21.3, 21.94}) {
    add_beam(wood, {24.53, 11.34, z}, {28.32, 7.45, z}, 0.12, 0.73);
    add_beam(wood, {27.99, 6.82, z}, {30.35, 4.42, z}, 0.12, 0.73);
  }
  for (double x : {25.4, 26.25, 27.1}) {
    // Height of the nave roof plane at x: 25.4 gives about 10.686. The plane falls about 0.074
    // across the batten's width of 0.075, so a top 0.08 below r stays under it at the lower edge
    // too.
    const double r = ((x - 24.525) * -3.9) / 3.95 + 11.55;
    add_box(wood, {x, r - 0.17, 15.0}, {x + 0.075, r - 0.08, 16.6}, 0.7);
  }
  add_box(b.at("dark"), {21.1, 0.01, 13.0}, {27.95, 0.07, 25.4}, 0.65);
  add_box(trim, {24.45, 11.49, 12.3}, {24.6, 11.67, 26.05}, 0.86);
  add_box(trim, {28.1, 7.56, 12.5}, {28.25, 7.76, 25.9}, 0.89);
  add_box(trim, {20.8, 7.56, 12.5}, {20.96, 7.76, 25.9}, 0.89);
}

std::unexpected<Error> failed(const Error& e) { return std::unexpected(e); }

}  // namespace

// Repeats the path rule and the albedo, normal, ORM order of build_cathedral_material; a change
// there must be made here as well, or the listed paths stop matching the fetched ones. Three
// entries give nine paths, the first for slate ending in "_roof01_blue_alb.texture".
std::vector<std::string> cathedral_texture_paths() {
  std::vector<std::string> out;
  for (const TexturedMaterial& m : TEXTURED) {
    for (const char* suffix : {m.blue_albedo ? "_blue_alb" : "_alb", "_nrm", "_orm"})
      out.push_back(fmt::format("{}{}.texture", m.base, suffix));
  }
  return out;
}

std::expected<CathedralModel, Error> convert_cathedral(std::uint32_t level, storage::AssetAccess& access,
                                                       std::uint32_t max_texture_edge) {
  Buckets buckets;
  for (const char* name : {"dark", "glass", "slate", "stone", "trim", "wood"}) buckets[name];
  Markers markers;
  lay_out(buckets, markers, level >= 2);

  gltf::Gltf document = gltf::Gltf::create(GENERATOR);
  Value root = Value::object();
  root.set("children", Value::array());
  root.set("name", "root");
  auto root_index = document.add("nodes", std::move(root));
  if (!root_index) return failed(root_index.error());
  Value& scene_nodes = document.doc.as_object()->at("scenes").as_array()->front().as_object()->at("nodes");
  scene_nodes.push(*root_index);

  // Maps each MaterialSlot to the index the document returned, so the slots need not equal the
  // document's own numbering.
  std::array<std::size_t, 5> materials{};
  for (std::size_t i = 0; i < 3; ++i) {
    const TexturedMaterial& m = TEXTURED[i];
    auto index = build_cathedral_material(document, m.name, m.base, m.tint, m.blue_albedo, access, max_texture_edge);
    if (!index) return failed(index.error());
    materials[i] = *index;
  }
  auto interior =
      document.add("materials", plain_material("V1 cathedral unlit interior matter", {0.018, 0.014, 0.012, 1.0}, 1.0));
  if (!interior) return failed(interior.error());
  materials[INTERIOR] = *interior;
  auto glazing = document.add("materials", glazing_material());
  if (!glazing) return failed(glazing.error());
  materials[GLAZING] = *glazing;
  // glTF requires a file to list the extensions it uses, and the glazing material uses this one.
  gltf::declare_extension(document.doc, "KHR_materials_emissive_strength", false);

  CathedralModel out;
  constexpr double inf = std::numeric_limits<double>::infinity();
  out.bounds_min = {inf, inf, inf};
  out.bounds_max = {-inf, -inf, -inf};
  for (const auto& [bucket, mesh] : buckets) {
    // glTF does not allow accessors with a count of zero, so a bucket without triangles is left
    // out.
    if (mesh.indices.empty()) continue;
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
      const double v = mesh.positions[i];
      if (std::isnan(v)) continue;
      out.bounds_min[i % 3] = std::min(out.bounds_min[i % 3], v);
      out.bounds_max[i % 3] = std::max(out.bounds_max[i % 3], v);
    }
    const std::pair<const char*, std::pair<const std::vector<double>*, std::uint32_t>> streams[] = {
        {"POSITION", {&mesh.positions, 3}},
        {"NORMAL", {&mesh.normals, 3}},
        {"TANGENT", {&mesh.tangents, 4}},
        {"TEXCOORD_0", {&mesh.uvs, 2}},
        {"COLOR_0", {&mesh.colors, 4}}};
    Value attributes = Value::object();
    for (const auto& [semantic, stream] : streams) {
      // glTF requires min and max on POSITION, so only that stream asks for bounds.
      auto accessor = float_accessor(document, *stream.first, stream.second, std::string_view(semantic) == "POSITION");
      if (!accessor) return failed(accessor.error());
      attributes.set(semantic, *accessor);
    }
    // GLB buffers are little-endian, so each index is split by shifting, whatever the host's byte
    // order: 258 becomes 2, 1, 0, 0.
    std::vector<std::uint8_t> index_bytes(mesh.indices.size() * 4);
    for (std::size_t k = 0; k < mesh.indices.size(); ++k) {
      for (std::size_t byte = 0; byte < 4; ++byte)
        index_bytes[4 * k + byte] = static_cast<std::uint8_t>(mesh.indices[k] >> (8 * byte));
    }
    auto indices = document.accessor(index_bytes, gltf::UINT, mesh.indices.size(), 1, false, std::nullopt,
                                     model::ELEMENT_ARRAY_BUFFER);
    if (!indices) return failed(indices.error());
    const std::string name = fmt::format("V1 cathedral {}", bucket);
    Value primitive = Value::object();
    primitive.set("attributes", std::move(attributes));
    primitive.set("indices", *indices);
    primitive.set("material", materials[bucket_material(bucket)]);
    Value record = Value::object();
    record.set("name", name);
    record.set("primitives", Value(Array{std::move(primitive)}));
    auto mesh_index = document.add("meshes", std::move(record));
    if (!mesh_index) return failed(mesh_index.error());
    Value node = Value::object();
    node.set("mesh", *mesh_index);
    node.set("name", name);
    auto node_index = document.add("nodes", std::move(node));
    if (!node_index) return failed(node_index.error());
    model::children(document, *root_index, *node_index);
    out.triangles += mesh.indices.size() / 3;
  }
  auto glb = std::move(document).finish();
  if (!glb) return failed(glb.error());
  out.glb = std::move(*glb);
  out.markers = std::move(markers);
  return out;
}

}  // namespace v2a_convert::cathedral
