/*
 * Turns the command line of a single-model bake into a checked job, hands it to the bake app and
 * describes the result in a manifest. Control enters at run_impostor_bake, which picks usage,
 * batch or single bake. The single path goes through parse_impostor_bake_job, where options become
 * a map, values are tested one after another and source files are hashed. Creating the output
 * folder is the last step there, so a refused command line leaves nothing on disk. The small text,
 * path and hash helpers keep no state, and several also serve the batch form.
 */
#include "app/tools/impostor_bake/bake_job.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "app/tools/impostor_bake/bake_app.hpp"
#include "app/tools/impostor_bake/batch_bake.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "files/atomic_write.hpp"

namespace skarvendel_host::app::impostor_bake {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOptions[] = {"--v2a-dir", "--model",        "--clips",       "--out",
                                         "--loops",   "--variant-json", "--frames",      "--size",
                                         "--extent",  "--focus-y",      "--adaptive-fps"};

using Refused = std::unexpected<BakeRefusal>;

Refused refuse(std::string message) { return Refused(BakeRefusal{std::move(message)}); }
Refused refuse_with_usage(std::string message) { return refuse(message + "\n" + impostor_bake_usage()); }

std::string os_error(const std::error_code& ec) { return ec.message(); }

}  // namespace

// Commas and colons are refused with everything else outside the set, so a name that passes can be
// written into a "name:loop,name:once" list and split again without ambiguity.
bool safe_clip_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Only plain names: no root, drive or prefix, no empty, "." or ".." component, none beginning with ".".
bool plain_names(std::string_view text) {
  if (text.empty() || text.front() == '/' || text.front() == '\\') return false;
  if (text.size() >= 2 && text[1] == ':') return false;
  std::size_t start = 0;
  // With "<=" the text after a final separator gets its own turn: "a/" yields "a" and then an
  // empty part, which is refused just as in "a//b".
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part.front() == '.') return false;
    start = end + 1;
  }
  return true;
}

// Empty pieces are dropped: "a,,b," gives "a" and "b", while "," gives an empty list, which the
// caller has to test for.
std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Overflow ends up here: 4294967296 is all digits, yet does not fit and gives no value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<float> parse_f32(std::string_view text) {
  // from_chars takes no leading plus, so one is removed by hand. In "+-1" or a lone "+" it stays
  // and makes the parse fail.
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (end != text.data() + text.size()) return std::nullopt;
  // A number outside the float range becomes infinity instead of counting as unparsable. The
  // callers test isfinite and refuse it with their range message, as they do "inf" and "nan".
  if (ec == std::errc::result_out_of_range) return std::copysign(std::numeric_limits<float>::infinity(), v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Compares whole components, so "/data/v2a2" is not inside "/data/v2a" although the text begins
// alike. A path counts as inside itself.
bool lies_inside(const fs::path& base, const fs::path& path) {
  auto b = base.begin(), p = path.begin();
  for (; b != base.end(); ++b, ++p)
    if (p == path.end() || *p != *b) return false;
  return true;
}

bool inside_git_checkout(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    // symlink_status looks at the entry itself, so a ".git" of any type counts: folder, file or
    // link.
    if (fs::exists(fs::symlink_status(dir / ".git", ec))) return true;
    if (dir == dir.parent_path()) return false;
  }
}

// Containment is tested on the resolved path: a link inside the folder that points elsewhere
// passes plain_names but is caught by lies_inside. The folder must already be canonical for that
// comparison to hold. The file is read whole into memory before hashing.
std::expected<std::string, std::string> hash_file_inside(const fs::path& v2a, const std::string& relative) {
  std::error_code ec;
  const fs::path file = fs::canonical(v2a / relative, ec);
  if (ec) return std::unexpected(fmt::format("source {}: {}", relative, ec.message()));
  if (!lies_inside(v2a, file)) return std::unexpected(fmt::format("source escapes V2A directory: {}", relative));
  if (fs::is_directory(file, ec)) return std::unexpected(fmt::format("{}: {}", file.string(), "Is a directory"));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    const std::error_code read_error(errno ? errno : EIO, std::generic_category());
    return std::unexpected(fmt::format("{}: {}", file.string(), read_error.message()));
  }
  return sha256_hex(bytes);
}

// The batch hands a widened extent to its child as this text, and parse_f32 there gets the same
// float back.
std::string shortest_float(float v) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

namespace {

std::expected<std::string, BakeRefusal> hash_inside(const fs::path& v2a, const std::string& relative) {
  auto digest = hash_file_inside(v2a, relative);
  if (!digest) return refuse(std::move(digest.error()));
  return std::move(*digest);
}

}  // namespace

std::string impostor_bake_usage() {
  return "Usage:\n"
         "  skarvendel_host --bake-v2a-impostors --all [--plan] [--resume] --v2a-dir DIR [--out DIR/impostors] "
         "[--frames 8] [--adaptive-fps 8] [--size 256] [--timeout-seconds 900]\n"
         "  skarvendel_host --bake-v2a-impostors --v2a-dir DIR --model FILE.glb --clips clip,clip --out NEW_DIR "
         "[--variant-json FILE] [--loops clip,clip] [--frames 8] [--adaptive-fps 8] [--size 256] [--extent 3] "
         "[--focus-y 0.75]";
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return std::string(text, crypto_hash_sha256_BYTES * 2);
}

// Goes from option syntax through folders, clips and numbers to hashing, so a mistyped number
// costs no read of the model. The order also decides which of several mistakes is reported.
std::expected<ImpostorBakeJob, BakeRefusal> parse_impostor_bake_job(std::span<const std::string> args) {
  std::map<std::string, std::string> options;
  // Names and values alternate, hence the step of two. The mode switch itself is not in kOptions
  // and must be gone before the call. A value may begin with a dash, as in "--focus-y -0.5".
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (name.size() < 2 || !name.starts_with("--")) return refuse_with_usage(fmt::format("unknown argument {}", name));
    if (std::ranges::find(kOptions, name) == std::end(kOptions))
      return refuse_with_usage(fmt::format("unknown option {}", name));
    if (i + 1 == args.size()) return refuse(fmt::format("missing value for {}", name));
    if (!options.emplace(name, args[i + 1]).second) return refuse("duplicate option");
  }
  auto missing = [](std::string_view name) { return refuse_with_usage(fmt::format("missing {}", name)); };
  auto value = [&](const std::string& name) -> const std::string* {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  };

  ImpostorBakeJob job;
  const std::string* v2a = value("--v2a-dir");
  if (!v2a) return missing("--v2a-dir");
  std::error_code ec;
  job.v2a_dir = fs::canonical(*v2a, ec);
  if (ec) return refuse(fmt::format("V2A directory: {}", os_error(ec)));
  const std::string* model = value("--model");
  if (!model) return missing("--model");
  const std::string* out = value("--out");
  if (!out) return missing("--out");

  const fs::path out_path(*out);
  if (!out_path.is_absolute()) return refuse("--out must be an absolute path outside a Git checkout");
  if (!out_path.has_parent_path() || out_path.parent_path() == out_path) return refuse("--out has no parent");
  // The parent has to exist already. Resolving it lets the checkout test see where a linked parent
  // really lies.
  const fs::path parent = fs::canonical(out_path.parent_path(), ec);
  if (ec) return refuse(fmt::format("output parent: {}", os_error(ec)));
  if (inside_git_checkout(parent)) return refuse("V2A-derived assets must stay outside Git checkouts");

  if (!plain_names(*model) || !model->ends_with(".glb"))
    return refuse("--model must be a relative GLB path inside --v2a-dir");

  std::set<std::string> loops;
  if (const std::string* l = value("--loops"))
    for (std::string& name : split_commas(*l)) loops.insert(std::move(name));

  const std::string* clips = value("--clips");
  if (!clips) return missing("--clips");
  std::set<std::pair<std::string, bool>> seen;
  for (const std::string& piece : split_commas(*clips)) {
    ClipRequest request;
    // A suffix outranks --loops; without one that list decides. "--clips walk,walk:once --loops
    // walk" therefore asks for walk twice, looping and once. The first colon splits, so "a:b:loop"
    // has the suffix "b:loop" and is refused.
    if (const auto colon = piece.find(':'); colon != std::string::npos) {
      const std::string suffix = piece.substr(colon + 1);
      if (suffix != "loop" && suffix != "once") return refuse("clip suffix must be :loop or :once");
      request = {piece.substr(0, colon), suffix == "loop"};
    } else {
      request = {piece, loops.contains(piece)};
    }
    if (!safe_clip_name(request.name) || !seen.emplace(request.name, request.looping).second)
      return refuse("--clips must contain unique safe clip/mode pairs");
    job.clips.push_back(std::move(request));
  }
  // Each --loops name must have ended up as a looping clip: "--clips walk:once --loops walk" is
  // refused, while an empty list passes.
  const bool loops_match = std::ranges::all_of(loops, [&](const std::string& name) {
    return std::ranges::any_of(job.clips, [&](const ClipRequest& c) { return c.name == name && c.looping; });
  });
  if (job.clips.empty() || !loops_match) return refuse("--loops must name clips included in --clips");

  if (const std::string* fps = value("--adaptive-fps")) {
    const auto rate = parse_f32(*fps);
    if (!rate) return refuse("invalid --adaptive-fps");
    if (!std::isfinite(*rate) || *rate < 1.0f || *rate > 60.0f)
      return refuse("--adaptive-fps must be between 1 and 60");
    job.adaptive_fps = rate;
  }
  auto text_of = [&](const std::string& name, const char* fallback) {
    const std::string* v = value(name);
    return v ? *v : std::string(fallback);
  };
  // The default rises to 32 with an adaptive rate. run_batch_bake follows the same rule, and its
  // child relies on that when --frames was not given.
  const auto frames = parse_u32(text_of("--frames", job.adaptive_fps ? "32" : "8"));
  if (!frames) return refuse("invalid --frames");
  const auto size = parse_u32(text_of("--size", "256"));
  if (!size) return refuse("invalid --size");
  const auto extent = parse_f32(text_of("--extent", "3"));
  if (!extent) return refuse("invalid --extent");
  const auto focus = parse_f32(text_of("--focus-y", "0.75"));
  if (!focus) return refuse("invalid --focus-y");
  // Multiplied in 64 bits, so large inputs cannot wrap before the test. 8 frames of 1024 give a
  // width of 8192 and 8,388,608 pixels, both just allowed; 32 of 256 also fit, but 32 of 512 are
  // 16384 wide and refused.
  const std::uint64_t width = std::uint64_t{*frames} * *size;
  if (*frames < 1 || *frames > 32 || *size < 64 || *size > 1024 || width > 8192 || width * *size > 8'388'608 ||
      !std::isfinite(*extent) || *extent <= 0.0f || !std::isfinite(*focus))
    return refuse("invalid frame, size, extent, or focus");
  job.frames = *frames;
  job.cell_px = *size;
  job.extent = *extent;
  job.focus_y = *focus;

  job.model = *model;
  auto source = hash_inside(job.v2a_dir, job.model);
  if (!source) return std::unexpected(source.error());
  job.source_sha256 = std::move(*source);

  if (const std::string* variant = value("--variant-json")) {
    const auto text = manifest::read_text_file(*variant, manifest::kBakeDescriptionCap);
    if (!text) return refuse(fmt::format("cannot read variant JSON: {}", text.error()));
    nlohmann::json parsed;
    try {
      parsed = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
      return refuse(fmt::format("invalid variant JSON: {}", e.what()));
    }
    if (!parsed.is_object()) return refuse("invalid variant JSON: expected an object of texture paths");
    // Tests all values before the first is read: get<std::string> throws on another type, and that
    // would happen outside the try block.
    for (const auto& [material, path] : parsed.items())
      if (!path.is_string()) return refuse(fmt::format("invalid variant JSON: \"{}\" is not a string", material));
    for (const auto& [material, path] : parsed.items()) {  // nlohmann::json keeps keys in ascending order
      const std::string texture = path.get<std::string>();
      if (material.empty() || !plain_names(texture)) return refuse("unsafe variant material name or path");
      auto digest = hash_inside(job.v2a_dir, texture);
      if (!digest) return std::unexpected(digest.error());
      job.textures.emplace(material, TextureOverride{texture, std::move(*digest)});
    }
  }

  // create_directory returns false without an error code when the folder already exists, so both
  // results are tested and that message is supplied by hand. Of two bakes given the same --out,
  // one is refused here.
  if (!fs::create_directory(out_path, ec) || ec)
    return refuse(fmt::format("output must be a new directory: {}",
                              ec ? os_error(ec) : std::make_error_code(std::errc::file_exists).message()));
  job.out = out_path;
  return job;
}

// The order of the tests matters: "--help" wins even beside "--all" or invalid options.
int run_impostor_bake(std::span<const std::string> args, const BakeIo& io) {
  if (std::ranges::find(args, "--help") != args.end()) {
    io.out << impostor_bake_usage() << '\n';
    return 0;
  }
  if (std::ranges::find(args, "--all") != args.end()) {
    const auto batch = io.batch(args);
    if (batch) return 0;
    io.err << batch.error() << '\n';
    return 1;
  }
  auto job = parse_impostor_bake_job(args);
  if (!job) {
    io.err << job.error().message << '\n';
    return 2;
  }
  return io.bake_app(std::move(*job));
}

const BakeIo& host_bake_io() {
  static const BakeIo io{std::cout, std::cerr,
                         [](std::span<const std::string> args) -> std::expected<void, std::string> {
                           std::error_code ec;
                           const fs::path self = fs::read_symlink("/proc/self/exe", ec);
                           if (ec) return std::unexpected("executable: " + ec.message());
                           return run_batch_bake(args, BatchIo{std::cout, std::cerr, self});
                         },
                         [](ImpostorBakeJob job) { return run_bake_app(std::move(job)); }};
  return io;
}

// With the defaults, cos(30 degrees) x 0.75 / 3 is about 0.2165 of a cell. Half a cell more gives
// 0.7165, and 256 times that is y = 183.4, below the centre at 128 because y grows downwards. The
// extent must not be 0, which the parser ensures.
std::array<float, 2> ground_pivot_px(const ImpostorBakeJob& job) {
  const float cell = static_cast<float>(job.cell_px);
  const float pitch = job.camera_pitch_degrees * 0.017453292f;
  return {cell * 0.5f, (std::cos(pitch) * job.focus_y / job.extent + 0.5f) * cell};
}

// verify_existing_pack tests the version and the fields written here, so the two have to change
// together.
v2a_impostor::Manifest bake_manifest(const ImpostorBakeJob& job, std::vector<v2a_impostor::ImpostorClipEntry> clips) {
  v2a_impostor::Manifest m;
  m.version = 1;
  m.model = job.model;
  m.source_sha256 = job.source_sha256;
  m.cell_px = job.cell_px;
  m.extent_world = job.extent;
  m.ground_pivot_px = ground_pivot_px(job);
  m.camera_yaw_degrees = job.camera_yaw_degrees;
  m.camera_pitch_degrees = job.camera_pitch_degrees;
  m.model_scale = kModelScale;
  m.clips = std::move(clips);
  for (const auto& [material, texture] : job.textures) m.textures[material] = {texture.path, texture.sha256};
  return m;
}

std::expected<void, std::string> write_impostor_manifest(const ImpostorBakeJob& job,
                                                         std::vector<v2a_impostor::ImpostorClipEntry> clips) {
  return files::write_file_atomic(job.out / "manifest.json",
                                  v2a_impostor::impostor_manifest_text(bake_manifest(job, std::move(clips))));
}

}  // namespace skarvendel_host::app::impostor_bake
