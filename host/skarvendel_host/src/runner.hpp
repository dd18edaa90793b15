#pragma once
// The host's entry: the command line, the app assembly and the run.
//   return skarvendel_host::host_main(argc, argv);
// Exit codes: 0 when the game ended or the window was closed, 1 when the core could not start or the
// app ended with an error, 2 for a command-line error.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/engine.hpp"
#include "error.hpp"
#include "host_options.hpp"

namespace skarvendel_host {

// Assembles the engine app: the default plugins with the window (headless when offscreen) and the
// host's top plugin, which starts the core. An error when the core could not start.
std::expected<std::unique_ptr<engine::App>, Error> build_host_app(const HostOptions& options,
                                                                   const std::filesystem::path& program_dir);

// The fixed frame rate of an offline capture: SKARVENDEL_CAPTURE_FPS (`env_value`) when it is a finite
// rate from 1 to 120 and the run is offscreen with a script; none otherwise.
std::optional<double> offline_capture_rate(const HostOptions& options, const char* env_value);

int host_main(int argc, char** argv);

}  // namespace skarvendel_host
