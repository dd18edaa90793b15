// The records of the sequel art import as the launcher reads them back: the stamp of a finished
// import ("import-stamp.json") and the resume state of an interrupted one (".import-work/resume.json").
//   Decoding is strict: the whole file is one record followed only by white space; a record is an
// object (unknown keys skipped, a field given twice or missing fails) or an array of its field values
// in order, of exactly its length; integers are whole, non-negative and within their width. In the
// output and phase maps a name given twice keeps its last value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace launcher::jobs {

struct SourceFingerprint {
  std::filesystem::path game_dir;
  std::string build;
  std::uint64_t build_info = 0;
  std::uint64_t converter = 0;
  bool operator==(const SourceFingerprint&) const = default;
};

using OutputInventory = std::map<std::string, std::uint64_t>;

inline constexpr std::uint32_t kImportRecordVersion = 1;
inline constexpr std::string_view kImportStampLauncher = "0.1.0";

struct ImportStamp {
  std::uint32_t version = 0;
  std::string launcher;
  SourceFingerprint source;
  OutputInventory outputs;
  bool operator==(const ImportStamp&) const = default;
};

struct Checkpoint {
  std::uint64_t recipe = 0;
  std::optional<OutputInventory> outputs;  // none: no outputs recorded
  bool operator==(const Checkpoint&) const = default;
};

struct ResumeState {
  std::uint32_t version = 0;
  SourceFingerprint source;
  std::map<std::string, Checkpoint> phases;
  bool operator==(const ResumeState&) const = default;
};

// The error names what failed ("missing field `outputs`", "duplicate field `version`", ...).
Result<ImportStamp> decode_import_stamp(std::string_view text);
Result<ResumeState> decode_resume_state(std::string_view text);

// The records as the imports write them: the stamp laid out with two-space indentation, the resume
// state compactly. A game folder that is not valid UTF-8 cannot be written.
Result<std::string> import_stamp_text(const ImportStamp& stamp);
Result<std::string> resume_state_text(const ResumeState& state);
Result<void> write_import_stamp(const std::filesystem::path& path, const ImportStamp& stamp);

// Whether a recorded import still holds for the current source and outputs; the reason when not.
Result<void> check_import_stamp(const std::optional<ImportStamp>& recorded, const SourceFingerprint& current,
                                const Result<OutputInventory>& outputs);

// The record of the file, or none when it is missing, unreadable or does not decode.
std::optional<ImportStamp> read_import_stamp(const std::filesystem::path& path);
std::optional<ResumeState> read_resume_state(const std::filesystem::path& path);

}  // namespace launcher::jobs
