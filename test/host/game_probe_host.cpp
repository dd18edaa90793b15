// A test host program: skarvendel_host with the real core and one more system at the end of every frame,
// which prints what a player sees of the game answering: "probe: hero at X,Y" whenever the local hero
// stands on a new tile and "probe: ui 0xFLAGS" whenever the set of open panels and menus changes. The
// core is parked between host frames, so its records are read while it does not run.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/host_plugin.hpp"
#include "app/script/script.hpp"
#include "core_args.hpp"
#include "hostinterface/host_api.hpp"
#include "players/player.hpp"
#include "runner.hpp"

namespace {

struct Seen {
  std::optional<morvellian::Point> tile;
  std::optional<std::uint32_t> ui;
};

void probe(Seen& seen) {
  if (const morvellian::Player* hero = morvellian::LocalPlayer(); hero != nullptr && hero->_pActive) {
    const morvellian::Point tile{hero->position.tile.x, hero->position.tile.y};
    if (seen.tile != tile) {
      std::printf("probe: hero at %d,%d\n", tile.x, tile.y);
      seen.tile = tile;
    }
  }
  if (const HostUiStatus* status = HostGetUiStatus(); status != nullptr && seen.ui != status->flags) {
    std::printf("probe: ui 0x%x\n", status->flags);
    seen.ui = status->flags;
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace skarvendel_host;
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("skarvendel_host", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = parse_host_options(args);
  if (!options) {
    std::fprintf(stderr, "game_probe_host: %s\n", options.error().message.c_str());
    return 2;
  }
  if (auto script = app::script::check_script_file(*options); !script) {
    std::fprintf(stderr, "game_probe_host: %s\n", script.error().c_str());
    return 2;
  }
  // The core's own archives lie beside the real host program.
  auto app = build_host_app(*options, SK_HOST_PROGRAM_DIR);
  if (!app) return 1;
  (*app)->add_systems(engine::Last, [](ecs::Local<Seen> seen) { probe(*seen); });
  const engine::AppExit exit = (*app)->run();
  (*app)->world().remove_non_send_resource<app::EmbeddedCore>();
  app->reset();
  if (options->offscreen || options->script) remove_scratch_run_folder();
  return exit.code;
}
