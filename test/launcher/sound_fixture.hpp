// Fixtures of the sound import tests: a sequel installation in the Steam layout, sound packs as the
// game's import writes them, and a stand-in game executable (a shell script) whose sound-import mode
// writes two such packs where its options say and keeps its arguments beside itself ("{script}.args").
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/job_fixture.hpp"

namespace launcher::test {

inline void make_steam_install(const std::filesystem::path& folder) {
  write_text(folder / "Data" / ".build.config", "build-name = 1.0.3.1234\n");
}

inline void make_sound_pack(const std::filesystem::path& pack, std::string_view name = "pack") {
  write_text(pack / "manifest.ini", "[mod]\nname=" + std::string(name) + "\n");
  write_text(pack / "sfx" / "hit.wav", std::string("RIFF\0\0\0\0WAVE", 12) + std::string(32, '0'));
}

// exit_code other than 0: the script prints an error line and fails without writing packs.
inline void write_fake_host(const std::filesystem::path& script, int exit_code = 0) {
  std::string text =
      "#!/bin/sh\n"
      "printf '%s\\n' \"$@\" > \"$0.args\"\n";
  if (exit_code != 0) {
    text += "echo 'error: the sequel storage cannot be read' >&2\nexit " + std::to_string(exit_code) + "\n";
  }
  text +=
      "out=\n"
      "while [ $# -gt 0 ]; do\n"
      "  case \"$1\" in\n"
      "    --sound-output-dir) out=\"$2\"; shift;;\n"
      "    --config-dir) out=\"$2/mods\"; shift;;\n"
      "  esac\n"
      "  shift\n"
      "done\n"
      "echo \"writing sound packs\"\n"
      "for pack in v2a-sounds-classic v2a-sounds-advanced; do\n"
      "  mkdir -p \"$out/$pack/sfx\"\n"
      "  printf '[mod]\\nname=%s\\n' \"$pack\" > \"$out/$pack/manifest.ini\"\n"
      "  printf 'RIFF\\000\\000\\000\\000WAVE%032d' 0 > \"$out/$pack/sfx/hit.wav\"\n"
      "done\n";
  write_text(script, text);
  ::chmod(script.c_str(), 0755);
}

}  // namespace launcher::test
