// The probe's material channel views over standard and occlusion fade materials: switching channels off
// and on restores each material's own fields, filters act per material, and the last override removed
// leaves the probe idle.
#include <gtest/gtest.h>

#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "app/tools/probe/probe.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::probe {
namespace {

using namespace engine;
using occlusion_fade::OcclusionFadeMaterial;

// Fixture for the probe's material commands on the null GPU backend. A test adds materials to the
// asset stores, calls run() for one switch at a time and reads the same handles back. No app
// update happens in between, so a change seen after run() comes from the command alone.
struct ProbeApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  ProbeApp() {
    t.app.add_plugins(occlusion_fade::OcclusionFadePlugin{});
    t.app.insert_resource(ProbeState{});
  }
  Assets<OcclusionFadeMaterial>& fades() { return t.world().resource_mut<Assets<OcclusionFadeMaterial>>(); }
  ProbeState& probe() { return t.world().resource_mut<ProbeState>(); }
  // Queues one command and executes it at once. Leaving the filter out sends nullopt, which
  // addresses the materials without regard to object names.
  void run(MaterialChannel c, bool on, std::optional<std::string> filter = std::nullopt) {
    probe().pending.push_back(MaterialCommand{c, on, std::move(filter)});
    run_probe_command(t.world());
  }
  // The name is what a command's filter is compared with; the material is reached through the
  // handle on the entity.
  ecs::Entity object(const char* name, const Handle<StandardMaterial>& m) {
    return t.world().spawn(ecs::Name{name}, Visibility::Inherited, MeshMaterial3d<StandardMaterial>{m});
  }
};

TEST(ChannelViews, LitOffMakesEveryMaterialUnlitAndOnRestoresEachOwnFlag) {
  ProbeApp a;
  StandardMaterial unlit;
  // A material that is unlit from the start tells a true restore from one that just writes false.
  unlit.unlit = true;
  const auto lit = a.t.materials().add(StandardMaterial{});
  const auto flat = a.t.materials().add(unlit);
  auto buffer = occlusion_fade::fade_buffer_handle(a.t.world().resource_mut<occlusion_fade::FadeState>(),
                                                   a.t.world().resource_mut<Assets<ShaderStorageBuffer>>());
  const auto fade = a.fades().add(occlusion_fade::make_fade_material(StandardMaterial{}, buffer));
  a.run(MaterialChannel::Lit, false);
  EXPECT_TRUE(a.t.materials().get(lit)->unlit);
  EXPECT_TRUE(a.t.materials().get(flat)->unlit);
  EXPECT_TRUE(a.fades().get(fade)->base.unlit);
  // Standard and fade materials keep their snapshots in separate maps, so the three materials
  // split into two and one.
  EXPECT_EQ(a.probe().standard_snapshots.size(), 2u);
  EXPECT_EQ(a.probe().fade_snapshots.size(), 1u);
  a.run(MaterialChannel::Lit, true);
  EXPECT_FALSE(a.t.materials().get(lit)->unlit);
  EXPECT_TRUE(a.t.materials().get(flat)->unlit) << "unlit before, unlit after";
  EXPECT_FALSE(a.fades().get(fade)->base.unlit);
  EXPECT_EQ(a.fades().get(fade)->base.alpha_mode, AlphaMode::mask(1.0f / 512.0f)) << "other fields untouched";
  EXPECT_TRUE(a.probe().idle()) << "the last override removed: every snapshot dropped";
}

TEST(ChannelViews, EmissiveCullAndAlphaSwitchOffAndRestoreTheirFields) {
  ProbeApp a;
  StandardMaterial m;
  // The values set here differ from the defaults (culling, for one, defaults to Back), so a reset
  // to defaults could not pass as a restore.
  m.emissive = Color::linear_rgba(2, 1, 0.5f, 1);
  m.emissive_texture = a.t.images().add(Image::new_fill(2, 2, {255, 255, 255, 255}, TextureFormat::Rgba8UnormSrgb));
  m.cull_mode = Face::Front;
  m.alpha_mode = AlphaMode::mask(0.3f);
  const auto h = a.t.materials().add(m);
  a.run(MaterialChannel::Emissive, false);
  a.run(MaterialChannel::Cull, false);
  a.run(MaterialChannel::Alpha, false);
  // This refers to the stored material and is not a copy, so the checks on it come before the loop
  // that switches the channels on again.
  const StandardMaterial& off = *a.t.materials().get(h);
  EXPECT_EQ(off.emissive, Color::linear_rgba(0, 0, 0, 1));
  EXPECT_FALSE(off.emissive_texture);
  EXPECT_FALSE(off.cull_mode);
  // Switching culling off changes two fields: the cull mode is emptied and the material becomes
  // double sided.
  EXPECT_TRUE(off.double_sided);
  EXPECT_EQ(off.alpha_mode, AlphaMode::opaque());
  for (auto c : {MaterialChannel::Emissive, MaterialChannel::Cull, MaterialChannel::Alpha}) a.run(c, true);
  // Comparing the whole material also catches a side effect left behind, such as double_sided.
  EXPECT_EQ(*a.t.materials().get(h), m);
  EXPECT_TRUE(a.probe().idle());
}

TEST(ChannelViews, AFilterActsOnTheMaterialOfEveryObjectThatSharesIt) {
  ProbeApp a;
  const auto shared = a.t.materials().add(StandardMaterial{});
  const auto other = a.t.materials().add(StandardMaterial{});
  a.object("Wall Stone", shared);
  a.object("Pillar", shared);
  a.object("Door", other);
  // The filter ignores case and needs just a part of the name: "WALL" finds "Wall Stone". The
  // pillar turns unlit too because it wears the same handle.
  a.run(MaterialChannel::Lit, false, "WALL");
  EXPECT_TRUE(a.t.materials().get(shared)->unlit);
  EXPECT_FALSE(a.t.materials().get(other)->unlit);
  // Off both without and with a filter: listed once.
  a.run(MaterialChannel::Lit, false);
  EXPECT_EQ(a.probe().standard_snapshots.at(UntypedAssetId(shared.id())).off_channels,
            std::vector<MaterialChannel>{MaterialChannel::Lit});
  a.run(MaterialChannel::Lit, true);
  // Two overrides are in force, one unfiltered and one filtered, and each gets its own command to
  // lift it. "wall" ends the override that "WALL" began.
  a.run(MaterialChannel::Lit, true, "wall");
  EXPECT_FALSE(a.t.materials().get(shared)->unlit);
  EXPECT_TRUE(a.probe().idle());
}

TEST(ChannelViews, TheDescriptionReportsLoadingAndMissingTextures) {
  ProbeApp a;
  StandardMaterial m;
  // A reserved handle has an id but no image behind it, which is what the description reports as
  // loading. A slot without a handle is null instead.
  m.base_color_texture = a.t.images().reserve_handle();
  m.alpha_mode = AlphaMode::mask(0.00001f);
  const nlohmann::json d = describe_material("occlusion fade", m, &a.t.images());
  EXPECT_EQ(d["albedo"], "loading");
  EXPECT_TRUE(d["depth"].is_null());
  EXPECT_EQ(d["alpha"], "Mask(1e-5)");
  EXPECT_EQ(d["kind"], "occlusion fade");
  // The JSON object keeps its keys in alphabetical order, so this exact text does not depend on
  // the order in which the fields are filled in.
  const std::string expected =
      R"j({"albedo":"loading","alpha":"Mask(1e-5)","cull":"Some(Back)","depth":null,"double_sided":false,"emissive":null,"kind":"occlusion fade","normal":null,"orm":null,"unlit":false})j";
  EXPECT_EQ(d.dump(), expected);
}

}  // namespace
}  // namespace skarvendel_host::app::probe
