#pragma once
// A small blocking queue between threads: producers push, one consumer pops
// until every producer has said it is done.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vorl {

template <class T>
class BlockingQueue {
 public:
  explicit BlockingQueue(int producers = 1) : open_(producers) {}

  void push(T v) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(std::move(v));
    }
    cv_.notify_one();
  }

  // One producer has finished; when the last one has, pop() returns false
  // once the queue is empty.
  void done() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (open_ > 0) --open_;
    }
    cv_.notify_all();
  }

  // Waits for the next item; false when the queue is empty and every
  // producer has finished.
  bool pop(T& out) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !q_.empty() || open_ == 0; });
    if (q_.empty()) return false;
    out = std::move(q_.front());
    q_.pop_front();
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> q_;
  int open_;
};

}  // namespace vorl
