// A bounded queue of pieces from one thread to another, in order. Either side
// waits while it must (no room, no piece) and gives up once the queue is
// stopped, so neither can be left waiting for a side that has gone. A giver
// that found the queue full waits until it has drained to its low water, so a
// giver far ahead is woken once for many pieces, not for each. The pieces the
// taker is done with go back to the giver, to be filled again, so that their
// memory is not given up and asked for again for every piece.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace host {

template <typename Piece>
class PieceQueue {
 public:
  PieceQueue(std::size_t capacity, std::size_t low_water)
      : capacity_(capacity), low_water_(low_water) {}

  // Waits for room; false once stopped. The piece goes in, and piece becomes
  // one the taker is done with, or empty.
  bool Push(Piece& piece) {
    std::unique_lock lock(mutex_);
    if (pieces_.size() >= capacity_)
      room_.wait(lock, [&] { return stopped_ || pieces_.size() <= low_water_; });
    if (stopped_) return false;
    pieces_.push_back(std::move(piece));
    piece = Piece();
    if (!done_.empty()) {
      piece = std::move(done_.back());
      done_.pop_back();
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next piece, which replaces the one the taker is done with;
  // false once stopped.
  bool Pop(Piece& piece) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return stopped_ || !pieces_.empty(); });
    if (stopped_) return false;
    if (done_.size() < capacity_) done_.push_back(std::move(piece));
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    if (pieces_.size() <= low_water_) room_.notify_one();
    return true;
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    room_.notify_all();
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::deque<Piece> pieces_;
  std::vector<Piece> done_;
  const std::size_t capacity_, low_water_;
  bool stopped_ = false;
};

}  // namespace host
