// Reading the converter's GLBs back (container, scene roots, node matrices, primitives, accessors) and
// the sockets found in them: facade sockets around the front geometry and the measured door opening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gltf/gltf.hpp"
#include "model/helpers.hpp"
#include "sockets/glb_scene.hpp"
#include "sockets/sockets.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

namespace sk = v2a_convert::sockets;
using namespace v2a_convert_test;
using v2a_convert::value::Array;
using v2a_convert::value::Value;
using Vec3 = std::array<double, 3>;
using Bytes = std::vector<std::uint8_t>;

// A document of triangle meshes (positions with bounds, unsigned-int indices) and the given nodes; the
// scene's roots are the nodes that no node lists as a child. A primitive gets "mode" when given.
struct Mesh {
  std::vector<Vec3> positions;
  std::optional<std::uint64_t> mode;
};
Bytes document_of(const std::vector<Mesh>& meshes, std::vector<Value> nodes, std::vector<std::uint64_t> roots) {
  auto g = v2a_convert::gltf::Gltf::create("test");
  for (const Mesh& mesh : meshes) {
    std::vector<double> flat;
    for (const Vec3& p : mesh.positions) flat.insert(flat.end(), p.begin(), p.end());
    const auto positions = *v2a_convert::model::accessor_f32(g, flat, 3, true, v2a_convert::model::ARRAY_BUFFER);
    Bytes indices;
    for (std::uint32_t i = 0; i < mesh.positions.size(); ++i) {
      for (int b = 0; b < 4; ++b) indices.push_back(static_cast<std::uint8_t>(i >> (8 * b)));
    }
    const auto index = *g.accessor(indices, v2a_convert::gltf::UINT, mesh.positions.size(), 1, false);
    Value primitive = obj({{"attributes", obj({{"POSITION", positions}})}, {"indices", index}});
    if (mesh.mode) primitive.set("mode", *mesh.mode);
    (void)g.add("meshes", obj({{"primitives", list({std::move(primitive)})}}));
  }
  for (Value& n : nodes) (void)g.add("nodes", std::move(n));
  Array scene_roots;
  for (std::uint64_t r : roots) scene_roots.emplace_back(r);
  g.doc.set("scenes", list({obj({{"nodes", Value(std::move(scene_roots))}})}));
  return *std::move(g).finish();
}

// Two triangles covering the rectangle [u0, u1] x [y0, y1] of the plane z = z.
void rectangle(std::vector<Vec3>& out, double u0, double u1, double y0, double y1, double z = 0) {
  out.insert(out.end(), {{u0, y0, z}, {u1, y0, z}, {u1, y1, z}, {u0, y0, z}, {u1, y1, z}, {u0, y1, z}});
}

// A wall at z = 0 from x = -half to half, 6 m high, with door openings [from, to] up to the given
// heights (a height of 0 leaves the opening open to the top).
struct Door {
  double from, to, height;
};
std::vector<Vec3> wall(double half, std::vector<Door> doors, double z = 0) {
  std::vector<Vec3> out;
  double x = -half;
  for (const Door& d : doors) {
    rectangle(out, x, d.from, 0, 6, z);
    if (d.height > 0) rectangle(out, d.from, d.to, d.height, 6, z);
    x = d.to;
  }
  rectangle(out, x, half, 0, 6, z);
  return out;
}

std::optional<Value> aperture(const std::vector<Vec3>& positions, double half, std::vector<Value> sockets = {},
                              std::optional<std::uint64_t> mode = {}) {
  const Bytes glb = document_of({{positions, mode}}, {obj({{"mesh", 0}, {"name", "house"}})}, {0});
  auto found = sk::measure_door_aperture(glb, {-half, 0, -2}, {half, 6, 0}, sockets);
  EXPECT_TRUE(found) << found.error().text;
  if (!found || found->is_null()) return std::nullopt;
  return *found;
}

TEST(GlbScene, ContainerRootsMatricesAndAccessors) {
  const Bytes glb = document_of({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}}}, {obj({{"mesh", 0}})}, {0});
  auto doc = sk::parse_glb(glb);
  ASSERT_TRUE(doc) << doc.error().text;
  auto positions = sk::read_accessor(doc->json, doc->bin, 0);
  ASSERT_TRUE(positions) << positions.error().text;
  EXPECT_EQ(*positions, (sk::AccessorData{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));

  // Container faults.
  const auto error_of = [](Bytes bytes) {
    auto r = sk::parse_glb(bytes);
    return r ? std::string("ok") : r.error().text;
  };
  EXPECT_EQ(error_of(Bytes(glb.begin(), glb.begin() + 19)), "invalid GLB");
  Bytes bin_first = glb;
  ASSERT_GE(bin_first.size(), 20u);
  for (std::size_t i = 0; i < 4; ++i) bin_first[16 + i] = static_cast<std::uint8_t>("BIN"[i]);
  EXPECT_EQ(error_of(bin_first), "invalid GLB");
  const std::uint32_t json_length = glb[12] | glb[13] << 8;
  EXPECT_EQ(error_of(Bytes(glb.begin(), glb.begin() + 20 + json_length - 1)), "truncated GLB");
  EXPECT_EQ(error_of(Bytes(glb.begin(), glb.begin() + 20 + json_length)), "missing GLB binary chunk");
  Bytes bad_json = glb;
  bad_json[20] = '!';
  EXPECT_TRUE(error_of(bad_json).starts_with("invalid GLB JSON: ")) << error_of(bad_json);
  // A binary chunk whose length word is too small still reaches the end of the input.
  Bytes short_word = glb;
  short_word[20 + json_length] = 0;
  EXPECT_EQ(sk::parse_glb(short_word)->bin.size(), doc->bin.size());

  // Scene roots.
  EXPECT_EQ(sk::scene_root_nodes(obj({{"scene", 5}, {"scenes", list({obj({{"nodes", list({0})}})})}})).error().text,
            "missing nodes");
  EXPECT_EQ(sk::scene_root_nodes(obj({{"scenes", list({obj({{"nodes", list({"0"})}})})}})).error().text,
            "invalid root node");
  EXPECT_EQ(
      *sk::scene_root_nodes(obj({{"scene", 1}, {"scenes", list({Value::object(), obj({{"nodes", list({2, 0})}})})}})),
      (std::vector<std::uint64_t>{2, 0}));

  // Node matrices: column-major "matrix", else T * R * S with an unnormalised quaternion.
  Array fifteen(15, Value(1.0));
  EXPECT_EQ(sk::node_local_matrix(obj({{"matrix", Value(fifteen)}})).error().text, "invalid node matrix");
  auto m = sk::node_local_matrix(obj({{"matrix", list({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1})}}));
  ASSERT_TRUE(m);
  EXPECT_EQ(sk::transform_point(*m, {1, 1, 1}), (Vec3{6, 7, 8}));
  auto trs =
      sk::node_local_matrix(obj({{"matrix", Value()}, {"translation", list({1, 2})}, {"rotation", list({0, 0, 1})}}));
  ASSERT_TRUE(trs);
  // (0, 0, 1, 1): a quarter turn about z that also scales by 2.
  EXPECT_EQ(sk::transform_point(*trs, {1, 0, 0}), (Vec3{0, 4, 0}));
  auto doubled = sk::node_local_matrix(obj({{"rotation", list({0, 0, 0, 2})}, {"scale", list({3, 1, 1})}}));
  EXPECT_EQ(sk::transform_point(*doubled, {1, 0, 0}), (Vec3{3, 0, 0}));
  const sk::Matrix turned = *sk::node_local_matrix(obj({{"rotation", list({0, std::sqrt(0.5), 0, std::sqrt(0.5)})}}));
  const Vec3 z = sk::transform_point(sk::mul_matrix(*m, turned), {1, 0, 0});
  EXPECT_NEAR(z[0], 5, 1e-12);
  EXPECT_NEAR(z[2], 6, 1e-12);

  // Accessors.
  Value d = doc->json;
  const auto accessor_error = [&](const char* key, Value v) {
    Value copy = d;
    Value a = copy["accessors"][0];
    a.set(key, std::move(v));
    Array accessors = *copy["accessors"].as_array();
    accessors[0] = a;
    copy.set("accessors", Value(accessors));
    auto r = sk::read_accessor(copy, doc->bin, 0);
    return r ? std::string("ok") : r.error().text;
  };
  EXPECT_EQ(accessor_error("bufferView", 0.0), "invalid view");
  EXPECT_EQ(accessor_error("componentType", Value()), "missing component");
  EXPECT_EQ(accessor_error("componentType", 5120), "unsupported accessor component");
  EXPECT_EQ(accessor_error("type", "VEC2"), "unsupported accessor type");
  EXPECT_EQ(accessor_error("count", -1), "missing count");
  EXPECT_EQ(accessor_error("count", 0), "ok");
  EXPECT_EQ(accessor_error("byteOffset", Value(doc->bin.size() - 36)), "ok");
  EXPECT_EQ(accessor_error("byteOffset", Value(doc->bin.size() - 35)), "truncated accessor");
  const Value far = obj({{"accessors", list({obj({{"bufferView", 0},
                                                  {"componentType", 5126},
                                                  {"type", "VEC3"},
                                                  {"count", 1},
                                                  {"byteOffset", Value(~std::uint64_t{0})}})})},
                         {"bufferViews", list({obj({{"byteOffset", 1}})})}});
  EXPECT_EQ(sk::read_accessor(far, doc->bin, 0).error().text, "accessor overflow");
  EXPECT_EQ(sk::read_accessor(d, doc->bin, 9).error().text, "invalid accessor");
  Value strided = d;
  Array views = *d["bufferViews"].as_array();
  views[0].set("byteStride", 12);
  strided.set("bufferViews", Value(views));
  EXPECT_EQ(*sk::read_accessor(strided, doc->bin, 0), *positions);
  // Index accessors read as whole numbers.
  auto indices = sk::read_accessor(d, doc->bin, 1);
  EXPECT_EQ(*indices, (sk::AccessorData{{0}, {1}, {2}}));
  const Bytes shorts{0xFF, 0xFF, 0, 0};
  EXPECT_EQ(*sk::read_accessor(
                obj({{"accessors",
                      list({obj({{"bufferView", 0}, {"componentType", 5123}, {"type", "SCALAR"}, {"count", 1}})})}}),
                shorts, 0),
            (sk::AccessorData{{65535}}));
  EXPECT_EQ(sk::read_vec3(list({1, "x"}), {7, 8, 9}), (Vec3{1, 8, 9}));
}

TEST(FacadeSockets, FrontGeometryAndTheNodeWalk) {
  const std::vector<Mesh> box = {{{{-1, 0, -1}, {1, 0, 1}, {1, 3, 1}}, {}}};
  // No front geometry: no sockets.
  auto none = sk::generate_facade_sockets(document_of(box, {obj({{"mesh", 0}, {"name", "back"}})}, {0}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A child that matches nothing contributes below a "_front" node; its parent moves it.
  auto front = sk::generate_facade_sockets(
      document_of(box,
                  {obj({{"name", "house_front"}, {"children", list({1})}, {"translation", list({10, 0, 0})}}),
                   obj({{"mesh", 0}, {"name", "plain"}})},
                  {0}));
  ASSERT_TRUE(front) << front.error().text;
  ASSERT_EQ(front->size(), 3u);
  EXPECT_EQ(
      v2a_convert::value::to_json((*front)[0]),
      R"({"at":[9.62,1.9,1.18],"direction":[0,0,1],"name":"doorway_spill","occlusion":"door_reveal",)"
      R"("position_source":"exported_front_wall_bounds","power_lumens":60000,"purpose":"doorway","radius_tiles":4.5})");
  EXPECT_EQ(v2a_convert::value::to_json((*front)[1]["at"]), "[11.18,1.9,0.38]");
  EXPECT_EQ(v2a_convert::value::to_json((*front)[1]["direction"]), "[1,0,0]");
  EXPECT_EQ(v2a_convert::value::to_json((*front)[2]),
            R"({"at":[11.0,0.0,1.0],"direction":[0,0,1],"name":"wall_base_debris",)"
            R"("position_source":"exported_front_wall_bounds","purpose":"debris"})");
  const std::vector<Mesh> low = {{{{-1, 0, -1}, {1, 0, 1}, {1, 1.2, 1}}, {}}};
  auto low_sockets =
      sk::generate_facade_sockets(document_of(low, {obj({{"mesh", 0}, {"name", "cottages_cottage_b"}})}, {0}));
  EXPECT_EQ((*low_sockets)[0]["at"][1], Value(1.0));

  // Depth 64 is accepted, 65 is not; a cycle ends the same way.
  const auto chain = [&](std::size_t depth) {
    std::vector<Value> nodes;
    for (std::size_t i = 0; i < depth; ++i) nodes.push_back(obj({{"name", "n"}, {"children", list({i + 1})}}));
    nodes.push_back(obj({{"name", "end_front"}, {"mesh", 0}}));
    return sk::generate_facade_sockets(document_of(box, std::move(nodes), {0}));
  };
  EXPECT_TRUE(chain(64));
  EXPECT_EQ(chain(65).error().text, "GLB hierarchy exceeds socket traversal limit");
  EXPECT_EQ(
      sk::generate_facade_sockets(document_of(box, {obj({{"name", "a"}, {"children", list({0})}})}, {0})).error().text,
      "GLB hierarchy exceeds socket traversal limit");
  EXPECT_EQ(sk::generate_facade_sockets(document_of(box, {obj({{"children", list({5})}})}, {0})).error().text,
            "invalid node index");
  EXPECT_EQ(sk::generate_facade_sockets(document_of(box, {obj({{"children", list({-1})}})}, {0})).error().text,
            "invalid child");

  // A front node whose positions have no "max" has no usable bounds.
  Bytes glb = document_of(box, {obj({{"mesh", 0}, {"name", "x_front"}})}, {0});
  auto doc = sk::parse_glb(glb);
  std::string json = v2a_convert::value::to_json(doc->json);
  const auto at = json.find("\"max\"");
  json.replace(at, 5, "\"xax\"");
  while (json.size() % 4) json.push_back(' ');
  Bytes patched(glb.begin(), glb.begin() + 12);
  for (int b = 0; b < 4; ++b) patched.push_back(static_cast<std::uint8_t>(json.size() >> (8 * b)));
  patched.insert(patched.end(), {'J', 'S', 'O', 'N'});
  patched.insert(patched.end(), json.begin(), json.end());
  patched.insert(patched.end(), {0, 0, 0, 0, 'B', 'I', 'N', 0});
  patched.insert(patched.end(), doc->bin.begin(), doc->bin.end());
  EXPECT_EQ(sk::generate_facade_sockets(patched).error().text, "invalid facade bounds");
}

TEST(DoorAperture, OpeningsAcrossTheFrontWall) {
  struct Case {
    std::vector<Door> doors;
    double half;
    std::optional<double> width;  // the opening found, nothing when none
    std::optional<double> centre;
  };
  const Case cases[] = {
      {{{-0.5, 0.5, 2.2}}, 5, 1.0, 0.0},
      {{{-0.35, 0.35, 2.2}}, 5, std::nullopt, std::nullopt},  // 0.70 m is too narrow
      {{{-0.375, 0.375, 2.2}}, 5, 0.75, 0.0},                 // 0.75 m is wide enough
      {{{-1.8, 1.8, 2.2}}, 5, 3.6, 0.0},                      // and 3.6 m is not too wide
      {{{-2.0, 2.0, 2.2}}, 5, std::nullopt, std::nullopt},    // 4 m is
      {{{-4.6, -3.6, 2.2}}, 5, std::nullopt, std::nullopt},   // too close to the near end
      {{{-3.0, -2.0, 2.2}, {2.0, 3.0, 2.2}}, 5, 1.0, -2.5},   // equally near: the first along the wall
      {{{-3.0, -2.0, 2.2}, {1.5, 2.5, 2.2}}, 5, 1.0, 2.0},    // the nearer one
  };
  for (const Case& c : cases) {
    auto found = aperture(wall(c.half, c.doors), c.half);
    ASSERT_EQ(found.has_value(), c.width.has_value()) << c.doors.front().from;
    if (!found) continue;
    EXPECT_NEAR(*(*found)["width_m"].as_f64(), std::max(*c.width - 0.08, 0.65), 0.051) << c.doors.front().from;
    EXPECT_NEAR(*(*found)["at"][0].as_f64(), *c.centre, 0.026) << c.doors.front().from;
  }

  auto door = aperture(wall(5, {{-0.5, 0.5, 2.2}}), 5);
  ASSERT_TRUE(door);
  EXPECT_NEAR(*(*door)["height_m"].as_f64(), 2.15, 0.051);
  EXPECT_EQ((*door)["height_capped"], Value(false));
  EXPECT_EQ((*door)["depth_m"], Value(0.65));
  EXPECT_EQ((*door)["at"][1], Value(0.02));
  EXPECT_EQ((*door)["at"][2], Value(0.0));
  EXPECT_EQ(v2a_convert::value::to_json((*door)["direction"]), "[0.0,0.0,1.0]");
  EXPECT_EQ((*door)["power_lumens"], Value(0));
  EXPECT_EQ((*door)["purpose"], Value("aperture"));
  EXPECT_EQ((*door)["depth_policy"], Value("authored_interior_proxy"));
  EXPECT_EQ((*door)["position_source"], Value("transformed_mesh_coverage_0.30_1.25m_step0.05"));

  auto wide = aperture(wall(5, {{-1.8, 1.8, 2.2}}), 5);
  EXPECT_EQ((*wide)["depth_m"], Value(1.4));
  auto open = aperture(wall(5, {{-0.5, 0.5, 0}}), 5);
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)["height_m"], Value(5.799999999999987));
  EXPECT_EQ((*open)["height_capped"], Value(true));

  // Lines are not scanned; a wall 0.8 m behind the plane, or only partly inside the band, is not the
  // wall; with nothing gathered there is no opening.
  EXPECT_FALSE(aperture(wall(5, {{-0.5, 0.5, 2.2}}), 5, {}, 1));
  EXPECT_TRUE(aperture(wall(5, {{-0.5, 0.5, 2.2}}), 5, {}, 4));
  EXPECT_FALSE(aperture(wall(5, {{-0.5, 0.5, 2.2}}, -0.8), 5));
  std::vector<Vec3> slanted = wall(5, {{-0.5, 0.5, 2.2}});
  slanted.push_back({-5, 0, 0});
  slanted.push_back({5, 0, 0});
  slanted.push_back({0, 6, -0.8});
  EXPECT_NEAR(*(*aperture(slanted, 5))["width_m"].as_f64(), 0.92, 0.051);

  // A doorway socket sets the wall: its direction is the normal, its "at" 0.18 in front of the plane,
  // and the opening nearest its x wins.
  std::vector<Vec3> side = wall(5, {{-3.0, -2.0, 2.2}, {2.0, 3.0, 2.2}}, 1.0);
  const Value doorway = obj({{"purpose", "doorway"}, {"direction", list({0, 0, 1})}, {"at", list({2.4, 1.9, 1.18})}});
  auto chosen = aperture(side, 5, {obj({{"purpose", "window"}}), doorway});
  ASSERT_TRUE(chosen);
  EXPECT_NEAR(*(*chosen)["at"][0].as_f64(), 2.5, 0.026);
  EXPECT_NEAR(*(*chosen)["at"][2].as_f64(), 1.0, 1e-9);
  EXPECT_FALSE(aperture(side, 5));  // without it the wall would be at z = 0

  // An index beyond the positions and a position of two values are faults of the file.
  auto g = v2a_convert::gltf::Gltf::create("test");
  const auto positions = *v2a_convert::model::accessor_f32(g, std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, true,
                                                           v2a_convert::model::ARRAY_BUFFER);
  const Bytes far{0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0};
  const auto index = *g.accessor(far, v2a_convert::gltf::UINT, 3, 1, false);
  (void)g.add("meshes",
              obj({{"primitives", list({obj({{"attributes", obj({{"POSITION", positions}})}, {"indices", index}})})}}));
  (void)g.add("nodes", obj({{"mesh", 0}}));
  g.doc.set("scenes", list({obj({{"nodes", list({0})}})}));
  const Bytes faulty = *std::move(g).finish();
  EXPECT_EQ(sk::measure_door_aperture(faulty, {-1, 0, -1}, {1, 1, 0}, {}).error().text, "index outside positions");
}

}  // namespace
