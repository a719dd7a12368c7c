#include "internal/daemon/shutdown.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace vemra::daemon {
namespace {

// Signals go to the whole process, so every case runs in a fresh child
// process (gtest's "threadsafe" death tests re-run the binary for just this
// test): no thread of another test can take the signal.
class ShutdownContextTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

bool AwaitCancel(const context::Context& ctx) {
  struct pollfd p = {ctx.Fd(), POLLIN, 0};
  return ::poll(&p, 1, 10000) == 1 && ctx.Cancelled();
}

// In the child: fails with a distinct status at the first broken step.
void SignalsWhileCatching(int sig, bool ignoredBefore) {
  if (ignoredBefore) ::signal(sig, SIG_IGN);  // as in a shell's background job
  auto made = NewShutdownContext();
  if (!made.ok()) std::_Exit(10);
  auto sc = made.take();
  if (sc->ctx()->Cancelled()) std::_Exit(11);
  ::kill(::getpid(), sig);
  if (!AwaitCancel(*sc->ctx())) std::_Exit(12);
  // Further signals are taken too, and do not end the process.
  ::kill(::getpid(), SIGINT);
  ::kill(::getpid(), SIGTERM);
  ::usleep(100000);
  sc->Stop();
  sc->Stop();  // harmless
  std::_Exit(0);
}

TEST_F(ShutdownContextTest, FirstSigtermCancelsAndTheProcessGoesOn) {
  EXPECT_EXIT(SignalsWhileCatching(SIGTERM, false),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(ShutdownContextTest, SigintCancelsEvenWhenTheParentIgnoredIt) {
  EXPECT_EXIT(SignalsWhileCatching(SIGINT, true), ::testing::ExitedWithCode(0),
              "");
}

void SignalAfterStop(int sig) {
  auto sc = NewShutdownContext().take();
  sc->Stop();
  if (!sc->ctx()->Cancelled()) std::_Exit(11);  // Stop cancels
  ::kill(::getpid(), sig);
  ::usleep(2000000);
  std::_Exit(0);
}

TEST_F(ShutdownContextTest, AfterStopSigtermEndsTheProcessAtOnce) {
  EXPECT_EXIT(SignalAfterStop(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(ShutdownContextTest, AfterStopSigintEndsTheProcessAtOnce) {
  EXPECT_EXIT(SignalAfterStop(SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

// A signal that arrives before anything waits on the context is not lost.
void SignalBeforeAnyoneWaits() {
  auto sc = NewShutdownContext().take();
  ::kill(::getpid(), SIGTERM);
  ::usleep(200000);
  if (!sc->ctx()->Cancelled()) std::_Exit(12);
  std::_Exit(0);
}

TEST_F(ShutdownContextTest, AnEarlySignalIsNotLost) {
  EXPECT_EXIT(SignalBeforeAnyoneWaits(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vemra::daemon
