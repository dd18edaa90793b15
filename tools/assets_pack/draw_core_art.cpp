// sk_draw_core_art FOLDER: draws the core's own interface art (see core_art.hpp) into the folder.
#include <cstdio>

#include "core_art.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  if (auto written = assets_pack::write_core_art(argv[1]); !written) {
    std::fprintf(stderr, "sk_draw_core_art: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
