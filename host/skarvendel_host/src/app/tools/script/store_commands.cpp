// The script's store commands: one store interaction command of the host interface (select a line, page,
// step, back, leave), acted on a fresh interaction snapshot between two core ticks.
#include <cstring>
#include <memory>

#include "app/tools/script/runner_internal.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::script {

namespace {

constexpr std::uint32_t kNativeStore = 2;

const char* store_form(std::uint32_t type) {
  switch (type) {
    case 10: return "select";
    case 11: return "pageup";
    case 12: return "pagedown";
    case 13: return "back";
    case 14: return "step";
    default: return "leave";
  }
}

}  // namespace

// The core takes store commands only from a host that draws the store screens itself. This host draws no
// panels of its own yet, so the command claims the store screens for the one call and gives them back.
Outcome run(Frame& f, const command::Store& c) {
  auto log = module_logger(kModule);
  if (!f.core_attached) {
    log->warn("script: store {}: no core", store_form(c.type));
    return Outcome::Completed;
  }
  auto snapshot = std::make_unique<InteractionSnapshot>();
  std::memset(snapshot.get(), 0, sizeof(InteractionSnapshot));
  HostSetNativePanels(kNativeStore);
  bool applied = false;
  if (FillInteractionSnapshot(snapshot.get(), sizeof(InteractionSnapshot)) && (snapshot->panelFlags & 2) != 0)
    applied = ApplyInteractionCommand(snapshot->revision, c.type, c.index, 0, 0, 0);
  HostSetNativePanels(0);
  if (applied)
    log->info("script: store {} {}", store_form(c.type), c.index);
  else
    log->warn("script: store {} {}: refused (no store open, or no such line)", store_form(c.type), c.index);
  return Outcome::Completed;
}

}  // namespace skarvendel_host::app::script
