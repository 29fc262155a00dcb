// The queue between the recording reader's threads: pieces in order, the ones
// the taker is done with going back to the giver, and a stop that lets go of a
// side blocked on the other, so a reader can never hold up the end.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/host/audio/PieceQueue.h"

namespace {

using Piece = std::vector<int>;

TEST(PieceQueueTest, PiecesComeInOrderAndGoBackToTheGiverWhenTaken) {
  host::PieceQueue<Piece> queue(3, 1);
  int given_back = 0;
  std::thread giver([&] {
    Piece piece;
    for (int n = 0; n < 200; ++n) {
      // A piece given back is one the taker had: it holds what the taker left.
      if (!piece.empty()) {
        EXPECT_EQ(piece.back(), -1);
        ++given_back;
      }
      piece.assign(1 + n % 5, n);
      ASSERT_TRUE(queue.Push(piece));
    }
  });
  Piece piece;
  for (int n = 0; n < 200; ++n) {
    ASSERT_TRUE(queue.Pop(piece));
    ASSERT_EQ(piece, Piece(1 + n % 5, n));
    piece.back() = -1;
  }
  giver.join();
  EXPECT_GT(given_back, 0);
}

// Both sides blocked, one on a full queue and one on an empty one: a stop
// releases each with false, and so does every call after it.
TEST(PieceQueueTest, AStopReleasesAGiverAndATakerThatWait) {
  host::PieceQueue<Piece> full(1, 0), empty(1, 0);
  Piece piece{1};
  ASSERT_TRUE(full.Push(piece));
  auto giving = std::async(std::launch::async, [&] {
    Piece more{2};
    return full.Push(more);
  });
  auto taking = std::async(std::launch::async, [&] {
    Piece next;
    return empty.Pop(next);
  });
  EXPECT_EQ(giving.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(taking.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  full.Stop();
  empty.Stop();
  ASSERT_EQ(giving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(taking.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(giving.get());
  EXPECT_FALSE(taking.get());
  EXPECT_FALSE(full.Pop(piece));
  EXPECT_FALSE(empty.Push(piece));
}

}  // namespace
