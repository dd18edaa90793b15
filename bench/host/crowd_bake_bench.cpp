// The crowd's clip bake of a 64-joint rig (a chain of joints, each turned by a linear rotation curve and
// moved by a cubic translation curve, over three clips of 1, 2 and 4 s) against plain sampling of the
// same curves at the same times, without composing or skinning: the ratio is the bake's cost over the
// curve evaluation it cannot avoid.
//   host_crowd_bake_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/crowd/crowd_gpu/bake.hpp"

namespace {

namespace bake = skarvendel_host::app::crowd_gpu::bake;

constexpr std::size_t kJoints = 64;

struct Rig {
  bake::CrowdRig rig;
  std::vector<std::pair<std::string, engine::AnimationClip>> clips;
  bake::CrowdClips map;
};

Rig make_rig() {
  Rig r;
  bake::RigSkin skin;
  for (std::size_t i = 0; i < kJoints; ++i) {
    bake::RigNode n;
    if (i) n.parent = i - 1;
    n.translation = {0, 0.1f, 0};
    n.target = engine::AnimationTargetId::from_name("joint" + std::to_string(i));
    r.rig.nodes.push_back(n);
    skin.joints.push_back(i);
    skin.inverse_bindings.push_back(engine::Mat4::identity());
  }
  r.rig.skins.push_back(std::move(skin));
  for (float seconds : {1.0f, 2.0f, 4.0f}) {
    engine::AnimationClip clip;
    for (std::size_t i = 0; i < kJoints; ++i) {
      engine::VariableCurve turn;
      turn.property = engine::AnimatedProperty::Rotation;
      for (int k = 0; k <= 8; ++k) {
        const float t = seconds * static_cast<float>(k) / 8, a = 0.2f * std::sin(static_cast<float>(k + i));
        turn.times.push_back(t);
        turn.values.insert(turn.values.end(), {0, 0, std::sin(a / 2), std::cos(a / 2)});
      }
      engine::VariableCurve move;
      move.property = engine::AnimatedProperty::Translation;
      move.interpolation = engine::Interpolation::CubicSpline;
      for (int k = 0; k <= 4; ++k) {
        move.times.push_back(seconds * static_cast<float>(k) / 4);
        move.values.insert(move.values.end(), {0, 0, 0, 0.01f * static_cast<float>(k), 0.1f, 0, 0, 0, 0});
      }
      clip.add_curve_to_target(*r.rig.nodes[i].target, turn);
      clip.add_curve_to_target(*r.rig.nodes[i].target, move);
    }
    r.clips.emplace_back("clip" + std::to_string(static_cast<int>(seconds)), std::move(clip));
  }
  for (auto& [name, clip] : r.clips) r.map[name] = &clip;
  return r;
}

void BM_BakeCrowdClips(benchmark::State& state) {
  const Rig r = make_rig();
  std::size_t matrices = 0;
  for (auto _ : state) {
    auto baked = bake::bake_crowd_clips(r.rig, r.map);
    if (!baked) state.SkipWithError(std::string(baked.error()).c_str());
    matrices = baked ? baked->matrices.size() : 0;
    benchmark::DoNotOptimize(baked);
  }
  state.counters["matrices"] = static_cast<double>(matrices);
  state.SetLabel("bake_crowd_clips, 64 joints");
}
BENCHMARK(BM_BakeCrowdClips)->Unit(benchmark::kMicrosecond);

// The reference: every curve of every joint sampled at the bake's sample times.
void BM_SampleCrowdCurves(benchmark::State& state) {
  const Rig r = make_rig();
  for (auto _ : state) {
    float sum = 0;
    for (const auto& [name, clip] : r.map) {
      const float d = clip->duration();
      const std::uint64_t n = bake::baked_frame_count(d);
      for (std::uint64_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) * d / static_cast<float>(n - 1);
        for (const bake::RigNode& node : r.rig.nodes)
          for (const engine::VariableCurve& c : *clip->curves_for_target(*node.target))
            sum += c.property == engine::AnimatedProperty::Rotation ? c.sample_quat(t).z : c.sample_vec3(t).y;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel("sampling the same curves");
}
BENCHMARK(BM_SampleCrowdCurves)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
