#pragma once
// A peer process of the end-to-end network tests: a headless program started with its arguments, told
// lines on its standard input, and whose event lines are read from its standard output. Every wait is
// on the lines, bounded in time; a peer still running at the end is killed. A wait that fails because the
// peer ended prints its exit status and its last lines, once.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network/free_port.hpp"

namespace morvellian::test {

using namespace std::chrono_literals;

constexpr auto LineWait = 30s;

/// One running peer program with a pipe to its standard input and one from its standard output.
class Peer {
public:
	Peer(const char *program, std::vector<std::string> args)
	    : command_(program)
	{
		for (const std::string &arg : args)
			command_ += " " + arg;
		int in[2];
		int out[2];
		EXPECT_EQ(pipe(in), 0);
		EXPECT_EQ(pipe(out), 0);
		// A line told to a peer that has ended fails its write (EPIPE) rather than ending the test program.
		signal(SIGPIPE, SIG_IGN);
		const pid_t parent = getpid();
		pid_ = fork();
		if (pid_ == 0) {
			// A group of its own: a peer stopped in the test's group gets the kernel's SIGHUP when that group
			// loses its last tie to another group of the session (the shell that started the run ends), while
			// its own group stays tied through the test process. Signals to the test's group (an interrupt,
			// a run's time limit) no longer reach it, so it ends with the thread that started it (the tests
			// start peers on their main thread).
			setpgid(0, 0);
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (getppid() != parent)
				_exit(127);
			signal(SIGPIPE, SIG_DFL);
			dup2(in[0], STDIN_FILENO);
			dup2(out[1], STDOUT_FILENO);
			close(in[1]);
			close(out[0]);
			std::vector<char *> argv { const_cast<char *>(program) };
			for (std::string &arg : args)
				argv.push_back(arg.data());
			argv.push_back(nullptr);
			execv(program, argv.data());
			_exit(127);
		}
		if (pid_ < 0)
			ADD_FAILURE() << "cannot start " << command_ << ": " << std::strerror(errno);
		// Also set from this side, so that the group exists before the test signals the peer.
		setpgid(pid_, pid_);
		close(in[0]);
		close(out[1]);
		input_ = in[1];
		output_ = out[0];
	}
	~Peer()
	{
		if (pid_ > 0 && !reaped_) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		close(input_);
		close(output_);
	}
	Peer(const Peer &) = delete;
	Peer &operator=(const Peer &) = delete;

	void Tell(const std::string &line) { ASSERT_EQ(write(input_, (line + "\n").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1)); }

	/// Reads lines until one starts with the prefix; that line, or "" at end of output or after the wait.
	std::string WaitFor(const std::string &prefix, std::chrono::milliseconds wait = LineWait)
	{
		const auto deadline = std::chrono::steady_clock::now() + wait;
		std::string found;
		while (!TakeNext(prefix, found)) {
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			if (left <= 0ms || !ReadMore(static_cast<int>(left.count()))) {
				ReportEnd("\"" + prefix + "\"");
				return "";
			}
		}
		return found;
	}
	/// Reads until `count` lines start with the prefix; whether they came.
	bool WaitForCount(const std::string &prefix, std::size_t count)
	{
		const auto deadline = std::chrono::steady_clock::now() + LineWait;
		while (Count(prefix) < count) {
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			if (left <= 0ms || !ReadMore(static_cast<int>(left.count()))) {
				ReportEnd(std::to_string(count) + " \"" + prefix + "\" lines");
				return false;
			}
		}
		return true;
	}
	/// Like `WaitFor` and `WaitForCount`, for as long as the peer keeps writing: the wait fails at the end of
	/// its output, after `silence` without a line from it, or after `limit` in all. A game paced by its own
	/// clock (the scripted world) is waited for by its lines, not by a guess at its length on a loaded machine.
	std::string WaitWhileWriting(const std::string &prefix, std::chrono::milliseconds silence = LineWait, std::chrono::milliseconds limit = 10 * LineWait)
	{
		std::string found;
		ReadWhileWriting([&] { return TakeNext(prefix, found); }, "\"" + prefix + "\"", silence, limit);
		return found;
	}
	bool WaitForCountWhileWriting(const std::string &prefix, std::size_t count, std::chrono::milliseconds silence = LineWait, std::chrono::milliseconds limit = 10 * LineWait)
	{
		return ReadWhileWriting([&] { return Count(prefix) >= count; }, std::to_string(count) + " \"" + prefix + "\" lines", silence, limit);
	}
	[[nodiscard]] std::size_t Count(const std::string &prefix) const
	{
		return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) { return line.starts_with(prefix); }));
	}
	/// The exit status after the process ends by itself.
	int ExitStatus()
	{
		const auto deadline = std::chrono::steady_clock::now() + LineWait;
		while (ReadMore(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count())))
			;
		int status = 0;
		waitpid(pid_, &status, 0);
		reaped_ = true;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	/// Reads what the peer has written so far without waiting for more: a peer that writes while the test waits
	/// on another one would otherwise block once its pipe is full.
	void Drain()
	{
		while (ReadMore(1)) {
		}
	}
	void Signal(int signal) { kill(pid_, signal); }
	[[nodiscard]] pid_t Pid() const { return pid_; }
	void Kill()
	{
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		reaped_ = true;
	}
	/// The records of the "sent RECORD" lines, and of the "applied SENDER RECORD" lines by sender.
	[[nodiscard]] std::vector<std::string> Sent() const
	{
		std::vector<std::string> sent;
		for (const std::string &line : lines) {
			if (line.starts_with("sent "))
				sent.push_back(line.substr(5));
		}
		return sent;
	}
	[[nodiscard]] std::map<int, std::vector<std::string>> Applied() const
	{
		std::map<int, std::vector<std::string>> applied;
		for (const std::string &line : lines) {
			if (!line.starts_with("applied "))
				continue;
			const std::size_t space = line.find(' ', 8);
			applied[std::stoi(line.substr(8, space - 8))].push_back(line.substr(space + 1));
		}
		return applied;
	}

	std::vector<std::string> lines;

private:
	/// Moves past the read lines up to the next that starts with the prefix; whether one did (into `found`).
	bool TakeNext(const std::string &prefix, std::string &found)
	{
		for (; next_ < lines.size(); ++next_) {
			if (lines[next_].starts_with(prefix)) {
				found = lines[next_++];
				return true;
			}
		}
		return false;
	}
	/// Reads until `done` holds; whether it did before the peer ended, fell silent for `silence` or `limit` passed.
	template <typename Done>
	bool ReadWhileWriting(const Done &done, const std::string &awaited, std::chrono::milliseconds silence, std::chrono::milliseconds limit)
	{
		const auto end = std::chrono::steady_clock::now() + limit;
		auto quietUntil = std::chrono::steady_clock::now() + silence;
		while (!done()) {
			// Rounded up: a poll rounded down to 0 ms would end the wait before its time.
			const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(quietUntil, end) - std::chrono::steady_clock::now());
			const std::size_t before = lines.size();
			if (left <= 0ms || !ReadMore(static_cast<int>(left.count()))) {
				ReportEnd(awaited);
				return false;
			}
			if (lines.size() > before)
				quietUntil = std::chrono::steady_clock::now() + silence;
		}
		return true;
	}

	bool ReadMore(int timeoutMs)
	{
		if (timeoutMs <= 0)
			return false;
		pollfd fd { output_, POLLIN, 0 };
		if (poll(&fd, 1, timeoutMs) <= 0)
			return false;
		char buffer[4096];
		const ssize_t got = read(output_, buffer, sizeof(buffer));
		if (got == 0)
			ended_ = true;
		if (got <= 0)
			return false;
		pending_.append(buffer, static_cast<std::size_t>(got));
		for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
			lines.push_back(pending_.substr(0, end));
			pending_.erase(0, end + 1);
		}
		return true;
	}

	/// After a wait that failed at the end of the peer's output: how it ended (its status read without
	/// reaping it, so that `ExitStatus` still can) and its last lines, on the test's standard error.
	void ReportEnd(const std::string &awaited)
	{
		if (!ended_ || reported_ || pid_ <= 0)
			return;
		reported_ = true;
		std::string how = "was ended by the test";
		if (!reaped_) {
			// Its output closes as it exits; the status follows within moments.
			siginfo_t info {};
			for (int i = 0; i < 200 && info.si_pid == 0; ++i) {
				if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
					break;
				if (info.si_pid == 0)
					usleep(5000);
			}
			if (info.si_pid == 0)
				how = "closed its output but has not exited";
			else if (info.si_code == CLD_EXITED)
				how = "exited with status " + std::to_string(info.si_status);
			else
				how = "was ended by signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")";
		}
		std::string last;
		for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
			last += "\n  | " + lines[i];
		if (!pending_.empty())
			last += "\n  | " + pending_ + " (no line end)";
		std::fprintf(stderr, "peer %d (%s) %s while the test waited for %s; its last lines (of %zu):%s\n", static_cast<int>(pid_), command_.c_str(), how.c_str(),
		    awaited.c_str(), lines.size(), last.empty() ? " none" : last.c_str());
	}

	std::string command_;
	pid_t pid_ = -1;
	bool ended_ = false;
	bool reported_ = false;
	int input_ = -1;
	int output_ = -1;
	bool reaped_ = false;
	std::string pending_;
	std::size_t next_ = 0;
};

} // namespace morvellian::test
