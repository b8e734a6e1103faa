// A mosquitto broker of the test's own: its own configuration file, a free
// port on 127.0.0.1, no persistence, stopped by its process id. The system's
// broker service is never used.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace q77bridge::testing {

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// A fresh folder under the system's temporary folder, removed with its files at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes text to file(name) and returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

class TestBroker {
 public:
  explicit TestBroker(const TempDir& dir);
  ~TestBroker();
  int port() const { return port_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // Starts it and waits until it takes connections; throws when it does not.
  // extraConfig: further lines of its configuration file.
  void start(const std::string& extraConfig = "");
  // SIGTERM to its process id, and the wait for its end.
  void stop();
  std::string log() const;

 private:
  const TempDir& dir_;
  // Starts the broker once on port_; false when it did not come up running.
  bool launch(const std::string& extraConfig);

  int port_;
  int starts_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace q77bridge::testing
