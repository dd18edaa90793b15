// Installs one HD pack folder into a managed folder and prints "installed" or the failure text; the
// test that kills installs part way runs it.
#include <cstdio>

#include "jobs/hd_install.hpp"

int main(int argc, char** argv) {
  namespace jobs = launcher::jobs;
  if (argc != 3) return 2;
  auto [sender, receiver] = jobs::make_channel<jobs::WorkerMessage>(jobs::kChannelCapacity);
  jobs::JobContext context(sender, {}, std::make_shared<std::atomic<bool>>(false));
  sender.release();
  const auto installed = jobs::install_hd_pack(jobs::InstallHdPack{argv[1], argv[2], false}, context);
  std::puts(installed ? "installed" : installed.error().text.c_str());
  return installed ? 0 : 1;
}
