// Work off the GUI thread: one job on a thread of its own, and a pool that shares items out to
// all cores. Every thread computes with the x87 and SSE control settings (precision, rounding)
// of the thread that started the work and starts each item with clear floating-point flags, so
// that a fault ends that item and nothing else. Items are numbered and write their results by
// number, so the results do not depend on how many threads there are.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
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
// done; an item that throws ends the sharing out, and its exception is thrown again here. The
// threads beside the caller's are kept from one call to the next.
void forEach(int count, int threads, const FpuControl& control, const std::atomic<bool>& cancel,
             const std::function<void(int)>& work);

// One piece of work on a thread of its own. The window that starts it asks finished() with a
// timer; the work's results may be read once it is true. Nobody ever waits for the work: a job
// started anew, or destroyed, cancels the work before and leaves its thread to end by itself
// (the work tests its cancel flag at least every few hundred steps), so the work must own what
// it writes (shared pointers). finishAll() at the program's end waits for every such thread.
class Job {
  public:
    Job() = default;
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Cancels the work before, then starts this one with the control words of the calling
    // thread. A work that throws ends as failed (out of memory, say); failure() says why.
    void start(std::function<void(const std::atomic<bool>& cancel)> work);
    void cancel();
    bool running() const { return m_state && !m_state->finished.load(); }
    bool finished() const { return m_state && m_state->finished.load(std::memory_order_acquire); }
    bool cancelled() const { return m_state && m_state->cancel.load(); }
    // Empty, or why the finished work failed, in German.
    std::string failure() const;

    struct State {
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        std::string failure; // written before finished
    };

  private:
    std::shared_ptr<State> m_state;
};

// Cancels every job's work and waits for the threads to end: when the program ends.
void finishAll();

} // namespace pool
