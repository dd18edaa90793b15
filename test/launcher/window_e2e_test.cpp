// The launcher as a player meets it, on a virtual display: the real program started on a classic data
// folder and a stand-in game that this test writes, PLAY found on the window's pixels and clicked with
// xdotool, a screenshot of the window written beside the test and checked, and the launcher closed
// while the game runs: the game must not outlive it, and the settings are saved.
//   Usage: launcher_window_e2e LAUNCHER XDOTOOL SCREENSHOT.png
// With --installed, the tree that `cmake --install` lays out from the build folder is installed into a
// fresh prefix and its launcher started instead, on its asset library page with a synthetic sequel
// installation saved in its settings: a click on "Import installed V2A..." imports the sequel's art with
// the installed converter and the recipes it ships, the launcher finds the installed game host beside
// itself, and PLAY starts that host (whose output reaches game.log) with the imported models. The host
// runs beside a watchdog that ends it above 4 GB of resident memory.
//   Usage: launcher_window_e2e --installed CMAKE BUILD_DIR XDOTOOL SCREENSHOT.png
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "assets/installs.hpp"
#include "assets/setup_report.hpp"
#include "launcher/job_fixture.hpp"
#include "launcher/sequel_install.hpp"
#include "archives/writer.hpp"
#include "process/process.hpp"
#include "settings/settings.hpp"

// After the launcher's headers: Xlib defines names such as Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using launcher::test::ends_soon;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
using namespace std::chrono_literals;

int failures = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Xlib's handler before the walk's own, for the errors the walk does not expect.
XErrorHandler walk_previous_handler = nullptr;

// A window may go away while the tree is walked: its BadWindow error ends that branch of the walk, where
// Xlib's default handler would end the test.
int ignore_bad_window(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return walk_previous_handler != nullptr ? walk_previous_handler(display, error) : 0;
}

Window find_window(Display* display, Window parent, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, parent, &name) && name != nullptr) {
    const bool match = std::string(name) == title;
    XFree(name);
    if (match) return parent;
  }
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = find_window(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

Image grab(Display* display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  Image image;
  XImage* x = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (x == nullptr) return image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int px = 0; px < image.width; ++px) {
      const unsigned long p = XGetPixel(x, px, y);
      std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * image.width + px) * 3];
      out[0] = static_cast<std::uint8_t>((p & x->red_mask) >> __builtin_ctzl(x->red_mask));
      out[1] = static_cast<std::uint8_t>((p & x->green_mask) >> __builtin_ctzl(x->green_mask));
      out[2] = static_cast<std::uint8_t>((p & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
    }
  }
  XDestroyImage(x);
  return image;
}

// The launcher's gold at full strength (the PLAY text while the button is enabled; disabled items are
// drawn faded and do not count).
bool gold(const std::uint8_t* p) { return p[0] > 170 && p[1] > 130 && p[1] < 200 && p[2] < 140 && p[0] - p[2] > 70; }

// The centre of the lowest gold text on the window: the PLAY button's label in the play bar.
std::optional<std::pair<int, int>> find_play(const Image& image) {
  int lowest = -1;
  for (int y = image.height - 1; y >= 0 && lowest < 0; --y) {
    for (int x = 0; x < image.width / 2; ++x) {
      if (gold(image.at(x, y))) {
        lowest = y;
        break;
      }
    }
  }
  if (lowest < 0) return std::nullopt;
  long sx = 0, sy = 0, n = 0;
  for (int y = std::max(0, lowest - 30); y <= lowest; ++y) {
    for (int x = 0; x < image.width / 2; ++x) {
      if (gold(image.at(x, y))) sx += x, sy += y, ++n;
    }
  }
  return std::pair<int, int>(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// A button's face: the toolkit's translucent blue over the launcher's dark panels (faded when disabled).
bool button_face(const std::uint8_t* p) { return p[2] > 70 && p[2] - p[0] > 40 && p[2] - p[1] > 20; }

// The bands of rows holding button faces, top to bottom, each with the faces' column ranges along its
// top rows (above the labels, which the frame's padding keeps clear).
struct ButtonBand {
  int top = 0, bottom = 0;
  std::vector<std::pair<int, int>> faces;
};
std::vector<std::pair<int, int>> faces_on_row(const Image& image, int y) {
  std::vector<std::pair<int, int>> faces;
  for (int x = 0; x < image.width;) {
    if (!button_face(image.at(x, y))) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < image.width && button_face(image.at(x, y))) ++x;
    if (x - start >= 40) faces.emplace_back(start, x - 1);
  }
  return faces;
}
std::vector<ButtonBand> button_bands(const Image& image) {
  std::vector<ButtonBand> bands;
  for (int y = 0; y < image.height; ++y) {
    auto faces = faces_on_row(image, y);
    if (faces.empty()) continue;
    // A label's rows may cut every face short of the width: the band goes on across them.
    if (!bands.empty() && bands.back().bottom >= y - 12) {
      bands.back().bottom = y;
      continue;
    }
    bands.push_back({y, y, {}});
  }
  for (ButtonBand& band : bands) band.faces = faces_on_row(image, std::min(band.top + 3, band.bottom));
  // Faces at least as tall as a line of text.
  std::erase_if(bands, [](const ButtonBand& band) { return band.bottom - band.top < 20; });
  return bands;
}

// The library page's "Import installed V2A..." button: the first of the three buttons of the sequel's
// card, which is the second row of three buttons below the game data's single one (the HD pack's row
// holds three and its check box).
std::optional<std::pair<int, int>> find_sequel_import(const Image& image) {
  int rows_of_three = 0;
  for (const ButtonBand& band : button_bands(image)) {
    if (band.faces.size() != 3 || ++rows_of_three != 2) continue;
    return std::pair<int, int>((band.faces[0].first + band.faces[0].second) / 2, (band.top + band.bottom) / 2);
  }
  return std::nullopt;
}

bool run_tool(const std::string& tool, std::vector<std::string> args) {
  process::Command command;
  command.program = tool;
  command.args = std::move(args);
  const auto ran = process::run(command);
  return ran && ran->status.success();
}

// A click with xdotool at a point of the window.
void click_at(Display* display, Window window, const std::string& xdotool, std::pair<int, int> at) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), at.first, at.second, &x, &y, &child);
  run_tool(xdotool, {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(200ms);
  run_tool(xdotool, {"click", "1"});
}

void write_archive(const fs::path& path) {
  fs::create_directories(path.parent_path());
  morvellian::MpqWriterHandle* writer = nullptr;
  if (morvellian::MpqWriterOpen(path.c_str(), 4, &writer) != morvellian::MpqSuccess) return;
  const std::string text = "levels\\town.dun";
  morvellian::MpqWriterAddFile(writer, "levels\\town.dun", text.data(), text.size());
  morvellian::MpqWriterClose(writer);
}

// The processes running the program, by their executable.
std::vector<pid_t> processes_of(const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (fs::read_symlink(it->path() / "exe", link_ec) == program) found.push_back(std::stoi(name));
  }
  return found;
}

// Ends every process of the program whose resident memory exceeds 4 GB, until stopped.
class MemoryWatchdog {
 public:
  explicit MemoryWatchdog(fs::path program)
      : program_(std::move(program)), thread_([this] {
          while (!stop_) {
            for (const pid_t pid : processes_of(program_)) {
              const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
              const auto at = status.find("VmRSS:");
              if (at != std::string::npos && std::stol(status.substr(at + 6)) > 4000000) ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(500ms);
          }
        }) {}
  ~MemoryWatchdog() {
    stop_ = true;
    thread_.join();
  }

 private:
  fs::path program_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool installed = argc == 6 && std::string(argv[1]) == "--installed";
  if (argc != 4 && !installed) {
    std::fprintf(stderr, "usage: %s [--installed CMAKE BUILD_DIR] LAUNCHER XDOTOOL SCREENSHOT.png\n", argv[0]);
    return 2;
  }
  const TempDir dir(installed ? "e2e-installed" : "e2e");
  std::string launcher_program = installed ? "" : argv[1];
  const std::string xdotool = argv[argc - 2];
  const fs::path screenshot = argv[argc - 1];
  const fs::path home = dir / "home";
  fs::create_directories(home);
  write_archive(dir / "data/VHORDAT.MPQ");
  const fs::path game_log = home / "share/skarvendel/launcher/game.log";
  if (installed) {
    const fs::path prefix = dir / "prefix";
    check(run_tool(argv[2], {"--install", argv[3], "--prefix", prefix.string()}), "the tree was installed");
    launcher_program = (prefix / "bin/launcher").string();
    // The storage holds the models as Granny files, which the installed archive tool flattens.
    const fs::path importer = prefix / "bin/resources/v2a-import";
    check(launcher::test::write_sequel_install_for(dir / "sequel", read_text(importer / "mapping.toml"),
                                                   read_text(importer / "env_mapping.toml")) == "",
          "a synthetic sequel installation was written for the shipped recipes");
  }
  const fs::path installed_host = dir / "prefix/bin/skarvendel_host";
  std::optional<MemoryWatchdog> watchdog;
  if (installed) watchdog.emplace(installed_host);

  // The stand-in game keeps its arguments and process ids and runs until it is ended.
  const fs::path game = dir / "bin/skarvendel_host";
  if (!installed)
    write_text(game,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"$0.args\"\n"
               "echo 'the game says hello'\n"
               "sleep 300 &\n"
               "echo $$ $! > \"$0.pids\"\n"
               "wait\n");
  ::chmod(game.c_str(), 0755);

  launcher::settings::Settings settings = launcher::settings::default_settings();
  // The installed launcher is left to find the installed host beside itself.
  if (!installed) settings.game = game;
  if (installed) settings.v2a_install = dir / "sequel";
  settings.data_dir = dir / "data";
  const fs::path settings_path = dir / "settings.json";
  write_text(settings_path, *launcher::settings::settings_to_json_text(settings));

  process::Command command;
  command.program = launcher_program;
  command.args = {"--settings", settings_path.string()};
  if (installed) command.args.insert(command.args.end(), {"--page", "library"});
  command.environment = {{"HOME", home.string()},
                         {"XDG_DATA_HOME", (home / "share").string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()}};
  command.output = process::Output::Inherit;
  command.error = process::Output::Inherit;
  auto launcher = process::spawn(command);
  if (!launcher) {
    std::fprintf(stderr, "the launcher did not start: %s\n", launcher.error().c_str());
    return 1;
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    launcher->kill();
    return 1;
  }
  Window window = 0;
  for (auto until = std::chrono::steady_clock::now() + 20s; window == 0 && std::chrono::steady_clock::now() < until;) {
    XSync(display, False);
    walk_previous_handler = XSetErrorHandler(ignore_bad_window);
    window = find_window(display, DefaultRootWindow(display), "Skarvendel Launcher");
    XSync(display, False);  // the walk's errors arrive before its handler goes
    XSetErrorHandler(walk_previous_handler);
    if (window == 0) std::this_thread::sleep_for(100ms);
  }
  check(window != 0, "the launcher's window opened");
  if (window == 0) {
    launcher->kill();
    return 1;
  }

  // The sequel's art, imported from the window: the button is enabled once the first setup check has
  // finished (until then a click changes nothing), and the import publishes the launcher's models folder.
  const fs::path models = home / "share/skarvendel/v2a-models";
  const auto imported = [&] {
    const auto report =
        launcher::assets::converted_cache_status(std::nullopt, std::nullopt, std::nullopt, models, std::nullopt);
    return report.models.ok && report.environment.ok && report.interface.ok && report.portal.ok;
  };
  if (installed) {
    bool clicked = false;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !fs::exists(models) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(500ms);
      const Image page = grab(display, window);
      // The page as it was last seen, beside the screenshot.
      stbi_write_png((screenshot.string() + ".library.png").c_str(), page.width, page.height, 3, page.rgb.data(),
                     page.width * 3);
      const auto button = find_sequel_import(page);
      if (!button) continue;
      clicked = true;
      click_at(display, window, xdotool, *button);
      std::this_thread::sleep_for(1500ms);
    }
    check(clicked, "the asset library page shows the sequel's import button");
    check(fs::exists(models), "a click on \"Import installed V2A...\" started the import");
    for (auto until = std::chrono::steady_clock::now() + 10min;
         fs::exists(models) && !imported() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(500ms);
    }
    check(imported(), "the import published the models, the world, the interface and the portal");
  }

  // PLAY is enabled once the first setup check has finished; until then a click changes nothing.
  const fs::path args_file = game.string() + ".args";
  const auto started = [&] {
    return installed ? read_text(game_log).find("[skarvendel_host]") != std::string::npos : fs::exists(args_file);
  };
  for (auto until = std::chrono::steady_clock::now() + 60s; !started() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(300ms);
    const Image image = grab(display, window);
    const auto play = find_play(image);
    if (!play) continue;
    click_at(display, window, xdotool, *play);
    std::this_thread::sleep_for(700ms);
  }
  if (installed) {
    check(started(), "a click on PLAY started the installed host, whose output reached game.log");
    // The host was told to use the imported models: it names the mapping it loaded and whether the models
    // are on. The test's classic data is a stand-in that the host soon stops on, so its log is read rather
    // than its command line.
    const std::string mapping = " entries from " + (models / "glb" / "mapping.resolved.json").string() + " (on)";
    bool told = false;
    for (int i = 0; i < 600 && !told; ++i) {
      told = read_text(game_log).find(mapping) != std::string::npos;
      if (!told) std::this_thread::sleep_for(100ms);
    }
    check(told, "the host was started with the imported models");
    ::kill(launcher->id(), SIGTERM);
    const auto ended = launcher->wait();
    check(ended && ended->success(), "the launcher ended normally on its close request");
    bool host_ended = false;
    for (int i = 0; i < 500 && !host_ended; ++i) {
      host_ended = processes_of(installed_host).empty();
      if (!host_ended) std::this_thread::sleep_for(20ms);
    }
    check(host_ended, "the installed host did not outlive the launcher");
    XCloseDisplay(display);
    std::printf("%s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
  }
  check(fs::exists(args_file), "a click on PLAY started the game");
  const std::string args = read_text(args_file);
  check(args.find("--data-dir\n" + (dir / "data").string() + "\n") != std::string::npos,
        "the game was given the data folder");
  for (int i = 0; i < 200 && read_text(game.string() + ".pids").find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  pid_t game_pid = 0, helper_pid = 0;
  check(std::sscanf(read_text(game.string() + ".pids").c_str(), "%d %d", &game_pid, &helper_pid) == 2, "the game runs");

  // The window after the start, as the player sees it.
  std::this_thread::sleep_for(800ms);
  const Image shown = grab(display, window);
  std::set<std::uint32_t> colours;
  bool title_gold = false;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::uint8_t* p = shown.at(x, y);
      colours.insert(static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
      if (y < 80 && gold(p)) title_gold = true;
    }
  }
  check(shown.width >= 760 && shown.height >= 600, "the window has at least its minimum size");
  check(colours.size() > 16, "the screenshot is not blank (" + std::to_string(colours.size()) + " colours)");
  check(title_gold, "the gold title shows at the top");
  check(stbi_write_png(screenshot.c_str(), shown.width, shown.height, 3, shown.rgb.data(), shown.width * 3) != 0,
        "the screenshot was written to " + screenshot.string());

  // Closing the launcher ends the game and everything it started.
  ::kill(launcher->id(), SIGTERM);
  const auto ended = launcher->wait();
  check(ended && ended->success(), "the launcher ended normally on its close request");
  check(game_pid > 0 && ends_soon(game_pid), "the game did not outlive the launcher");
  check(helper_pid > 0 && ends_soon(helper_pid), "nothing the game started outlived the launcher");
  check(read_text(game_log) == "the game says hello\n", "game.log holds the game's output");
  check(read_text(settings_path).find("\"game\"") != std::string::npos, "the settings were saved");
  XCloseDisplay(display);
  std::printf("%s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
