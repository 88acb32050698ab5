// Work off the GUI thread: one job on a thread of its own, and a pool that shares items out to
// all cores. Every thread computes with the x87 and SSE control settings (precision, rounding)
// of the thread that started the work and starts each item with clear floating-point flags, so
// that a fault ends that item and nothing else. Items are numbered and write their results by
// number, so the results do not depend on how many threads there are.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace pool {

// The control words of the x87 and of SSE.
struct FpuControl {
    unsigned short x87 = 0;
    unsigned int mxcsr = 0;
    static FpuControl current();
    void apply() const;
};

// Threads there are cores for.
int cores();

// Calls work(i) for i from 0 to count - 1 on `threads` threads (at most cores(); 0 for all),
// each with `control`; no item starts once cancel is set. Returns when every started item is
// done.
void forEach(int count, int threads, const FpuControl& control, const std::atomic<bool>& cancel,
             const std::function<void(int)>& work);

// One piece of work on a thread of its own. The window that starts it asks finished() with a
// timer; the work's results may be read once it is true.
class Job {
  public:
    Job() = default;
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Cancels and waits for the work before, then starts this one with the control words of
    // the calling thread.
    void start(std::function<void(const std::atomic<bool>& cancel)> work);
    void cancel() { m_cancel = true; }
    // Waits for the work to end (cancel first to have it end soon).
    void wait();
    bool running() const { return m_thread.joinable() && !m_finished.load(); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    bool cancelled() const { return m_cancel.load(); }

  private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
};

} // namespace pool
