/*
 * Adds function names to the frames of a stored crash report, using the symbols of the files the
 * crash had mapped. It gathers the frames, registers each file with libdwfl at its recorded load
 * address, and only then looks up the addresses. The result is scrubbed as a whole, so added names
 * go through the same redaction as the rest.
 */
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "crash/report.hpp"

namespace crash {

namespace {

// Symbols come from the files themselves: no separate debug files are looked for (nor fetched).
int no_debug_files(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**) {
  // A negative result tells libdwfl that there is no such file.
  return -1;
}

const Dwfl_Callbacks kCallbacks = {
    .find_elf = nullptr,
    .find_debuginfo = no_debug_files,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = nullptr,
};

struct DwflDeleter {
  void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

// Accepts only a whole "0x" number that fits 64 bits: "0x1f" gives 31, while "0x", "0x1g" and a
// JSON number give none.
std::optional<std::uint64_t> hex_address(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (!text.starts_with("0x") || text.size() < 3) return std::nullopt;
  std::uint64_t address = 0;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), address, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return address;
}

// Whether the file at `path` is still the one the crash mapped: its device ("major:minor" in hexadecimal,
// as the memory map writes it) and its inode.
bool same_file(const std::string& path, const nlohmann::json& device, const nlohmann::json& inode) {
  struct stat status {};
  if (!device.is_string() || !inode.is_string() || ::stat(path.c_str(), &status) != 0) return false;
  char written[32];
  // Two digits at least: major 8 and minor 1 become "08:01".
  std::snprintf(written, sizeof written, "%02x:%02x", ::major(status.st_dev), ::minor(status.st_dev));
  return device.get_ref<const std::string&>() == written &&
         inode.get_ref<const std::string&>() == std::to_string(static_cast<unsigned long long>(status.st_ino));
}

std::string demangled(const char* name) {
  int status = 0;
  // The demangler allocates with malloc, hence free. A plain C name fails to demangle and is
  // returned as it is.
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace

std::optional<std::string> name_report_frames(std::string_view report, const EventScrub& scrub) {
  nlohmann::json event = nlohmann::json::parse(report, nullptr, false);
  if (event.is_discarded() || !event.is_object()) return std::nullopt;
  // These point into `event`, so the frame arrays must not grow or shrink from here on; changing
  // fields within a frame is fine.
  std::vector<nlohmann::json*> frames;
  if (auto values = event.find("exception"); values != event.end() && values->is_object()) {
    if (auto list = values->find("values"); list != values->end() && list->is_array()) {
      for (auto& value : *list) {
        if (!value.is_object() || !value.contains("stacktrace") || !value["stacktrace"].is_object()) continue;
        auto& stack = value["stacktrace"];
        if (!stack.contains("frames") || !stack["frames"].is_array()) continue;
        for (auto& frame : stack["frames"])
          if (frame.is_object()) frames.push_back(&frame);
      }
    }
  }

  // Each file the crash saw, at the address it was loaded, once.
  std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&kCallbacks));
  // Keyed by path and load address. Failures are entered too, so a file that is gone or replaced
  // is tried once and not again for each of its frames.
  std::map<std::pair<std::string, std::uint64_t>, bool> files;
  for (nlohmann::json* frame : frames) {
    const auto base = hex_address(frame->value("image_addr", nlohmann::json()));
    const nlohmann::json package = frame->value("package", nlohmann::json());
    if (!dwfl || !base || !package.is_string()) continue;
    const std::string& path = package.get_ref<const std::string&>();
    const auto key = std::pair{path, *base};
    if (files.contains(key)) continue;
    const bool same = same_file(path, frame->value("package_device", nlohmann::json()),
                                frame->value("package_inode", nlohmann::json()));
    // A file replaced since the crash, say by an update, would give wrong names, so it is not
    // registered and its frames keep bare addresses.
    files[key] = same && dwfl_report_elf(dwfl.get(), path.c_str(), path.c_str(), -1, *base, false) != nullptr;
  }
  // Closes the registration; address lookups need the finished module list.
  if (dwfl) dwfl_report_end(dwfl.get(), nullptr, nullptr);

  for (nlohmann::json* frame : frames) {
    const auto address = hex_address(frame->value("instruction_addr", nlohmann::json()));
    // Device and inode serve only the check above and are dropped from every frame, named or not.
    // A report that was rewritten and comes back for another try therefore registers no files, and
    // its frames keep the names they already have.
    frame->erase("package_device");
    frame->erase("package_inode");
    // Address 0 would wrap round in the subtraction below.
    if (!dwfl || !address || *address == 0 || frame->contains("function")) continue;
    // A return address: the call lies just before it.
    const Dwarf_Addr lookup = *address - 1;
    Dwfl_Module* module = dwfl_addrmodule(dwfl.get(), lookup);
    const char* name = module != nullptr ? dwfl_module_addrname(module, lookup) : nullptr;
    if (name != nullptr) (*frame)["function"] = demangled(name);
  }
  return scrub_event(scrub, event.dump());
}

}  // namespace crash
