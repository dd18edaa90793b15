// Fullscreen and scene materials in the chain: their passes and uniforms, the shaders that evaluate them
// in other passes, their folding into tone mapping, and the triggers that give a camera the chain.

#include <spdlog/spdlog.h>

#include <map>
#include <mutex>
#include <set>

#include "engine/core_pipeline/post_internal.hpp"
#include "gpu/shader.hpp"

namespace engine::inline core_pipeline::detail {

namespace {

// The view's uniform buffer of the fullscreen material `label`, holding `bytes` padded to whole vec4s (one
// at least); none where it could not be written.
std::optional<gpu::BufferId> material_uniform(RenderNodeContext& ctx, ViewState& vs, const std::string& label,
                                              std::vector<std::uint8_t> bytes) {
  // A material without a uniform still gets 16 zero bytes, because the pipeline made for
  // fullscreen materials declares a uniform buffer at binding 4 in any case.
  if (bytes.empty()) bytes.assign(16, 0);
  // Rounds up to a multiple of 16: 20 bytes give (20 + 15) / 16 = 2, so 32 with 12 zeros added,
  // while 16 bytes stay 16.
  bytes.resize((bytes.size() + 15) / 16 * 16, 0);
  // The buffer and the bytes it was last given are both kept per view under the label, so two
  // materials of one view need different labels to have blocks of their own.
  auto& buffer = vs.uniforms[label];
  if (!sync_uniform(ctx.render, ctx.renderer, buffer, vs.uniform_bytes[label], std::move(bytes))) return std::nullopt;
  return buffer;
}

}  // namespace

// Draws the material as a pass of its own, from the view's current colour into its next texture.
// The early returns come before t.advance(), so when the pipeline or the uniform can't be made the
// chain goes on from the unchanged colour.
void fullscreen_material_pass(RenderNodeContext& ctx, const std::string& label, std::string_view fragment_shader,
                              FullscreenInputs inputs, std::vector<std::uint8_t> uniform,
                              std::vector<gpu::BindGroupEntry> textures) {
  auto env = env_of(ctx);
  if (!env) return;
  ViewTarget& t = *env->target;
  auto& ps = *env->post_state;
  // The extra textures' binding numbers become part of the pipeline's layout. They have to be
  // those of the entries appended below, and must keep clear of 0 to 4, which the pass itself
  // uses.
  std::vector<std::uint32_t> more;
  for (const auto& e : textures) more.push_back(e.binding);
  auto pipeline = post_pipeline(ctx.render, ctx.renderer, ps, std::string(fragment_shader), {}, 4, true, more);
  if (!pipeline) return;
  const auto buffer = material_uniform(ctx, *env->state, label, std::move(uniform));
  if (!buffer) return;
  const ViewPrepassTextures* pre = ctx.render.resource<ViewPrepasses>().get(ctx.view->camera);
  // The target's own depth is preferred to the prepass's; with neither the id is 0.
  const gpu::TextureId depth = t.depth ? t.depth : (pre ? pre->depth : 0);
  if ((inputs.normals && !t.normals) || (inputs.motion_vectors && !t.motion_vectors)) {
    // insert() reports true only for a label not seen before, and the set is shared by all views,
    // so the warning comes once per material rather than once a frame. The pass is drawn
    // regardless.
    if (ps.warned.insert(label).second)
      spdlog::warn("engine::core_pipeline: {} reads {} the camera has no prepass for; plain white is bound", label,
                   inputs.normals && !t.normals ? "normals" : "motion vectors");
  }
  // Bindings 0 to 3 are filled whatever the material asked for, since the layout has four
  // textures; an input not asked for is passed as id 0. Depth, normals and motion vectors are
  // sampled nearest, as blending neighbouring texels would invent values at edges.
  std::vector<gpu::BindGroupEntry> entries{sampled(0, t.color),
                                           sampled(1, inputs.depth ? depth : 0, nearest_clamp()),
                                           sampled(2, inputs.normals ? t.normals : 0, nearest_clamp()),
                                           sampled(3, inputs.motion_vectors ? t.motion_vectors : 0, nearest_clamp()),
                                           {4, gpu::BindingKind::UniformBuffer, *buffer, 0, 0, 0, {}}};
  entries.insert(entries.end(), textures.begin(), textures.end());
  add_pass(ctx, *env->state, label, {t.next(), 0}, *pipeline, std::move(entries), nullptr);
  // Comes after add_pass(), whose arguments still need the old colour as the source and next() as
  // the target.
  t.advance();
}

// Usually adds no pass: it uploads the uniform and leaves a record in the view's state, for a
// later pass that reads the colour to evaluate. Only without a depth texture or a uniform buffer
// is the material drawn at once, through fullscreen_material_pass().
void scene_material_pass(RenderNodeContext& ctx, const std::string& label, std::string_view fragment_shader,
                         const SceneMaterialShaders& shaders, std::vector<std::uint8_t> uniform) {
  auto env = env_of(ctx);
  if (!env) return;
  const ViewPrepassTextures* pre = ctx.render.resource<ViewPrepasses>().get(ctx.view->camera);
  const gpu::TextureId depth = env->target->depth ? env->target->depth : (pre ? pre->depth : 0);
  // The uniform is copied here, not moved, because both the fallback and the waiting record still
  // need the bytes.
  const auto buffer = depth ? material_uniform(ctx, *env->state, label, uniform) : std::nullopt;
  if (!buffer) {
    fullscreen_material_pass(ctx, label, fragment_shader, {.depth = true}, std::move(uniform));
    return;
  }
  env->state->scene_material =
      PendingSceneMaterial{label, std::string(fragment_shader), shaders, std::move(uniform), *buffer, depth};
}

namespace {

// The result is a view into the caller's characters and must not outlive them. A path without the
// scheme comes back unchanged.
std::string_view registry_name(std::string_view path) {
  if (path.starts_with("embedded://")) path.remove_prefix(std::string_view("embedded://").size());
  return path;
}

// The start of a shader that evaluates the scene material of `scene_shader` in another pass.
std::string scene_material_head(std::string_view scene_shader) {
  return "#version 450\n"
         "#extension GL_GOOGLE_include_directive : require\n"
         "#define SCENE_DEPTH_BINDING " +
         std::to_string(kSceneDepthBinding) + "\n#define SCENE_UNIFORM_BINDING " +
         std::to_string(kSceneUniformBinding) + "\n#include \"" + std::string(scene_shader) +
         "\"\n#define SCENE_MATERIAL 1\n";
}

std::string include_line(std::string_view path) { return "#include \"" + std::string(path) + "\"\n"; }

// The tone mapping pass that evaluates the scene material `scene_shader` first and, after the tone
// mapping, the pointwise material of `tonemapping_with` (register_tonemapping_with()'s path).
std::string tonemapping_with_scene(std::string_view scene_shader, std::string_view tonemapping_with) {
  return "embedded://engine/core_pipeline/scene_material/" + std::string(registry_name(scene_shader)) + "/" +
         std::string(registry_name(tonemapping_with));
}

// The scene and pointwise materials registered so far, so that each pair has its tone mapping shader.
struct RegisteredMaterials {
  // Guards both containers below; each registration holds it while it adds its own entry and walks
  // the other container.
  std::mutex mutex;
  std::set<std::string> scenes;                         // scene material shaders
  std::map<std::string, std::string> tonemapping_with;  // pointwise material shaders, by their tone mapping's
};
// The static is constructed on the first call, and the language makes that safe across threads, so
// registrations may run before main().
RegisteredMaterials& registered_materials() {
  static RegisteredMaterials r;
  return r;
}

// Called with the registry's mutex held, from whichever of the two registrations comes second.
void register_tonemapping_with_scene(const std::string& scene_shader, const std::string& tonemapping_with,
                                     const std::string& pointwise_shader) {
  // The order of the text matters: both materials and their defines stand before
  // tonemapping_pass.glsl, which can only use what is declared above it.
  gpu::ShaderRegistry::global().insert(tonemapping_with_scene(scene_shader, tonemapping_with),
                                       scene_material_head(scene_shader) + include_line(pointwise_shader) +
                                           "#define POINTWISE_MATERIAL 1\n" +
                                           include_line(std::string(kShaders) + "tonemapping_pass.glsl"));
}

}  // namespace

SceneMaterialShaders register_scene_material(std::string_view scene_shader) {
  const std::string name(registry_name(scene_shader));
  const std::string root = "embedded://engine/core_pipeline/scene_material/";
  // The values are positional and have to follow the order of the struct's members.
  SceneMaterialShaders out{root + "tonemapping/" + name, root + "bloom_first/" + name, root + "bloom_down/" + name,
                           std::string(scene_shader)};
  auto& registry = gpu::ShaderRegistry::global();
  const std::string head = scene_material_head(scene_shader);
  registry.insert(out.tonemapping, head + include_line(std::string(kShaders) + "tonemapping_pass.glsl"));
  registry.insert(out.bloom_first, head + include_line(std::string(kShaders) + "bloom_pass.glsl"));
  registry.insert(out.bloom_down, head + include_line(std::string(kShaders) + "bloom_down_pass.glsl"));
  auto& r = registered_materials();
  const std::lock_guard lock(r.mutex);
  // Added before the loop, so a pointwise material registered later finds this scene. With scene
  // A, then pointwise P, then scene B, P's registration makes the pair A and P, and B's makes B
  // and P.
  r.scenes.insert(out.scene);
  for (const auto& [with, pointwise] : r.tonemapping_with) register_tonemapping_with_scene(out.scene, with, pointwise);
  return out;
}

// Returns the path of the tone mapping shader that also evaluates the pointwise material; this is
// the path fold_into_tonemapping() expects.
std::string register_tonemapping_with(std::string_view pointwise_shader) {
  std::string path = "embedded://engine/core_pipeline/tonemapping_with/" + std::string(registry_name(pointwise_shader));
  gpu::ShaderRegistry::global().insert(path,
                                       "#version 450\n"
                                       "#extension GL_GOOGLE_include_directive : require\n" +
                                           include_line(pointwise_shader) + "#define POINTWISE_MATERIAL 1\n" +
                                           include_line(std::string(kShaders) + "tonemapping_pass.glsl"));
  auto& r = registered_materials();
  const std::lock_guard lock(r.mutex);
  // Keyed by the derived path, so registering the same material again replaces its entry instead
  // of adding one.
  r.tonemapping_with[path] = std::string(pointwise_shader);
  for (const auto& scene : r.scenes) register_tonemapping_with_scene(scene, path, std::string(pointwise_shader));
  return path;
}

// Puts the material into the tone mapping pass already recorded, by exchanging the pipeline and
// bind group of its single draw. Everything that can fail happens before that draw is touched, so
// false means the material has not been applied and the pass still draws as before.
bool fold_into_tonemapping(RenderNodeContext& ctx, const std::string& label, const std::string& tonemapping_with,
                           const std::vector<std::uint8_t>& uniform) {
  auto env = env_of(ctx);
  if (!env) return false;
  ViewState& vs = *env->state;
  auto& after = ctx.passes->after;
  // Only straight after the tone mapping pass: nothing has been drawn over its output since.
  if (!vs.tonemapping || vs.overlay || vs.tonemapping->index + 1 != after.size() ||
      after.back().label != post_labels::kTonemapping || after.back().target.texture != env->target->color ||
      after.back().draws.size() != 1)
    return false;
  // Copied before the reset, which ends the pass's eligibility: a second material can't be folded
  // into it, even if this attempt fails below.
  const ToneMappingPass tm = *vs.tonemapping;
  vs.tonemapping.reset();
  // Keeps the defines and texture count of the pass and adds the uniform. The last true asks for
  // push constants beside it, since the draw's own are left in place. A scene material already
  // evaluated in the pass needs the shader of the pair.
  auto pipeline = tm.scene.empty() ? post_pipeline(ctx.render, ctx.renderer, *env->post_state, tonemapping_with,
                                                   tm.defines, tm.textures, true, {}, true)
                                   : scene_post_pipeline(ctx.render, ctx.renderer, *env->post_state,
                                                         tonemapping_with_scene(tm.scene, tonemapping_with), tm.defines,
                                                         tm.textures, true, true);
  if (!pipeline) return false;
  const auto buffer = material_uniform(ctx, vs, label, uniform);
  if (!buffer) return false;
  // A copy, so that tm, stored below for the output pass, keeps the entries without the material's
  // uniform.
  std::vector<gpu::BindGroupEntry> entries = tm.entries;
  entries.push_back({4, gpu::BindingKind::UniformBuffer, *buffer, 0, 0, 0, {}});
  const auto group =
      vs.groups[std::string(post_labels::kTonemapping) + "+" + label].get(ctx.render, ctx.renderer, std::move(entries));
  if (!group) return false;
  gpu::MeshDraw& d = after.back().draws.front();
  d.pipeline = *pipeline;
  d.bind_groups[0] = group;
  // The material may write any alpha: the output copy stays unless a later opaque pass takes its place, or
  // the output pass gives this one a pipeline that writes alpha 1.
  if (vs.opaque_pass == after.size()) {
    // Passes are counted from 1 here: a pass at index 4 is the last when after.size() is 5, and 5
    // is stored. That leaves 0 free to mean none.
    vs.opaque_pass = 0;
    vs.folded_pass = after.size();
    vs.folded_shader = tm.scene.empty() ? tonemapping_with : tonemapping_with_scene(tm.scene, tonemapping_with);
    vs.tonemapping_folded = tm;
  }
  return true;
}

// Gives an empty string for an unknown label and for the last one, which nothing follows; the
// bound of i + 1 keeps the read of the next entry inside the array.
std::string next_post_label(std::string_view after) {
  for (std::size_t i = 0; i + 1 < std::size(kChain); ++i)
    if (kChain[i].first == after) return std::string(kChain[i + 1].first);
  return {};
}

// Without a render app the trigger is dropped silently. The resource is inserted only when absent,
// as a fresh one would lose the triggers added earlier.
void add_post_trigger(App& app, std::function<std::optional<FullscreenInputs>(ecs::World&, ecs::Entity)> inputs) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  if (!sub->world().contains_resource<PostTriggers>()) sub->world().insert_resource(PostTriggers{});
  sub->world().resource_mut<PostTriggers>().triggers.push_back(std::move(inputs));
}

std::string fullscreen_plugin_name(std::string_view type) {
  return "engine::core_pipeline::FullscreenMaterialPlugin<" + std::string(type) + ">";
}

}  // namespace engine::inline core_pipeline::detail
