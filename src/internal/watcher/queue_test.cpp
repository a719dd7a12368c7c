/*
 * Tests the Queue's readiness descriptor, which must be readable exactly while items wait or after
 * Close, and the bound that holds a producer until a take or Close frees it.
 */
#include "internal/watcher/queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

namespace vemra::watcher {
namespace {

bool Readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  // A zero time-out makes poll a pure readiness check that never blocks.
  return ::poll(&p, 1, 0) == 1;
}

TEST(QueueTest, FdIsReadableExactlyWhileItemsWaitOrClosed) {
  auto q = Queue<int>::New(4).take();
  int v = 0;
  EXPECT_FALSE(Readable(q->Fd()));
  EXPECT_EQ(q->TryTake(&v), Queue<int>::Take::kEmpty);

  ASSERT_TRUE(q->Push(1));
  ASSERT_TRUE(q->Push(2));
  EXPECT_TRUE(Readable(q->Fd()));
  ASSERT_EQ(q->TryTake(&v), Queue<int>::Take::kItem);
  EXPECT_EQ(v, 1);
  // Taking one of two items leaves the eventfd counter set, since Drain runs only once the queue
  // is empty.
  EXPECT_TRUE(Readable(q->Fd())) << "one item is still waiting";
  ASSERT_EQ(q->TryTake(&v), Queue<int>::Take::kItem);
  EXPECT_EQ(v, 2);
  EXPECT_FALSE(Readable(q->Fd()));

  ASSERT_TRUE(q->Push(3));
  q->Close();
  EXPECT_TRUE(Readable(q->Fd()));
  EXPECT_EQ(q->TryTake(&v), Queue<int>::Take::kClosed) << "closing drops items";
  EXPECT_TRUE(Readable(q->Fd())) << "a closed queue stays ready";
  EXPECT_FALSE(q->Push(4));
  q->Close();  // harmless
}

TEST(QueueTest, FullQueueHoldsTheProducerUntilRoomOrClose) {
  auto q = Queue<int>::New(2).take();
  ASSERT_TRUE(q->Push(1));
  ASSERT_TRUE(q->Push(2));
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    if (q->Push(3)) pushed = 1;
    // After 3 fits, the queue is full again, so Push(4) waits until Close and fails; Push(5) then
    // fails at once, giving 2.
    if (!q->Push(4) && !q->Push(5)) pushed = 2;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pushed.load(), 0) << "the third item must wait for room";
  int v;
  ASSERT_EQ(q->TryTake(&v), Queue<int>::Take::kItem);
  // Now 3 fits; 4 waits again until Close() ends the wait.
  while (pushed.load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  q->Close();
  producer.join();
  EXPECT_EQ(pushed.load(), 2);
}

}  // namespace
}  // namespace vemra::watcher
