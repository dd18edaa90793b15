/*
 * Fills an in-memory storage with a linked set of portal files. The unit names a particle file, a
 * state file and a model; the particle file names textures, the mesh and a second particle file;
 * and the state file names animations. Some references deliberately have no matching entry. Keys
 * are lower case with forward slashes, while several references use capitals and backslashes, so a
 * lookup has to normalise them first.
 */
#include "portal_storage.hpp"

#include <string_view>

#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "model_fixture.hpp"
#include "value_builders.hpp"

namespace v2a_convert_test {
namespace {

// Copies by length, so zero bytes inside the text survive.
std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

// Beyond the usable paths, this holds an entry without a path and a category that is an object
// instead of an array, both of which a reader has to step over.
constexpr std::string_view UNIT =
    "\xEF\xBB\xBF{\"dependencies\": {"
    "\"particles\": [{\"path\": \"Data\\\\HD\\\\VFX\\\\Particles\\\\Objects\\\\Town_Portal.particles\"}],"
    "\"json\": [{\"path\": \"data/hd/objects/vfx_only/town_portal_state.json\"},"
    "           {\"path\": \"data/hd/objects/vfx_only/missing_state.json\"}],"
    "\"models\": [{\"path\": \"data/hd/vfx/meshes/portal_ring.model\"}, {\"name\": \"no path\"}],"
    "\"skeletons\": [{\"path\": \"data/hd/objects/vfx_only/missing.skeleton\"}],"
    "\"variations\": {\"path\": \"not an array\"}}}";

constexpr std::string_view STATE =
    R"({"animations": [{"filename": "Data/HD/Objects/VFX_Only/portal_open.animation"},
                       {"filename": "data/hd/objects/vfx_only/missing_close.animation"}, {"name": "none"}]})";

}  // namespace

PortalStorage portal_storage() {
  PortalStorage s;
  s.files["data/hd/objects/vfx_only/town_portal.json"] = text(UNIT);
  // The noise bytes sit in their own literal because a hex escape takes every hex digit that
  // follows: "\x02DATA" would swallow the D and the A.
  std::string particle = "PKFX\x01\x02";
  particle += "DATA\\HD\\VFX\\TEXTURES\\NOISE\\T_FX_NOISE_CELLS_CONVICTION.TEXTURE";
  particle += '\x01';
  // The explicit length is needed because the literal starts with a zero byte and would otherwise
  // give an empty string.
  particle += std::string("\0\0\x10", 3);
  // The model name runs straight into a texture name with no separator, and that texture repeats
  // the upper-case one above.
  particle += "data/hd/vfx/meshes/portal_ring.modeldata/hd/vfx/textures/noise/t_fx_noise_cells_conviction.texture";
  particle += '\x00';
  particle += "data/hd/vfx/textures/noise/t_fx_noise_cells_conviction_glow_02_hilights.texture ";
  particle += "Data/HD/VFX/Textures/Dissolve/T_FX_Noise_Goopy_03_MeshDissolve.texture";
  particle += "\x7F data/hd/vfx/particles/objects/portal_sparks.particles";
  s.files["data/hd/vfx/particles/objects/town_portal.particles"] = text(particle);
  s.files["data/hd/vfx/particles/objects/portal_sparks.particles"] = text("PKFX sparks");
  // Raw RGBA, sRGB BC1, BC4 and BC5: one 4 x 4 block each, of arbitrary bytes.
  s.files["data/hd/vfx/textures/noise/t_fx_noise_cells_conviction.texture"] =
      fixtures::v2a_texture::build_container(31, 1, 2, {{10, 20, 30, 40, 50, 60, 70, 80}});
  s.files["data/hd/vfx/textures/noise/t_fx_noise_cells_conviction_glow_02_hilights.texture"] =
      fixtures::v2a_texture::build_container(58, 4, 4, {{0xFF, 0xFF, 0, 0, 0x1B, 0x1B, 0x1B, 0x1B}});
  s.files["data/hd/vfx/textures/dissolve/t_fx_noise_goopy_03_meshdissolve.texture"] =
      fixtures::v2a_texture::build_container(63, 4, 4, {{200, 10, 1, 2, 3, 4, 5, 6}});
  // The particle text does not name this texture, so the export has to request it by itself. A BC5
  // block takes 16 bytes, twice a BC1 or BC4 block.
  s.files["data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture"] =
      fixtures::v2a_texture::build_container(65, 4, 4, {std::vector<std::uint8_t>(16, 0x42)});
  // At 100 units per metre this box becomes -0.5 to 0.5 m in x and z and 0 to 2 m in y, the bounds
  // the manifest test expects.
  const auto ring = root_of({quad_mesh("ring", {-50, 0, -50}, {50, 200, 50})});
  v2a_convert::value::Value art = obj({{"UnitsPerMeter", 100}});
  v2a_convert::value::Value with_units = ring;
  with_units.set("ArtToolInfo", art);
  // The file bytes are a placeholder that serves for presence and hashing; the geometry is in the
  // flat image under the same key.
  s.files[PORTAL_MESH] = text("granny file");
  s.grfl[PORTAL_MESH] = fixtures::grfl::grfl_of(with_units);
  s.granny[PORTAL_MESH] = fixtures::grfl::granny_of(with_units);
  s.files["data/hd/objects/vfx_only/town_portal_state.json"] = text(STATE);
  s.files["data/hd/objects/vfx_only/portal_open.animation"] = text("animation");
  return s;
}

}  // namespace v2a_convert_test
