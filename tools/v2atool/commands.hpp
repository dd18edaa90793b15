#pragma once
// The archive tool's command line: "--version", "--help", "GAMEDIR list [substr]",
// "GAMEDIR extract NAME OUT", "GAMEDIR batch OUTDIR < names" and "- gr2flat IN OUT", with exit codes
// 0 success, 1 storage failed to open, 2 extract or file failure, 3 batch with failures, 4 not a
// supported Granny file, 5 a Granny section failed to expand, 64 usage error.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sequel_storage/storage.hpp"

namespace files {
class AtomicBatch;
}

namespace v2atool {

inline constexpr const char* usage_line =
    "usage: v2atool GAMEDIR list [substr] | extract NAME OUT | batch OUTDIR < names | - gr2flat IN OUT\n";

struct ToolIo {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
};

// Runs one command; `args` holds the program name and its arguments as the process received them.
int tool_main(const std::vector<std::string>& args, const ToolIo& io);

// Copies one stored file to `output_path`, through a temporary file flushed and renamed into place only
// once the whole file was read and written.
bool extract_file(const casc::Storage& storage, std::string_view name, const std::string& output_path);

// The same for the name `relative` beneath `out_dir` (the batch command): the folders on the way are
// created and opened one by one without following links, so that the file cannot land outside `out_dir`.
// With a batch the written file is staged in it (flushed and renamed when the batch commits).
bool extract_beneath(const casc::Storage& storage, std::string_view name, const std::string& out_dir,
                     std::string_view relative, files::AtomicBatch* batch = nullptr);

// The relative output path of a stored name in batch mode: the text after its first ":" with every "\"
// turned into "/".
std::string batch_output_name(std::string_view name);

// True when a relative output path stays inside the output folder: not absolute, no drive part, no "..".
bool is_contained_path(std::string_view relative);

}  // namespace v2atool
