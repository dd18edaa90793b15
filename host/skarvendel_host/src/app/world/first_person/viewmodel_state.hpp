#pragma once
// The first-person viewmodel's state as its users read it: whether the hero's 3D weapon viewmodel has been
// built (false until its builder sets it). Absent while no builder runs.
namespace skarvendel_host::app::first_person {

struct ViewmodelState {
  bool weapon_built = false;
};

}  // namespace skarvendel_host::app::first_person
