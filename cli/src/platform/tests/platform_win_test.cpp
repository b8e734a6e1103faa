// q77's Windows stop handling and standard-error capture, in process.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../../standard_error_capture.h"
#include "../../stop_signal.h"

namespace q77cli {
namespace {

// What the library does with a debug line: a write to the current standard-error handle.
void writeLikeTheLibrary(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  std::size_t written = 0;
  while (written < text.size()) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(error, text.data() + written, static_cast<DWORD>(text.size() - written), &n, nullptr));
    written += n;
  }
}

TEST(StandardErrorCapture, TakesTheLinesWrittenMeanwhileAndPutsTheHandleBack) {
  const HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  CapturedStandardError capture;
  writeLikeTheLibrary("reset: port 1\n");
  writeLikeTheLibrary("reset: done\n");
  EXPECT_EQ(capture.restore(), "reset: port 1\nreset: done\n");
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
  EXPECT_EQ(capture.restore(), "");  // a second restore has nothing more
}

TEST(StandardErrorCapture, MoreThanAPipeHoldsDoesNotBlockTheWriter) {
  CapturedStandardError capture;
  const std::string line(999, 'x');
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    writeLikeTheLibrary(line + "\n");
    expected += line + "\n";
  }
  EXPECT_EQ(capture.restore(), expected);
}

TEST(RunInterruptibly, ReturnsTheWorksEndAndRethrowsWhatItThrew) {
  catchStopSignals();
  int value = 0;
  EXPECT_TRUE(runInterruptibly([&] { value = 7; }));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(runInterruptibly([&] { value = 8; }, 60000));
  EXPECT_EQ(value, 8);
  EXPECT_THROW(runInterruptibly([] { throw std::logic_error("from the work"); }), std::logic_error);
  EXPECT_FALSE(workAbandoned());
  EXPECT_FALSE(stopRequested());
  EXPECT_TRUE(sleepUnlessStopped(1));
}

TEST(RunInterruptibly, AWorkStillRunningAtTheLimitIsLeftBehind) {
  catchStopSignals();
  const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  ASSERT_NE(ended, nullptr);
  // The work waits for the test, so it cannot end within the limit of 0 ms.
  EXPECT_FALSE(runInterruptibly([release, ended] {
    WaitForSingleObject(release, 30000);
    SetEvent(ended);
  }, 0));
  EXPECT_TRUE(workAbandoned());
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(ended, 30000), WAIT_OBJECT_0);
  CloseHandle(release);
  CloseHandle(ended);
}

// Runs last: a stop, once there, stays for the rest of the process.
TEST(RunInterruptibly, ZCtrlCEndsTheSleepsAndTheWaitForAWork) {
  catchStopSignals();
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) GTEST_SKIP() << "no console to send Ctrl+C to";
  EXPECT_FALSE(sleepUnlessStopped(30000));  // the handler, on a thread of its own, sets the stop
  EXPECT_TRUE(stopRequested());
  const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  ASSERT_NE(ended, nullptr);
  EXPECT_THROW(runInterruptibly(
                   [release, ended] {
                     WaitForSingleObject(release, 30000);
                     SetEvent(ended);
                   },
                   60000),
               Interrupted);
  EXPECT_TRUE(workAbandoned());
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(ended, 30000), WAIT_OBJECT_0);
  CloseHandle(release);
  CloseHandle(ended);
}

}  // namespace
}  // namespace q77cli
