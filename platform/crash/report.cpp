/*
 * Writes a JSON report when a fatal signal strikes, and at the next start sends the reports left
 * by earlier runs from a thread. The event is built, scrubbed and cut into pieces in normal
 * running; the signal handler picks up the current pieces through an atomic pointer and writes
 * them with time, signal and frames put in between. Changing a context rebuilds the pieces under a
 * mutex that the handler never takes. At the end the sender is joined and the earlier signal
 * actions are put back before the prepared data is freed.
 */
#include "crash/report.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "files/atomic_write.hpp"
#include "files/known_folders.hpp"

namespace crash {

namespace {

namespace fs = std::filesystem;

// The quotes belong to the markers: the whole JSON string is replaced, so the time can become a
// number and the frames an array. The text between the quotes must match what base_event puts in.
constexpr std::string_view kTime = "\"@@time@@\"";
constexpr std::string_view kSignal = "\"@@signal@@\"";
constexpr std::string_view kSignalText = "\"@@signal_text@@\"";
constexpr std::string_view kFrames = "\"@@frames@@\"";
// Still ends in ".json", so sent reports count when old ones are pruned; only the pending list
// leaves them out.
constexpr std::string_view kSentSuffix = ".sent.json";
// start_crash_reports refuses longer folders, which is what keeps the fixed path buffers in
// write_report large enough.
constexpr std::size_t kMaxFolderBytes = 3072;
constexpr int kMaxFrames = 64;
// Room for the memory map a crash reads (a program with its GPU driver loaded maps some hundred files).
constexpr std::size_t kMapsBytes = 1 << 20;
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

enum class Slot { Time, Signal, SignalText, Frames };

// The event's bytes between the places the handler fills in, ready to be written without allocating.
struct Prepared {
  std::vector<std::string> pieces;  // pieces.size() == slots.size() + 1
  std::vector<Slot> slots;
  std::string folder;  // with a trailing '/'
  std::string event_id;
};

// Null means that a crash writes nothing. It is set only to a finished Prepared owned by g_run.
std::atomic<const Prepared*> g_prepared{nullptr};
// Set by the first crash that starts writing. A crash on another thread, or a different signal
// during the writing, then skips the report and only passes its signal on.
std::atomic<bool> g_writing{false};

struct Run {
  ReportSetup setup;
  std::string event_id;
  nlohmann::json contexts = nlohmann::json::object();
  // Earlier prepared texts stay alive: a crash on another thread may still be writing one.
  std::vector<std::unique_ptr<Prepared>> prepared;
};
// Guards g_run and what it holds. The handler must not lock it, as the crashed thread might be the
// holder.
std::mutex g_run_mutex;
Run* g_run = nullptr;

std::string random_event_id() {
  std::random_device device;
  std::string id;
  // Each draw gives four bits, so 32 digits make a 128-bit id.
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id += kHex[device() & 15u];
  return id;
}

// Splits the scrubbed event at its placeholders.
std::unique_ptr<Prepared> prepare(const std::string& text, const std::string& folder, const std::string& event_id) {
  auto p = std::make_unique<Prepared>();
  p->folder = folder + "/";
  p->event_id = event_id;
  // For example, {"a":"@@time@@","b":"@@frames@@"} gives the pieces {"a": and ,"b": and } with the
  // slots Time and Frames.
  std::size_t from = 0;
  while (true) {
    std::size_t best = std::string::npos;
    Slot slot = Slot::Time;
    std::size_t length = 0;
    // Takes the nearest of the four markers, so the slots follow the order of the text whatever
    // order the JSON keys are written in. A marker not found gives npos, the largest value, and so
    // never wins.
    for (const auto& [marker, kind] : {std::pair{kTime, Slot::Time}, std::pair{kSignal, Slot::Signal},
                                       std::pair{kSignalText, Slot::SignalText}, std::pair{kFrames, Slot::Frames}}) {
      const std::size_t at = text.find(marker, from);
      if (at < best) best = at, slot = kind, length = marker.size();
    }
    if (best == std::string::npos) break;
    p->pieces.push_back(text.substr(from, best - from));
    p->slots.push_back(slot);
    from = best + length;
  }
  // The rest is added even when empty: write_report counts on one piece more than there are slots.
  p->pieces.push_back(text.substr(from));
  return p;
}

// The caller holds g_run_mutex and g_run is set. The event is made anew each time, and if
// scrubbing fails the pointer is cleared, so the previous text is not used in its place.
void rebuild_locked() {
  nlohmann::json event = base_event(g_run->setup, g_run->event_id);
  // A context named "os" replaces the one from base_event.
  for (const auto& [name, value] : g_run->contexts.items()) event["contexts"][name] = value;
  const auto scrubbed = scrub_event(g_run->setup.scrub, event.dump());
  // An event that cannot be scrubbed is never written.
  if (!scrubbed) return g_prepared.store(nullptr);
  // Stored in the list before it is published. The list may move its pointers when it grows, but
  // the Prepared objects stay where they are.
  g_run->prepared.push_back(prepare(*scrubbed, g_run->setup.folder.string(), g_run->event_id));
  g_prepared.store(g_run->prepared.back().get());
}

// --- The signal handler's writing: only system calls on prepared bytes and the stack. ---

struct Out {
  int fd;
  void put(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      // A short write carries on with the remainder; an error gives up the rest of this text.
      if (n <= 0) return;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
};

// Pads with zeros to `width` and returns the length without adding a terminator: 42 with width 5
// gives "00042". The digits come out lowest first and are then reversed; 24 places hold the 20
// digits of the largest 64-bit value.
std::size_t decimal_digits(char* out, unsigned long long value, std::size_t width) {
  char digits[24];
  std::size_t n = 0;
  // The body runs once even for 0, which gives "0".
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t written = 0;
  for (std::size_t i = n; i < width; ++i) out[written++] = '0';
  while (n > 0) out[written++] = digits[--n];
  return written;
}

// No prefix, padding or terminator: 31 gives "1f". `out` needs two bytes for each byte of the
// value, 16 for a 64-bit address.
std::size_t hex_digits(char* out, std::uintptr_t value) {
  constexpr char kHex[] = "0123456789abcdef";
  char digits[2 * sizeof(value)];
  std::size_t n = 0;
  do {
    digits[n++] = kHex[value & 15u];
    value >>= 4;
  } while (value != 0);
  std::size_t written = 0;
  while (n > 0) out[written++] = digits[--n];
  return written;
}

// A fixed table, since strsignal is not async-signal-safe. The texts go between quotes unescaped,
// so a new one must not contain quotes or backslashes.
const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

const char* signal_text(int signal) {
  switch (signal) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Arithmetic exception";
    case SIGILL: return "Illegal instruction";
    case SIGABRT: return "Aborted";
    default: return "Fatal signal";
  }
}

// --- The memory map, as the handler reads it: which file an address lies in and where that file starts. ---

// The process's memory map, read into this buffer by the handler (its size is fixed before any crash).
std::vector<char> g_maps;

// The views point into g_maps and hold only until it is read again.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t base = 0;  // the start of the file's mapping at offset 0: where the file is loaded
  std::string_view device, inode, path;
};

bool hex_value(std::string_view digits, std::uintptr_t& value) {
  value = 0;
  // The length limit rules out overflow: each digit takes four bits, so 16 digits just fill a
  // 64-bit value.
  if (digits.empty() || digits.size() > 2 * sizeof(value)) return false;
  for (const char c : digits) {
    // Lower-case digits only, as the kernel writes them.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uintptr_t>(digit);
  }
  return true;
}

// The hexadecimal number up to `end`, which is passed over.
bool hex_field(std::string_view& line, std::uintptr_t& value, char end) {
  // With end '-', "7f00-8000 r-xp" gives 0x7f00 and leaves "8000 r-xp". On failure the line is not
  // moved on.
  const std::size_t at = line.find(end);
  if (at == std::string_view::npos || !hex_value(line.substr(0, at), value)) return false;
  line.remove_prefix(at + 1);
  return true;
}

// Takes the next run of non-space characters off the front of the line; at the end of the line it
// returns an empty view.
std::string_view word(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::size_t n = 0;
  while (n < line.size() && line[n] != ' ') ++n;
  const std::string_view taken = line.substr(0, n);
  line.remove_prefix(n);
  return taken;
}

// One line of /proc/self/maps: "start-end perms offset device inode   path".
struct MapLine {
  std::uintptr_t start = 0, end = 0, offset = 0;
  std::string_view device, inode, path;
};

bool parse_map_line(std::string_view line, MapLine& out) {
  if (!hex_field(line, out.start, '-') || !hex_field(line, out.end, ' ')) return false;
  (void)word(line);  // permissions
  if (!hex_value(word(line), out.offset)) return false;
  out.device = word(line);
  out.inode = word(line);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // The rest of the line, not one word, since a path may contain spaces. It is empty for memory
  // without a name.
  out.path = line;
  return true;
}

// Calls `visit` for each line that parses, until it returns false; other lines are skipped. It
// allocates nothing, so the handler can use it.
template <class Visit>
void each_map_line(std::string_view maps, const Visit& visit) {
  while (!maps.empty()) {
    const std::size_t eol = maps.find('\n');
    const std::string_view line = maps.substr(0, eol);
    MapLine parsed;
    if (parse_map_line(line, parsed) && !visit(parsed)) return;
    if (eol == std::string_view::npos) return;
    maps.remove_prefix(eol + 1);
  }
}

// The file mapping that holds `address`, with its load address; none for anonymous memory.
bool find_mapping(std::string_view maps, std::uintptr_t address, Mapping& out) {
  MapLine holder;
  bool found = false;
  each_map_line(maps, [&](const MapLine& line) {
    // The end address is the first byte past the mapping.
    if (address < line.start || address >= line.end) return true;
    holder = line;
    found = true;
    return false;
  });
  // Names such as "[stack]" and "[vdso]" do not start with '/', and inode 0 means that no file is
  // behind the memory.
  if (!found || holder.path.empty() || holder.path.front() != '/' || holder.inode == "0") return false;
  out.start = holder.start;
  // The fallback when the file has no mapping at offset 0: a start of 0x8000 with offset 0x2000
  // gives 0x6000.
  out.base = holder.start - holder.offset;
  out.device = holder.device;
  out.inode = holder.inode;
  out.path = holder.path;
  // Parts of a file need not lie as far apart in memory as in the file. If offset 0 is mapped at
  // 0x5000 and offset 0x2000 at 0x8000, the subtraction above gives 0x6000, while this pass finds
  // the true 0x5000. The first matching line wins.
  each_map_line(maps, [&](const MapLine& line) {
    if (line.offset != 0 || line.inode != holder.inode || line.device != holder.device || line.path != holder.path)
      return true;
    out.base = line.start;
    return false;
  });
  return true;
}

// Reads /proc/self/maps into the buffer made for it; the part that fits.
std::string_view read_maps() {
  // The buffer has no room until install_handlers sizes it.
  if (g_maps.empty()) return {};
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t used = 0;
  // One read may return only part of the map, so reading goes on until the end, an error or a full
  // buffer.
  while (used < g_maps.size()) {
    const ssize_t n = ::read(fd, g_maps.data() + used, g_maps.size() - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A line cut by the end of the buffer is left out.
  const std::string_view text(g_maps.data(), used);
  const std::size_t last = text.rfind('\n');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Whether the bytes are printable UTF-8 without quotes or backslashes: a path the report can hold as it is.
bool plain_json_text(std::string_view text) {
  // How many bytes of the current character are still to come: the two bytes C3 A9 set it to 1 and
  // bring it back to 0.
  std::size_t continuation = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (continuation > 0) {
      if ((b & 0xC0) != 0x80) return false;
      --continuation;
    } else if (b >= 0xF0 && b < 0xF8) {
      continuation = 3;
    } else if (b >= 0xE0) {
      // Bytes from 0xF8 up also land in this branch, and they start no UTF-8 character.
      if (b >= 0xF0) return false;
      continuation = 2;
    } else if (b >= 0xC2) {
      continuation = 1;
    } else if (b >= 0x80 || b < 0x20 || c == '"' || c == '\\') {
      return false;
    }
  }
  // A character cut off by the end of the text leaves the count above 0.
  return continuation == 0;
}

void write_report(const Prepared& p, int signal) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char seconds[24];
  // The fixed width makes the order of names the order of time: 1700000000 becomes
  // 00000000001700000000. report_files sorts by name and depends on this.
  const std::size_t seconds_size = decimal_digits(seconds, static_cast<unsigned long long>(now.tv_sec), 20);
  // <folder>/.<seconds>-<id>.tmp, then renamed to <folder>/<seconds>-<id>.json
  char final_path[kMaxFolderBytes + 128];
  char temp_path[kMaxFolderBytes + 128];
  // Two positions, because the temporary name has an extra dot and runs one byte ahead. Beyond the
  // folder each path needs at most 60 bytes, terminator included, of the 128 spare ones:
  // separators, 20 digits, the 32-digit id and the ending.
  std::size_t f = 0, t = 0;
  auto both = [&](std::string_view s) {
    std::memcpy(final_path + f, s.data(), s.size());
    std::memcpy(temp_path + t, s.data(), s.size());
    f += s.size();
    t += s.size();
  };
  both(p.folder);
  temp_path[t++] = '.';
  both(std::string_view(seconds, seconds_size));
  both("-");
  both(p.event_id);
  // Six bytes and not five, so that the terminating zero is copied too; likewise below.
  std::memcpy(final_path + f, ".json", 6);
  std::memcpy(temp_path + t, ".tmp", 5);

  // Written under a hidden name that report_files passes over, and renamed only after the data is
  // flushed, so a crash during the writing leaves no half report among the pending ones. An
  // existing file is not overwritten, and only the owner may read it.
  const int fd = ::open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Out out{fd};
  void* frames[kMaxFrames];
  const int frame_count = ::backtrace(frames, kMaxFrames);
  const std::string_view maps = read_maps();
  for (std::size_t i = 0; i < p.slots.size(); ++i) {
    // Piece i comes before slot i; the last piece follows the loop.
    out.put(p.pieces[i]);
    switch (p.slots[i]) {
      case Slot::Time: {
        char plain[24];
        // Width 1 means no padding, as a JSON number may not begin with zeros.
        out.put(plain, decimal_digits(plain, static_cast<unsigned long long>(now.tv_sec), 1));
        break;
      }
      case Slot::Signal:
        out.put("\"");
        out.put(signal_name(signal));
        out.put("\"");
        break;
      case Slot::SignalText:
        out.put("\"");
        out.put(signal_text(signal));
        out.put("\"");
        break;
      case Slot::Frames:
        out.put("[");
        for (int k = 0; k < frame_count; ++k) {
          // Used for the frame's address and then for the load address; hex_digits returns the
          // length, so no terminator is needed.
          char address[2 * sizeof(std::uintptr_t) + 1];
          const auto at = reinterpret_cast<std::uintptr_t>(frames[k]);
          out.put(k == 0 ? "{\"instruction_addr\":\"0x" : ",{\"instruction_addr\":\"0x");
          out.put(address, hex_digits(address, at));
          // The file the address lies in and where it was loaded, so that the next start can name the
          // function from that file's symbols.
          Mapping mapping;
          // Nothing can be escaped here, so a frame whose file is unknown or whose path would need
          // escaping keeps just its address. These fields are what name_report_frames reads to
          // find and check the file.
          if (find_mapping(maps, at, mapping) && plain_json_text(mapping.path) && plain_json_text(mapping.device) &&
              plain_json_text(mapping.inode)) {
            out.put("\",\"image_addr\":\"0x");
            out.put(address, hex_digits(address, mapping.base));
            out.put("\",\"package\":\"");
            out.put(mapping.path);
            out.put("\",\"package_device\":\"");
            out.put(mapping.device);
            out.put("\",\"package_inode\":\"");
            out.put(mapping.inode);
          }
          out.put("\"}");
        }
        out.put("]");
        break;
    }
  }
  out.put(p.pieces.back());
  ::fsync(fd);
  ::close(fd);
  ::rename(temp_path, final_path);
}

// Entry i belongs to kFatalSignals[i]; it is filled on installing and read by both the handler and
// restore_handlers.
struct sigaction g_previous[kFatalSignals.size()];
std::vector<char> g_alternate_stack;

void on_fatal_signal(int signal, siginfo_t*, void*) {
  // Without a prepared event the signal is still passed on below.
  const Prepared* p = g_prepared.load();
  if (p != nullptr && !g_writing.exchange(true)) write_report(*p, signal);
  // Hand the signal on as before: the earlier action takes it once this handler returns.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    // Must come before the raise, which would otherwise lead back into this handler.
    if (kFatalSignals[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
  }
  // Raised again, it is taken once this handler returns, also when it came from raise() or kill().
  ::raise(signal);
}

void install_handlers() {
  // The first backtrace loads what it needs; inside the handler it must not.
  void* warm[2];
  (void)::backtrace(warm, 2);
  // A separate stack lets the handler run even when the crash was a stack overflow; write_report
  // alone needs over 6 KB for its two paths. The memory is global because it must outlast the
  // handlers.
  g_alternate_stack.resize(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
  // Sized now because the handler must not allocate.
  g_maps.resize(kMapsBytes);
  stack_t stack{};
  stack.ss_sp = g_alternate_stack.data();
  stack.ss_size = g_alternate_stack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Last, once the stack and the map buffer are ready, since a signal may arrive right after this.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

void restore_handlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
}

// An empty file gives an empty string, which the sender's JSON check turns away.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_report_name(const std::string& name) {
  // More than five characters means something stands before ".json"; a leading dot marks a
  // temporary file.
  return name.size() > 5 && name.front() != '.' && name.ends_with(".json");
}

}  // namespace

// Contains the bare placeholder texts; dumping the event adds the quotes that complete the markers
// prepare looks for. The command line goes in unredacted, so the event must pass scrub_event
// before it is stored, as rebuild_locked sees to.
nlohmann::json base_event(const ReportSetup& setup, std::string_view event_id) {
  nlohmann::json os = {{"name", "Linux"}};
  // If uname fails, the name "Linux" stands alone.
  if (utsname system{}; ::uname(&system) == 0) {
    os["name"] = system.sysname;
    os["kernel_version"] = system.release;
    os["machine"] = system.machine;
  }
  nlohmann::json exception = {{"type", "@@signal@@"},
                              {"value", "@@signal_text@@"},
                              {"mechanism", {{"type", "signalhandler"}, {"handled", false}}},
                              {"stacktrace", {{"frames", "@@frames@@"}}}};
  return {{"event_id", std::string(event_id)},
          {"timestamp", "@@time@@"},
          {"platform", "native"},
          {"level", "fatal"},
          {"release", kRelease},
          {"logger", setup.program},
          {"contexts", {{"os", os}}},
          {"tags", {{"program", setup.program}}},
          {"extra", {{"command_line", setup.args}}},
          {"exception", {{"values", nlohmann::json::array({exception})}}}};
}

// A folder that cannot be opened gives an empty list.
std::vector<fs::path> report_files(const fs::path& folder, bool pending_only) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_report_name(name) || !it->is_regular_file(ec)) continue;
    if (pending_only && name.ends_with(kSentSuffix)) continue;
    out.push_back(it->path());
  }
  // Oldest first, which pruning needs.
  std::ranges::sort(out, [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return out;
}

void prune_reports(const fs::path& folder, std::size_t keep) {
  std::vector<fs::path> all = report_files(folder, false);
  std::error_code ec;
  // With five reports and keep 3, the two oldest go. Adding `keep` to i, and not subtracting it
  // from the size, avoids wrapping below zero when there are fewer.
  for (std::size_t i = 0; i + keep < all.size(); ++i) fs::remove(all[i], ec);
  // Files a crash left half written.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.') && name.ends_with(".tmp")) fs::remove(it->path(), ec);
  }
}

std::optional<fs::path> program_report_folder(std::string_view program_folder_name) {
  const auto local = files::known_folder(files::KnownFolder::LocalData);
  if (!local) return std::nullopt;
  return *local / "skarvendel" / std::string(program_folder_name) / std::string(kReportFolderName);
}

// The sender thread holds a plain pointer to this, so it must not be destroyed before the thread
// is joined. `mutex` guards sender_done.
struct CrashReports::State {
  fs::path folder;
  SendStop stop;
  std::mutex mutex;
  std::condition_variable changed;
  bool sender_done = false;
  std::thread sender;
};

CrashReports::CrashReports(std::unique_ptr<State> state) : state_(std::move(state)) {}

const fs::path& CrashReports::folder() const { return state_->folder; }

CrashReports::~CrashReports() {
  {
    // Gives the sender up to two seconds to finish by itself before it is told to stop. The lock
    // ends with this block: the sender takes the same mutex as its last step, so joining while
    // holding it would hang.
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::seconds(2), [&] { return state_->sender_done; });
  }
  state_->stop.stop();
  if (state_->sender.joinable()) state_->sender.join();
  const std::lock_guard lock(g_run_mutex);
  // Deleting g_run frees every prepared text, so the handlers are removed and the pointer cleared
  // first.
  restore_handlers();
  g_prepared.store(nullptr);
  delete g_run;
  g_run = nullptr;
}

// Returns null, with no handlers installed and no thread started, when consent is missing, a run
// is already active, or the folder path is too long or cannot be created.
std::unique_ptr<CrashReports> start_crash_reports(ReportSetup setup, const ConsentInputs& consent) {
  if (!reports_allowed(consent)) return nullptr;
  const std::lock_guard lock(g_run_mutex);
  if (g_run != nullptr || setup.folder.string().size() > kMaxFolderBytes) return nullptr;
  std::error_code ec;
  fs::create_directories(setup.folder, ec);
  if (ec) return nullptr;
  // One fewer than the limit, leaving room for the report this run may write.
  prune_reports(setup.folder, kKeptReports - 1);

  auto state = std::make_unique<CrashReports::State>();
  state->folder = setup.folder;
  // Listed before the handlers are installed, so a report of this very run is not among them.
  const std::vector<fs::path> pending = report_files(setup.folder, true);
  // The State stays at this address when its owner is moved into the returned object.
  CrashReports::State* shared = state.get();
  // The settings are captured as copies because `setup` is moved away below.
  state->sender = std::thread([shared, pending, endpoint = setup.endpoint, ca = setup.ca_file, scrub = setup.scrub] {
    for (const fs::path& report : pending) {
      if (shared->stop.stopped()) break;
      const auto read = read_file(report);
      // Text that is not JSON is neither sent nor renamed; it stays until pruning removes it.
      if (!read || !nlohmann::json::accept(*read)) continue;
      // The crash wrote addresses and file paths: the report is named, scrubbed and kept so first.
      const std::optional<std::string> text = name_report_frames(*read, scrub);
      if (!text) continue;
      // Saved before sending, and only when changed. If saving fails, the report is not sent and
      // waits in its old form for the next start.
      if (*text != *read && !files::write_file_atomic(report, *text)) continue;
      // A true result leaves the report pending, to be tried again at the next start.
      if (send_report(endpoint, ca, *text, std::chrono::seconds(10), &shared->stop)) continue;
      std::error_code ignored;
      fs::path sent = report;
      // "x.json" becomes "x" and then "x.sent.json", which later starts no longer list as pending.
      sent.replace_extension();
      sent += kSentSuffix;
      fs::rename(report, sent, ignored);
    }
    // Also reached when the loop is stopped early. Changing the flag under the mutex ensures that
    // the waiting destructor does not miss it.
    const std::lock_guard done(shared->mutex);
    shared->sender_done = true;
    shared->changed.notify_all();
  });

  // rebuild_locked reads g_run, so it is set first; the handlers come last, when there is an event
  // for them to write.
  g_run = new Run{std::move(setup), random_event_id(), nlohmann::json::object(), {}};
  g_writing.store(false);
  rebuild_locked();
  install_handlers();
  return std::unique_ptr<CrashReports>(new CrashReports(std::move(state)));
}

std::unique_ptr<CrashReports> start_crash_reports_from_environment(const fs::path& folder, std::string program,
                                                                   std::vector<std::string> args) {
  const ConsentInputs consent = consent_from_environment();
  // Without consent nothing further is looked up.
  if (!reports_allowed(consent)) return nullptr;
  const auto endpoint = endpoint_from_environment();
  if (!endpoint) return nullptr;
  ReportSetup setup;
  setup.folder = folder;
  setup.program = std::move(program);
  setup.args = std::move(args);
  setup.scrub.redactions = home_redactions(home_folder());
  setup.scrub.ignore_ascii_case = true;
  setup.endpoint = *endpoint;
  setup.ca_file = ca_file_from_environment();
  return start_crash_reports(std::move(setup), consent);
}

void set_context(const std::string& name, const nlohmann::json& value) {
  const std::lock_guard lock(g_run_mutex);
  // Without an active run the value is dropped, not kept for a later one.
  if (g_run == nullptr) return;
  // Replaces an earlier value of the same name. Each call adds a prepared text that stays in
  // memory until the run ends, so this is unsuited to values that change often.
  g_run->contexts[name] = value;
  rebuild_locked();
}

void crash_if_requested() {
#if defined(SK_CRASH_TEST_SWITCH)
  // Built only with the test switch defined, and only the exact value "segv" raises the signal;
  // otherwise the function does nothing.
  const char* value = std::getenv(kTestCrashVariable);
  if (value != nullptr && std::string_view(value) == "segv") {
    ::raise(SIGSEGV);
    // Not a tail call: this function stays on the stack the report shows, as a crashing function would.
    asm volatile("" ::: "memory");
  }
#endif
}

}  // namespace crash
