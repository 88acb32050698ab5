/*
 * Shares numbered items among threads through one atomic counter, and runs a single job on a
 * thread of its own. The control words are read on the starting thread and applied on each worker
 * before it computes. Joining makes the calls that wait return only after the work has ended.
 */
#include "Pool.h"

#include "Fpu.h"

#include <algorithm>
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
    threads = threads <= 0 ? cores() : std::min(threads, cores());
    // With 3 items and 8 cores, 3 threads run; a count of 0 still gives 1, the calling thread,
    // which finds no item.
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
    worker();
    for (std::thread& t : helpers)
        t.join();
}

Job::~Job() {
    cancel();
    wait();
}

void Job::wait() {
    if (m_thread.joinable()) m_thread.join();
}

void Job::start(std::function<void(const std::atomic<bool>& cancel)> work) {
    cancel();
    // The old thread has to end before the flags are reset, or it would see its cancel withdrawn.
    // Assigning to a joinable std::thread would also terminate the program.
    wait();
    m_cancel = false;
    m_finished = false;
    const FpuControl control = FpuControl::current();
    m_thread = std::thread([this, control, work = std::move(work)] {
        control.apply();
        fpu::clear();
        work(m_cancel);
        fpu::clear();
        m_finished.store(true, std::memory_order_release);
    });
}

} // namespace pool
