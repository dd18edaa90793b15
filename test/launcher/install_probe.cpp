// Tries to start an install into the destination given as the argument and prints what happened:
// "staged" or the failure text.
#include <cstdio>

#include "jobs/managed_folders.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto staging = launcher::jobs::create_staging_dir(argv[1]);
  std::puts(staging ? "staged" : staging.error().text.c_str());
  return 0;
}
