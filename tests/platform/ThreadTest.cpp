/*
 * Tests a thread wrapper through a Worker whose Execute just runs the body it was given. Each
 * worker is created suspended, so a test can set OnTerminate or FreeOnTerminate before Start. The
 * tests check several things: Synchronize runs its calls on the test's thread while WaitFor waits,
 * Terminated ends a polling loop, FreeOnTerminate deletes the object after its end event, and an
 * escaped exception is kept in FatalException.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "tests/support/TestSupport.h"

namespace {

// The body receives the worker itself so it can poll Terminated.
class Worker : public TThread {
 public:
  // The true argument keeps the thread from running until Start.
  explicit Worker(std::function<void(Worker*)> body) : TThread(true), body_(std::move(body)) {}
  std::function<void(Worker*)> body_;

 protected:
  void Execute() override { body_(this); }
};

}  // namespace

TEST(Thread, SynchronizedCallRunsOnTheUserInterfaceThread) {
  std::thread::id ranOn;
  int steps = 0;
  Worker w([&](Worker*) {
    // Three calls, so steps reaching 3 shows each one ran, not only the last.
    for (int i = 0; i < 3; ++i) TThread::Synchronize([&] {
        ranOn = std::this_thread::get_id();
        ++steps;
      });
  });
  bool terminatedOnMain = false;
  w.OnTerminate = [&](TObject*) { terminatedOnMain = IsMainThread(); };
  w.Start();
  w.WaitFor();  // drains the worker's calls while it waits
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(terminatedOnMain);
  EXPECT_TRUE(w.Finished());
}

TEST(Thread, SuspendedUntilStartedAndStopsOnRequest) {
  std::atomic<bool> ran{false};
  std::atomic<int> loops{0};
  {
    Worker w([&](Worker* self) {
      ran = true;
      while (!self->Terminated()) {
        ++loops;
        Sleep(1);
      }
    });
    // 20 ms in which a thread already running would have set ran.
    Sleep(20);
    EXPECT_FALSE(ran);
    w.Start();
    EXPECT_TRUE(PumpUntil([&] { return loops > 0; }));
  }  // the destructor asks it to stop and waits
  EXPECT_TRUE(ran);
}

TEST(Thread, FreeOnTerminateDeletesItselfAfterItsEndEvent) {
  struct Flagged : Worker {
    Flagged(std::atomic<bool>* gone) : Worker([](Worker*) {}), gone_(gone) {}
    ~Flagged() override { *gone_ = true; }
    std::atomic<bool>* gone_;
  };
  std::atomic<bool> gone{false};
  bool ended = false;
  // Never deleted here: gone turning true can only come from the thread freeing itself.
  auto* w = new Flagged(&gone);
  w->FreeOnTerminate = true;
  w->OnTerminate = [&](TObject*) { ended = true; };
  w->Start();
  EXPECT_TRUE(PumpUntil([&] { return gone.load(); }));
  EXPECT_TRUE(ended);
}

TEST(Thread, EscapedExceptionIsKept) {
  Worker w([](Worker*) { throw std::runtime_error("boom"); });
  w.Start();
  w.WaitFor();
  EXPECT_EQ(w.FatalException, "boom");
}

// What a synchronised call throws on the user-interface thread is thrown in the worker that made
// the call, which goes on; the user-interface thread never sees it.
TEST(Thread, SynchronizedCallThrowsInTheWorker) {
  std::string caught;
  bool after = false;
  Worker w([&](Worker*) {
    try {
      // The throw happens on the test's thread during WaitFor; catching it here shows it was
      // carried back to the worker.
      TThread::Synchronize([] { throw std::runtime_error("in the call"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    // A second call shows the worker goes on and can still synchronise after a throw.
    TThread::Synchronize([&] { after = true; });
  });
  w.Start();
  w.WaitFor();
  EXPECT_EQ(caught, "in the call");
  EXPECT_TRUE(after);
  EXPECT_EQ(w.FatalException, "");
}
