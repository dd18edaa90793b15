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
#include <string_view>
#include <utility>
#include <vector>

#include "app/crowd/v2a_impostor/impostor_manifest.hpp"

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

// The process's own: standard output and error, the bake app, and the batch, whose children run this
// executable.
const BakeIo& host_bake_io();

// The manifest's ground pivot: the cell's centre shows focus_y above the ground origin, and a vertical
// distance d is drawn as d x cos(pitch).
std::array<float, 2> ground_pivot_px(const ImpostorBakeJob& job);

v2a_impostor::Manifest bake_manifest(const ImpostorBakeJob& job, std::vector<v2a_impostor::ImpostorClipEntry> clips);
std::expected<void, std::string> write_impostor_manifest(const ImpostorBakeJob& job,
                                                         std::vector<v2a_impostor::ImpostorClipEntry> clips);

// The checks the single-model form and the batch share.
bool plain_names(std::string_view text);     // no root, drive or prefix; no empty, ".", ".." or ".x" component
bool safe_clip_name(std::string_view name);  // ASCII letters, digits, "-" and "_"
std::optional<std::uint32_t> parse_u32(std::string_view text);  // decimal, an optional leading "+"
std::optional<float> parse_f32(std::string_view text);
bool lies_inside(const std::filesystem::path& base, const std::filesystem::path& path);  // both canonical
bool inside_git_checkout(const std::filesystem::path& start);  // ".git" here or in a folder above
// The SHA-256 of a file named relative to the V2A folder, which it must not leave: "source {}: {}",
// "source escapes V2A directory: {}" or "{}: {}" (the file and the reading error) otherwise.
std::expected<std::string, std::string> hash_file_inside(const std::filesystem::path& v2a, const std::string& relative);
// The shortest decimal form that reads back to the same float ("3.75", "11.444092").
std::string shortest_float(float v);

// Hexadecimal SHA-256 of bytes (64 lower-case digits).
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace skarvendel_host::app::impostor_bake
