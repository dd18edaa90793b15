/*
 * Lists microphones by running the chosen program on a detached thread and handing its answer to
 * the window through a channel. The window thread starts a scan and later collects it without
 * blocking; the listing thread never touches the record. A scan that is present in the record
 * blocks another until its result, or the loss of its thread, has been taken.
 */
#include "app/microphones.hpp"

#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "files/utf8.hpp"
#include "text/text.hpp"

namespace launcher::app {

MicrophoneResult list_microphones(const std::filesystem::path& executable) {
  process::Command command;
  command.program = executable;
  command.args = {"--list-voice-microphones"};
  command.input = process::Input::Null;
  command.output = process::Output::Pipe;
  command.error = process::Output::Pipe;
  command.own_process_group = true;
  command.die_with_parent = true;
  process::RunOptions options;
  options.end_group_with_child = true;
  const auto ran = process::run(command, options);
  if (!ran) {
    return std::unexpected(ran.error().error != 0 ? os_error_text(ran.error().error) : ran.error().text);
  }
  // A failed run answers with its trimmed error output, or with a fixed sentence when that is
  // empty.
  if (!ran->status.success()) {
    const std::string error(text::trim(files::lossy_utf8(ran->error)));
    return std::unexpected(error.empty() ? std::string("The selected host could not list microphones.") : error);
  }
  // Exceptions are off, so output that is not JSON comes back as a discarded value. "[]" is a
  // valid, empty list, while ["a", 1] is refused whole.
  const auto parsed = nlohmann::json::parse(ran->output, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    return std::unexpected(std::string("Select a Nerith host with microphone support."));
  }
  std::vector<std::string> names;
  for (const auto& name : parsed) {
    if (!name.is_string()) return std::unexpected(std::string("Select a Nerith host with microphone support."));
    names.push_back(name.get<std::string>());
  }
  return names;
}

void start_microphone_scan(LauncherApp& app, const std::filesystem::path& game) {
  if (app.microphone_scan) return;
  auto [sender, receiver] = jobs::make_channel<MicrophoneResult>(1);
  // Copied, because the detached thread may outlive the record.
  auto repaint = app.request_repaint;
  try {
    std::thread([sender, game, repaint]() {
      (void)sender.send(list_microphones(game));
      // Follows the send, so the repainted frame can find the result.
      if (repaint) repaint();
    }).detach();
  } catch (const std::system_error& e) {
    // Without a thread the listing cannot run: the panel shows why.
    app.microphone_list = MicrophoneList{game, std::unexpected(os_error_text(e.code()))};
    return;
  }
  // Drops this function's own sender. While it existed, senders_gone could not report a thread
  // that ended without a result.
  sender.release();
  app.microphone_scan = MicrophoneScan{std::move(receiver), game};
}

void take_microphone_scan(LauncherApp& app) {
  if (!app.microphone_scan) return;
  // Asked first: a thread that sent its result and then went has left the result queued.
  const bool gone = app.microphone_scan->result.senders_gone();
  if (auto result = app.microphone_scan->result.try_receive()) {
    app.microphone_list = MicrophoneList{app.microphone_scan->executable, std::move(*result)};
    app.microphone_scan.reset();
  } else if (gone) {
    app.microphone_list =
        MicrophoneList{app.microphone_scan->executable, std::unexpected(std::string(kMicrophoneScanStopped))};
    app.microphone_scan.reset();
  }
}

}  // namespace launcher::app
