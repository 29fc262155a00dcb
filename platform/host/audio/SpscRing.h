// A bounded single-producer, single-consumer ring: the audio thread pushes, the
// machine thread pops, neither ever waits for the other. What does not fit is
// dropped and counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace host {

template <typename T>
class SpscRing {
 public:
  // Room for capacity - 1 items.
  explicit SpscRing(std::size_t capacity) : items_(capacity) {}

  // Producer side. Returns how many were stored.
  std::size_t Push(const T* in, std::size_t count) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t free = (head + items_.size() - tail - 1) % items_.size();
    const std::size_t n = count < free ? count : free;
    for (std::size_t i = 0; i < n; ++i) items_[(tail + i) % items_.size()] = in[i];
    tail_.store((tail + n) % items_.size(), std::memory_order_release);
    if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
    return n;
  }

  // Consumer side. Returns how many were taken.
  std::size_t Pop(T* out, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t ready = (tail + items_.size() - head) % items_.size();
    const std::size_t n = count < ready ? count : ready;
    for (std::size_t i = 0; i < n; ++i) out[i] = items_[(head + i) % items_.size()];
    head_.store((head + n) % items_.size(), std::memory_order_release);
    return n;
  }

  // Producer side: room for this many more.
  std::size_t Free() const {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    return (head + items_.size() - tail - 1) % items_.size();
  }

  std::size_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<T> items_;
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
  std::atomic<std::size_t> dropped_{0};
};

}  // namespace host
