/*
 * Builds cathedral parts (windows, masonry walls, tiled roofs, a four-sided spire and a round
 * tower) as shaded polygons appended to the caller's meshes. The builders work in plan coordinates
 * with y upwards and pass each corner through to_model_space before add_polygon, while facing
 * vectors are handed over unconverted. add_round_entry calls add_window for its own window, which
 * also appends a marker. Shades and texture patches are computed from piece indices, not random
 * numbers, and `coarse` trades detail for fewer, larger pieces.
 */
#include "cathedral/builders.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace v2a_convert::cathedral {
namespace {

using value::Array;
using value::Value;

constexpr double PI = std::numbers::pi;

// The slate pieces' corner coordinates (spire and tower cone).
constexpr std::array<Uv, 4> SLATE_UVS{{{0.06, 0.39}, {0.21, 0.39}, {0.21, 0.1}, {0.06, 0.1}}};

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 mix(const Vec3& a, const Vec3& b, double t) { return add(mul(a, 1 - t), mul(b, t)); }
double length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The unit normal of a roof plane, turned upwards.
Vec3 upward_normal(Vec3 n) {
  if (n[1] < 0) n = mul(n, -1);
  const double l = length(n);
  return l > 1e-12 ? mul(n, 1 / l) : Vec3{0, 1, 0};
}

// The non-negative remainder.
long long modulo(long long x, long long m) { return ((x % m) + m) % m; }

std::vector<Vec3> model_points(std::initializer_list<Vec3> plan) {
  std::vector<Vec3> out;
  for (const Vec3& p : plan) out.push_back(to_model_space(p));
  return out;
}

// `corners` may be at most 4, the size of SLATE_UVS; a triangle takes the first three.
std::vector<Uv> slate_uvs(std::size_t corners) { return {SLATE_UVS.begin(), SLATE_UVS.begin() + corners}; }

// Breaks sorted ascending, without values within 1e-8 of the last one kept.
std::vector<double> breaks(std::vector<double> values, double lo, double hi) {
  // Grid lines outside the range are dropped, which clips an opening that reaches past the wall.
  // The negated test also removes NaN, which would break the sort.
  std::erase_if(values, [&](double v) { return !(lo <= v && v <= hi); });
  std::sort(values.begin(), values.end());
  std::vector<double> out;
  for (double v : values) {
    if (out.empty() || !(std::fabs(v - out.back()) < 1e-8)) out.push_back(v);
  }
  return out;
}

Value numbers(const Vec3& v) { return Value(Array{v[0], v[1], v[2]}); }

}  // namespace

// `c` is the middle of the opening and `d` the horizontal direction it looks out. `d` should have
// length 1, because it scales both the depth offsets and, through `r`, the widths.
void add_window(Buckets& buckets, Markers& markers, std::string name, const Vec3& c, const Vec3& d, double width,
                double height) {
  // `r` is `d` turned a quarter circle about the y axis: for d = (0, 0, 1) it is (1, 0, 0).
  const Vec3 r{d[2], 0, -d[0]};
  const Vec3 y{0, 1, 0};
  const auto point = [&](double rho, double eta, double delta) {
    return to_model_space(add(add(add(c, mul(r, rho)), mul(y, eta)), mul(d, delta)));
  };
  const double a = width / 2, b = height / 2;
  struct Piece {
    const char* bucket;
    std::array<std::array<double, 3>, 4> corners;
    bool faces_out;
  };
  // Corners are offsets across, up and outwards from `c`. The glass lies 0.13 behind the wall
  // plane, the frame 0.02 in front of it, and four side faces run from the frame back to -0.15,
  // past the glass, so no gap shows between them. The wooden bar sits at 0.03, just in front of
  // the frame's plane. The side faces look into the opening rather than along `d`, so they get no
  // facing vector.
  const Piece pieces[] = {
      {"glass", {{{-a, -b, -0.13}, {a, -b, -0.13}, {a, b, -0.13}, {-a, b, -0.13}}}, true},
      {"trim",
       {{{-a - 0.1, -b - 0.08, 0.02}, {-a, -b - 0.08, 0.02}, {-a, b + 0.08, 0.02}, {-a - 0.1, b + 0.08, 0.02}}},
       true},
      {"trim",
       {{{a, -b - 0.08, 0.02}, {a + 0.1, -b - 0.08, 0.02}, {a + 0.1, b + 0.08, 0.02}, {a, b + 0.08, 0.02}}},
       true},
      {"trim", {{{-a, -b - 0.1, 0.02}, {a, -b - 0.1, 0.02}, {a, -b, 0.02}, {-a, -b, 0.02}}}, true},
      {"trim", {{{-a, b, 0.02}, {a, b, 0.02}, {a, b + 0.1, 0.02}, {-a, b + 0.1, 0.02}}}, true},
      {"trim", {{{-a, -b, 0.02}, {-a, b, 0.02}, {-a, b, -0.15}, {-a, -b, -0.15}}}, false},
      {"trim", {{{a, -b, 0.02}, {a, b, 0.02}, {a, b, -0.15}, {a, -b, -0.15}}}, false},
      {"trim", {{{-a, -b, 0.02}, {-a, -b, -0.15}, {a, -b, -0.15}, {a, -b, 0.02}}}, false},
      {"trim", {{{-a, b, 0.02}, {-a, b, -0.15}, {a, b, -0.15}, {a, b, 0.02}}}, false},
      {"wood", {{{-0.035, -b, 0.03}, {0.035, -b, 0.03}, {0.035, b, 0.03}, {-0.035, b, 0.03}}}, true},
  };
  for (const Piece& piece : pieces) {
    std::vector<Vec3> points;
    for (const auto& [rho, eta, delta] : piece.corners) points.push_back(point(rho, eta, delta));
    add_polygon(buckets.at(piece.bucket), std::move(points), piece.faces_out ? std::optional<Vec3>(d) : std::nullopt,
                std::nullopt, 1.0);
  }
  Value marker = Value::object();
  // The marker's position is 0.1 in front of the opening and in model space, but its direction
  // stays in plan space.
  marker.set("at", numbers(to_model_space(add(c, mul(d, 0.1)))));
  marker.set("direction", numbers(d));
  marker.set("name", std::move(name));
  marker.set("purpose", "cathedral_window");
  markers.push_back(std::move(marker));
}

// Cuts the wall into a grid whose lines include the edges of every opening, then leaves out the
// cells inside openings. `a` and `b` must be different points, because the wall's direction is
// divided by its length.
void add_masonry_wall(MeshAccumulator& mesh, const Ground& a, const Ground& b, double y0, double y1,
                      const std::vector<WallOpening>& openings) {
  const double dx = b[0] - a[0], dz = b[1] - a[1];
  const double l = std::sqrt(dx * dx + dz * dz);
  const double ux = dx / l, uz = dz / l;
  std::vector<double> across{0, l};
  std::vector<double> up{y0, y1};
  for (const WallOpening& o : openings) {
    across.insert(across.end(), {o.along - o.width / 2, o.along + o.width / 2});
    up.insert(up.end(), {o.sill, o.sill + o.height});
  }
  // Regular stone joints join the opening edges. The 0 and y0 added again by these loops are
  // merged by breaks, which would otherwise leave cells of no width or height.
  for (double u = 0; u < l; u += 1.65) across.push_back(u);
  for (double y = y0; y < y1; y += 1.45) up.push_back(y);
  const std::vector<double> columns = breaks(std::move(across), 0, l);
  const std::vector<double> rows = breaks(std::move(up), y0, y1);
  const auto wall = [&](double u, double y) { return Vec3{a[0] + ux * u, y, a[1] + uz * u}; };
  // The front depends on the order of the ends: a wall running from `a` towards +x faces -z, and
  // swapping `a` and `b` turns it round.
  const Vec3 facing{uz, 0, -ux};
  for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
    const double ua = columns[c], ub = columns[c + 1];
    for (std::size_t w = 0; w + 1 < rows.size(); ++w) {
      const double ya = rows[w], yb = rows[w + 1];
      // Testing the cell's middle is enough, since no cell crosses an opening's edge. With a
      // length of 4 and an opening 1 wide at 2, the columns break at 0, 1.5, 1.65, 2.5, 3.3 and 4,
      // and the two cells between 1.5 and 2.5 are left out at the opening's height.
      const bool open = std::any_of(openings.begin(), openings.end(), [&](const WallOpening& o) {
        const double mu = (ua + ub) / 2, my = (ya + yb) / 2;
        return std::fabs(mu - o.along) < o.width / 2 && o.sill < my && my < o.sill + o.height;
      });
      if (open) continue;
      // Shades run from 0.88 to 0.964. modulo keeps the step non-negative where the row outweighs
      // the column: column 0, row 1 gives -1, which becomes 7.
      const double shade =
          static_cast<double>(modulo(5 * static_cast<long long>(c) - static_cast<long long>(w), 8)) * 0.012 + 0.88;
      add_polygon(mesh, model_points({wall(ua, ya), wall(ub, ya), wall(ub, yb), wall(ua, yb)}), facing, std::nullopt,
                  shade);
    }
  }
}

// Lays tiles over the parallelogram spanned by `slope` and `along` from `origin`. Rows advance
// along `slope` and columns along `along`; rounding the counts up makes tiles at most the nominal
// size, apart from the overlap between rows.
void add_tiled_roof(MeshAccumulator& mesh, const Vec3& origin, const Vec3& slope, const Vec3& along, bool coarse,
                    int cutout) {
  const double size_a = coarse ? 0.54 : 0.29, size_b = coarse ? 0.72 : 0.39;
  const auto rows = static_cast<long long>(std::ceil(length(slope) / size_a));
  const auto columns = static_cast<long long>(std::ceil(length(along) / size_b));
  const Vec3 n = upward_normal(cross(slope, along));
  const Vec3 lift = mul(n, 0.017);
  const auto at = [&](double t, double s) { return add(add(origin, mul(slope, t)), mul(along, s)); };
  for (long long r = 0; r < rows; ++r) {
    const double t0 = static_cast<double>(r) / rows;
    // Each row reaches 7% of a row into the next one, and the last stops at the roof's edge.
    const double t1 = std::min((r + 1.07) / rows, 1.0);
    const double stagger = r % 2 == 1 ? 0.5 : 0.0;
    const double tm = (t0 + t1) / 2;
    // Odd rows are shifted by half a tile, so column -1 supplies the half tile at their start.
    // With 4 columns an odd row breaks at 0, 0.125, 0.375, 0.625, 0.875 and 1; in even rows column
    // -1 has no width and is skipped below.
    for (long long c = -1; c < columns; ++c) {
      double s0 = (c + stagger) / columns;
      if (!(s0 > 0)) s0 = 0;
      const double s1 = std::min((c + 1 + stagger) / columns, 1.0);
      if (s1 - s0 < 0.001) continue;
      const Vec3 centre = at(tm, (s0 + s1) / 2);
      const double x = centre[0], z = centre[2];
      // Cutouts are fixed regions in plan coordinates, tested at the tile's centre, so whole tiles
      // go and the hole's border follows tile edges. Any `cutout` other than 1 or 2 leaves the
      // roof complete.
      if (cutout == 2 && 20 < z && z < 22.15) continue;
      if (cutout == 1 && ((19.9 < z && z < 22.15 && x > 25.8) || (15.1 < z && z < 16.5 && 25.1 < x && x < 27.1)))
        continue;
      // The tile's indices choose one of 7 by 4 texture patches and one of 11 shades. Column 2 of
      // row 1 gives q = 279: remainder 6 sets u to 0.73, quotient 39 leaves 3 and sets v to 0.295,
      // and 279 modulo 11 is 4, for a shade of 0.886.
      const long long q = 53 * c + 173 * r;
      const double u = 0.04 + 0.115 * static_cast<double>(modulo(q, 7));
      // C++ division rounds towards zero, so negative values need this form to round down: -53
      // gives -8, not -7.
      const long long floor_q = q >= 0 ? q / 7 : -((-q + 6) / 7);
      const double v = 0.04 + 0.085 * static_cast<double>(modulo(floor_q, 4));
      const std::vector<Uv> uvs{{u, v}, {u, v + 0.075}, {u + 0.11, v + 0.075}, {u + 0.11, v}};
      const double shade = static_cast<double>(modulo(q, 11)) * 0.014 + 0.83;
      add_polygon(
          mesh,
          model_points({add(at(t0, s0), lift), add(at(t1, s0), lift), add(at(t1, s1), lift), add(at(t0, s1), lift)}), n,
          uvs, shade);
      // A darker strip closes the step between the lifted tile's t1 edge and the roof plane,
      // giving the tile visible thickness.
      add_polygon(mesh, model_points({add(at(t1, s0), lift), at(t1, s0), at(t1, s1), add(at(t1, s1), lift)}),
                  std::nullopt, uvs, 0.8 * shade);
    }
  }
}

void add_spire(MeshAccumulator& mesh, const std::array<Vec3, 4>& base, const Vec3& apex, bool coarse) {
  const int strips = coarse ? 7 : 13;
  const double spacing = coarse ? 0.63 : 0.34;
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec3& p = base[k];
    // The index wraps, so the fourth face joins the last base corner to the first; the corners
    // must therefore be given in order around the base.
    const Vec3& q = base[(k + 1) % 4];
    const Vec3 n = upward_normal(cross(sub(q, p), sub(apex, p)));
    const Vec3 lift = mul(n, 0.012);
    const auto left = [&](double g) { return mix(p, apex, g); };
    const auto right = [&](double g) { return mix(q, apex, g); };
    for (int i = 0; i < strips; ++i) {
      const double g0 = static_cast<double>(i) / strips, g1 = static_cast<double>(i + 1) / strips;
      // The count is taken anew from each strip's lower edge, so pieces keep a similar width as
      // the face narrows. A fine face 3 wide has 9 pieces in its first strip and 5 in its seventh.
      const auto pieces =
          std::max<long long>(1, static_cast<long long>(std::ceil(length(sub(right(g0), left(g0))) / spacing)));
      for (long long j = 0; j < pieces; ++j) {
        const double f0 = static_cast<double>(j) / pieces, f1 = static_cast<double>(j + 1) / pieces;
        std::vector<Vec3> corners{mix(left(g0), right(g0), f0), mix(left(g0), right(g0), f1),
                                  mix(left(g1), right(g1), f1)};
        // The top strip ends in the apex, where left and right meet, so its pieces are triangles;
        // a fourth corner would repeat the third.
        if (i + 1 < strips) corners.push_back(mix(left(g1), right(g1), f0));
        for (Vec3& corner : corners) corner = to_model_space(add(corner, lift));
        const std::size_t count = corners.size();
        add_polygon(mesh, std::move(corners), n, slate_uvs(count), static_cast<double>(j % 7) * 0.022 + 0.84);
      }
    }
  }
}

void add_round_entry(Buckets& buckets, Markers& markers, const std::string& name, const Ground& centre, double r,
                     double h, bool coarse) {
  const int segments = coarse ? 24 : 40;
  const auto angle = [](long long k, int n) { return static_cast<double>(k) * 2 * PI / n; };
  const auto circle = [&](double a, double rho, double y) {
    return Vec3{centre[0] + rho * std::cos(a), y, centre[1] + rho * std::sin(a)};
  };
  const auto band = [&](MeshAccumulator& mesh, double a0, double a1, double rho, double lo, double hi,
                        std::optional<Vec3> facing) {
    add_polygon(mesh,
                model_points({circle(a0, rho, lo), circle(a1, rho, lo), circle(a1, rho, hi), circle(a0, rho, hi)}),
                facing, std::nullopt, 1.0);
  };

  MeshAccumulator& stone = buckets.at("stone");
  for (int k = 0; k < segments; ++k) {
    const double a0 = angle(k, segments), a1 = angle(k + 1, segments), m = (a0 + a1) / 2;
    const Vec3 facing{std::cos(m), 0, std::sin(m)};
    std::vector<std::pair<double, double>> bands;
    // The window looks towards +z, which is the angle PI / 2. With 24 or 40 segments, two lie
    // within 0.23 of it, and they leave out the wall from 1.25 to 2.55, exactly the height of the
    // window placed below (1.9 plus or minus 0.65).
    if (std::fabs(m - PI / 2) < 0.23) {
      bands = {{0, 0.35}, {0.35, 1.25}};
      if (h - 0.22 > 2.55) bands.emplace_back(2.55, h - 0.22);
      // The top band is dropped only when it lies wholly within the window's height. For h = 3 the
      // wall resumes from 2.55 to 2.78 and 2.78 to 3; for h = 2.5 nothing is added above 1.25.
      if (!(h - 0.22 >= 1.25 && h <= 2.55)) bands.emplace_back(h - 0.22, h);
    } else {
      bands = {{0, 0.35}, {0.35, 1.25}, {1.25, 2.55}, {2.55, h - 0.22}, {h - 0.22, h}};
    }
    for (const auto& [lo, hi] : bands) band(stone, a0, a1, r, lo, hi, facing);
  }

  add_window(buckets, markers, name, {centre[0], 1.9, centre[1] + r}, {0, 0, 1}, 0.39 * r, 1.3);

  MeshAccumulator& trim = buckets.at("trim");
  // Each ring is a radius with a lower and upper height, standing 0.07 to 0.14 outside the wall so
  // that it does not coincide with the stone.
  const std::array<std::array<double, 3>, 3> rings{
      {{r + 0.07, 0.2, 0.3}, {r + 0.09, h - 0.22, h - 0.12}, {r + 0.14, h, h + 0.1}}};
  for (const auto& [rho, lo, hi] : rings) {
    for (int k = 0; k < segments; ++k)
      band(trim, angle(k, segments), angle(k + 1, segments), rho, lo, hi, std::nullopt);
  }

  MeshAccumulator& slate = buckets.at("slate");
  const int ring_count = coarse ? 8 : 14, cone_segments = coarse ? 18 : 32;
  // The cone starts at the top of the highest ring and overhangs it by 0.09. The 0.1 taken from
  // the rise cancels the raised base, so the tip is at h + 0.74 * r: for r = 2 and h = 3, at 4.48.
  const double base_radius = r + 0.23, base_height = h + 0.1, rise = 0.74 * r - 0.1;
  for (int i = 0; i < ring_count; ++i) {
    const double rho0 = (1 - static_cast<double>(i) / ring_count) * base_radius;
    const double rho1 = (1 - static_cast<double>(i + 1) / ring_count) * base_radius;
    const double y0 = base_height + rise * i / ring_count, y1 = base_height + rise * (i + 1) / ring_count;
    for (int j = 0; j < cone_segments; ++j) {
      const double b0 = angle(j, cone_segments), b1 = angle(j + 1, cone_segments), m = (b0 + b1) / 2;
      std::vector<Vec3> corners{circle(b0, rho0, y0), circle(b1, rho0, y0), circle(b1, rho1, y1)};
      // The last ring shrinks to radius 0, where both upper corners would meet, so its pieces stay
      // triangles and use three slate coordinates.
      if (rho1 > 1e-4) corners.push_back(circle(b0, rho1, y1));
      for (Vec3& corner : corners) corner = to_model_space(corner);
      const std::size_t count = corners.size();
      add_polygon(slate, std::move(corners), Vec3{std::cos(m), 0.5, std::sin(m)}, slate_uvs(count),
                  static_cast<double>(j % 7) * 0.022 + 0.85);
    }
  }
}

}  // namespace v2a_convert::cathedral
