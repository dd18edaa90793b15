// v2a_convert: turns the art of the sequel's installation into files of the conversion cache.
#include <cstdio>
#include <span>

#include "command/command.hpp"

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  return v2a_convert::command::program_main(args, v2a_convert::command::built_conversions(), stderr);
}
