// The composite builders of the authored cathedral, all in plan coordinates:
//   add_window        a recessed glass pane with a trim frame, trim reveals and a wooden mullion, and its
//                     window marker (name, purpose "cathedral_window", "at" just outside the wall in
//                     model space, outward "direction")
//   add_masonry_wall  a flat wall of stone blocks (1.65 wide, 1.45 high) with openings left free
//   add_tiled_roof    staggered, overlapping shingles over a sloping plane, with optional cut-outs
//   add_spire         a four-sided pyramid of slate pieces
//   add_round_entry   a round entry tower: wall bands, a window, trim rings and a conical slate roof
// Shades vary from piece to piece by fixed arithmetic patterns. `coarse` selects the lower detail.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "cathedral/geometry.hpp"
#include "value/value.hpp"

namespace v2a_convert::cathedral {

// Material bucket name to its accumulator; the cathedral makes "dark", "glass", "slate", "stone",
// "trim" and "wood" before any builder runs.
using Buckets = std::map<std::string, MeshAccumulator, std::less<>>;
using Markers = std::vector<value::Value>;
using Ground = std::array<double, 2>;  // (x, z)

struct WallOpening {
  double along = 0;  // centre, measured along the wall from its start
  double sill = 0;   // y of the lower edge
  double width = 0;
  double height = 0;
};

void add_window(Buckets& buckets, Markers& markers, std::string name, const Vec3& centre, const Vec3& normal,
                double width, double height);
void add_masonry_wall(MeshAccumulator& mesh, const Ground& start, const Ground& end, double bottom, double top,
                      const std::vector<WallOpening>& openings);
void add_tiled_roof(MeshAccumulator& mesh, const Vec3& origin, const Vec3& slope, const Vec3& along, bool coarse,
                    int cutout);
void add_spire(MeshAccumulator& mesh, const std::array<Vec3, 4>& base, const Vec3& apex, bool coarse);
void add_round_entry(Buckets& buckets, Markers& markers, const std::string& name, const Ground& centre, double radius,
                     double wall_height, bool coarse);

}  // namespace v2a_convert::cathedral
