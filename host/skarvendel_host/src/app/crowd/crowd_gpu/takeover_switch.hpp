#pragma once
// The GPU crowd's takeover switch, a main-world resource the crowd plugin adds: a script's "crowd off"
// sets switched_off, and while it is set crowd_takeover_enabled (gameplay.hpp) is false, so every monster
// shows its own model or billboard again, as with the crowd off; "crowd on" gives the takeover back.
namespace skarvendel_host::app::crowd_gpu {

struct CrowdTakeoverSwitch {
  bool switched_off = false;
};

}  // namespace skarvendel_host::app::crowd_gpu
