#pragma once
// A lit scene's reference image (lit_house_scene.hpp): a small CPU path tracer over Embree that follows
// the lighting's plain path:
//   - the same BRDF (varnel/scene/brdf.hpp) with the same split-sum table, read as the sampler reads it;
//   - the same bounce loop: at each vertex next-event estimation of every light (the lights' own samples
//     and contributions, scene/sampling.hpp), a BRDF-sampled ray, Russian roulette from the second
//     bounce; the emitter reached by a BRDF ray is left to next-event estimation, which counts it whole;
//   - the world cache's end where the plain path takes it (a broad lobe or the last bounce, and a ray that
//     cleared sqrt(3) cell sizes): the hit's base colour / pi times the irradiance there, which the cache
//     holds once converged: the direct light plus, through cosine-distributed rays of at most the cache's
//     ray length, the base colour times the irradiance at their hits.

#include "embree_scene.hpp"
#include "lit_house_scene.hpp"

namespace lit_house {

// The CPU tracer over the scene's triangles.
class Reference {
 public:
  // `sun` is the directional light's record as the scene binder wrote it.
  Reference(const Scene& s, const varnel::scene::binder::DirectionalLight& sun,
            const varnel::realtime::VarnelLighting& settings)
      : s_(s), sun_(sun), settings_(settings), embree_(s.triangles), dfg_(brdf::dfg_table(kDfgSize)) {
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
      const auto e = material(static_cast<std::uint32_t>(i)).emissive;
      if (e.x + e.y + e.z <= 0.0f) continue;
      const auto& t = s.triangles[i];
      const Vec3 a{t[0], t[1], t[2]}, b{t[3], t[4], t[5]}, c{t[6], t[7], t[8]};
      emitters_.push_back({a, b, c, s.normals[i], (b - a).cross(c - a).length() * 0.5f, e});
    }
  }

  // The linear colour of every pixel (rows from the top) after `samples` paths each, times the exposure
  // and clamped to [0, 1] as an 8-bit target holds it (unless `clamped` is false: a float target); the
  // clear colour where the camera ray misses.
  std::vector<Vec3> image(std::uint32_t samples, bool clamped = true) const {
    const float exposure = engine::Exposure{kEv100}.exposure();
    std::vector<Vec3> out(std::size_t{kWidth} * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        Vec3& px = out[std::size_t{y} * kWidth + x];
        const auto r = s_.camera.ray(x, y);
        const Vec3 dir = normalized({r[0], r[1], r[2]});
        const auto hit = embree_.cast(s_.eye, {dir.x, dir.y, dir.z}, 0, 1e4f);
        if (!hit) {
          px = {kClear.r, kClear.g, kClear.b};
          continue;
        }
        std::uint32_t rng = (y * kWidth + x) * 0x9E3779B9u + 17u;
        const Vec3 p = eye() + dir * hit->distance;
        Vec3 sum{};
        for (std::uint32_t k = 0; k < samples; ++k) sum = sum + path(p, hit->triangle, rng);
        const Vec3 e = material(hit->triangle).emissive;
        const Vec3 c = (sum * (1.0f / float(samples)) + e) * exposure;
        px = clamped ? Vec3{std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)} : c;
      }
    return out;
  }

 private:
  static constexpr std::uint32_t kDfgSize = varnel::scene::binder::kDfgLutSize;
  struct Emitter {
    Vec3 a, b, c, normal;
    float area;
    Vec3 emissive;
  };

  Vec3 eye() const { return {s_.eye[0], s_.eye[1], s_.eye[2]}; }
  brdf::ResolvedMaterial material(std::uint32_t triangle) const {
    const Material& m = s_.materials[s_.material[triangle]];
    brdf::ResolvedMaterial r;
    r.base_color = {m.base_color.r, m.base_color.g, m.base_color.b};
    r.emissive = {m.emissive.r, m.emissive.g, m.emissive.b};
    r.perceptual_roughness = m.perceptual_roughness;
    r.roughness = m.perceptual_roughness * m.perceptual_roughness;
    return r;
  }
  static Vec3 mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  bool visible(Vec3 origin, engine::Vec4 point) const {
    const engine::Vec4 ray = sampling::visibility_ray(origin, point);
    if (!(ray.w >= varnel::scene::binder::RAY_T_MIN)) return false;
    return !embree_.occluded({origin.x, origin.y, origin.z}, {ray.x, ray.y, ray.z}, varnel::scene::binder::RAY_T_MIN,
                             ray.w);
  }
  // Every light's sample at `origin`: incoming radiance over its pdf, towards wi, passed to `use`.
  template <class F>
  void each_light_sample(Vec3 origin, std::uint32_t& rng, F&& use) const {
    std::vector<sampling::ResolvedLightSample> drawn;
    drawn.push_back(sampling::resolve_directional_light_sample(sun_, sampling::rand_u(rng)));
    if (!emitters_.empty()) {
      const Emitter& e = emitters_[sampling::rand_range_u(std::uint32_t(emitters_.size()), rng)];
      const Vec3 bc = sampling::triangle_barycentrics(sampling::rand_u(rng));
      const Vec3 p = e.a * bc.x + e.b * bc.y + e.c * bc.z;
      drawn.push_back({{p.x, p.y, p.z, 1.0f}, e.normal, e.emissive, e.area * float(emitters_.size())});
    }
    for (const auto& d : drawn) {
      const auto c = sampling::calculate_resolved_light_contribution(d, origin, {});
      if (c.radiance.x + c.radiance.y + c.radiance.z <= 0.0f || !visible(origin, d.world_position)) continue;
      use(c.wi, c.radiance * c.inverse_pdf);
    }
  }
  // The irradiance the converged world cache holds at a point with its normal.
  Vec3 irradiance(Vec3 p, Vec3 n, std::uint32_t& rng) const {
    Vec3 e{}, weight{1, 1, 1};
    for (int depth = 0; depth < 32; ++depth) {
      const Vec3 o = p + n * varnel::scene::binder::RAY_T_MIN;
      each_light_sample(o, rng, [&](Vec3 wi, Vec3 l) { e = e + mul(weight, l) * std::clamp(wi.dot(n), 0.0f, 1.0f); });
      const Vec3 wi = sampling::sample_cosine_hemisphere(n, rng);
      const auto hit = embree_.cast({o.x, o.y, o.z}, {wi.x, wi.y, wi.z}, varnel::scene::binder::RAY_T_MIN,
                                    settings_.world_cache_max_gi_ray_distance);
      if (!hit) break;
      weight = mul(weight, material(hit->triangle).base_color);
      const float r = std::clamp(brdf::luminance(weight), 0.0f, 1.0f);
      if (sampling::rand_f(rng) >= r) break;
      weight = weight * (1.0f / r);
      p = o + wi * hit->distance;
      n = s_.normals[hit->triangle];
    }
    return e;
  }
  // One path from the camera's hit on `triangle` at p, without the surface's own emission.
  Vec3 path(Vec3 p, std::uint32_t triangle, std::uint32_t& rng) const {
    using varnel::scene::binder::RAY_T_MAX;
    using varnel::scene::binder::RAY_T_MIN;
    Vec3 radiance{}, throughput{1, 1, 1};
    Vec3 n = s_.normals[triangle], origin = p + n * RAY_T_MIN;
    const Vec3 e = eye();
    const auto seen =
        varnel::realtime::mirror::gpixel_view_direction({e.x, e.y, e.z}, {p.x, p.y, p.z}, {n.x, n.y, n.z});
    Vec3 wo{seen.x, seen.y, seen.z};
    brdf::ResolvedMaterial m = material(triangle);
    for (std::uint32_t bounce = 0; bounce < settings_.max_bounces; ++bounce) {
      const float NdotV = std::max(n.dot(wo), 0.0001f);
      const engine::Vec2 dfg = brdf::sample_dfg_table(dfg_, kDfgSize, NdotV, m.perceptual_roughness);
      each_light_sample(origin, rng, [&](Vec3 wi, Vec3 l) {
        radiance = radiance + mul(throughput, mul(brdf::evaluate_brdf(wo, wi, n, m, dfg), l));
      });
      const auto b = brdf::evaluate_and_sample_brdf(wo, n, m, dfg, rng);
      if (b.pdf == 0.0f) break;
      const auto hit = embree_.cast({origin.x, origin.y, origin.z}, {b.wi.x, b.wi.y, b.wi.z}, RAY_T_MIN, RAY_T_MAX);
      if (!hit) break;  // the environment is black
      throughput = mul(throughput, b.throughput);
      const Vec3 y = origin + b.wi * hit->distance, ny = s_.normals[hit->triangle];
      const brdf::ResolvedMaterial my = material(hit->triangle);
      if (1.0f / b.pdf >= sampling::kPi || bounce + 1 == settings_.max_bounces) {
        const auto q = varnel::realtime::mirror::prepare_world_cache_query(
            {y.x, y.y, y.z}, {ny.x, ny.y, ny.z}, {s_.eye[0], s_.eye[1], s_.eye[2]},
            settings_.world_cache_position_base_cell_size, settings_.world_cache_position_lod_scale, rng);
        if (hit->distance > std::sqrt(3.0f) * q.cell_size) {
          radiance = radiance + mul(mul(throughput, my.base_color * (1.0f / sampling::kPi)), irradiance(y, ny, rng));
          break;
        }
      }
      origin = y + ny * RAY_T_MIN;
      n = ny;
      wo = b.wi * -1.0f;
      m = my;
      if (bounce > 0) {
        const float r = std::clamp(brdf::luminance(throughput), 0.0f, 1.0f);
        if (sampling::rand_f(rng) >= r) break;
        throughput = throughput * (1.0f / r);
      }
    }
    return radiance;
  }

  const Scene& s_;
  varnel::scene::binder::DirectionalLight sun_;
  varnel::realtime::VarnelLighting settings_;
  host_test::EmbreeScene embree_;
  std::vector<engine::Vec2> dfg_;
  std::vector<Emitter> emitters_;
};

}  // namespace lit_house
