/*
 * Spawns a child process with its three standard streams on pipes and gathers both outputs by
 * polling until they close or a deadline passes. The constructor starts the child, feeds its input
 * and sets the deadline. waitForOutput and finish both draw on collect, which appends to the
 * shared result_, so text read while waiting is still in what finish returns. finish reaps the
 * child; the destructor kills and reaps one that was not finished.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace q77test {
namespace {

constexpr long long kLongestMs = 60000;

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& input,
                               const std::vector<std::string>& extraEnvironment) {
  int in[2], out[2], err[2];
  // O_CLOEXEC leaves the child only the copies that dup2 makes. A child that held in[1] itself
  // would never see the end of its input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result_.err = "no pipes";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  // Inherited variables follow the extra ones, so a lookup that takes the first match, as getenv
  // commonly does, finds the extra value.
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : environment) env.push_back(e.data());
  env.push_back(nullptr);

  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
    pid_ = -1;
    result_.err = "could not start " + argv[0];
  }
  // The parent must drop its copies of out[1] and err[1], or read would not report end of file
  // after the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  // The inputs are small: they fit the pipe, so write them all and close.
  ::signal(SIGPIPE, SIG_IGN);
  if (pid_ > 0 && !input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  deadlineMs_ = nowMs() + kLongestMs;
  if (pid_ < 0) {
    closeFd(out_);
    closeFd(err_);
  }
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closeFd(out_);
  closeFd(err_);
}

bool RunningProgram::collect(int waitMs) {
  if (out_ < 0 && err_ < 0) return false;
  // poll skips a negative descriptor, so a stream already closed stays quiet while the other is
  // still read.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // A timeout also returns true; the callers' loops then find no time left.
  if (::poll(fds, 2, waitMs) <= 0) return true;
  int* ends[2] = {&out_, &err_};
  std::string* texts[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    const ssize_t n = ::read(*ends[i], buffer, sizeof buffer);
    if (n <= 0)
      closeFd(*ends[i]);
    else
      texts[i]->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool RunningProgram::waitForOutput(const std::string& text) {
  while (result_.out.find(text) == std::string::npos) {
    const long long left = deadlineMs_ - nowMs();
    if (left <= 0 || !collect(static_cast<int>(left))) return false;
  }
  return true;
}

void RunningProgram::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

Finished RunningProgram::finish() {
  for (;;) {
    const long long left = deadlineMs_ - nowMs();
    if (left <= 0) {
      signal(SIGKILL);
      break;
    }
    if (!collect(static_cast<int>(left))) break;
  }
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the process number may be reused, so signal and the destructor must not use it
    // again.
    pid_ = -1;
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  }
  return result_;
}

Finished runProgram(const std::vector<std::string>& argv, const std::string& input,
                    const std::vector<std::string>& extraEnvironment) {
  return RunningProgram(argv, input, extraEnvironment).finish();
}

}  // namespace q77test
