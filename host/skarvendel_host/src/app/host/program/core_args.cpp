#include "app/host/program/core_args.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "files/utf8.hpp"
#include "app/frame/log.hpp"

#ifndef SKARVENDEL_CORE_ASSETS_DIR
#define SKARVENDEL_CORE_ASSETS_DIR ""
#endif

namespace skarvendel_host {

namespace {

bool holds(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool own_folder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The scratch folder's name is predictable, so in a shared temporary folder someone else may have put a
// folder or a link there first: it is used only when it is a real folder of this user, created private.
bool private_scratch_folder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  if (!own_folder(folder)) {
    module_logger("skarvendel_host::core_args")
        ->warn("not using the scratch folder {}: it is not a folder of this user; the game uses its own folders",
               folder.string());
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path scratch_run_folder() {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / ("skarvendel-host-run-" + std::to_string(::getpid()));
}

void remove_scratch_run_folder() {
  const auto folder = scratch_run_folder();
  if (!own_folder(folder)) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec)
    module_logger("skarvendel_host::core_args")
        ->warn("cannot remove the scratch folder {}: {}", folder.string(), ec.message());
}

std::vector<std::string> build_core_args(const HostOptions& o, const std::string& assets_dir) {
  std::vector<std::string> args = o.game_args;
  if (o.hero) {
    args.insert(args.end(), {"--host-hero", *o.hero});
    if (o.hero_class) args.insert(args.end(), {"--host-class", *o.hero_class});
    if (o.continue_game) args.emplace_back("--host-continue");
  }
  if (o.hide_cursor) args.emplace_back("--host-hide-cursor");
  if ((o.script || o.offscreen) && private_scratch_folder(scratch_run_folder())) {
    const auto scratch = scratch_run_folder();
    for (auto [flag, sub] : {std::pair{"--config-dir", "config"}, std::pair{"--save-dir", "save"}}) {
      if (holds(args, flag)) continue;
      const auto folder = scratch / sub;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);  // a failure shows later, when the core uses it
      args.insert(args.end(), {flag, folder.string()});
    }
  }
  if (o.hd != false && o.hd_dir && !holds(args, "--host-hd-dir")) args.insert(args.end(), {"--host-hd-dir", *o.hd_dir});
  if (o.hd == false) args.emplace_back("--host-no-hd");
  if (!assets_dir.empty() && !holds(args, "--host-assets-dir"))
    args.insert(args.end(), {"--host-assets-dir", assets_dir});
  if (o.hd) args.insert(args.end(), {"--set", std::string("Graphics.HD Graphics=") + (*o.hd ? "1" : "0")});
  if (o.fps) args.insert(args.end(), {"--set", std::string("Graphics.Host FPS=") + (*o.fps ? "1" : "0")});
  if (o.vr) args.insert(args.end(), {"--set", "Graphics.Camera Mode=1", "--set", "VR.Enabled=1"});
  return args;
}

std::string find_core_assets_dir(const std::filesystem::path& program_dir) {
  const auto beside = program_dir / "assets";
  std::error_code ec;
  // A folder of loose tables, or one holding the core's own archive as the build and the install leave it.
  if (std::filesystem::exists(beside / "txtdata" / "spells" / "spelldat.tsv", ec) ||
      std::filesystem::exists(beside / "morvellianz.mpq", ec))
    return files::lossy_utf8(beside.string());
  return SKARVENDEL_CORE_ASSETS_DIR;
}

}  // namespace skarvendel_host
