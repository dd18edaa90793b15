#pragma once
// The host's impostor baking mode, "skarvendel_host --bake-v2a-impostors ...": its command line, the job
// it hands to the bake app, and the manifest the bake writes.
//   run_impostor_bake(args, io): "--help" anywhere prints the usage (0); "--all" anywhere runs the batch
//     (0 or 1); otherwise the single-model options are checked in a fixed order (the first failure is
//     one line on standard error and exit code 2), the output folder is created new and the bake app
//     runs the job; its status is the exit code.
//   parse_impostor_bake_job(args): those checks alone, up to and including the new output folder.
//   write_impostor_manifest(job, clips): manifest.json of the finished bake in the job's output folder.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/v2a_impostor/impostor_manifest.hpp"

namespace skarvendel_host::app::impostor_bake {

struct ClipRequest {
  std::string name;
  bool looping = false;
  friend bool operator==(const ClipRequest&, const ClipRequest&) = default;
};

struct TextureOverride {
  std::string path;  // as written in the variant file
  std::string sha256;
  friend bool operator==(const TextureOverride&, const TextureOverride&) = default;
};

struct ImpostorBakeJob {
  std::filesystem::path v2a_dir;  // canonical
  std::string model;              // relative to the V2A folder, as given
  std::filesystem::path out;      // as given: absolute, created empty
  std::vector<ClipRequest> clips;
  std::string source_sha256;
  std::optional<float> adaptive_fps;
  std::map<std::string, TextureOverride> textures;  // by material name
  std::uint32_t frames = 8, cell_px = 256;
  float extent = 3.0f, focus_y = 0.75f;
  float camera_yaw_degrees = 45.0f, camera_pitch_degrees = 30.0f;
};

inline constexpr float kModelScale = 0.73f;

// The usage text: three lines without a final newline.
std::string impostor_bake_usage();

// A refusal of the command line or its inputs: the message (with the usage text after it where the
// message asks for it).
struct BakeRefusal {
  std::string message;
};

std::expected<ImpostorBakeJob, BakeRefusal> parse_impostor_bake_job(std::span<const std::string> args);

struct BakeIo {
  std::ostream& out;
  std::ostream& err;
  // The batch form with every argument: an error text on failure.
  std::function<std::expected<void, std::string>(std::span<const std::string>)> batch;
  // The bake app run on a checked job: its exit status.
  std::function<int(ImpostorBakeJob)> bake_app;
};

int run_impostor_bake(std::span<const std::string> args, const BakeIo& io);

// The process's own: standard output and error, the bake app, and the batch as far as this build has it
// (it says that it is not available and fails).
const BakeIo& host_bake_io();

// The manifest's ground pivot: the cell's centre shows focus_y above the ground origin, and a vertical
// distance d is drawn as d x cos(pitch).
std::array<float, 2> ground_pivot_px(const ImpostorBakeJob& job);

v2a_impostor::Manifest bake_manifest(const ImpostorBakeJob& job, std::vector<v2a_impostor::ImpostorClipEntry> clips);
std::expected<void, std::string> write_impostor_manifest(const ImpostorBakeJob& job,
                                                         std::vector<v2a_impostor::ImpostorClipEntry> clips);

// Hexadecimal SHA-256 of bytes (64 lower-case digits).
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace skarvendel_host::app::impostor_bake
