/*
 * Defines how a portal card is drawn and creates the assets its cards share. At startup
 * load_portal_assets requests the textures, adds the card mesh and one material for each colour,
 * and publishes them together as PortalAssets. The shader is registered separately under the name
 * that the material's shaders() returns. When a material is bound, write_bindings sends the
 * uniform block and the four images, switching off the flag of an image that isn't ready, so the
 * shader computes that field itself.
 */
#include "app/world/portal/portal_material.hpp"

#include <string>
#include <vector>

#include "app/world/art/image_presets.hpp"
#include "gpu/shader.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::portal {

namespace {

// The card's look; only the main pass draws it (blended, no prepass, no shadow). It reads the forward
// vertex output's texture coordinate and the view's exposure.
constexpr std::string_view kFragmentSource = R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_vertex_output.glsl"

layout(set = 0, binding = 0) uniform View {
  mat4 clip_from_world;
  mat4 prev_clip_from_world;
  mat4 view_from_world;
  vec4 camera_position;
  vec4 camera_back;
  vec4 ambient;  // a: exposure
} view;

layout(set = 1, binding = 0) uniform PortalBlock {
  vec4 controls;  // x time, y energy, z opacity, w red mix
  vec4 textures;  // noise, highlight, dissolve, palette loaded
} portal;
layout(set = 1, binding = 1) uniform sampler2D noise_field;
layout(set = 1, binding = 3) uniform sampler2D highlight_field;
layout(set = 1, binding = 5) uniform sampler2D dissolve_field;
layout(set = 1, binding = 7) uniform sampler2D palette_field;

layout(location = 0) out vec4 out_color;

float portal_hash(vec2 c) { return fract(sin(dot(c, vec2(127.1, 311.7))) * 43758.5453); }
float portal_noise(vec2 q) {
  vec2 c = floor(q);
  vec2 f = fract(q);
  vec2 w = f * f * (3.0 - 2.0 * f);
  return mix(mix(portal_hash(c), portal_hash(c + vec2(1.0, 0.0)), w.x),
             mix(portal_hash(c + vec2(0.0, 1.0)), portal_hash(c + vec2(1.0, 1.0)), w.x), w.y);
}

void main() {
  float t = portal.controls.x;
  vec2 p = (v_uv - 0.5) * vec2(2.0, -2.0);
  float r = length(p);
  float a = atan(p.y, p.x);
  vec2 flow = vec2(a / 6.2831853 + 0.035 * t, 1.8 * r - 0.12 * t);
  float noise = portal_noise(flow * vec2(13.0, 5.0));
  float highlights = portal_noise(flow * vec2(23.0, 9.0) + vec2(0.05 * t, 0.0));
  float dissolve = portal_noise(4.0 * p + vec2(0.035 * t, -0.06 * t));
  if (portal.textures.x > 0.5) noise = textureLod(noise_field, fract(flow), 0.0).r;
  if (portal.textures.y > 0.5)
    highlights = textureLod(highlight_field, fract(flow * vec2(1.7, 0.8) + vec2(0.0, 0.025 * t)), 0.0).r;
  if (portal.textures.z > 0.5)
    dissolve = textureLod(dissolve_field, fract(0.6 * p + vec2(0.025 * t, -0.04 * t)), 0.0).r;

  float e = 0.78 + 0.035 * (noise - 0.5) + 0.008 * sin(7.0 * a - 2.2 * t);
  float d = r - e;
  float corona = exp(-d * d / 0.0075);
  float filament = exp(-d * d / 0.0005) * (0.55 + 0.45 * highlights);
  float bq = (d + 0.055 + 0.012 * sin(18.0 * a + 3.0 * t)) / 0.016;
  float braid = exp(-bq * bq);
  float interior = 1.0 - smoothstep(0.70, 0.79, r);
  float swirl = pow(max(sin(3.0 * a + 20.0 * r - 1.6 * t + 4.0 * noise), 0.0), 8.0) * smoothstep(0.12, 0.72, r) *
                interior * (0.35 + 0.65 * dissolve);

  float sparks = 0.0;
  for (int i = 0; i < 12; ++i) {
    float s = float(i);
    float phase = fract(t * (0.11 + 0.003 * s) + 0.618034 * s);
    float angle = 2.399963 * s + t * (0.45 + 0.013 * s);
    float radius = 0.79 + 0.17 * phase;
    vec2 q = p - radius * vec2(cos(angle), sin(angle));
    sparks += exp(-dot(q, q) / (0.000035 + 0.00005 * (1.0 - phase))) * sin(3.1415927 * phase);
  }

  float B = 0.18 * corona + 1.4 * filament + 0.6 * braid + 1.8 * sparks;
  vec3 colour = mix(vec3(0.025, 0.19, 0.8), vec3(0.32, 0.91, 1.0), clamp(B, 0.0, 1.0));
  if (portal.textures.w > 0.5) colour = textureLod(palette_field, vec2(clamp(0.30 + 0.55 * B, 0.0, 1.0), 0.5), 0.0).rgb;
  colour = mix(colour, vec3(1.0, 0.15, 0.025), portal.controls.w);
  vec3 emission = colour * (B + 0.035 * swirl) * portal.controls.y * view.ambient.a;
  vec3 darkness = mix(vec3(0.001, 0.003, 0.009), vec3(0.008, 0.001, 0.0005), portal.controls.w);
  float alpha = clamp(0.97 * interior + 0.7 * corona + filament + braid + sparks, 0.0, 0.995);
  float g = smoothstep(-0.81, -0.77, p.y);
  out_color = vec4(emission + darkness * interior, alpha * g * portal.controls.z);
}
)";

// Repeat in both directions: the shader wraps its own coordinates, and the palette lookup stays inside [0, 1].
gpu::SamplerDesc field_sampler() {
  gpu::SamplerDesc s;
  s.mag = s.min = gpu::Filter::Linear;
  s.address_u = s.address_v = gpu::AddressMode::Repeat;
  return s;
}

}  // namespace

engine::MaterialProperties PortalMaterial::properties() const {
  engine::MaterialProperties p;
  p.alpha_mode = engine::AlphaMode::blend();
  // No culling, so the card shows from both sides.
  p.cull_mode = std::nullopt;
  // The card is mostly transparent around its rim. If it wrote depth, its invisible corners could
  // hide blended things drawn later behind it.
  p.depth_write = false;
  p.prepass = false;
  p.casts_shadows = false;
  return p;
}

void PortalMaterial::write_bindings(engine::MaterialBindings& b) const {
  // A flag counts only while its image is on the GPU: until then the field stays procedural.
  PortalUniform u = portal;
  // The order noise, highlight, dissolve, palette must match the flags in PortalUniform::textures
  // and the bindings in the shader, because both loops below use the same index for all of them.
  const std::array<const std::optional<engine::Handle<engine::Image>>*, 4> images = {&noise, &highlight, &dissolve,
                                                                                     &palette};
  // Only the local copy is changed. The material keeps its own flags, so a texture comes into use
  // by itself at the first binding that finds its image ready.
  for (std::size_t i = 0; i < images.size(); ++i)
    if (!*images[i] || !b.image(**images[i])) u.textures[i] = 0.0f;
  b.uniform_value(0, u);
  // Index 0 to 3 gives bindings 1, 3, 5 and 7, the sampler slots the shader declares. An empty
  // handle is passed on as well, so each slot is written every time.
  for (std::size_t i = 0; i < images.size(); ++i)
    b.texture(static_cast<std::uint32_t>(1 + 2 * i), *images[i], false, field_sampler());
}

void register_portal_shader() {
  // The key must stay the one PortalMaterial::shaders() returns, since the material refers to its
  // fragment shader by that name alone.
  gpu::ShaderRegistry::global().insert(std::string(kPortalFragmentShader), std::string(kFragmentSource));
}

engine::Mesh portal_card_mesh() {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  // Half sizes, for a card of 2 x 3. The shader maps the texture coordinates to -1..1 on both
  // axes, so its circle becomes an ellipse 1.5 times as tall as it is wide; changing these values
  // stretches the aperture.
  constexpr float kHalfX = 1.0f, kHalfY = 1.5f;
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                        std::vector<engine::Vec3>{
                            {-kHalfX, kHalfY, 0}, {kHalfX, kHalfY, 0}, {kHalfX, -kHalfY, 0}, {-kHalfX, -kHalfY, 0}});
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>(4, engine::Vec3{0, 0, 1}));
  // The corners run top left, top right, bottom right, bottom left, as in the positions. V grows
  // downwards, and the shader multiplies it by -2 to get an upward y; its fade at the foot of the
  // card relies on that.
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::vector<engine::Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // Both triangles run counter-clockwise seen from +Z, in agreement with the normals: top left,
  // bottom left, bottom right, then top left, bottom right, top right.
  mesh.insert_indices(engine::Indices::u32({0, 3, 2, 0, 2, 1}));
  return mesh;
}

std::array<std::optional<engine::Handle<engine::Image>>, 4> load_portal_noise_textures(
    const std::array<std::string_view, 4>& names, bool available, const engine::AssetServer& server) {
  std::array<std::optional<engine::Handle<engine::Image>>, 4> out;
  if (!available) return out;
  // All four files go through the same image settings, the colour palette included. The handles
  // are returned at once, and whether an image has arrived is checked later, by
  // update_portal_visuals and write_bindings.
  for (std::size_t i = 0; i < names.size(); ++i)
    out[i] = server.load_with_settings<engine::Image, engine::ImageLoaderSettings>(
        std::string(kPortalTextureFolder) + std::string(names[i]), &art::linear_data_image_settings);
  return out;
}

void load_portal_assets(ecs::World& world) {
  PortalAssets assets;
  // Without host options or a configured folder nothing is requested. Without an asset server the
  // handles stay empty as well, and the cards are fully procedural.
  const auto* options = world.get_resource<HostOptions>();
  if (const auto* server = world.get_resource<engine::AssetServer>())
    assets.textures = load_portal_noise_textures(kPortalTextureFiles, options && options->v2a_dir, *server);
  assets.card = world.resource_mut<engine::Assets<engine::Mesh>>().add(portal_card_mesh());
  auto& materials = world.resource_mut<engine::Assets<PortalMaterial>>();
  // The two materials differ only in the red mix, controls[3]. All cards of one colour share one
  // material, so a single write per colour animates every card.
  for (const bool red : {false, true}) {
    PortalMaterial m;
    m.portal.controls = {0.0f, kPortalEnergy, 1.0f, red ? 1.0f : 0.0f};
    // The handles are set now, but the texture flags stay 0 until update_portal_visuals finds the
    // images loaded.
    m.noise = assets.textures[0];
    m.highlight = assets.textures[1];
    m.dissolve = assets.textures[2];
    m.palette = assets.textures[3];
    (red ? assets.red : assets.blue) = materials.add(std::move(m));
  }
  // Inserted last, when mesh and materials exist: spawn_portal_apertures does nothing until it
  // finds this resource.
  world.insert_resource(std::move(assets));
}

}  // namespace skarvendel_host::app::portal
