#pragma once
// Small meshes for render tests: a quad in the XY plane facing +Z and a UV sphere, both with normals
// and first UVs; a quad of any four corners with the attributes the ray-traced scene takes; a large grid
// of quads in a scattered order.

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

// A grid of nx x ny quads in the XY plane facing +Z across [-half_x, half_x] x [-half_y, half_y], each quad
// with its own four vertices, in a chequer of two vertex colours, and the quads in a scattered order
// (quad k of the list is cell k x 37 modulo the count, so that neighbours in the list lie apart).
inline engine::Mesh scattered_grid_mesh(float half_x, float half_y, std::uint32_t nx, std::uint32_t ny) {
  using engine::Mesh;
  using engine::Vec3;
  std::vector<Vec3> positions, normals;
  std::vector<std::array<float, 4>> colors;
  std::vector<std::uint32_t> idx;
  const std::uint32_t n = nx * ny;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t cell = static_cast<std::uint32_t>((std::uint64_t{k} * 37) % n), i = cell % nx, j = cell / nx;
    const float x0 = -half_x + 2 * half_x * i / nx, x1 = -half_x + 2 * half_x * (i + 1) / nx;
    const float y0 = -half_y + 2 * half_y * j / ny, y1 = -half_y + 2 * half_y * (j + 1) / ny;
    const auto base = static_cast<std::uint32_t>(positions.size());
    positions.insert(positions.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
    normals.insert(normals.end(), 4, Vec3{0, 0, 1});
    const std::array<float, 4> c =
        (i + j) % 2 ? std::array<float, 4>{0.9f, 0.6f, 0.2f, 1} : std::array<float, 4>{0.2f, 0.5f, 0.9f, 1};
    colors.insert(colors.end(), 4, c);
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_COLOR, colors);
  m.insert_indices(engine::Indices::u32(std::move(idx)));
  return m;
}
