/*
 * Shares numbered items out to several threads through one atomic counter, and runs single jobs on
 * threads that are not waited for when their job ends or is replaced. A job and its thread share
 * one State through shared pointers, so the Job object may go away while its work still runs. The
 * thread itself is handed to a process-wide list, which joins ended threads whenever a new one is
 * added and the rest in finishAll(). The floating-point control words are read in the starting
 * thread and applied in the new one, as each thread has its own.
 */
#include "Pool.h"

#include "Fpu.h"
#include "Memory.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <new>
#include <vector>
#include <xmmintrin.h>

namespace pool {

FpuControl FpuControl::current() {
    FpuControl c;
    asm volatile("fnstcw %0" : "=m"(c.x87));
    c.mxcsr = _mm_getcsr();
    return c;
}

void FpuControl::apply() const {
    asm volatile("fldcw %0" ::"m"(x87));
    _mm_setcsr(mxcsr);
}

int cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void forEach(int count, int threads, const FpuControl& control, const std::atomic<bool>& cancel,
             const std::function<void(int)>& work) {
    // 0 or less asks for all cores; after that there are never more threads than items, and at
    // least one. With 8 cores, threads 0 and count 3 this gives min(8, 3) = 3; with count 0 it
    // gives 1, whose loop ends at once.
    threads = threads <= 0 ? cores() : std::min(threads, cores());
    threads = std::max(1, std::min(threads, count));
    std::atomic<int> next{0};
    const auto worker = [&] {
        control.apply();
        for (int i; !cancel.load(std::memory_order_relaxed) && (i = next++) < count;) {
            fpu::clear();
            work(i);
        }
        fpu::clear();
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(worker);
    // The calling thread takes items too, so 4 threads mean three helpers, and with 1 thread none
    // is started.
    worker();
    for (std::thread& t : helpers)
        t.join();
}

namespace {

// The threads of every job ever started that may not have been joined yet.
class Threads {
  public:
    ~Threads() { finishAll(); }
    void add(std::thread t, std::shared_ptr<Job::State> state) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The threads of work that has ended are joined here, which takes no time.
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->second->finished.load()) {
                it->first.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        m_threads.emplace_back(std::move(t), std::move(state));
    }
    void finishAll() {
        std::list<std::pair<std::thread, std::shared_ptr<Job::State>>> threads;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        // All are cancelled before the first join, so that they wind down side by side and not one
        // after the other.
        for (auto& [t, state] : threads)
            state->cancel = true;
        for (auto& [t, state] : threads)
            t.join();
    }

  private:
    std::mutex m_mutex;
    std::list<std::pair<std::thread, std::shared_ptr<Job::State>>> m_threads;
};

Threads& threads() {
    static Threads t;
    return t;
}

} // namespace

Job::~Job() {
    cancel();
}

void Job::cancel() {
    if (m_state) m_state->cancel = true;
}

std::string Job::failure() const {
    return finished() ? m_state->failure : std::string();
}

void Job::start(std::function<void(const std::atomic<bool>& cancel)> work) {
    cancel();
    auto state = std::make_shared<State>();
    const FpuControl control = FpuControl::current();
    std::thread t([state, control, work = std::move(work)] {
        control.apply();
        fpu::clear();
        try {
            work(state->cancel);
        } catch (const std::bad_alloc&) {
            state->failure = memory::NotEnough;
        } catch (const std::exception& e) {
            state->failure = e.what();
        }
        fpu::clear();
        // The release store comes after the results and failure are written; a reader that sees it
        // through the acquire load in finished() sees them too.
        state->finished.store(true, std::memory_order_release);
    });
    threads().add(std::move(t), state);
    m_state = std::move(state);
}

void finishAll() {
    threads().finishAll();
}

} // namespace pool
