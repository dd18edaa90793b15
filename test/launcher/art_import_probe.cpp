// Runs one art import, as the launcher's job worker would, for the tests that kill it part way:
//   launcher_art_import_probe GAME_DIR CACHE_ROOT IMPORTER_DIR LOG_PATH
// Prints "imported", "unchanged" or the failure text; the exit status is 0 on success, 1 on failure.
#include <cstdio>

#include "jobs/art_import.hpp"

int main(int argc, char** argv) {
  namespace jobs = launcher::jobs;
  if (argc != 5) return 2;
  auto channel = jobs::make_channel<jobs::WorkerMessage>(jobs::kChannelCapacity);
  jobs::JobContext context(channel.first, {}, std::make_shared<std::atomic<bool>>(false));
  channel.first.release();
  const auto imported = jobs::import_v2a_art({argv[1], argv[2], argv[3], argv[4]}, context);
  if (!imported) {
    std::puts(imported.error().text.c_str());
    return 1;
  }
  std::puts(imported->unchanged ? "unchanged" : "imported");
  return 0;
}
