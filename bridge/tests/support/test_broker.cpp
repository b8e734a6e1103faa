#include "test_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace q77bridge::testing {
namespace {

bool accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

}  // namespace

// The port in the zeroed address is 0, which makes bind pick a free one; getsockname then reads it
// back. The socket is closed before returning so that the broker can bind the port itself.
int freeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "q77-bridge-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal without throwing out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is handed on.
  std::ofstream(file(name)) << text;
  return file(name);
}

TestBroker::TestBroker(const TempDir& dir) : dir_(dir), port_(freeLoopbackPort()) {}

TestBroker::~TestBroker() { stop(); }

void TestBroker::start(const std::string& extraConfig) {
  // A free port found by the kernel can be taken by another test's broker
  // before this one binds it; then "accepts" would see the other broker, and
  // the bridge under test would meet that one (and lose its connection to a
  // client of the same id). So this broker counts as started only once it
  // has logged that it runs and is still running; on a first start whose
  // bind failed, another free port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0 && starts_ == 1) {
      port_ = freeLoopbackPort();
      starts_ = 0;
    }
    if (launch(extraConfig)) return;
    if (starts_ > 1) break;  // a restart keeps its port: the bridge reconnects to it
  }
  throw std::runtime_error("the test broker did not start on port " + std::to_string(port_) + ": " + this->log());
}

bool TestBroker::launch(const std::string& extraConfig) {
  // Started as root, the broker would drop to a user of its own that cannot
  // read the test's files; it runs as whoever runs the test.
  const passwd* user = getpwuid(getuid());
  const std::string config = dir_.write("mosquitto.conf", "listener " + std::to_string(port_) +
                                                              " 127.0.0.1\npersistence false\nset_tcp_nodelay true\n" +
                                                              "log_dest stderr\nlog_type error\nlog_type warning\n" +
                                                              "log_type notice\nlog_type information\n" +
                                                              "user " + std::string(user ? user->pw_name : "root") + "\n" +
                                                              (extraConfig.empty() ? "allow_anonymous true\n" : extraConfig));
  ++starts_;
  const std::string log = dir_.file("mosquitto-" + std::to_string(starts_) + ".log");
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{MOSQUITTO_PROGRAM, "-c", config}, log, log);
  for (int i = 0; i < 1000; ++i) {
    const bool running = process_->running();
    if (running && this->log().find(" running") != std::string::npos && accepts(port_)) return true;
    if (!running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process_->signal(SIGTERM);
  process_->wait(std::chrono::seconds(5));
  process_.reset();
  return false;
}

void TestBroker::stop() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->wait(std::chrono::seconds(5));
  process_.reset();
}

std::string TestBroker::log() const { return readFile(dir_.file("mosquitto-" + std::to_string(starts_) + ".log")); }

}  // namespace q77bridge::testing
