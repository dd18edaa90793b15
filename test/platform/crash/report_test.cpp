// Crash report files and their upload: a fatal signal writes one scrubbed report only with consent, the
// folder keeps at most 20, pending reports go to the endpoint at the next start over HTTPS (a local
// server with a certificate made at test time) and stay when the send fails.
#include <cctype>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "crash/report.hpp"
#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kId = "0123456789abcdef0123456789abcdef";
const crash::ConsentInputs kConsent{std::nullopt, "1", kId};
const crash::ConsentInputs kNoConsent{"0", "1", kId};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    path = fs::temp_directory_path() / ("crash-report-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// An endpoint nothing listens on: no test reaches the built-in one.
crash::Endpoint closed_endpoint() { return *crash::parse_endpoint("https://" + kId + "@127.0.0.1:1/7"); }

// Runs a child that starts the reports and then raises SIGSEGV; returns how it ended.
int crash_in_child(const crash::ReportSetup& setup, const crash::ConsentInputs& consent) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto reports = crash::start_crash_reports(setup, consent);
    crash::set_context("gpu", {{"name", "llvmpipe (LLVM 15.0.6, 256 bits)"}, {"api_type", "opengl"}});
    ::raise(SIGSEGV);
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(CrashReports, AFatalSignalWritesOneScrubbedReportOnlyWithConsent) {
  TempFolder temp;
  const std::string home = "/home/annika";
  crash::ReportSetup setup;
  setup.folder = temp.path / "crash-reports";
  setup.program = "launcher";
  setup.args = {"--data-dir",
                home + "/games/vhorak",
                "--set",
                "Game.Hidden=42",
                "--set=Mods.Secret=1",
                "--bridge-port",
                "8794",
                "--note",
                "access_token=s3cr3tvalue",
                "Bearer abc.def.ghi",
                "ghp_0123456789abcdefABCDEF0123456789abcd"};
  setup.scrub = {crash::home_redactions(home), true};
  setup.endpoint = closed_endpoint();

  // Without consent nothing is caught: the signal ends the child and no file is written.
  int status = crash_in_child(setup, kNoConsent);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_FALSE(fs::exists(setup.folder));

  // With consent the child still ends by the signal, leaving one report.
  status = crash_in_child(setup, kConsent);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto reports = crash::report_files(setup.folder, true);
  ASSERT_EQ(reports.size(), 1u);
  const std::string text = read_text(reports[0]);
  const nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_EQ(report["release"], crash::kRelease);
  EXPECT_EQ(report["level"], "fatal");
  EXPECT_EQ(report["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_FALSE(report["exception"]["values"][0]["stacktrace"]["frames"].empty());
  EXPECT_EQ(report["contexts"]["gpu"]["name"], "llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_TRUE(report["timestamp"].is_number());
  char name[96];
  std::snprintf(name, sizeof name, "%020lld-%s.json", report["timestamp"].get<long long>(),
                report["event_id"].get<std::string>().c_str());
  EXPECT_EQ(reports[0].filename().string(), name);
  EXPECT_EQ(report["extra"]["command_line"],
            nlohmann::json({"--data-dir", "~/games/vhorak", "--set", "[redacted]", "--set=[redacted]", "--bridge-port",
                            "[redacted]", "--note", "access_token=[redacted]", "Bearer [redacted]", "[redacted]"}));
  EXPECT_FALSE(report.contains("server_name"));
  EXPECT_FALSE(report.contains("user"));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  for (const std::string& secret :
       {home, std::string("annika"), std::string("Game.Hidden=42"), std::string("Mods.Secret"),
        std::string("s3cr3tvalue"), std::string("abc.def.ghi"), std::string("ghp_0123456789")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // The port's digits may occur by chance inside a longer run of digits or hex (a frame's address, the
  // timestamp, the event id); as a value of their own they must not.
  const std::string port = "8794";
  for (std::size_t at = text.find(port); at != std::string::npos; at = text.find(port, at + 1)) {
    const bool inside =
        (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) ||
        (at + port.size() < text.size() && std::isalnum(static_cast<unsigned char>(text[at + port.size()])));
    EXPECT_TRUE(inside) << "the bridge port stands in the report at " << at;
  }
  if (std::string_view(host).size() >= 4) {
    EXPECT_EQ(text.find(host), std::string::npos) << host;
  }
}

TEST(CrashReports, TheFolderKeepsAtMostTwentyReports) {
  TempFolder temp;
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%020d-%s%s", 1000 + i, kId.c_str(), i % 2 ? ".sent.json" : ".json");
    std::ofstream(temp.path / name) << "{}";
  }
  std::ofstream(temp.path / ".00000000000000000001-x.tmp") << "{";
  crash::prune_reports(temp.path, crash::kKeptReports - 1);
  const auto kept = crash::report_files(temp.path, false);
  ASSERT_EQ(kept.size(), 19u);
  EXPECT_TRUE(kept.front().filename().string().starts_with("00000000000000001006-"));
  EXPECT_FALSE(fs::exists(temp.path / ".00000000000000000001-x.tmp"));
  // Only the unsent ones are pending.
  EXPECT_EQ(crash::report_files(temp.path, true).size(), 10u);
}

TEST(CrashReports, EndpointsParseOnlyInTheirOwnForm) {
  const auto built_in = crash::parse_endpoint(crash::kBuiltInEndpoint);
  ASSERT_TRUE(built_in);
  EXPECT_EQ(crash::kBuiltInEndpoint.size(), 95u);
  EXPECT_EQ(built_in->port, "443");
  EXPECT_EQ(*crash::parse_endpoint("https://" + kId + "@127.0.0.1:8443/12"),
            (crash::Endpoint{kId, "127.0.0.1", "8443", "12"}));
  for (const std::string& bad :
       std::vector<std::string>{"http://" + kId + "@h/1", "https://" + kId + "@h/", "https://" + kId + "@h/1a",
                                "https://@h/1", "https://" + kId.substr(1) + "@h/1",
                                "https://0123456789ABCDEF0123456789abcdef@h/1", "https://" + kId + "@h:0/1",
                                "https://" + kId + "@h:99999/1", "https://" + kId + "@/1", "https://" + kId + "h/1"}) {
    EXPECT_FALSE(crash::parse_endpoint(bad)) << bad;
  }
}

// The local HTTPS endpoint, answering `status`.
struct ReportServer {
  fs::path folder;
  process::Child child;
  std::string port;

  static ReportServer start(const fs::path& folder, int status) {
    process::Command command;
    command.program = SK_PYTHON3;
    command.args = {SK_REPORT_SERVER, folder.string(), "--status", std::to_string(status)};
    auto child = process::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    ReportServer server{folder, std::move(*child), {}};
    for (int i = 0; i < 600 && !fs::exists(folder / "port"); ++i) {
      if (server.child.try_wait().value_or(std::nullopt)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    server.port = read_text(folder / "port");
    return server;
  }
  crash::Endpoint endpoint() const { return *crash::parse_endpoint("https://" + kId + "@127.0.0.1:" + port + "/42"); }
};

// Waits until `done` holds, bounded only against a hung run.
template <typename F>
bool wait_for(F done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(CrashReports, PendingReportsAreSentAtTheNextStartAndKeptWhenTheSendFails) {
  TempFolder temp;
  const fs::path reports = temp.path / "crash-reports";
  fs::create_directories(reports);
  const std::string pending = "00000000001700000000-" + kId + ".json";
  std::ofstream(reports / pending) << R"({"event_id":")" << kId << R"(","message":"crashed"})";
  std::ofstream(reports / ("00000000001600000000-" + kId + ".json")) << "{not json";

  crash::ReportSetup setup;
  setup.folder = reports;
  setup.program = "skarvendel_host";
  setup.scrub = {std::nullopt, true};

  {
    // A server that refuses the report: the file stays pending.
    ReportServer failing = ReportServer::start(temp.path / "failing", 500);
    ASSERT_FALSE(failing.port.empty());
    setup.endpoint = failing.endpoint();
    setup.ca_file = failing.folder / "cert.pem";
    {
      auto handle = crash::start_crash_reports(setup, kConsent);
      ASSERT_TRUE(wait_for([&] { return !read_text(failing.folder / "requests.log").empty(); }));
    }
    EXPECT_TRUE(fs::exists(reports / pending));
    EXPECT_NE(read_text(failing.folder / "requests.log").find("/api/42/store/ key=" + kId), std::string::npos);
  }

  // Without consent nothing is sent.
  ReportServer server = ReportServer::start(temp.path / "server", 200);
  ASSERT_FALSE(server.port.empty());
  setup.endpoint = server.endpoint();
  setup.ca_file = server.folder / "cert.pem";
  { auto handle = crash::start_crash_reports(setup, kNoConsent); }
  EXPECT_FALSE(fs::exists(server.folder / "requests.log"));

  // A certificate that is not trusted fails the send.
  setup.ca_file.reset();
  { auto handle = crash::start_crash_reports(setup, kConsent); }
  EXPECT_FALSE(fs::exists(server.folder / "received-1.json"));
  EXPECT_TRUE(fs::exists(reports / pending));

  setup.ca_file = server.folder / "cert.pem";
  auto handle = crash::start_crash_reports(setup, kConsent);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(wait_for([&] { return fs::exists(reports / ("00000000001700000000-" + kId + ".sent.json")); }));
  EXPECT_EQ(nlohmann::json::parse(read_text(server.folder / "received-1.json"))["message"], "crashed");
  // The unreadable file is neither sent nor removed.
  EXPECT_FALSE(fs::exists(server.folder / "received-2.json"));
  EXPECT_TRUE(fs::exists(reports / ("00000000001600000000-" + kId + ".json")));
}

// The function the child below aborts in: the report must name it.
[[gnu::noinline]] void abort_in_a_named_function() { std::abort(); }

// A program that aborts leaves a report whose frames hold the files and load addresses of their code; the
// next start names them from the program's own symbols, scrubs the paths and keeps the report so, also
// when its send fails.
TEST(CrashReports, TheNextStartNamesTheFunctionThatAborted) {
  TempFolder temp;
  const std::string program = fs::canonical("/proc/self/exe").string();
  crash::ReportSetup setup;
  setup.folder = temp.path / "crash-reports";
  setup.program = "skarvendel_host";
  // The program's folder stands in for the home folder: the paths in the frames lose it as well.
  const std::string home = fs::path(program).parent_path().string();
  setup.scrub = {crash::home_redactions(home), true};
  setup.endpoint = closed_endpoint();

  const pid_t pid = ::fork();
  if (pid == 0) {
    auto reports = crash::start_crash_reports(setup, kConsent);
    abort_in_a_named_function();
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const auto reports = crash::report_files(setup.folder, true);
  ASSERT_EQ(reports.size(), 1u);
  const std::string written = read_text(reports[0]);
  const nlohmann::json raw = nlohmann::json::parse(written);
  EXPECT_EQ(raw["exception"]["values"][0]["type"], "SIGABRT");
  bool program_frame = false;
  for (const auto& frame : raw["exception"]["values"][0]["stacktrace"]["frames"])
    program_frame = program_frame || frame.value("package", "") == program;
  EXPECT_TRUE(program_frame) << "no frame lies in the program: " << written;

  // The next start names the frames before it sends the report; the send fails, the named report stays.
  { auto handle = crash::start_crash_reports(setup, kConsent); }
  ASSERT_TRUE(fs::exists(reports[0]));
  const std::string kept = read_text(reports[0]);
  const nlohmann::json named = nlohmann::json::parse(kept);
  std::vector<std::string> functions;
  for (const auto& frame : named["exception"]["values"][0]["stacktrace"]["frames"]) {
    if (frame.contains("function")) functions.push_back(frame["function"]);
    EXPECT_FALSE(frame.contains("package_inode"));
  }
  EXPECT_NE(
      std::find_if(functions.begin(), functions.end(),
                   [](const std::string& name) { return name.find("abort_in_a_named_function") != std::string::npos; }),
      functions.end())
      << kept;
  EXPECT_EQ(kept.find(home), std::string::npos) << "the program's folder stands in the report";
  EXPECT_NE(kept.find("~/" + fs::path(program).filename().string()), std::string::npos) << kept;

  // A file that is no longer the one the crash mapped is not named from.
  nlohmann::json moved = raw;
  for (auto& frame : moved["exception"]["values"][0]["stacktrace"]["frames"])
    if (frame.contains("package_inode")) frame["package_inode"] = "1";
  const auto unnamed = crash::name_report_frames(moved.dump(), setup.scrub);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->find("abort_in_a_named_function"), std::string::npos);
  EXPECT_FALSE(crash::name_report_frames("{not json", setup.scrub));
}

}  // namespace
