/*
 * Turns an exit status into text for people. One function gives the raw number, with a signal's
 * short name where the system knows one; the other looks the status up in one of two tables,
 * chosen by its kind, and gives nothing when the table has no entry. Neither keeps state.
 */
#include <csignal>
#include <cstring>

#include "process/process.hpp"

namespace process {
namespace {

// Digits come out lowest first, so each goes in at the front: 0x1f gives "f", then "1f". The loop
// tests at the end so that 0 still yields "0".
std::string hex(std::uint32_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

const char* windows_explanation(std::uint32_t code) {
  switch (code) {
    case 0xC0000005: return "it crashed with an access violation";
    case 0xC0000017:
    case 0xC000009A: return "the system ran out of memory";
    case 0xC0000022: return "access was denied; antivirus may be blocking it";
    case 0xC000007B:
      return "a required DLL is for the wrong architecture or is damaged; reinstall the 64-bit (x64) Visual C++ "
             "2015-2022 runtime redistributable";
    case 0xC00000FD: return "it crashed with a stack overflow";
    case 0xC0000135:
      return "a required DLL was not found; install the 64-bit (x64) Visual C++ 2015-2022 runtime redistributable";
    case 0xC0000139:
    case 0xC0000142: return "a required DLL failed to load";
    case 0xC000013A: return "it was interrupted";
    case 0xC0000409: return "it aborted on an internal check";
    default: return nullptr;
  }
}

const char* signal_explanation(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS: return "it crashed with an access violation";
    case SIGILL: return "it crashed on an illegal instruction";
    case SIGFPE: return "it crashed on an arithmetic error";
    case SIGABRT: return "it aborted on an internal check";
    case SIGINT:
    case SIGTERM:
    case SIGHUP: return "it was interrupted";
    case SIGKILL: return "it was killed; the system may have run out of memory";
    default: return nullptr;
  }
}

}  // namespace

std::string status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::Signaled) {
    std::string text = "signal: " + std::to_string(status.signal);
    // The lookup gives null for a number without an abbreviation, such as a real-time signal; the
    // text then stays at the bare number.
    if (const char* name = ::sigabbrev_np(status.signal)) text += std::string(" (SIG") + name + ")";
    return text;
  }
  // The top bit separates the two notations: 0xC0000005 has it and prints in hex, while 3 or
  // 0x7fffffff prints in decimal.
  if (status.code & 0x8000'0000u) return "exit code: 0x" + hex(status.code);
  return "exit code: " + std::to_string(status.code);
}

std::optional<std::string> status_explanation(const ExitStatus& status) {
  const char* text =
      status.kind == ExitStatus::Kind::Signaled ? signal_explanation(status.signal) : windows_explanation(status.code);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace process
