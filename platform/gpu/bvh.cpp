#include "gpu/bvh.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace gpu::bvh {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Box {
  Vec3 min{kInf, kInf, kInf};
  Vec3 max{-kInf, -kInf, -kInf};
  void grow(const Vec3& p) {
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], p[k]);
      max[k] = std::max(max[k], p[k]);
    }
  }
  void grow(const Box& b) {
    grow(b.min);
    grow(b.max);
  }
  bool empty() const { return min[0] > max[0]; }
  float area() const {
    if (empty()) return 0;
    const float x = max[0] - min[0], y = max[1] - min[1], z = max[2] - min[2];
    return 2 * (x * y + y * z + z * x);
  }
};

// A top-down binned SAH build over primitive boxes. `order` comes back permuted into leaf order.
class Builder {
 public:
  Builder(std::span<const Box> boxes, const BuildOptions& options) : boxes_(boxes), options_(options) {
    centroids_.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (int k = 0; k < 3; ++k) centroids_[i][k] = 0.5f * (boxes[i].min[k] + boxes[i].max[k]);
    order_.resize(boxes.size());
    std::iota(order_.begin(), order_.end(), 0u);
  }

  void build() {
    nodes_.clear();
    nodes_.push_back({});
    depth_ = 0;
    if (order_.empty()) {
      nodes_[0] = Node{{0, 0, 0}, 0, {0, 0, 0}, 0};
      return;
    }
    split(0, 0, static_cast<std::uint32_t>(order_.size()), 0);
  }

  std::vector<Node>& nodes() { return nodes_; }
  const std::vector<std::uint32_t>& order() const { return order_; }
  std::uint32_t depth() const { return depth_; }

 private:
  Box bounds(std::uint32_t begin, std::uint32_t end) const {
    Box b;
    for (std::uint32_t i = begin; i < end; ++i) b.grow(boxes_[order_[i]]);
    return b;
  }

  void make_leaf(std::uint32_t node, const Box& b, std::uint32_t begin, std::uint32_t end) {
    nodes_[node] = Node{b.min, begin, b.max, end - begin};
  }

  void split(std::uint32_t node, std::uint32_t begin, std::uint32_t end, std::uint32_t depth) {
    depth_ = std::max(depth_, depth);
    const Box b = bounds(begin, end);
    const std::uint32_t count = end - begin;
    if (count <= 1 || depth + 1 >= kMaxDepth) return make_leaf(node, b, begin, end);

    Box cb;
    for (std::uint32_t i = begin; i < end; ++i) cb.grow(centroids_[order_[i]]);

    // The cheapest binned split over the three axes.
    const std::uint32_t bins = std::max(2u, options_.bins);
    float best_cost = kInf;
    int best_axis = -1;
    std::uint32_t best_bin = 0;
    std::vector<Box> bin_box(bins), right_box(bins);
    std::vector<std::uint32_t> bin_count(bins);
    for (int axis = 0; axis < 3; ++axis) {
      const float lo = cb.min[axis], extent = cb.max[axis] - cb.min[axis];
      if (!(extent > 0)) continue;
      const float scale = static_cast<float>(bins) / extent;
      std::fill(bin_box.begin(), bin_box.end(), Box{});
      std::fill(bin_count.begin(), bin_count.end(), 0u);
      for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t p = order_[i];
        const auto k = std::min(bins - 1, static_cast<std::uint32_t>((centroids_[p][axis] - lo) * scale));
        bin_box[k].grow(boxes_[p]);
        ++bin_count[k];
      }
      Box acc;
      for (std::uint32_t k = bins; k-- > 1;) {
        acc.grow(bin_box[k]);
        right_box[k] = acc;
      }
      acc = Box{};
      std::uint32_t left = 0;
      for (std::uint32_t k = 0; k + 1 < bins; ++k) {
        acc.grow(bin_box[k]);
        left += bin_count[k];
        const std::uint32_t right = count - left;
        if (left == 0 || right == 0) continue;
        const float cost = acc.area() * static_cast<float>(left) + right_box[k + 1].area() * static_cast<float>(right);
        if (cost < best_cost) {
          best_cost = cost;
          best_axis = axis;
          best_bin = k;
        }
      }
    }

    std::uint32_t mid = 0;
    if (best_axis < 0) {
      // Every centroid in one place: halve the list so that the depth stays logarithmic.
      if (count <= options_.max_leaf_triangles) return make_leaf(node, b, begin, end);
      mid = begin + count / 2;
    } else {
      // Traversal costs one box test against the triangles' one intersection each.
      const float parent_area = b.area();
      const float split_cost = parent_area > 0 ? 1.0f + best_cost / parent_area : kInf;
      if (count <= options_.max_leaf_triangles && split_cost >= static_cast<float>(count))
        return make_leaf(node, b, begin, end);
      const float lo = cb.min[best_axis];
      const float scale = static_cast<float>(bins) / (cb.max[best_axis] - lo);
      auto* first = order_.data() + begin;
      auto* last = order_.data() + end;
      auto* m = std::partition(first, last, [&](std::uint32_t p) {
        const auto k = std::min(bins - 1, static_cast<std::uint32_t>((centroids_[p][best_axis] - lo) * scale));
        return k <= best_bin;
      });
      mid = static_cast<std::uint32_t>(m - order_.data());
      if (mid == begin || mid == end) mid = begin + count / 2;
    }

    const auto left = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({});
    nodes_.push_back({});
    nodes_[node] = Node{b.min, left, b.max, kInnerNode};
    split(left, begin, mid, depth + 1);
    split(left + 1, mid, end, depth + 1);
  }

  std::span<const Box> boxes_;
  BuildOptions options_;
  std::vector<Vec3> centroids_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
  std::uint32_t depth_ = 0;
};

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Blas build_from_positions(std::span<const std::array<Vec3, 3>> tris, const BuildOptions& options) {
  std::vector<Box> boxes(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i)
    for (const auto& p : tris[i]) boxes[i].grow(p);
  Builder b(boxes, options);
  b.build();
  Blas out;
  out.nodes = std::move(b.nodes());
  out.depth = b.depth();
  out.triangles.reserve(tris.size());
  for (std::uint32_t p : b.order()) {
    const auto& t = tris[p];
    out.triangles.push_back(Triangle{t[0], p, sub(t[1], t[0]), 0, sub(t[2], t[0]), 0});
  }
  return out;
}

Vec3 transform_point(const Affine& m, const Vec3& p) {
  Vec3 r;
  for (int k = 0; k < 3; ++k) r[k] = m[k][0] * p[0] + m[k][1] * p[1] + m[k][2] * p[2] + m[k][3];
  return r;
}
Vec3 transform_vector(const Affine& m, const Vec3& v) {
  Vec3 r;
  for (int k = 0; k < 3; ++k) r[k] = m[k][0] * v[0] + m[k][1] * v[1] + m[k][2] * v[2];
  return r;
}

std::optional<Affine> invert(const Affine& m) {
  // In double, so that a scaled and rotated transform round-trips to float precision.
  double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  double inv[3][3];
  inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  Affine out{};
  for (int r = 0; r < 3; ++r) {
    double t = 0;
    for (int c = 0; c < 3; ++c) {
      out[r][c] = static_cast<float>(inv[r][c]);
      t -= inv[r][c] * m[c][3];
    }
    out[r][3] = static_cast<float>(t);
  }
  return out;
}

// The instance record as the shader reads it.
struct InstanceRecord {
  Affine world_to_object;
  Affine object_to_world;
  std::uint32_t root, id, custom, mask;
};
static_assert(sizeof(InstanceRecord) == kInstanceBytes);

InstanceRecord instance_at(const PackedScene& s, std::uint32_t i) {
  InstanceRecord r;
  std::memcpy(&r, s.instances.data() + std::size_t{i} * kInstanceBytes, sizeof r);
  return r;
}

// A direction component of 0 is replaced by a tiny one of the same sign so that the slab test never
// multiplies 0 by infinity.
Vec3 inverse_direction(const Vec3& d) {
  Vec3 r;
  for (int k = 0; k < 3; ++k) {
    const float c = std::fabs(d[k]) < 1e-30f ? std::copysign(1e-30f, d[k]) : d[k];
    r[k] = 1.0f / c;
  }
  return r;
}

// The entry distance of the ray into the box, or +inf when it misses [t_min, t_max]. The exit distance
// is widened by a few ulps so that rounding never drops a box the ray grazes.
float box_entry(const Node& n, const Vec3& o, const Vec3& inv, float t_min, float t_max) {
  float near = t_min, far = t_max;
  for (int k = 0; k < 3; ++k) {
    const float t1 = (n.min[k] - o[k]) * inv[k], t2 = (n.max[k] - o[k]) * inv[k];
    near = std::max(near, std::min(t1, t2));
    far = std::min(far, std::max(t1, t2) * 1.0000004f);
  }
  return near <= far ? near : kInf;
}

// Möller-Trumbore; the same operations as the shader.
bool hit_triangle(const Triangle& tri, const Vec3& o, const Vec3& d, float t_min, float t_max, float& t, float& u,
                  float& v) {
  const Vec3 p = cross(d, tri.e2);
  const float det = dot(tri.e1, p);
  if (det == 0) return false;
  const float inv = 1.0f / det;
  const Vec3 s = sub(o, tri.v0);
  u = dot(s, p) * inv;
  if (u < 0 || u > 1) return false;
  const Vec3 q = cross(s, tri.e1);
  v = dot(d, q) * inv;
  if (v < 0 || u + v > 1) return false;
  t = dot(tri.e2, q) * inv;
  return t >= t_min && t <= t_max;
}

// The one loop of both levels' walks, from `root` (whose box the caller has tested, or not): the nearer
// child first, pending nodes dropped once the ray, shortened by the hits so far (`t_max`, read live), no
// longer reaches them. `leaf(node)` visits a leaf's entries and returns true to end the walk.
template <class Leaf>
void walk_nodes(const PackedScene& s, std::uint32_t root, const Vec3& o, const Vec3& inv, float t_min,
                const float& t_max, Leaf&& leaf) {
  std::uint32_t stack[kMaxDepth];
  std::uint32_t sp = 0;
  std::uint32_t node = root;
  for (;;) {
    const Node& n = s.nodes[node];
    if (n.count == kInnerNode) {
      const float tl = box_entry(s.nodes[n.a], o, inv, t_min, t_max);
      const float tr = box_entry(s.nodes[n.a + 1], o, inv, t_min, t_max);
      const bool hl = tl != kInf, hr = tr != kInf;
      if (hl && hr) {
        const bool left_first = tl <= tr;
        node = left_first ? n.a : n.a + 1;
        stack[sp++] = left_first ? n.a + 1 : n.a;
        continue;
      }
      if (hl || hr) {
        node = hl ? n.a : n.a + 1;
        continue;
      }
    } else if (leaf(n)) {
      return;
    }
    for (;;) {
      if (sp == 0) return;
      node = stack[--sp];
      if (box_entry(s.nodes[node], o, inv, t_min, t_max) != kInf) break;
    }
  }
}

// Walks one bottom-level hierarchy in object space; shortens t_max and fills `best` on a hit. Returns
// whether anything was hit; with `any`, stops at the first hit.
bool walk_blas(const PackedScene& s, std::uint32_t root, const Vec3& o, const Vec3& d, float t_min, float& t_max,
               bool any, Hit* best) {
  bool found = false;
  walk_nodes(s, root, o, inverse_direction(d), t_min, t_max, [&](const Node& n) {
    for (std::uint32_t i = 0; i < n.count; ++i) {
      const Triangle& tri = s.triangles[n.a + i];
      float t, u, v;
      if (!hit_triangle(tri, o, d, t_min, t_max, t, u, v)) continue;
      found = true;
      if (any) return true;
      t_max = t;
      best->triangle = tri.primitive;
      best->u = u;
      best->v = v;
      best->t = t;
    }
    return false;
  });
  return found;
}

std::optional<Hit> walk_scene(const PackedScene& s, const Vec3& o, const Vec3& d, float t_min, float t_max,
                              std::uint32_t mask, bool any) {
  const Vec3 inv = inverse_direction(d);
  std::optional<Hit> best;
  if (box_entry(s.nodes[0], o, inv, t_min, t_max) == kInf) return best;
  walk_nodes(s, 0, o, inv, t_min, t_max, [&](const Node& n) {
    for (std::uint32_t i = 0; i < n.count; ++i) {
      const InstanceRecord r = instance_at(s, n.a + i);
      if ((r.mask & mask) == 0) continue;
      const Vec3 oo = transform_point(r.world_to_object, o), od = transform_vector(r.world_to_object, d);
      Hit h;
      if (!walk_blas(s, r.root, oo, od, t_min, t_max, any, &h)) continue;
      h.instance = r.id;
      h.custom = r.custom;
      best = h;
      if (any) return true;
    }
    return false;
  });
  return best;
}

}  // namespace

std::optional<Blas> build_blas(std::span<const std::byte> vertices, std::span<const std::uint32_t> indices,
                               const BuildOptions& options) {
  if (indices.size() % 3 != 0) return std::nullopt;
  const std::size_t records = vertices.size() / kVertexStride;
  std::vector<std::array<Vec3, 3>> tris(indices.size() / 3);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= records) return std::nullopt;
    std::memcpy(tris[i / 3][i % 3].data(), vertices.data() + std::size_t{indices[i]} * kVertexStride, sizeof(Vec3));
  }
  return build_from_positions(tris, options);
}

Blas build_blas_from_triangles(std::span<const std::array<float, 9>> triangles, const BuildOptions& options) {
  std::vector<std::array<Vec3, 3>> tris(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i)
    for (int k = 0; k < 9; ++k) tris[i][k / 3][k % 3] = triangles[i][k];
  return build_from_positions(tris, options);
}

std::optional<PackedScene> pack_scene(std::span<const Blas> blases, std::span<const Instance> instances) {
  std::vector<Box> boxes(instances.size());
  std::vector<Affine> inverses(instances.size());
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const Instance& in = instances[i];
    if (in.blas >= blases.size()) return std::nullopt;
    auto inv = invert(in.object_to_world);
    if (!inv) return std::nullopt;
    inverses[i] = *inv;
    const Node& root = blases[in.blas].nodes[0];
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner{(c & 1) ? root.max[0] : root.min[0], (c & 2) ? root.max[1] : root.min[1],
                        (c & 4) ? root.max[2] : root.min[2]};
      boxes[i].grow(transform_point(in.object_to_world, corner));
    }
  }
  Builder top(boxes, BuildOptions{.max_leaf_triangles = 1, .bins = 16});
  top.build();

  PackedScene out;
  out.nodes = std::move(top.nodes());
  std::uint32_t blas_depth = 0;
  std::vector<std::uint32_t> roots(blases.size());
  for (std::size_t b = 0; b < blases.size(); ++b) {
    const auto node_base = static_cast<std::uint32_t>(out.nodes.size());
    const auto tri_base = static_cast<std::uint32_t>(out.triangles.size());
    roots[b] = node_base;
    for (Node n : blases[b].nodes) {
      n.a += n.count == kInnerNode ? node_base : tri_base;
      out.nodes.push_back(n);
    }
    out.triangles.insert(out.triangles.end(), blases[b].triangles.begin(), blases[b].triangles.end());
    blas_depth = std::max(blas_depth, blases[b].depth);
  }
  if (top.depth() + 1 > kMaxDepth || blas_depth + 1 > kMaxDepth) return std::nullopt;
  out.depth = top.depth() + 1 + blas_depth;

  out.instance_count = static_cast<std::uint32_t>(instances.size());
  out.instances.resize(instances.size() * kInstanceBytes);
  std::size_t slot = 0;
  for (std::uint32_t i : top.order()) {
    const Instance& in = instances[i];
    const InstanceRecord r{inverses[i], in.object_to_world, roots[in.blas], i, in.custom, in.mask};
    std::memcpy(out.instances.data() + slot++ * kInstanceBytes, &r, sizeof r);
  }
  return out;
}

std::optional<Hit> trace_nearest(const PackedScene& scene, Vec3 origin, Vec3 direction, float t_min, float t_max,
                                 std::uint32_t mask) {
  return walk_scene(scene, origin, direction, t_min, t_max, mask, false);
}

bool trace_any(const PackedScene& scene, Vec3 origin, Vec3 direction, float t_min, float t_max, std::uint32_t mask) {
  return walk_scene(scene, origin, direction, t_min, t_max, mask, true).has_value();
}

}  // namespace gpu::bvh
