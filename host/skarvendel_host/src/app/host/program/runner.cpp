/*
 * Takes the host program from its command line to its exit code: it checks the options, assembles
 * the engine app and runs it. `host_main` checks the script and resolves the look before
 * `build_host_app`, so bad input ends the run before the app exists. The builder adds the engine's
 * plugins, with the render back-ends and pipeline cache path chosen here, ahead of the host
 * plugin, whose build may leave a start failure in the world. After a run the core goes first,
 * then the app, then any scratch folder.
 */
#include "app/host/program/runner.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/host/host_plugin.hpp"
#include "app/tools/impostor_bake/bake_job.hpp"
#include "app/frame/options/look_options.hpp"
#include "app/tools/script/script.hpp"
#include "app/host/program/core_args.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/text/text.hpp"
#include "app/host/program/gpu_report.hpp"
#include "gpu/instance.hpp"
#include "engine/window/window.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host {

std::filesystem::path program_folder(const char* argv0) {
  std::error_code ec;
  // The link names the running binary even when `argv0` is a bare name found through PATH. `argv0`
  // serves only when the link cannot be read, and is then taken against the working directory;
  // with neither, the result is an empty path.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec && argv0) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

namespace {

void init_logging() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("skarvendel_host", sink);
  spdlog::set_default_logger(logger);
  // Set after the logger is registered as the default, because the pattern is applied to the
  // loggers spdlog already knows.
  spdlog::set_pattern("[%H:%M:%S.%e] [%l] [%n] %v");
}

}  // namespace

std::optional<double> offline_capture_rate(const HostOptions& options, const char* env_value) {
  if (!options.offscreen || !options.script || env_value == nullptr) return std::nullopt;
  char* end = nullptr;
  const double rate = std::strtod(env_value, &end);
  // The whole text must be a number from 1 to 120, both included: "30" passes, while "30fps" stops
  // `strtod` before the end and is refused. NaN needs the `isfinite` test, as both range
  // comparisons are false for it.
  if (end == env_value || *end != '\0' || !std::isfinite(rate) || rate < 1.0 || rate > 120.0) return std::nullopt;
  return rate;
}

std::optional<gpu::AdapterInfo> probe_direct3d12_adapter(gpu::PowerPreference) { return std::nullopt; }

RenderBackendChoice choose_render_backends(const std::optional<gpu::Backends>& override_backends,
                                           gpu::PowerPreference preference, const Direct3d12AdapterProbe& probe) {
  // An override wins before the probe is called, so the probe's cost and answer matter only
  // without one.
  if (override_backends) return {BackendRule::Override, *override_backends};
  if (auto adapter = probe(preference); adapter && adapter->vendor_id == kDirect3d12OnlyVendor)
    return {BackendRule::Direct3d12Only, gpu::Backends{}};  // none of this GPU layer's back-ends
  return {BackendRule::AllBackends, kAllDeviceBackends};
}

// A relative or empty XDG_CACHE_HOME is skipped in favour of HOME: with HOME "/home/a" the result
// is "/home/a/.cache/skarvendel/pipelines.bin". When neither is absolute there is no path, so the
// cache never lands relative to the working directory.
std::optional<std::filesystem::path> host_pipeline_cache_path(const char* xdg_cache_home, const char* home) {
  std::filesystem::path folder;
  if (xdg_cache_home && *xdg_cache_home && std::filesystem::path(xdg_cache_home).is_absolute())
    folder = xdg_cache_home;
  else if (home && *home && std::filesystem::path(home).is_absolute())
    folder = std::filesystem::path(home) / ".cache";
  else
    return std::nullopt;
  return folder / "skarvendel" / "pipelines.bin";
}

engine::PluginGroup configure_render_plugin(engine::PluginGroup group, const Direct3d12AdapterProbe& probe) {
  engine::GpuSettings settings;
  settings.backends =
      choose_render_backends(gpu::backend_override_from_env(), settings.power_preference, probe).backends;
  settings.pipeline_cache_path = host_pipeline_cache_path(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  group.set(engine::RenderPlugin{settings});
  group.add_after<engine::RenderPlugin>(gpu_report::GpuReportPlugin{});
  return group;
}

std::expected<std::unique_ptr<engine::App>, Error> build_host_app(const HostOptions& options,
                                                                  const std::filesystem::path& program_dir) {
  // A look that cannot be built stops the start before the window opens.
  auto look = app::look::look_settings_from_options(options);
  if (!look) {
    Error error{fmt::format("look settings: {}", look.error())};
    module_logger("skarvendel_host::app::look")->error("{}", error.message);
    return std::unexpected(std::move(error));
  }
  return build_host_app(options, program_dir, std::move(*look));
}

std::expected<std::unique_ptr<engine::App>, Error> build_host_app(const HostOptions& options,
                                                                  const std::filesystem::path& program_dir,
                                                                  app::look::LookSettings look) {
  auto app = std::make_unique<engine::App>();
  auto plugins = configure_render_plugin(engine::default_plugins());
  engine::WindowPlugin window;
  engine::Window primary;
  primary.title = "Skarvendel";
  primary.resolution.physical_width = options.window_width;
  primary.resolution.physical_height = options.window_height;
  window.primary_window = primary;
  window.headless = options.offscreen;
  plugins.set(std::move(window));
  app->add_plugins(std::move(plugins));
  if (auto rate = offline_capture_rate(options, std::getenv("SKARVENDEL_CAPTURE_FPS"))) {
    // Every update advances the clock by the same step whatever the real frame time: a rate of 25
    // gives 40 ms.
    app->insert_resource(engine::TimeUpdateStrategy::manual(
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(1.0 / *rate))));
    // Each frame of the fixed clock is drawn whole, however slowly the pipelines compile.
    if (engine::SubApp* render = app->render_app()) render->world().insert_resource(engine::FinishCompilesEveryFrame{});
    module_logger("skarvendel_host::runner")
        ->info("offline capture: fixed simulation/render clock at {} fps; not a real-time performance measurement",
               *rate);
  }
  app::SkarvendelHostPlugin host{options, program_dir};
  host.look = std::move(look);
  app->add_plugins(std::move(host));
  // The plugin's build returns nothing, so a failed core start is passed through this resource.
  // The error is copied out before the return destroys the app and the world holding it.
  if (auto* failure = app->world().get_resource<app::CoreStartFailure>()) return std::unexpected(failure->error);
  log_upscale_mode(options);
  return app;
}

// Returns 2 for a bad option, script or look, 0 after the usage text, 1 when the app cannot be
// built, and otherwise the app's own exit code. The baking mode, known only as the first argument,
// returns its own result.
int host_main(int argc, char** argv) {
  // The baking mode takes every later argument; neither the core nor the game window starts.
  if (argc > 1 && std::string_view(argv[1]) == "--bake-v2a-impostors") {
    init_logging();
    const std::vector<std::string> bake_args(argv + 2, argv + argc);
    return app::impostor_bake::run_impostor_bake(bake_args, app::impostor_bake::host_bake_io());
  }
  init_logging();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto options = parse_host_options(args);
  if (!options) {
    std::fprintf(stderr, "skarvendel_host: %s\n", options.error().message.c_str());
    return 2;
  }
  // The environment can add muting but cannot lift what the options asked for.
  options->mute = options->mute || mute_requested_by_env(std::getenv("SKARVENDEL_MUTE"));
  if (options->help) {
    std::fputs(host_usage().c_str(), stdout);
    return 0;
  }
  // A script that cannot be read or parsed ends the run before the core starts, as a bad option does.
  if (auto script = app::script::check_script_file(*options); !script) {
    std::fprintf(stderr, "skarvendel_host: %s\n", script.error().c_str());
    return 2;
  }
  // A look that cannot be built from --look, --look-file and --look-set ends the run as a bad option does.
  auto look = app::look::look_settings_from_options(*options);
  if (!look) {
    std::fprintf(stderr, "skarvendel_host: look settings: %s\n", look.error().c_str());
    return 2;
  }
  auto app = build_host_app(*options, program_folder(argc > 0 ? argv[0] : nullptr), std::move(*look));
  int code = 1;
  if (app) {
    const engine::AppExit exit = (*app)->run();
    // The core stops first, while everything it may still touch (SDL among it) is up; then the app goes.
    (*app)->world().remove_non_send_resource<app::EmbeddedCore>();
    app->reset();
    // `exit` is a copy held outside the app, so it can still be read after the reset.
    code = exit.code;
  }
  // The core has stopped (or never started): the run's scratch folders are no longer used.
  if (options->offscreen || options->script) remove_scratch_run_folder();
  return code;
}

}  // namespace skarvendel_host
