/*
 * Writes the lower body's camera matrix and skinned geometry into one JSON value. The report walks
 * the bodies in the shared first-person state, looks up each proxy's palette in the world and its
 * mesh in the asset store, and collects whatever is complete. It only reads, so its numbers are
 * those the world holds at the time of the call.
 */
#include "app/world/first_person/body_report.hpp"

#include "app/world/camera/camera.hpp"
#include "app/world/first_person/body_state.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/visibility.hpp"
#include "engine/render/world_query.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::first_person {

namespace {

using engine::Mat4;

// Sixteen numbers, column after column, so a translation stands at indices 12 to 14.
nlohmann::json matrix(const Mat4& m) {
  nlohmann::json out = nlohmann::json::array();
  for (const engine::Vec4& c : {m.x_axis, m.y_axis, m.z_axis, m.w_axis})
    for (const float v : {c.x, c.y, c.z, c.w}) out.push_back(v);
  return out;
}

// One skinned proxy: its palette and its mesh's rest vertices and triangles; null when either is missing.
nlohmann::json proxy_json(const ecs::World& world, ecs::Entity e, const engine::Handle<engine::Mesh>& handle,
                          const char* kind) {
  // The state holds entity ids that may have outlived their entity, so the id is checked before
  // its component is read.
  const auto* palette = world.is_alive(e) ? world.get<engine::SkinPalette>(e) : nullptr;
  const auto* mesh = world.resource<engine::Assets<engine::Mesh>>().get(handle);
  if (!palette || !mesh) return nullptr;
  const auto positions = mesh->attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto joints = mesh->attribute_values<std::array<std::uint16_t, 4>>(engine::Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto weights = mesh->attribute_values<std::array<float, 4>>(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const auto* indices = mesh->indices();
  // Skinning needs all four, so a mesh that lacks one is left out whole rather than reported in
  // part.
  if (!positions || !joints || !weights || !indices) return nullptr;
  nlohmann::json p = nlohmann::json::array(), j = nlohmann::json::array(), w = nlohmann::json::array(),
                 t = nlohmann::json::array(), m = nlohmann::json::array();
  for (const auto& v : *positions) p.push_back({v.x, v.y, v.z});
  for (const auto& v : *joints) j.push_back(v);
  for (const auto& v : *weights) w.push_back(v);
  // The indices form a flat list, three per triangle, that point into the three vertex arrays.
  for (std::size_t i = 0; i < indices->len(); ++i) t.push_back(indices->get(i));
  for (const Mat4& x : palette->matrices) m.push_back(matrix(x));
  return {{"kind", kind},           {"palette", std::move(m)}, {"positions", std::move(p)},
          {"joints", std::move(j)}, {"weights", std::move(w)}, {"indices", std::move(t)}};
}

}  // namespace

nlohmann::json lower_body_report(ecs::World& world) {
  const auto* state = world.get_resource<FirstPersonBodyState>();
  // Null stands for no state or no bodies. Bodies whose proxies are all incomplete still give an
  // object, with an empty mesh list.
  if (!state || state->bodies.empty()) return nullptr;
  nlohmann::json camera = nullptr;
  engine::render::detail::for_each<const engine::Projection&, const engine::GlobalTransform&,
                                   ecs::With<camera::MainCamera>>(world, [&](auto item) {
    auto& [projection, global] = item;
    // Only the first matching camera counts; without one the matrix stays null and the meshes are
    // reported all the same.
    if (camera.is_null()) camera = matrix(engine::clip_from_world(projection, global));
  });
  nlohmann::json meshes = nlohmann::json::array();
  for (const auto& [_, body] : state->bodies) {
    if (auto j = proxy_json(world, body.body_entity, body.body_mesh, "lower body"); !j.is_null())
      meshes.push_back(std::move(j));
    // The cap is judged apart from the body, so either can appear without the other.
    if (body.cap)
      if (auto j = proxy_json(world, body.cap->entity, body.cap->mesh, "closed waist"); !j.is_null())
        meshes.push_back(std::move(j));
  }
  return {{"clip_from_world", std::move(camera)}, {"meshes", std::move(meshes)}};
}

}  // namespace skarvendel_host::app::first_person
