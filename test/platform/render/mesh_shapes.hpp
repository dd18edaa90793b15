#pragma once
// Small meshes for render tests: a quad in the XY plane facing +Z and a UV sphere, both with normals
// and first UVs; a quad of any four corners with the attributes the ray-traced scene takes.

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/mesh/mesh.hpp"

inline engine::Mesh quad_mesh(float half = 1.0f) {
  using engine::Mesh;
  using engine::Vec3;
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION,
                     std::vector<Vec3>{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 0, 1}));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0});
  m.insert_indices(engine::Indices::u16({0, 1, 2, 0, 2, 3}));
  return m;
}

// The quad of four corners, counter-clockwise seen from the side `normal` points to (clockwise with
// `reversed`), with that normal, first UVs, tangents along +X and 32-bit indices.
inline engine::Mesh traced_quad(const std::array<engine::Vec3, 4>& corners, engine::Vec3 normal,
                                bool reversed = false) {
  using engine::Mesh;
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<engine::Vec3>(corners.begin(), corners.end()));
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>(4, normal));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0});
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1});
  m.insert_indices(reversed ? engine::Indices::u32({0, 2, 1, 0, 3, 2}) : engine::Indices::u32({0, 1, 2, 0, 2, 3}));
  return m;
}

inline engine::Mesh sphere_mesh(float radius, unsigned sectors, unsigned stacks) {
  using engine::Mesh;
  using engine::Vec3;
  std::vector<Vec3> positions, normals;
  std::vector<float> uvs;
  const float pi = std::numbers::pi_v<float>;
  for (unsigned i = 0; i <= stacks; ++i) {
    const float phi = pi * static_cast<float>(i) / static_cast<float>(stacks);  // from +Y down
    for (unsigned j = 0; j <= sectors; ++j) {
      const float theta = 2 * pi * static_cast<float>(j) / static_cast<float>(sectors);
      const Vec3 n{std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)};
      normals.push_back(n);
      positions.push_back(n * radius);
      uvs.push_back(static_cast<float>(j) / static_cast<float>(sectors));
      uvs.push_back(static_cast<float>(i) / static_cast<float>(stacks));
    }
  }
  std::vector<std::uint32_t> idx;
  for (unsigned i = 0; i < stacks; ++i)
    for (unsigned j = 0; j < sectors; ++j) {
      const std::uint32_t a = i * (sectors + 1) + j, b = a + sectors + 1;
      // Counter-clockwise seen from outside.
      if (i != 0) idx.insert(idx.end(), {a, b, a + 1});
      if (i + 1 != stacks) idx.insert(idx.end(), {a + 1, b, b + 1});
    }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_indices(engine::Indices::u32(std::move(idx)));
  return m;
}

// An axis-aligned box around the origin with outward normals (each face its own four vertices).
inline engine::Mesh box_mesh(engine::Vec3 half) {
  using engine::Mesh;
  using engine::Vec3;
  std::vector<Vec3> positions, normals;
  std::vector<float> uvs;
  std::vector<std::uint32_t> idx;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a)
    for (float s : {1.0f, -1.0f}) {
      const Vec3 n = axes[a] * s, u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
      const auto base = static_cast<std::uint32_t>(positions.size());
      for (auto [du, dv] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
        const Vec3 p = n + u * du + v * dv;
        positions.push_back(p * half);
        normals.push_back(n);
        uvs.push_back((du + 1) * 0.5f);
        uvs.push_back((dv + 1) * 0.5f);
      }
      // Counter-clockwise seen from outside: u x v is +n on the positive faces.
      if (s > 0)
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      else
        idx.insert(idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_indices(engine::Indices::u32(std::move(idx)));
  return m;
}

// A square in the XZ plane facing +Y.
inline engine::Mesh ground_mesh(float half) {
  using engine::Mesh;
  using engine::Vec3;
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION,
                     std::vector<Vec3>{{-half, 0, half}, {half, 0, half}, {half, 0, -half}, {-half, 0, -half}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 1, 0}));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0});
  m.insert_indices(engine::Indices::u16({0, 1, 2, 0, 2, 3}));
  return m;
}
