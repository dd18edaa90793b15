/*
 * Holds the raised stone's geometry as JSON text in the program and turns it into a shared,
 * read-only record on first use. The relief_templates call parses that text through
 * read_relief_template, the same reader open to other texts, and keeps the result in a slot the
 * caller owns. Nothing is cached here, so a second empty slot means a second parse.
 */
#include "app/look/v2a_terrain/relief_template.hpp"

#include <cstdlib>

#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::terrain";

// Three rings of eight (four) vertices and a crown per level; the side bands ring by ring, then the base
// cap, then the crown fan.
constexpr std::string_view kTemplateText =
    R"({"schema":1,"authoring":"hand-built ring stone, three rings and a crown per level","units":"normalized","up")"
    R"(:"+Y","forward":"+Z","pivot":"ground","rt_representation":"triangles","lods":[{"name":"raised_stone_lod0","p)"
    R"(ositions":[[0.578272,0.041073,-0.615183],[0.0,0.024456,-0.784691],[-0.61511,0.00678,-0.542893],[-0.851073,0.)"
    R"(0,0.0],[-0.573646,0.007972,0.568732],[0.0,0.024456,0.755399],[0.542015,0.040031,0.605947],[0.78983,0.047152,)"
    R"(0.0],[0.66468,0.271073,-0.707107],[0.0,0.254456,-0.901944],[-0.707023,0.23678,-0.624014],[-0.978245,0.23,0.0)"
    R"(],[-0.659363,0.237972,0.653715],[0.0,0.254456,0.868275],[0.623006,0.270031,0.696491],[0.907851,0.277152,0.0])"
    R"(,[0.49851,0.881073,-0.53033],[0.0,0.864456,-0.676458],[-0.530267,0.84678,-0.468011],[-0.733684,0.84,0.0],[-0)"
    R"(.494522,0.847972,0.490286],[0.0,0.864456,0.651206],[0.467254,0.880031,0.522368],[0.680888,0.887152,0.0],[0.0)"
    R"(4,1.024456,0.03]],"triangles":[[0,1,9],[0,9,8],[1,2,10],[1,10,9],[2,3,11],[2,11,10],[3,4,12],[3,12,11],[4,5,)"
    R"(13],[4,13,12],[5,6,14],[5,14,13],[6,7,15],[6,15,14],[7,0,8],[7,8,15],[8,9,17],[8,17,16],[9,10,18],[9,18,17],)"
    R"([10,11,19],[10,19,18],[11,12,20],[11,20,19],[12,13,21],[12,21,20],[13,14,22],[13,22,21],[14,15,23],[14,23,22)"
    R"(],[15,8,16],[15,16,23],[0,7,6],[6,5,4],[4,3,2],[2,1,0],[0,6,4],[4,2,0],[16,17,24],[17,18,24],[18,19,24],[19,)"
    R"(20,24],[20,21,24],[21,22,24],[22,23,24],[23,16,24]],"bounds_min":[-0.978245,0.0,-0.901944],"bounds_max":[0.9)"
    R"(07851,1.024456,0.868275]},{"name":"raised_stone_lod1","positions":[[0.578272,0.034293,-0.615183],[-0.605179,)"
    R"(0.000286,-0.554861],[-0.61511,0.0,0.542893],[0.6018,0.034969,0.612808],[0.66468,0.264293,-0.707107],[-0.6956)"
    R"(08,0.230286,-0.637771],[-0.707023,0.23,0.624014],[0.691724,0.264969,0.704377],[0.49851,0.874293,-0.53033],[-)"
    R"(0.521706,0.840286,-0.478328],[-0.530267,0.84,0.468011],[0.518793,0.874969,0.528283],[0.04,1.017676,0.03]],"t)"
    R"(riangles":[[0,1,5],[0,5,4],[1,2,6],[1,6,5],[2,3,7],[2,7,6],[3,0,4],[3,4,7],[4,5,9],[4,9,8],[5,6,10],[5,10,9])"
    R"(,[6,7,11],[6,11,10],[7,4,8],[7,8,11],[3,2,1],[3,1,0],[8,9,12],[9,10,12],[10,11,12],[11,8,12]],"bounds_min":[)"
    R"(-0.707023,0.0,-0.707107],"bounds_max":[0.691724,1.017676,0.704377]}],"geometry_sha256":"d200f20ace39b7eea0b2)"
    R"(603c9dec9565fe1f458b27d575ce7726cfc6fc130643"})";

}  // namespace

std::string_view builtin_relief_template_text() { return kTemplateText; }

std::expected<ReliefTemplate, manifest::ReadError> read_relief_template(std::string_view text) {
  // The text also carries keys such as "units", "bounds_min" and "geometry_sha256" that the
  // records have no field for; they are not kept, so the bounds and the hash are not compared with
  // the positions here.
  return manifest::read_json<ReliefTemplate>(text);
}

// The reference points into the object the slot owns, so it holds only while some shared_ptr keeps
// that object alive. A filled slot is returned as it is, without parsing. Test and store take no
// lock, so first calls on one shared slot must not run at the same time.
const ReliefTemplate& relief_templates(std::shared_ptr<const ReliefTemplate>& slot) {
  if (!slot) {
    auto read = read_relief_template(kTemplateText);
    // The input is a constant, so a retry would fail the same way; stopping here also means the
    // dereference below has a value.
    if (!read) {
      module_logger(kModule)->critical("validated Blender relief mesh manifest: {}", read.error().text());
      std::abort();
    }
    slot = std::make_shared<const ReliefTemplate>(std::move(*read));
  }
  return *slot;
}

}  // namespace skarvendel_host::app::v2a_env::terrain
