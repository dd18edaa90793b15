#include "gpu/bvh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace gpu::bvh {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kMaxBins = 32;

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
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], b.min[k]);
      max[k] = std::max(max[k], b.max[k]);
    }
  }
  bool empty() const { return min[0] > max[0]; }
  float area() const {
    if (empty()) return 0;
    const float x = max[0] - min[0], y = max[1] - min[1], z = max[2] - min[2];
    return 2 * (x * y + y * z + z * x);
  }
};

// Four lanes of floats or of 32-bit masks (GCC and Clang vector extensions: one SSE or NEON register).
using F4 = float __attribute__((vector_size(16)));
using M4 = std::int32_t __attribute__((vector_size(16)));

F4 load(const std::array<float, 4>& a) {
  F4 v;
  std::memcpy(&v, a.data(), sizeof v);
  return v;
}
F4 splat(float x) { return F4{x, x, x, x}; }
// The same selections as std::min and std::max, lane by lane.
F4 min4(F4 a, F4 b) { return b < a ? b : a; }
F4 max4(F4 a, F4 b) { return a < b ? b : a; }
// A box in two registers (lane 3 unused), for the builder's loops over primitives: the same minima and
// maxima as Box::grow, four lanes at a time.
struct Box4 {
  F4 lo = splat(kInf), hi = splat(-kInf);
  static Box4 of(const Box& b) { return {F4{b.min[0], b.min[1], b.min[2], 0}, F4{b.max[0], b.max[1], b.max[2], 0}}; }
  void grow(const Box4& b) {
    lo = min4(lo, b.lo);
    hi = max4(hi, b.hi);
  }
  void grow(F4 p) {
    lo = min4(lo, p);
    hi = max4(hi, p);
  }
  Box box() const { return Box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}}; }
  float extent(int axis) const { return hi[axis] - lo[axis]; }
};

// A node of the binary tree the builder makes before it is collapsed into eight-wide nodes.
struct BinaryNode {
  Box box;
  std::uint32_t left = 0, right = 0;   // children of an inner node
  std::uint32_t begin = 0, count = 0;  // a leaf's primitives in the builder's order; count 0: inner
  std::uint32_t height = 0;            // levels below it
};

// Levels of halving that bring `count` primitives down to leaves of at most `leaf`.
std::uint32_t levels_to_leaves(std::uint32_t count, std::uint32_t leaf) {
  std::uint32_t levels = 0;
  for (std::uint64_t reach = leaf; reach < count; reach *= 2) ++levels;
  return levels;
}

// A top-down binned SAH build over primitive boxes into a binary tree, collapsed into eight-wide nodes.
// `order` comes back permuted into leaf order.
class Builder {
 public:
  Builder(std::span<const Box> boxes, const BuildOptions& options)
      : leaf_(std::clamp(options.max_leaf_triangles, 1u, kBlockWidth)), bins_(std::clamp(options.bins, 2u, kMaxBins)) {
    boxes_.resize(boxes.size());
    centroids_.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      boxes_[i] = Box4::of(boxes[i]);
      centroids_[i] = splat(0.5f) * (boxes_[i].lo + boxes_[i].hi);
    }
    order_.resize(boxes.size());
    std::iota(order_.begin(), order_.end(), 0u);
    bin_index_.resize(boxes.size());
  }

  // The binary tree over every primitive given (none when there are none); its root is node 0.
  void build() {
    binary_.clear();
    if (order_.empty()) return;
    binary_.reserve(2 * order_.size() / leaf_ + 1);
    Box4 b, cb;
    for (std::uint32_t i = 0; i < order_.size(); ++i) {
      b.grow(boxes_[i]);
      cb.grow(centroids_[i]);
    }
    split(0, static_cast<std::uint32_t>(order_.size()), 0, b, cb);
  }

  // Eight-wide nodes over the binary tree, parents before children. `leaf(node)` makes a leaf's child
  // word from the binary leaf. `depth` and `stack` come back as Blas::depth and Blas::stack.
  template <class Leaf>
  std::vector<Node> collapse(Leaf&& leaf, std::uint32_t& depth, std::uint32_t& stack) const {
    std::vector<Node> nodes(1);
    depth = stack = 0;
    if (binary_.empty()) return nodes;
    if (binary_[0].count) {
      set_slot(nodes[0], 0, binary_[0].box, leaf(binary_[0]));
      return nodes;
    }
    nodes.reserve(binary_.size() / 2 + 1);
    emit(nodes, layouts(), 0, 0, kMaxStack, 0, 0, leaf, depth, stack);
    return nodes;
  }

  const std::vector<std::uint32_t>& order() const { return order_; }

  static void set_slot(Node& n, std::uint32_t slot, const Box& b, std::uint32_t child) {
    for (int k = 0; k < 3; ++k) {
      n.bounds[2 * k][slot] = b.min[k];
      n.bounds[2 * k + 1][slot] = b.max[k];
    }
    n.child[slot] = child;
  }

 private:
  std::uint32_t make_leaf(std::uint32_t begin, std::uint32_t end, const Box4& b) {
    binary_.push_back(BinaryNode{b.box(), 0, 0, begin, end - begin, 0});
    return static_cast<std::uint32_t>(binary_.size() - 1);
  }

  // Node over order_[begin, end) with box `b` and centroid box `cb`; returns its index.
  std::uint32_t split(std::uint32_t begin, std::uint32_t end, std::uint32_t depth, const Box4& b, const Box4& cb) {
    const std::uint32_t count = end - begin;
    if (count <= leaf_) return make_leaf(begin, end, b);

    // The cheapest binned split over the three axes, in one pass over the primitives. A leaf costs one
    // block of up to `leaf_` triangles, tested together. Each bin keeps the box of its primitives and
    // that of their centroids, so the chosen split's sides come from its bins.
    auto& bins = bins_scratch_;
    float lo[3], scale[3];
    for (int axis = 0; axis < 3; ++axis) {
      lo[axis] = cb.lo[axis];
      const float extent = cb.extent(axis);
      scale[axis] = extent > 0 ? static_cast<float>(bins_) / extent : 0;
    }
    const auto bin_of = [&](std::uint32_t p, int axis) {
      const float f = (centroids_[p][axis] - lo[axis]) * scale[axis];
      return f > 0 ? std::min(bins_ - 1, static_cast<std::uint32_t>(std::min(f, float(kMaxBins)))) : 0u;
    };
    for (auto& axis_bins : bins) std::fill_n(axis_bins.begin(), bins_, Bin{});
    for (std::uint32_t i = begin; i < end; ++i) {
      const std::uint32_t p = order_[i];
      for (int axis = 0; axis < 3; ++axis) {
        const std::uint32_t k = bin_of(p, axis);
        bin_index_[p][axis] = static_cast<std::uint8_t>(k);
        Bin& bin = bins[axis][k];
        bin.box.grow(boxes_[p]);
        bin.centroids.grow(centroids_[p]);
        ++bin.count;
      }
    }
    const auto blocks = [&](std::uint32_t n) { return static_cast<float>((n + leaf_ - 1) / leaf_); };
    float best_cost = kInf;
    int best_axis = -1;
    std::uint32_t best_bin = 0;
    for (int axis = 0; axis < 3; ++axis) {
      if (scale[axis] == 0) continue;
      auto& right_area = right_area_scratch_;
      auto& right_count = right_count_scratch_;
      Box4 acc;
      std::uint32_t n = 0;
      for (std::uint32_t k = bins_; k-- > 1;) {
        acc.grow(bins[axis][k].box);
        n += bins[axis][k].count;
        right_area[k] = acc.box().area();
        right_count[k] = n;
      }
      acc = Box4{};
      n = 0;
      for (std::uint32_t k = 0; k + 1 < bins_; ++k) {
        acc.grow(bins[axis][k].box);
        n += bins[axis][k].count;
        if (n == 0 || right_count[k + 1] == 0) continue;
        const float cost = acc.box().area() * blocks(n) + right_area[k + 1] * blocks(right_count[k + 1]);
        if (cost < best_cost) {
          best_cost = cost;
          best_axis = axis;
          best_bin = k;
        }
      }
    }

    auto* first = order_.data() + begin;
    auto* last = order_.data() + end;
    std::uint32_t mid = 0;
    Box4 lb, lcb, rb, rcb;
    // Deep in the tree, or where no binned split separates the primitives, the list is halved (along
    // the widest centroid extent when there is one) so that the depth stays within kMaxDepth.
    if (best_axis < 0 || depth + 1 + levels_to_leaves(count, leaf_) >= kMaxDepth) {
      mid = begin + count / 2;
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (cb.extent(k) > cb.extent(axis)) axis = k;
      if (cb.hi[axis] > cb.lo[axis])
        std::nth_element(first, order_.data() + mid, last,
                         [&](std::uint32_t x, std::uint32_t y) { return centroids_[x][axis] < centroids_[y][axis]; });
      for (std::uint32_t i = begin; i < mid; ++i) {
        lb.grow(boxes_[order_[i]]);
        lcb.grow(centroids_[order_[i]]);
      }
      for (std::uint32_t i = mid; i < end; ++i) {
        rb.grow(boxes_[order_[i]]);
        rcb.grow(centroids_[order_[i]]);
      }
    } else {
      mid = static_cast<std::uint32_t>(
          std::partition(first, last, [&](std::uint32_t p) { return bin_index_[p][best_axis] <= best_bin; }) -
          order_.data());
      for (std::uint32_t k = 0; k < bins_; ++k) {
        const Bin& bin = bins[best_axis][k];
        (k <= best_bin ? lb : rb).grow(bin.box);
        (k <= best_bin ? lcb : rcb).grow(bin.centroids);
      }
    }

    const auto node = static_cast<std::uint32_t>(binary_.size());
    binary_.push_back(BinaryNode{b.box(), 0, 0, 0, 0, 0});
    const std::uint32_t left = split(begin, mid, depth + 1, lb, lcb);
    const std::uint32_t right = split(mid, end, depth + 1, rb, rcb);
    binary_[node].left = left;
    binary_[node].right = right;
    binary_[node].height = 1 + std::max(binary_[left].height, binary_[right].height);
    return node;
  }

  // How each binary subtree is best laid out in at most i slots of a wide node (i = 1 to kNodeWidth),
  // by the summed box area of the wide nodes it makes (what a walk pays for them; the leaves are the
  // same whichever the layout): as one slot, or its two sides spread over up to i slots.
  struct Layout {
    std::array<float, kNodeWidth + 1> cost;
    std::array<std::uint8_t, kNodeWidth + 1> slots;  // slots taken; 1: the subtree is one slot
    std::array<std::uint8_t, kNodeWidth + 1> left;   // of them, the slots of its left side
  };

  // Children come after their parents, so one pass from the last node up has every child's layout first.
  std::vector<Layout> layouts() const {
    std::vector<Layout> out(binary_.size());
    for (std::size_t b = binary_.size(); b-- > 0;) {
      const BinaryNode& n = binary_[b];
      Layout& o = out[b];
      if (n.count) {
        o.cost.fill(0), o.slots.fill(1), o.left.fill(0);
        continue;
      }
      const Layout &l = out[n.left], &r = out[n.right];
      std::array<float, kNodeWidth + 1> spread;
      std::array<std::uint8_t, kNodeWidth + 1> split;
      // One slot to the left side where no cost compares (boxes reaching infinity or not a number).
      spread.fill(kInf), split.fill(1);
      for (std::uint32_t j = 2; j <= kNodeWidth; ++j)
        for (std::uint32_t k = 1; k < j; ++k)
          if (const float c = l.cost[k] + r.cost[j - k]; c < spread[j]) spread[j] = c, split[j] = std::uint8_t(k);
      o.cost[1] = n.box.area() + spread[kNodeWidth], o.slots[1] = 1, o.left[1] = 0;
      for (std::uint32_t i = 2; i <= kNodeWidth; ++i) {
        if (spread[i] < o.cost[i - 1]) {
          o.cost[i] = spread[i], o.slots[i] = std::uint8_t(i), o.left[i] = split[i];
        } else {
          o.cost[i] = o.cost[i - 1], o.slots[i] = o.slots[i - 1], o.left[i] = o.left[i - 1];
        }
      }
      // A wide node over this subtree takes its best spread over all its slots.
      o.slots[0] = 0, o.left[0] = split[kNodeWidth];
    }
    return out;
  }

  // Appends the slots that subtree `b` takes when laid out in at most `room` of them.
  void gather(const std::vector<Layout>& layouts, std::uint32_t b, std::uint32_t room, std::uint32_t* kids,
              std::uint32_t& n) const {
    const Layout& l = layouts[b];
    if (binary_[b].count || l.slots[room] == 1) {
      kids[n++] = b;
      return;
    }
    const std::uint32_t used = l.slots[room], left = l.left[room];
    gather(layouts, binary_[b].left, left, kids, n);
    gather(layouts, binary_[b].right, used - left, kids, n);
  }

  // Fills node `at` from the inner binary node `b`: the subtrees of its layout (see Layout). A walk keeps
  // at most (children - 1) entries pending at a node, so the layout is taken only where what is left of
  // `budget` below still covers the heights of the subtrees (a binary subtree of height h needs h);
  // elsewhere b's two children, then, while there is room, the children of the largest inner one among
  // them in its place, each opened only while the budget allows.
  template <class Leaf>
  void emit(std::vector<Node>& nodes, const std::vector<Layout>& layouts, std::uint32_t at, std::uint32_t b,
            std::uint32_t budget, std::uint32_t level, std::uint32_t pending, Leaf& leaf, std::uint32_t& depth,
            std::uint32_t& stack) const {
    std::uint32_t kids[kNodeWidth];
    std::uint32_t n = 0;
    const std::uint32_t left = layouts[b].left[0];
    gather(layouts, binary_[b].left, left, kids, n);
    gather(layouts, binary_[b].right, kNodeWidth - left, kids, n);
    std::uint32_t tallest = 0;
    for (std::uint32_t k = 0; k < n; ++k) tallest = std::max(tallest, binary_[kids[k]].height);
    if (budget < n - 1 + tallest) {
      kids[0] = binary_[b].left, kids[1] = binary_[b].right;
      n = 2;
      while (n < kNodeWidth) {
        int open = -1;
        for (std::uint32_t k = 0; k < n; ++k) {
          const BinaryNode& c = binary_[kids[k]];
          if (c.count) continue;
          std::uint32_t highest = std::max(binary_[c.left].height, binary_[c.right].height);
          for (std::uint32_t j = 0; j < n; ++j)
            if (j != k) highest = std::max(highest, binary_[kids[j]].height);
          if (budget < n + highest) continue;  // budget - ((n + 1) - 1) must cover every subtree
          if (open < 0 || c.box.area() > binary_[kids[open]].box.area()) open = static_cast<int>(k);
        }
        if (open < 0) break;
        const BinaryNode& c = binary_[kids[open]];
        kids[open] = c.left;
        kids[n++] = c.right;
      }
    }
    depth = std::max(depth, level);
    stack = std::max(stack, pending + n - 1);
    for (std::uint32_t k = 0; k < n; ++k) {
      const BinaryNode& c = binary_[kids[k]];
      if (c.count) {
        set_slot(nodes[at], k, c.box, leaf(c));
        continue;
      }
      const auto child = static_cast<std::uint32_t>(nodes.size());
      nodes.emplace_back();
      set_slot(nodes[at], k, c.box, child);
      emit(nodes, layouts, child, kids[k], budget - (n - 1), level + 1, pending + n - 1, leaf, depth, stack);
    }
  }

  struct Bin {
    Box4 box, centroids;
    std::uint32_t count = 0;
  };

  std::vector<Box4> boxes_;
  std::uint32_t leaf_, bins_;
  // Per-split scratch, reused down the recursion (each split is done with it before it recurses).
  std::array<std::array<Bin, kMaxBins>, 3> bins_scratch_;
  // Each primitive's bin on each axis in the split being made, for its partition.
  std::vector<std::array<std::uint8_t, 3>> bin_index_;
  std::array<float, kMaxBins> right_area_scratch_;
  std::array<std::uint32_t, kMaxBins> right_count_scratch_;
  std::vector<F4> centroids_;
  std::vector<std::uint32_t> order_;
  std::vector<BinaryNode> binary_;
};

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

// Lane `lane` of `block` holds triangle `primitive` with corners a, b, c.
void set_lane(TriangleBlock& block, std::uint32_t lane, std::uint32_t primitive, const Vec3& a, const Vec3& b,
              const Vec3& c) {
  for (int k = 0; k < 3; ++k) {
    block.rows[kV0X + k][lane] = a[k];
    block.rows[kE1X + k][lane] = b[k] - a[k];
    block.rows[kE2X + k][lane] = c[k] - a[k];
  }
  block.primitive[lane] = primitive;
}

// The box of the triangles a block holds.
Box block_box(const TriangleBlock& block) {
  Box b;
  for (std::uint32_t lane = 0; lane < kBlockWidth && block.primitive[lane] != kNoPrimitive; ++lane) {
    const Vec3 v0{block.rows[kV0X][lane], block.rows[kV0Y][lane], block.rows[kV0Z][lane]};
    b.grow(v0);
    for (const std::uint32_t edge : {kE1X, kE2X})
      b.grow(
          Vec3{v0[0] + block.rows[edge][lane], v0[1] + block.rows[edge + 1][lane], v0[2] + block.rows[edge + 2][lane]});
  }
  return b;
}

// The box of what a node's slots hold.
Box node_box(const Node& n) {
  Box b;
  for (std::uint32_t k = 0; k < kNodeWidth; ++k) {
    if (n.child[k] == kEmptyChild) continue;
    b.grow(Vec3{n.bounds[kMinX][k], n.bounds[kMinY][k], n.bounds[kMinZ][k]});
    b.grow(Vec3{n.bounds[kMaxX][k], n.bounds[kMaxY][k], n.bounds[kMaxZ][k]});
  }
  return b;
}

Blas build_from_positions(std::span<const std::array<Vec3, 3>> tris, const BuildOptions& options) {
  std::vector<Box> boxes(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i)
    for (const auto& p : tris[i]) boxes[i].grow(p);
  Builder builder(boxes, options);
  builder.build();
  Blas out;
  out.triangle_count = static_cast<std::uint32_t>(tris.size());
  const auto& order = builder.order();
  out.nodes = builder.collapse(
      [&](const BinaryNode& leaf) {
        TriangleBlock& block = out.blocks.emplace_back();
        for (std::uint32_t lane = 0; lane < leaf.count; ++lane) {
          const std::uint32_t p = order[leaf.begin + lane];
          set_lane(block, lane, p, tris[p][0], tris[p][1], tris[p][2]);
        }
        return kLeafBit | static_cast<std::uint32_t>(out.blocks.size() - 1);
      },
      out.depth, out.stack);
  return out;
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

std::uint32_t bits_of(M4 m) {
#if defined(__SSE__)
  return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
  return (m[0] & 1u) | (m[1] & 2u) | (m[2] & 4u) | (m[3] & 8u);
#endif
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

// A ray in the frame of one level's walk, its components in every lane. `near_row[k]` is the bounds row
// the ray enters a box through on axis k (the min row where the direction is positive), `far_row[k]` the
// one it leaves through: the same slab distances as the smaller and larger of the two, picked once.
struct Ray4 {
  F4 o[3], d[3], inv[3];
  float t_min;
  std::uint32_t near_row[3], far_row[3];
  // Whether an identity transform gives this ray back but for the sign of a zero in its origin: the
  // origin and direction finite and no direction component zero, so that each x * 1 + 0 * y + 0 * z
  // is x (and the transform's + 0 turns a -0 of the origin into +0).
  bool identity_keeps;
  Ray4(const Vec3& origin, const Vec3& direction, float t_min_) : t_min(t_min_) {
    const Vec3 i = inverse_direction(direction);
    identity_keeps = true;
    for (int k = 0; k < 3; ++k) {
      o[k] = splat(origin[k]), d[k] = splat(direction[k]), inv[k] = splat(i[k]);
      // From the sign bit itself: a branch on it would be a coin toss per ray.
      const auto negative = static_cast<std::uint32_t>(std::signbit(i[k]));
      near_row[k] = 2 * k + negative;
      far_row[k] = 2 * k + 1 - negative;
      identity_keeps &= std::isfinite(origin[k]) & std::isfinite(direction[k]) & (direction[k] != 0);
    }
  }
  // The ray as transform_point() and transform_vector() move it by kIdentity (identity_keeps holds):
  // the same but for the origin's zeros, without the products and the divisions on the way in.
  Ray4 under_identity() const {
    Ray4 r = *this;
    for (auto& c : r.o) c += splat(0.0f);
    return r;
  }
};

// The entry distances of the ray into four of a node's boxes (the slots from `first` on), and in `hit`
// the ones it meets within [t_min, t_max]. The exit distance is widened by a few ulps so that rounding
// never drops a box the ray grazes.
[[gnu::always_inline]] inline F4 four_entries(const Node& n, std::uint32_t first, const Ray4& r, float t_max,
                                              std::uint32_t& hit) {
  const auto slab = [&](int k, const std::uint32_t* rows) {
    F4 b;
    std::memcpy(&b, n.bounds[rows[k]].data() + first, sizeof b);
    return (b - r.o[k]) * r.inv[k];
  };
  const F4 widen = splat(1.0000004f);
  const F4 near = max4(max4(max4(splat(r.t_min), slab(0, r.near_row)), slab(1, r.near_row)), slab(2, r.near_row));
  const F4 far = min4(min4(min4(splat(t_max), slab(0, r.far_row) * widen), slab(1, r.far_row) * widen),
                      slab(2, r.far_row) * widen);
  M4 child;
  std::memcpy(&child, n.child.data() + first, sizeof child);
  hit = bits_of((near <= far) & (child != M4{-1, -1, -1, -1}));
  return near;
}

// The entry distances into a node's eight boxes by slot, four at a time, in `near`; the slots met in
// the bits of the result.
[[gnu::always_inline]] inline std::uint32_t node_entry(const Node& n, const Ray4& r, float t_max, float* near) {
  std::uint32_t low, high;
  const F4 a = four_entries(n, 0, r, t_max, low), b = four_entries(n, 4, r, t_max, high);
  std::memcpy(near, &a, sizeof a);
  std::memcpy(near + 4, &b, sizeof b);
  return low | high << 4;
}

F4 load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// The number of bits set in each byte value.
constexpr auto kBitCount = [] {
  std::array<std::uint8_t, 256> n{};
  for (std::uint32_t b = 1; b < 256; ++b) n[b] = static_cast<std::uint8_t>(n[b >> 1] + (b & 1));
  return n;
}();

// Möller-Trumbore over a block's four lanes, the same operations as the shader: the lane of the nearest
// hit with t in [t_min, t_max] (its t, u, v), or -1.
[[gnu::always_inline]] inline int hit_block(const TriangleBlock& b, const Ray4& r, float t_max, float& t, float& u,
                                            float& v) {
  const auto row = [&](std::uint32_t k) { return load(b.rows[k]); };
  const F4 e1x = row(kE1X), e1y = row(kE1Y), e1z = row(kE1Z), e2x = row(kE2X), e2y = row(kE2Y), e2z = row(kE2Z);
  const F4 px = r.d[1] * e2z - r.d[2] * e2y, py = r.d[2] * e2x - r.d[0] * e2z, pz = r.d[0] * e2y - r.d[1] * e2x;
  const F4 det = e1x * px + e1y * py + e1z * pz;
  const F4 inv = splat(1.0f) / det;
  const F4 sx = r.o[0] - row(kV0X), sy = r.o[1] - row(kV0Y), sz = r.o[2] - row(kV0Z);
  const F4 u4 = (sx * px + sy * py + sz * pz) * inv;
  const F4 qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
  const F4 v4 = (r.d[0] * qx + r.d[1] * qy + r.d[2] * qz) * inv;
  const F4 t4 = (e2x * qx + e2y * qy + e2z * qz) * inv;
  const F4 zero = splat(0), one = splat(1);
  const M4 valid = (det != zero) & (u4 >= zero) & (u4 <= one) & (v4 >= zero) & (u4 + v4 <= one) &
                   (t4 >= splat(r.t_min)) & (t4 <= splat(t_max));
  std::uint32_t bits = bits_of(valid);
  if (!bits) return -1;
  int best = std::countr_zero(bits);
  for (bits &= bits - 1; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    if (t4[k] < t4[best]) best = k;
  }
  t = t4[best], u = u4[best], v = v4[best];
  return best;
}

// The one loop of both levels' walks, from the inner node `root`: the children a node's boxes meet,
// nearest first, the farther ones pending; pending ones are dropped once the ray, shortened by the hits
// so far (`t_max`, read live), no longer reaches them. `leaf(index)` visits a leaf and returns true to
// end the walk. Whether the next child is a leaf is asked where it was chosen (each way of choosing
// has its own branch, which predicts better than one shared at the loop's head).
template <class Leaf>
void walk_nodes(const PackedScene& s, std::uint32_t root, const Ray4& r, const float& t_max, Leaf&& leaf) {
  struct Pending {
    std::uint32_t ref;
    float t;
  };
  Pending stack[kMaxStack + 1];  // the next node is written one above the pending ones
  std::uint32_t sp = 0;
  std::uint32_t ref = root;
  for (;;) {
    {  // `ref` is an inner node
      const Node& n = s.nodes[ref];
      alignas(16) float near[kNodeWidth];
      std::uint32_t hit = node_entry(n, r, t_max, near);
      if (hit) {
        const int first = std::countr_zero(hit);
        const std::uint32_t rest = hit & (hit - 1);
        if (!rest) {
          ref = n.child[first];
          if (ref & kLeafBit) goto visit_leaf;
          continue;
        }
        if (!(rest & (rest - 1))) {  // two met: the nearer next (the lower slot on a tie), the other pending
          const int second = std::countr_zero(rest);
          const bool swap = near[second] < near[first];
          const int next = swap ? second : first, later = swap ? first : second;
          stack[sp++] = Pending{n.child[later], near[later]};
          ref = n.child[next];
          if (ref & kLeafBit) goto visit_leaf;
          continue;
        }
        // Three or more met: each one's place by its rank among them (the met slots nearer, or as near
        // and lower), the nearest on top, where it is taken from as the next node.
        const F4 low = load4(near), high = load4(near + 4);
        const std::uint32_t m = kBitCount[hit];
        for (std::uint32_t bits = hit; bits; bits &= bits - 1) {
          const int k = std::countr_zero(bits);
          const F4 x = splat(near[k]);
          const std::uint32_t nearer = bits_of(low < x) | bits_of(high < x) << 4;
          const std::uint32_t as_near = bits_of(low == x) | bits_of(high == x) << 4;
          const std::uint32_t rank = kBitCount[hit & (nearer | (as_near & ((1u << k) - 1)))];
          stack[sp + m - 1 - rank] = Pending{n.child[k], near[k]};
        }
        sp += m - 1;
        ref = stack[sp].ref;
        if (ref & kLeafBit) goto visit_leaf;
        continue;
      }
    }
  pop:
    for (;;) {
      if (sp == 0) return;
      const Pending& p = stack[--sp];
      if (p.t <= t_max) {
        ref = p.ref;
        break;
      }
    }
    if (!(ref & kLeafBit)) continue;
  visit_leaf:
    if (leaf(ref & ~kLeafBit)) return;
    goto pop;
  }
}

// Walks one bottom-level hierarchy in object space; shortens t_max and fills `best` on a hit. Returns
// whether anything was hit; with `any`, stops at the first hit.
bool walk_blas(const PackedScene& s, std::uint32_t root, const Ray4& r, float& t_max, bool any, Hit* best) {
  bool found = false;
  walk_nodes(s, root, r, t_max, [&](std::uint32_t block) {
    const TriangleBlock& b = s.blocks[block];
    float t, u, v;
    const int lane = hit_block(b, r, t_max, t, u, v);
    if (lane < 0) return false;
    found = true;
    if (any) return true;
    t_max = t;
    best->triangle = b.primitive[lane];
    best->u = u;
    best->v = v;
    best->t = t;
    return false;
  });
  return found;
}

std::optional<Hit> walk_scene(const PackedScene& s, const Vec3& o, const Vec3& d, float t_min, float t_max,
                              std::uint32_t mask, bool any) {
  std::optional<Hit> best;
  const Ray4 r(o, d, t_min);
  const auto visit = [&](std::uint32_t instance) {
    InstanceRecord rec;
    std::memcpy(&rec, s.instances.data() + std::size_t{instance} * kInstanceBytes, sizeof rec);
    if ((rec.mask & mask) == 0) return false;
    const Ray4 local =
        r.identity_keeps && std::memcmp(&rec.world_to_object, &kIdentity, sizeof kIdentity) == 0
            ? r.under_identity()
            : Ray4(transform_point(rec.world_to_object, o), transform_vector(rec.world_to_object, d), t_min);
    Hit h;
    if (!walk_blas(s, rec.root, local, t_max, any, &h)) return false;
    h.instance = rec.id;
    h.custom = rec.custom;
    best = h;
    return any;
  };
  // A top level of one instance: which record the ray goes on to is known before the root's box test
  // ends, so its move into the instance's frame need not wait for the test.
  const Node& root = s.nodes[0];
  if (root.child[0] != kEmptyChild && (root.child[0] & kLeafBit) && root.child[1] == kEmptyChild) {
    alignas(16) float near[kNodeWidth];
    if (node_entry(root, r, t_max, near)) visit(root.child[0] & ~kLeafBit);
    return best;
  }
  walk_nodes(s, 0, r, t_max, visit);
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

std::optional<Blas> refit_blas(const Blas& shape, std::span<const std::array<float, 9>> triangles) {
  if (triangles.size() != shape.triangle_count || shape.nodes.empty()) return std::nullopt;
  Blas out = shape;
  for (auto& block : out.blocks) {
    for (std::uint32_t lane = 0; lane < kBlockWidth && block.primitive[lane] != kNoPrimitive; ++lane) {
      const std::uint32_t p = block.primitive[lane];
      if (p >= triangles.size()) return std::nullopt;
      const auto& t = triangles[p];
      set_lane(block, lane, p, {t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]});
    }
  }
  // Children come after their parent, so a walk from the last node to the first meets them first.
  for (std::size_t n = out.nodes.size(); n-- > 0;) {
    Node& node = out.nodes[n];
    for (std::uint32_t k = 0; k < kNodeWidth; ++k) {
      const std::uint32_t child = node.child[k];
      if (child == kEmptyChild) continue;
      const std::uint32_t index = child & ~kLeafBit;
      if (child & kLeafBit) {
        if (index >= out.blocks.size()) return std::nullopt;
        Builder::set_slot(node, k, block_box(out.blocks[index]), child);
      } else {
        if (index <= n || index >= out.nodes.size()) return std::nullopt;
        Builder::set_slot(node, k, node_box(out.nodes[index]), child);
      }
    }
  }
  return out;
}

namespace {

// Writes `blas` over the scene's nodes and blocks at `at` and notes its bounds and sizes there.
void place_blas(PackedScene& s, PackedBlas& at, const Blas& blas) {
  at.node_count = static_cast<std::uint32_t>(std::max<std::size_t>(blas.nodes.size(), 1));
  at.block_count = static_cast<std::uint32_t>(blas.blocks.size());
  Node* out = s.nodes.data() + at.node_base;
  if (blas.nodes.empty()) *out = Node{};
  for (Node n : blas.nodes) {
    for (auto& c : n.child)
      if (c != kEmptyChild) c += (c & kLeafBit) ? at.block_base : at.node_base;
    *out++ = n;
  }
  std::copy(blas.blocks.begin(), blas.blocks.end(), s.blocks.begin() + at.block_base);
  const Box b = blas.nodes.empty() ? Box{} : node_box(blas.nodes[0]);
  at.min = b.min, at.max = b.max;
  at.depth = blas.depth, at.stack = blas.stack;
}

}  // namespace

std::optional<PackedScene> pack_scene(std::span<const Blas> blases, std::span<const Instance> instances) {
  PackedScene out;
  std::size_t nodes = 1, blocks = 0;
  for (const Blas& b : blases) {
    if (b.stack > kMaxStack) return std::nullopt;
    nodes += std::max<std::size_t>(b.nodes.size(), 1);
    blocks += b.blocks.size();
  }
  out.nodes.resize(nodes);
  out.blocks.resize(blocks);
  out.blases.resize(blases.size());
  std::uint32_t node_base = 1, block_base = 0;
  for (std::size_t b = 0; b < blases.size(); ++b) {
    PackedBlas& at = out.blases[b];
    at.node_base = node_base, at.block_base = block_base;
    place_blas(out, at, blases[b]);
    node_base += at.node_count, block_base += at.block_count;
  }
  out.bottom_end = node_base;
  if (!repack_instances(out, instances)) return std::nullopt;
  return out;
}

bool replace_blas(PackedScene& scene, std::uint32_t index, const Blas& blas) {
  if (index >= scene.blases.size() || blas.stack > kMaxStack) return false;
  PackedBlas& at = scene.blases[index];
  if (std::max<std::size_t>(blas.nodes.size(), 1) != at.node_count || blas.blocks.size() != at.block_count)
    return false;
  place_blas(scene, at, blas);
  return true;
}

bool repack_instances(PackedScene& scene, std::span<const Instance> instances) {
  // The top level spans the instances that hold triangles; the others can never be hit.
  std::vector<Box> boxes;
  std::vector<std::uint32_t> spanned;
  std::vector<Affine> inverses(instances.size());
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const Instance& in = instances[i];
    if (in.blas >= scene.blases.size()) return false;
    auto inv = invert(in.object_to_world);
    if (!inv) return false;
    inverses[i] = *inv;
    const PackedBlas& local = scene.blases[in.blas];
    if (local.min[0] > local.max[0]) continue;
    Box world;
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner{(c & 1) ? local.max[0] : local.min[0], (c & 2) ? local.max[1] : local.min[1],
                        (c & 4) ? local.max[2] : local.min[2]};
      world.grow(transform_point(in.object_to_world, corner));
    }
    boxes.push_back(world);
    spanned.push_back(static_cast<std::uint32_t>(i));
  }
  Builder top(boxes, BuildOptions{.max_leaf_triangles = 1, .bins = 16});
  top.build();
  std::uint32_t top_depth = 0, top_stack = 0;
  std::vector<std::uint32_t> record_of;  // the top level's leaves in order: indices into `spanned`
  std::vector<Node> top_nodes = top.collapse(
      [&](const BinaryNode& leaf) {
        record_of.push_back(top.order()[leaf.begin]);
        return kLeafBit | static_cast<std::uint32_t>(record_of.size() - 1);
      },
      top_depth, top_stack);
  if (top_stack > kMaxStack) return false;
  // Node k of the top level but the root lies at bottom_end + k - 1.
  for (Node& n : top_nodes)
    for (auto& c : n.child)
      if (c != kEmptyChild && !(c & kLeafBit)) c += scene.bottom_end - 1;

  // Records in the top level's leaf order, then those of the instances it leaves out.
  std::vector<bool> placed(instances.size());
  std::vector<std::uint32_t> order;
  for (const std::uint32_t k : record_of) {
    order.push_back(spanned[k]);
    placed[spanned[k]] = true;
  }
  for (std::uint32_t i = 0; i < instances.size(); ++i)
    if (!placed[i]) order.push_back(i);
  scene.instance_count = static_cast<std::uint32_t>(instances.size());
  scene.instances.resize(instances.size() * kInstanceBytes);
  std::size_t slot = 0;
  for (const std::uint32_t i : order) {
    const Instance& in = instances[i];
    const InstanceRecord r{inverses[i], in.object_to_world, scene.blases[in.blas].node_base, i, in.custom, in.mask};
    std::memcpy(scene.instances.data() + slot++ * kInstanceBytes, &r, sizeof r);
  }
  scene.nodes.resize(scene.bottom_end);
  scene.nodes[0] = top_nodes[0];
  scene.nodes.insert(scene.nodes.end(), top_nodes.begin() + 1, top_nodes.end());
  std::uint32_t blas_depth = 0, blas_stack = 0;
  for (const PackedBlas& b : scene.blases)
    blas_depth = std::max(blas_depth, b.depth), blas_stack = std::max(blas_stack, b.stack);
  scene.depth = top_depth + 1 + blas_depth;
  scene.stack = top_stack + blas_stack;
  return true;
}

std::optional<Hit> trace_nearest(const PackedScene& scene, Vec3 origin, Vec3 direction, float t_min, float t_max,
                                 std::uint32_t mask) {
  return walk_scene(scene, origin, direction, t_min, t_max, mask, false);
}

bool trace_any(const PackedScene& scene, Vec3 origin, Vec3 direction, float t_min, float t_max, std::uint32_t mask) {
  return walk_scene(scene, origin, direction, t_min, t_max, mask, true).has_value();
}

}  // namespace gpu::bvh
