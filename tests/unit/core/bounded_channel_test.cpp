/*
 * Exercises both ends of the channel made by make_channel, first on one thread and then across
 * several. Values go in through a sender and come out of a receiver in order, with a bounded
 * number waiting between them. Either end can be copied, and a side counts as gone only once its
 * last copy is closed or destroyed. The threaded tests depend on that count: an original end left
 * open would keep the other side waiting.
 */
#include "core/bounded_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vorlux {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, KeepsOrderAndHoldsAtMostCapacity) {
  auto [tx, rx] = make_channel<int>(3);
  for (int i = 0; i < 3; ++i) {
    // A successful send may move from its argument, so each value gets a variable of its own.
    int v = i;
    EXPECT_EQ(tx.try_send(v), SendStatus::Sent);
  }
  int extra = 99;
  EXPECT_EQ(tx.try_send(extra), SendStatus::Timeout);
  EXPECT_EQ(tx.send_for(extra, 20ms), SendStatus::Timeout);
  EXPECT_EQ(extra, 99);  // left with the caller
  for (int i = 0; i < 3; ++i) {
    auto v = rx.recv();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, i);
  }
  std::optional<int> out;
  // An empty queue with a live sender reports Timeout; Disconnected is kept for the case where
  // nothing more can come.
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Timeout);
  EXPECT_EQ(rx.recv_for(out, 10ms), RecvStatus::Timeout);
  EXPECT_FALSE(out.has_value());
}

TEST(BoundedChannel, ZeroCapacityHoldsOne) {
  // A capacity of 0 is treated as 1: the first value is accepted although no receiver is waiting
  // for it.
  auto [tx, rx] = make_channel<int>(0);
  int a = 1, b = 2;
  EXPECT_EQ(tx.try_send(a), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(b), SendStatus::Timeout);
}

TEST(BoundedChannel, ReceiverDrainsQueueAfterLastSenderLeaves) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>(4);
  Sender<std::unique_ptr<int>> second = tx;
  tx.send(std::make_unique<int>(7));
  tx.close();
  EXPECT_TRUE(tx.is_closed());
  // One sender is still there: nothing more is queued yet.
  std::optional<std::unique_ptr<int>> out;
  EXPECT_EQ(rx.recv_for(out, 1ms), RecvStatus::Received);
  EXPECT_EQ(**out, 7);
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Timeout);
  second.send(std::make_unique<int>(8));
  { auto gone = std::move(second); }
  auto v = rx.recv();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(**v, 8);
  // With the queue drained and both senders gone, recv returns empty at once instead of blocking.
  EXPECT_FALSE(rx.recv().has_value());
  EXPECT_EQ(rx.recv_for(out, 1s), RecvStatus::Disconnected);
}

TEST(BoundedChannel, SendFailsOnceReceiversAreGoneAndKeepsValue) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>(1);
  std::unique_ptr<int> first = std::make_unique<int>(1);
  EXPECT_EQ(tx.send(first), SendStatus::Sent);
  std::unique_ptr<int> value = std::make_unique<int>(5);
  rx.close();
  // The slot is still taken by the first value, yet the answer is Disconnected and not a wait for
  // space.
  EXPECT_EQ(tx.send(value), SendStatus::Disconnected);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 5);
  EXPECT_EQ(tx.send_for(value, 1s), SendStatus::Disconnected);
}

TEST(BoundedChannel, BlockedSenderWakesWhenReceiverLeaves) {
  auto [tx, rx] = make_channel<int>(1);
  int v = 1;
  ASSERT_EQ(tx.send(v), SendStatus::Sent);
  SendStatus status = SendStatus::Sent;
  std::thread producer([&, t = std::move(tx)]() mutable {
    int w = 2;
    status = t.send(w);  // blocks: the slot is taken
  });
  // The pause lets the producer reach its wait. If it is late, the send finds the receiver gone
  // and gives the same result, so the test does not depend on timing.
  std::this_thread::sleep_for(20ms);
  rx.close();
  producer.join();
  EXPECT_EQ(status, SendStatus::Disconnected);
}

TEST(BoundedChannel, BlockedReceiverWakesWhenSenderLeaves) {
  auto [tx, rx] = make_channel<int>(1);
  // Starting with a value makes the final check meaningful: only the result of recv can have
  // emptied it.
  std::optional<int> got = 1;
  std::thread consumer([&, r = std::move(rx)]() mutable { got = r.recv(); });
  std::this_thread::sleep_for(20ms);
  tx.close();
  consumer.join();
  EXPECT_FALSE(got.has_value());
}

TEST(BoundedChannel, ManyProducersManyConsumersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  auto [tx, rx] = make_channel<int>(2);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([t = tx, p]() mutable {
      for (int i = 0; i < kPerProducer; ++i) {
        // Values are unique and name their producer: p = 3 and i = 5 give 6005, and 6005 / 2000 is
        // 3 again.
        int v = p * kPerProducer + i;
        ASSERT_EQ(t.send(v), SendStatus::Sent);
      }
    });
  }
  // Each producer owns a copy. Without closing this original, the consumers would never see the
  // end of the stream.
  tx.close();
  std::vector<std::vector<int>> seen(2);
  std::vector<std::thread> consumers;
  for (int c = 0; c < 2; ++c) {
    consumers.emplace_back([r = rx, &mine = seen[c]]() mutable {
      while (auto v = r.recv()) mine.push_back(*v);
    });
  }
  // Both consumers took their copies when their lambdas were created, so this does not disconnect
  // the producers.
  rx.close();
  for (auto& t : threads) t.join();
  for (auto& t : consumers) t.join();
  std::vector<int> count(kProducers * kPerProducer, 0);
  for (const auto& list : seen) {
    // Each producer's values reach one consumer in the order they were sent.
    std::vector<int> last(kProducers, -1);
    for (int v : list) {
      ++count[v];
      EXPECT_GT(v, last[v / kPerProducer]);
      last[v / kPerProducer] = v;
    }
  }
  for (int c : count) ASSERT_EQ(c, 1);
}

}  // namespace
}  // namespace vorlux
