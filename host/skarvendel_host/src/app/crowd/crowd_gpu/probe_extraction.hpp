#pragma once
// The readiness probes of the main world as the render world judges them (readiness.hpp).
//   probe_records   one ProbeRecord per crowd actor carrying CrowdPrewarm or CrowdProbeCandidate: its
//                   part children with the asset ids the renderer must have prepared (the mesh is the
//                   registry's primitive mesh), its generation (the prewarm's, else the candidate's), and
//                   whether its source is whole: every override image loaded with its dependencies, the
//                   model Ready with a cached material set for the appearance, and the parts exactly the
//                   model's primitives, each once, with the set's material and the primitive's mesh;
//                   after each part the shown passes drawn over it (actor_passes.hpp), with their own
//                   crowd-form materials, drawn in no prepass and casting no shadow
//   extract_probes  the extract-step system: ExtractedProbes rebuilt from the main world every frame
#include <vector>

#include "app/crowd/crowd_gpu/readiness.hpp"
#include "ecs/world.hpp"

namespace skarvendel_host::app::crowd_gpu {

std::vector<ProbeRecord> probe_records(ecs::World& main);

void extract_probes(ecs::World& render);

}  // namespace skarvendel_host::app::crowd_gpu
