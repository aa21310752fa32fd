/*
 * Exercises the make_queue channel: copies of a Sender share one queue, the receiver reports
 * closed only once every sender is gone and the buffered items are drained, a send fails once the
 * receiver is gone, recv_for reports Item, Empty or Closed, and a notifier set on the receiver
 * runs after each send and on close. The last test has four threads send at once and checks that
 * count and sum come out exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/queue.h"

using namespace nelvora;
using namespace std::chrono_literals;

TEST(Queue, DeliversInOrderAndClosesOnlyAfterDrainingWhenLastSenderGoes) {
    auto [tx, rx] = make_queue<int>();
    Sender<int> second = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(second.send(2));
    // Dropping one of two senders must not close the queue; only the last one does.
    tx.reset();
    EXPECT_FALSE(rx.closed());  // one sender left
    EXPECT_TRUE(second.send(3));
    second.reset();

    EXPECT_FALSE(rx.closed());  // items still waiting
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.recv(), 3);
    EXPECT_TRUE(rx.closed());
    // recv on a closed, empty queue returns nullopt at once, which is also what ends the drain
    // loop in the last test.
    EXPECT_EQ(rx.recv(), std::nullopt);  // no blocking on a closed, empty queue
}

TEST(Queue, SendAfterReceiverIsGoneIsDropped) {
    auto queue = make_queue<std::string>();
    Sender<std::string> tx = queue.sender;
    queue.receiver.reset();
    EXPECT_FALSE(tx.send("late"));
    EXPECT_TRUE(tx.closed());
}

TEST(Queue, TimedReceiveTellsItemTimeoutAndClose) {
    auto [tx, rx] = make_queue<int>();
    RecvStatus status{};
    // Nothing has been sent and a sender is still alive, so the 10 ms wait ends with Empty rather
    // than Closed.
    EXPECT_EQ(rx.recv_for(10ms, &status), std::nullopt);
    EXPECT_EQ(status, RecvStatus::Empty);

    // Moving tx into the lambda leaves it as the only sender; once the thread finishes, the lambda
    // and tx with it are gone, so after join the queue reads as Closed.
    std::thread producer([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send(7);
    });  // tx goes with the thread's lambda
    EXPECT_EQ(rx.recv_for(5s, &status), 7);
    EXPECT_EQ(status, RecvStatus::Item);
    producer.join();
    EXPECT_EQ(rx.recv_for(5s, &status), std::nullopt);
    EXPECT_EQ(status, RecvStatus::Closed);
}

TEST(Queue, NotifierRunsAfterEachSendAndOnClose) {
    auto [tx, rx] = make_queue<int>();
    std::atomic<int> calls{0};
    rx.set_notifier([&] { calls++; });
    tx.send(1);
    tx.send(2);
    EXPECT_EQ(calls.load(), 2);
    // Releasing the only sender closes the queue and runs the notifier a third time.
    tx.reset();
    EXPECT_EQ(calls.load(), 3);
}

TEST(Queue, ManyProducersLoseNothing) {
    auto [tx, rx] = make_queue<int>();
    constexpr int producers = 4, each = 5000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each thread captures its own copy of tx, so resetting the original below keeps the queue
        // open until every producer has finished.
        threads.emplace_back([tx, p] {
            for (int i = 0; i < each; ++i) tx.send(p * each + i);
        });
    }
    tx.reset();
    long long sum = 0;
    int count = 0;
    while (auto v = rx.recv()) {
        sum += *v;
        ++count;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, producers * each);
    // Values 0 to 19999 each arrive once, so the expected sum is 20000 * 19999 / 2 = 199990000; a
    // lost or doubled item changes the count or the sum.
    const long long n = producers * each;
    EXPECT_EQ(sum, n * (n - 1) / 2);
}
