// The packed form of a resolved light sample, as the light tiles keep it (24 bytes):
//   ResolvedLightSamplePacked pack_resolved_light_sample(ResolvedLightSample s, float exposure)
//   ResolvedLightSample unpack_resolved_light_sample(ResolvedLightSamplePacked p, float exposure)
// The radiance is stored as RGB9E5 of log2(radiance x exposure + 1); a directional sample (position
// w = 0) keeps its inverse pdf negated. An inverse pdf of 0 unpacks as a point sample of weight 0.

#ifndef VARNEL_REALTIME_PRESAMPLE_LIGHT_TILES_GLSL
#define VARNEL_REALTIME_PRESAMPLE_LIGHT_TILES_GLSL

#include "gbuffer_utils.glsl"
#include "random.glsl"

struct ResolvedLightSamplePacked {
  float world_position_x;
  float world_position_y;
  float world_position_z;
  uint world_normal;
  uint radiance;
  float inverse_pdf;
};

ResolvedLightSamplePacked pack_resolved_light_sample(ResolvedLightSample s, float exposure) {
  ResolvedLightSamplePacked p;
  p.world_position_x = s.world_position.x;
  p.world_position_y = s.world_position.y;
  p.world_position_z = s.world_position.z;
  p.world_normal = packUnorm2x16(octahedral_encode(s.world_normal));
  p.radiance = vec3_to_rgb9e5(log2(s.radiance * exposure + 1.0));
  p.inverse_pdf = s.world_position.w == 0.0 ? -s.inverse_pdf : s.inverse_pdf;
  return p;
}

ResolvedLightSample unpack_resolved_light_sample(ResolvedLightSamplePacked p, float exposure) {
  ResolvedLightSample s;
  s.world_position = vec4(p.world_position_x, p.world_position_y, p.world_position_z, p.inverse_pdf < 0.0 ? 0.0 : 1.0);
  s.world_normal = octahedral_decode(unpackUnorm2x16(p.world_normal));
  s.radiance = (exp2(rgb9e5_to_vec3(p.radiance)) - 1.0) / exposure;
  s.inverse_pdf = abs(p.inverse_pdf);
  return s;
}

#endif
