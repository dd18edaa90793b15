/*
 * Bakes one pack for each distinct monster appearance of a resolved mapping, each in a child
 * process that runs the single-model form. run_batch_bake reads options and mapping, prints the
 * plan, creates or resumes the output folder and takes the appearances in turn: an existing pack
 * is checked by verify_existing_pack, a missing one is baked into a staging folder and renamed
 * into place. The pack name is derived from the appearance, which is how a resumed run finds
 * earlier work. A failed bake is counted and reported while the loop goes on; trouble with the
 * output folder itself ends the batch.
 */
#include "app/tools/impostor_bake/batch_bake.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/crowd/impostor/impostor_state.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "app/crowd/v2a_impostor/impostor_manifest.hpp"

namespace skarvendel_host::app::impostor_bake {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Failed = std::unexpected<std::string>;

// --model, --clips and --variant-json are absent because run_batch_bake fills them in for each
// child. The switches without a value are tested before this list is searched.
constexpr std::string_view kValued[] = {"--v2a-dir", "--out",          "--frames",          "--size",    "--extent",
                                        "--focus-y", "--adaptive-fps", "--timeout-seconds", "--max-jobs"};
// The first try and up to six wider ones, each 1.25 times the last: an extent of 3 reaches about
// 11.444 on the seventh.
constexpr std::uint32_t kAttempts = 7;

struct Role {
  std::string_view name;
  bool looping;
};
// The mapping names a clip per role, and the role decides whether it is baked looping or once.
// Keys outside this table are ignored.
constexpr Role kRoles[] = {{"walk", true},   {"stand", true},   {"hit", false},
                           {"death", false}, {"attack", false}, {"special", false}};

bool less_textures(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Writes a new file (never over an existing one): "create {}: {}" or "write {}: {}".
std::expected<void, std::string> write_new(const fs::path& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wx");
  if (!f) return Failed(fmt::format("create {}: {}", path.string(), std::strerror(errno)));
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int saved = errno;
  if (std::fclose(f) != 0 || !ok) return Failed(fmt::format("write {}: {}", path.string(), std::strerror(saved)));
  return {};
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Tested as a float, since 1e300 is a finite double but becomes infinity in a float.
bool finite_f32(const Json& v) { return v.is_number() && std::isfinite(static_cast<float>(v.get<double>())); }

}  // namespace

// Entries of another kind, without a model or without a usable clip are passed over, whereas an
// unsafe path or clip name in an entry being read fails the whole mapping. Entries with equal
// model and textures merge into one appearance holding the union of their clips, so a pack is
// planned once.
std::expected<std::vector<Appearance>, std::string> collect_appearances(std::string_view mapping_text) {
  Json mapping;
  try {
    mapping = Json::parse(mapping_text);
  } catch (const Json::exception& e) {
    return Failed(fmt::format("mapping JSON: {}", e.what()));
  }
  if (!mapping.is_object() || !mapping.contains("entries") || !mapping["entries"].is_array())
    return Failed("mapping has no entries");
  std::vector<Appearance> out;
  for (const Json& entry : mapping["entries"]) {
    if (!entry.is_object()) continue;
    const auto kind = entry.find("kind");
    const auto glb = entry.find("glb");
    if (kind == entry.end() || !kind->is_number_integer() || kind->get<std::int64_t>() != 1) continue;
    if (glb == entry.end() || !glb->is_string()) continue;
    Appearance a;
    a.glb = glb->get<std::string>();
    if (!plain_names(a.glb) || !a.glb.ends_with(".glb"))
      return Failed(fmt::format("unsafe monster model path: {}", a.glb));
    if (const auto textures = entry.find("textures"); textures != entry.end()) {
      if (!textures->is_object()) return Failed("invalid variant texture map");
      for (const auto& [material, path] : textures->items()) {
        if (!path.is_string()) return Failed("invalid variant texture path");
        const std::string p = path.get<std::string>();
        if (material.empty() || !plain_names(p)) return Failed("unsafe variant texture path");
        a.textures[material] = p;
      }
    }
    if (const auto clips = entry.find("clips"); clips != entry.end() && clips->is_object())
      for (const Role& role : kRoles) {
        const auto named = clips->find(std::string(role.name));
        if (named == clips->end() || !named->is_string()) continue;
        const std::string name = named->get<std::string>();
        if (!safe_clip_name(name)) return Failed(fmt::format("unsafe clip name: {}", name));
        // Two roles of the same mode, such as walk and stand, may name the same clip; the set
        // keeps it once.
        a.clips.insert({name, role.looping});
      }
    if (a.clips.empty()) continue;
    auto same =
        std::ranges::find_if(out, [&](const Appearance& b) { return b.glb == a.glb && b.textures == a.textures; });
    if (same != out.end())
      same->clips.insert(a.clips.begin(), a.clips.end());
    else
      out.push_back(std::move(a));
  }
  // After the merge no two appearances have equal keys, so the order depends on content and not on
  // the order of the mapping. --max-jobs cuts this list and so picks the same appearances on every
  // run with the same mapping.
  std::ranges::sort(out, [](const Appearance& a, const Appearance& b) {
    if (a.glb != b.glb) return a.glb < b.glb;
    return less_textures(a.textures, b.textures);
  });
  return out;
}

std::string batch_plan(const std::vector<Appearance>& appearances, std::uint32_t frames, std::uint32_t size,
                       bool adaptive) {
  std::set<std::string> glbs;
  std::uint64_t atlases = 0;
  for (const Appearance& a : appearances) {
    glbs.insert(a.glb);
    atlases += a.clips.size();
  }
  // 8 facings at 4 bytes a pixel make the 32. atlases is 64 bits wide and comes first, so the
  // whole product is too. Ten atlases of 8 frames at 256 are 640 frames and 167,772,160 bytes,
  // printed as 0.16 GiB.
  const std::uint64_t bytes = atlases * frames * size * size * 32;
  std::string out = fmt::format(
      "Plan: {} appearances, {} distinct GLBs, {} clip/mode atlases, {} frames; {:.2f} GiB decoded RGBA if all "
      "atlases are loaded simultaneously. PNG disk size and bake time depend on content and GPU.\n",
      appearances.size(), glbs.size(), atlases, atlases * frames * 8,
      static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << 30));
  if (adaptive) out += "Adaptive plan shows maximum frames and memory; actual per-clip atlases may be smaller.\n";
  return out;
}

// The key is JSON text with the materials in sorted order, so equal appearances get equal names in
// every run. Clips are not part of it: a pack with other clips has the same name, and
// verify_existing_pack tells the difference. The 16 hex digits keep 64 bits of the hash.
std::string pack_name(const Appearance& a) {
  Json textures = Json::object();
  for (const auto& [material, path] : a.textures) textures[material] = path;
  const std::string key = Json::array({a.glb, textures}).dump();
  return "pack-" + sha256_hex({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}).substr(0, 16);
}

// A thread drains the child's error pipe while this one polls for the end and the time limit.
// Without it, a child that writes more than the pipe holds would block and not exit. A non-zero
// exit code is an ordinary result here; the error return means that the child could not be started
// or watched, or ran too long.
std::expected<ChildResult, std::string> run_bake_child(const process::Command& prepared,
                                                       std::uint32_t timeout_seconds) {
  process::Command command = prepared;
  command.output = process::Output::Discard;
  command.error = process::Output::Pipe;
  auto child = process::spawn(command);
  if (!child) return Failed(child.error());
  const int fd = child->take_error();
  std::string bytes;
  std::thread reader([fd, &bytes] {
    char buffer[4096];
    for (;;) {
      // 0 marks the end, once the pipe has no writer left; a read broken off by a signal is
      // repeated. This thread also closes the descriptor.
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Two layers: the outer one fails when the waiting itself fails, the inner one is empty while
    // the child runs.
    auto status = child->try_wait();
    if (!status) {
      child->kill();
      (void)child->wait();
      reader.join();
      return Failed(status.error());
    }
    if (*status) {
      reader.join();
      // A child ended by a signal is reported the way shells do it: signal 9 becomes 137. bytes
      // can be moved out because the reader has been joined.
      return ChildResult{(*status)->kind == process::ExitStatus::Kind::Exited
                             ? (*status)->code
                             : 128u + static_cast<std::uint32_t>((*status)->signal),
                         std::move(bytes)};
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (elapsed.count() >= timeout_seconds) {
      // The order counts: the reader ends when the pipe closes, so a join before the kill could
      // last as long as the child. Each way out of this loop joins, since destroying a joinable
      // thread ends the program.
      child->kill();
      (void)child->wait();
      reader.join();
      return Failed(fmt::format("bake exceeded {} seconds", timeout_seconds));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Tells whether a pack on disk is what this batch would bake, without changing it. A mismatch, a
// missing field or an unreadable file gives false. v2a must be canonical, as run_batch_bake passes
// it.
bool verify_existing_pack(const fs::path& v2a, const fs::path& pack, const Appearance& appearance, std::uint32_t frames,
                          std::uint32_t size, std::optional<float> adaptive_fps) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(pack, ec);
  // A canonical form that differs from the given path means a link is involved, which is refused
  // even when it leads to a place inside the folder.
  if (ec || !lies_inside(v2a / "impostors", canonical) || canonical != pack) return false;
  const auto text = manifest::read_text_file(pack / "manifest.json", manifest::kImpostorManifestCap);
  if (!text) return false;
  Json m;
  try {
    m = Json::parse(*text);
  } catch (const Json::exception&) {
    return false;
  }
  if (!m.is_object()) return false;
  // A missing key reads as JSON null, which fails the type tests below. Those tests have to stay
  // ahead of get, which throws on the wrong type.
  auto at = [&](const char* key) -> const Json& {
    static const Json none;
    const auto it = m.find(key);
    return it == m.end() ? none : *it;
  };
  if (!at("version").is_number_integer() || at("version").get<std::int64_t>() != 1) return false;
  if (!at("model").is_string() || at("model").get<std::string>() != appearance.glb) return false;
  if (!at("cell_px").is_number_unsigned() || at("cell_px").get<std::uint64_t>() != size) return false;
  // The extent is not compared with the requested one, because a retry may have widened it, for
  // example from 3 to 3.75.
  for (const char* key : {"extent_world", "model_scale"})
    if (!finite_f32(at(key)) || at(key).get<double>() <= 0) return false;
  if (!finite_f32(at("camera_yaw_degrees"))) return false;
  const Json& pitch = at("camera_pitch_degrees");
  if (!pitch.is_number() || pitch.get<double>() < 0 || pitch.get<double>() >= 89) return false;
  const Json& pivot = at("ground_pivot_px");
  if (!pivot.is_array() || pivot.size() != 2) return false;
  for (const Json& v : pivot)
    if (!finite_f32(v) || v.get<double>() < 0 || v.get<double>() > size) return false;
  // Hashed again from the current file, so a model replaced since the bake no longer matches.
  const auto source = hash_file_inside(v2a, appearance.glb);
  if (!source || !at("source_sha256").is_string() || at("source_sha256").get<std::string>() != *source) return false;
  const Json& textures = at("textures");
  // Equal counts, with every expected material found below, mean that there are no extra ones.
  if (!textures.is_object() || textures.size() != appearance.textures.size()) return false;
  for (const auto& [material, path] : appearance.textures) {
    const auto t = textures.find(material);
    if (t == textures.end() || !t->is_object() || !t->contains("path") || !(*t)["path"].is_string() ||
        (*t)["path"].get<std::string>() != path)
      return false;
    const auto digest = hash_file_inside(v2a, path);
    if (!digest || !t->contains("sha256") || !(*t)["sha256"].is_string() ||
        (*t)["sha256"].get<std::string>() != *digest)
      return false;
  }
  const Json& clips = at("clips");
  if (!clips.is_array()) return false;
  std::set<ClipRequest, ClipOrder> seen;
  for (const Json& c : clips) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("looping") ||
        !c["looping"].is_boolean() || !c.contains("sheet") || !c["sheet"].is_string())
      return false;
    if (!c.contains("duration_seconds") || !finite_f32(c["duration_seconds"]) ||
        c["duration_seconds"].get<double>() <= 0)
      return false;
    const bool looping = c["looping"].get<bool>();
    // With an adaptive rate the count can differ by clip, so it is worked out again from the
    // recorded duration and must agree with both the manifest and the width of the sheet.
    const std::uint32_t expected = v2a_impostor::clip_frame_count(
        frames, adaptive_fps, static_cast<float>(c["duration_seconds"].get<double>()), looping);
    const std::string sheet = c["sheet"].get<std::string>();
    if (!plain_names(sheet) || sheet.find_first_of("/\\") != std::string::npos) return false;
    const fs::path file = pack / sheet;
    const fs::path real = fs::canonical(file, ec);
    if (ec || real != file) return false;
    if (!c.contains("frames") || !c["frames"].is_number_unsigned() || c["frames"].get<std::uint64_t>() != expected)
      return false;
    if (!c.contains("facings") || !c["facings"].is_number_unsigned() || c["facings"].get<std::uint64_t>() != 8)
      return false;
    // Frames run across and the 8 facings down: 8 frames of 256 need a sheet of 2048 x 2048.
    const auto dims = impostor::rgba8_png_size(file);
    if (!dims || dims->first != std::uint64_t{size} * expected || dims->second != std::uint64_t{size} * 8) return false;
    if (!seen.insert({c["name"].get<std::string>(), looping}).second) return false;
  }
  return std::ranges::equal(seen, appearance.clips);
}

// Errors up to the marker check end the batch before a child is started. The limits on frames,
// size, extent and focus repeat those of the single-model parser, so a bad value is refused once
// here instead of by every child.
std::expected<void, std::string> run_batch_bake(std::span<const std::string> args, const BatchIo& io) {
  std::map<std::string, std::string> options;
  bool plan_only = false, resume = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") continue;
    if (a == "--plan") {
      plan_only = true;
      continue;
    }
    if (a == "--resume") {
      resume = true;
      continue;
    }
    if (std::ranges::find(kValued, a) == std::end(kValued))
      return Failed(fmt::format("unknown batch option {}\n{}", a, impostor_bake_usage()));
    if (i + 1 == args.size()) return Failed(fmt::format("missing value for {}", a));
    if (!options.emplace(a, args[++i]).second) return Failed("duplicate batch option");
  }
  auto value = [&](const std::string& name) -> const std::string* {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  };
  const std::string* v2a_text = value("--v2a-dir");
  if (!v2a_text) return Failed("missing --v2a-dir");
  std::error_code ec;
  const fs::path v2a = fs::canonical(*v2a_text, ec);
  if (ec) return Failed(fmt::format("V2A directory: {}", ec.message()));
  const fs::path mapping_path = v2a / "mapping.resolved.json";
  const auto mapping = manifest::read_text_file(mapping_path, manifest::kResolvedMappingCap);
  if (!mapping) return Failed(fmt::format("{}: {}", mapping_path.string(), mapping.error()));
  auto appearances = collect_appearances(*mapping);
  if (!appearances) return Failed(appearances.error());
  if (appearances->empty()) return Failed("no mapped monster appearances found");
  if (const std::string* jobs = value("--max-jobs")) {
    const auto n = parse_u32(*jobs);
    if (!n || jobs->starts_with('+')) return Failed("invalid --max-jobs");
    if (*n == 0) return Failed("--max-jobs must be positive");
    if (appearances->size() > *n) appearances->resize(*n);
  }
  std::optional<float> adaptive;
  if (const std::string* fps = value("--adaptive-fps")) {
    adaptive = parse_f32(*fps);
    if (!adaptive) return Failed("invalid --adaptive-fps");
    if (!std::isfinite(*adaptive) || *adaptive < 1.0f || *adaptive > 60.0f)
      return Failed("--adaptive-fps must be between 1 and 60");
  }
  auto text_of = [&](const std::string& name, const char* fallback) {
    const std::string* v = value(name);
    return v ? *v : std::string(fallback);
  };
  const auto frames = parse_u32(text_of("--frames", adaptive ? "32" : "8"));
  if (!frames) return Failed("invalid --frames");
  const auto size = parse_u32(text_of("--size", "256"));
  if (!size) return Failed("invalid --size");
  const std::uint64_t width = std::uint64_t{*frames} * *size;
  if (*frames < 1 || *frames > 32 || *size < 64 || *size > 1024 || width > 8192 || width * *size > 8'388'608)
    return Failed("invalid frame or image size");
  const auto extent = parse_f32(text_of("--extent", "3"));
  if (!extent) return Failed("invalid --extent");
  const auto focus = parse_f32(text_of("--focus-y", "0.75"));
  if (!focus) return Failed("invalid --focus-y");
  const auto timeout = parse_u32(text_of("--timeout-seconds", "900"));
  if (!timeout) return Failed("invalid --timeout-seconds");
  if (*timeout < 1 || *timeout > 86400) return Failed("--timeout-seconds must be between 1 and 86400");
  if (!std::isfinite(*extent) || *extent <= 0.0f || !std::isfinite(*focus)) return Failed("invalid extent or focus");

  // The plan comes before --out is looked at, so --plan needs no output folder and writes no file.
  io.out << batch_plan(*appearances, *frames, *size, adaptive.has_value()) << std::flush;
  if (plan_only) return {};

  const std::string* out_text = value("--out");
  if (!out_text) return Failed("missing --out");
  const fs::path out(*out_text);
  const std::string bad_out =
      "batch --out must be an impostors directory inside the local V2A directory, outside Git, and not a symlink";
  {
    const fs::path parent = out.parent_path();
    const fs::path canonical_parent = fs::canonical(parent, ec);
    // ec still holds the result of canonical when the condition reads it; symlink_status
    // overwrites it and so has to come after. The parent must resolve to the V2A folder itself,
    // because verify_existing_pack accepts packs in its "impostors" folder alone.
    if (!out.is_absolute() || out.filename() != "impostors" || parent.empty() || ec || canonical_parent != v2a ||
        inside_git_checkout(v2a) || fs::is_symlink(fs::symlink_status(out, ec)))
      return Failed(bad_out);
  }
  // A resumed batch must match all of these settings. --timeout-seconds and --max-jobs are left
  // out and may differ between runs.
  Json marker = Json::object();
  marker["version"] = 1;
  marker["mapping_sha256"] = sha256_hex({reinterpret_cast<const std::uint8_t*>(mapping->data()), mapping->size()});
  marker["frames"] = *frames;
  marker["size"] = *size;
  marker["initial_extent"] = static_cast<double>(*extent);
  marker["focus_y"] = static_cast<double>(*focus);
  if (adaptive) marker["adaptive_fps"] = static_cast<double>(*adaptive);
  const fs::path marker_path = out / ".bake-config.json";
  if (!fs::exists(fs::symlink_status(out, ec))) {
    if (!fs::create_directory(out, ec) || ec) return Failed(fmt::format("create cache: {}", ec.message()));
    if (auto w = write_new(marker_path, marker.dump(2)); !w) return Failed(w.error());
  } else {
    if (!resume) return Failed("cache already exists; use --resume only with the original settings");
    const auto stored = manifest::read_text_file(marker_path, manifest::kBakeDescriptionCap);
    if (!stored) return Failed(fmt::format("{}: {}", marker_path.string(), stored.error()));
    Json old;
    try {
      old = Json::parse(*stored);
    } catch (const Json::exception& e) {
      return Failed(fmt::format("cache marker: {}", e.what()));
    }
    // Compared as JSON values, so the layout of the text does not matter. Resuming with --size 512
    // in a folder begun with 256 stops here.
    if (old != marker) return Failed("cache configuration or mapping changed; existing packs were left untouched");
  }

  const auto pid = static_cast<long>(::getpid());
  Json report = Json::array();
  std::size_t failures = 0;
  const std::size_t count = appearances->size();
  for (std::size_t index = 0; index < count; ++index) {
    const Appearance& a = (*appearances)[index];
    const std::string pack = pack_name(a);
    const fs::path pack_dir = out / pack;
    Json entry = Json::object();
    entry["model"] = a.glb;
    entry["pack"] = pack;
    // An existing pack is not baked over. One that does not match counts as a failure on each run
    // until it is moved away.
    if (fs::exists(fs::symlink_status(pack_dir, ec))) {
      const bool ok = verify_existing_pack(v2a, pack_dir, a, *frames, *size, adaptive);
      if (ok)
        io.out << fmt::format("verified {}/{}: {}\n", index + 1, count, a.glb) << std::flush;
      else
        io.err << fmt::format("existing pack differs for {}; left untouched\n", a.glb) << std::flush;
      entry["success"] = ok;
      entry["skipped"] = true;
      failures += ok ? 0 : 1;
      report.push_back(std::move(entry));
      continue;
    }
    // The form that --variant-json is parsed from, material to path. A model without textures
    // gives "{}", which the parser accepts.
    Json variant = Json::object();
    for (const auto& [material, path] : a.textures) variant[material] = path;
    const fs::path variant_path = out / fmt::format(".{}.{}.variant.json", pack, pid);
    if (auto w = write_new(variant_path, variant.dump()); !w) return Failed(w.error());
    std::string clips;
    // Each clip carries its mode, as in "walk:loop,hit:once", so the child needs no --loops.
    for (const ClipRequest& c : a.clips) clips += (clips.empty() ? "" : ",") + c.name + (c.looping ? ":loop" : ":once");
    io.out << fmt::format("baking {}/{}: {} ({} clip modes)\n", index + 1, count, a.glb, a.clips.size()) << std::flush;
    bool success = false;
    std::string last_error;
    // Starts again at the requested extent, so an appearance that needed widening does not affect
    // the next.
    float attempt_extent = *extent;
    for (std::uint32_t j = 0; j < kAttempts; ++j) {
      const fs::path staging = out / fmt::format(".{}.{}-attempt-{}", pack, pid, j);
      // The child insists on creating its output folder, so a leftover of this name would make it
      // refuse.
      if (fs::exists(fs::symlink_status(staging, ec))) return Failed("staging path exists: " + staging.string());
      process::Command command;
      command.program = io.executable;
      command.args = {"--bake-v2a-impostors",
                      "--v2a-dir",
                      v2a.string(),
                      "--model",
                      a.glb,
                      "--clips",
                      clips,
                      "--variant-json",
                      variant_path.string(),
                      "--out",
                      staging.string(),
                      "--extent",
                      shortest_float(attempt_extent)};
      // Passed on when given, otherwise the child falls back to the same defaults as above.
      // --extent is not among them because each attempt sets its own.
      for (const char* passed : {"--frames", "--size", "--focus-y", "--adaptive-fps"})
        if (const std::string* v = value(passed)) command.args.insert(command.args.end(), {passed, *v});
      auto remove_staging = [&]() -> std::expected<void, std::string> {
        if (!fs::exists(fs::symlink_status(staging, ec))) return {};
        fs::remove_all(staging, ec);
        if (ec) return Failed(fmt::format("remove failed staging directory: {}", ec.message()));
        return {};
      };
      const auto result = run_bake_child(command, *timeout);
      if (!result) {
        if (auto r = remove_staging(); !r) return Failed(r.error());
        last_error = "launch or bake: " + result.error();
        break;
      }
      if (result->exit_code != 0) {
        last_error = result->error_output;  // kept as the child wrote it
        if (auto r = remove_staging(); !r) return Failed(r.error());
        // The child's wording is the signal for a retry: if it changes there, touching the edge
        // becomes a plain failure. On the last attempt the second test is false, and the message
        // stays as the reported error.
        if (last_error.find("frame touches canvas edge") != std::string::npos && j + 1 < kAttempts) {
          // The whole pack is baked again, since its manifest holds one extent for all clips: 3,
          // then 3.75, then 4.6875.
          attempt_extent = attempt_extent * 1.25f;
          io.out << "  " << trim(last_error) << "\n"
                 << fmt::format("  expanding the common camera frame to {:.3f} for all clips\n", attempt_extent)
                 << std::flush;
          continue;
        }
        break;
      }
      // Both folders have the same parent, so this is a plain rename and the pack gets its final
      // name when it is complete. A batch interrupted during a bake leaves no half-made pack under
      // that name for a resume to find.
      fs::rename(staging, pack_dir, ec);
      if (ec) return Failed(fmt::format("publish generated pack: {}", ec.message()));
      // Drops the message of an earlier, narrower attempt, so the report shows no error beside a
      // success.
      last_error.clear();
      success = true;
      break;
    }
    fs::remove(variant_path, ec);
    if (!success) io.err << fmt::format("failed {}: {}\n", a.glb, trim(last_error)) << std::flush;
    entry["success"] = success;
    entry["error"] = last_error;
    failures += success ? 0 : 1;
    report.push_back(std::move(entry));
  }
  const std::string report_name = fmt::format("batch-report-{}.json", pid);
  if (auto w = write_new(out / report_name, report.dump(2)); !w) return Failed(w.error());
  if (failures) return Failed(fmt::format("{}/{} appearances failed; see {}", failures, count, report_name));
  return {};
}

}  // namespace skarvendel_host::app::impostor_bake
