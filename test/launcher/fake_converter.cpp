// A stand-in converter for the art import tests, called as the real one is:
//   COMMAND GAME_DIR CACHE_DIR ARCHIVE_TOOL [RECIPE]
// It reads the installation's tag ("data:art\tag.txt") through the archive tool and writes each phase's
// files and manifest below CACHE_DIR/glb, every file carrying the tag, each under a temporary name of
// the real converter's naming ("NAME.PID-COUNTER.tmp") renamed into place. The "mapping-all" recipe names one model per "model = KEY" line; a model whose
// files are already there with the tag is reused ("Reusing complete model KEY"). Settings:
//   SK_FAKE_RUNS        a file each run appends "COMMAND" to, and each converted model "model KEY"
//   SK_FAKE_DELAY_MS    a pause after every file written, so that a run can be cancelled or killed
//   SK_FAKE_FAIL        the command that fails with an error line and exit status 1
//   SK_FAKE_FAIL_LINE   the command that prints a "FAIL " line and still exits with status 0
//   SK_FAKE_INCOMPLETE  the command that leaves out one file its manifest names
//   SK_FAKE_HOLD        the command that writes its first file's temporary and then waits to be killed
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void note_run(const std::string& line) {
  const std::string runs = setting("SK_FAKE_RUNS");
  if (!runs.empty()) std::ofstream(runs, std::ios::app) << line << "\n";
}

void delay() {
  const std::string delay = setting("SK_FAKE_DELAY_MS");
  if (!delay.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(delay)));
}

void write_file(const fs::path& path, const std::string& bytes, bool hold = false) {
  static int counter = 0;
  fs::create_directories(path.parent_path());
  const fs::path temporary =
      path.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  while (hold) ::pause();
  fs::rename(temporary, path);
  delay();
}

std::string le32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// A binary glTF file of one JSON chunk that carries the tag.
std::string glb(const std::string& tag) {
  std::string json = R"({"asset":{"version":"2.0"},"extras":{"tag":")" + tag + "\"}}";
  while (json.size() % 4 != 0) json += ' ';
  const auto total = static_cast<std::uint32_t>(12 + 8 + json.size());
  return "glTF" + le32(2) + le32(total) + le32(static_cast<std::uint32_t>(json.size())) + "JSON" + json;
}

int failure(const std::string& command, const std::string& text) {
  std::fprintf(stderr, "v2a-convert: error: %s: %s\n", command.c_str(), text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return failure("usage", "COMMAND GAME_DIR CACHE_DIR ARCHIVE_TOOL [RECIPE]");
  const std::string command = argv[1];
  const fs::path game = argv[2];
  const fs::path out = fs::path(argv[3]) / "glb";
  note_run(command);

  const fs::path tag_file = fs::path(argv[3]) / ("tag-" + std::to_string(::getpid()));
  process::Command extract;
  extract.program = argv[4];
  extract.args = {game.string(), "extract", "data:art\\tag.txt", tag_file.string()};
  extract.error = process::Output::Pipe;
  const auto extracted = process::run(extract);
  if (!extracted || !extracted->status.success()) {
    return failure(command, "cannot read the storage: " + (extracted ? extracted->error : extracted.error().text));
  }
  const std::string tag = read_text(tag_file);
  fs::remove(tag_file);

  if (setting("SK_FAKE_FAIL") == command) return failure(command, "storage is damaged");
  const bool incomplete = setting("SK_FAKE_INCOMPLETE") == command;

  if (command == "mapping-all") {
    if (argc != 6) return failure(command, "no recipe");
    std::vector<std::string> keys;
    std::ifstream recipe(argv[5]);
    for (std::string line; std::getline(recipe, line);) {
      if (line.starts_with("model = ")) keys.push_back(line.substr(8));
    }
    std::string entries;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& key = keys[i];
      const fs::path model = out / "models" / (key + ".glb");
      const fs::path sidecar = out / "models" / (key + ".json");
      const std::string summary = R"({"clips": [], "tag": ")" + tag + "\"}";
      if (fs::exists(model) && read_text(model) == glb(tag) && fs::exists(sidecar) && read_text(sidecar) == summary) {
        std::printf("Reusing complete model %s\n", key.c_str());
      } else {
        write_file(model, glb(tag));
        write_file(sidecar, summary);
        note_run("model " + key);
        std::printf("[%zu/%zu] Converted %s\n", i + 1, keys.size(), key.c_str());
      }
      std::fflush(stdout);
      entries += (entries.empty() ? "" : ", ") + std::string(R"({"model": ")") + key + R"(", "glb": "models/)" + key +
                 R"(.glb", "clips": {"walk": "walk", "talk": null}})";
    }
    if (!incomplete) write_file(out / "mapping.resolved.json", "{\"entries\": [" + entries + "]}");
  } else if (command == "environment") {
    write_file(out / "env/well.glb", glb(tag));
    write_file(out / "env/well_1.glb", glb(tag));
    if (!incomplete) write_file(out / "env/stone.png", "png " + tag);
    write_file(out / "env/env.resolved.json",
               R"({"levels": {"town": {}, "cathedral": {}, "catacombs": {}, "caves": {}, "hell": {}},)"
               R"( "models": {"well": {"glb": "env/well.glb", "contract": {"lods": [{"glb": "env/well_1.glb"}]}}},)"
               R"( "materials": {"stone": {"albedo": "env/stone.png", "normal": ""}}})");
  } else if (command == "ui") {
    bool hold = setting("SK_FAKE_HOLD") == command;
    std::string images;
    for (const char* key : {"panel_background", "button_sprint", "options_background", "options_pause_button",
                            "options_tabs", "options_checkbox", "options_slider_track", "options_slider_thumb"}) {
      images += std::string(images.empty() ? "" : ", ") + "\"" + key + "\": {\"file\": \"images/" + key + ".png\"}";
      write_file(out / "ui/images" / (std::string(key) + ".png"), "png " + tag, hold);
    }
    if (!incomplete) write_file(out / "ui/ui.resolved.json", "{\"images\": {" + images + "}}");
  } else if (command == "portal") {
    std::string textures;
    for (const char* key : {"t_fx_noise_cells_conviction", "t_fx_noise_cells_conviction_glow_02_hilights",
                            "t_fx_noise_goopy_03_meshdissolve", "t_fx_portal_gradient_03"}) {
      textures +=
          std::string(textures.empty() ? "" : ", ") + "\"" + key + "\": {\"png\": \"vfx/town_portal/" + key + ".png\"}";
      write_file(out / "vfx/town_portal" / (std::string(key) + ".png"), "png " + tag);
    }
    if (!incomplete) write_file(out / "vfx/town_portal/ring.glb", glb(tag));
    write_file(out / "vfx/town_portal/portal.resolved.json",
               "{\"textures\": {" + textures + "}, \"meshes\": {\"ring\": {\"glb\": \"vfx/town_portal/ring.glb\"}}}");
  } else {
    return failure(command, "unknown command");
  }
  if (setting("SK_FAKE_FAIL_LINE") == command) std::printf("FAIL %s: one conversion failed\n", command.c_str());
  return 0;
}
