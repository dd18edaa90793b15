#pragma once
// The host's on/off environment switches: the value trimmed and lower-cased, "1", "on", "yes" and
// "true" are on; unset, "0", "no", "off", "false" and anything else are off.
namespace skarvendel_host {

bool switch_on(const char* value);
// The same words, with `fallback` for an unset value and for any other word.
bool parse_env_bool(const char* value, bool fallback);
// The rule of the switches that are on by default (the look's occlusion fade, town art and silhouettes):
// off only for "off" in any mix of ASCII case or exactly "0", nothing trimmed; on when unset or anything else.
bool switch_not_off(const char* value);
// The switch `name` of the process environment.
bool env_switch_on(const char* name);
// Animations step by whole classic frames: the value last set for this run, else SKARVENDEL_CLASSIC_MOTION,
// read once.
bool classic_motion_enabled();
// Sets the classic-motion switch for the rest of the run (the pause menu keeps it in the host settings).
void set_classic_motion(bool on);

}  // namespace skarvendel_host
