#include "Pool.h"

#include "Fpu.h"
#include "Memory.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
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

namespace {

// What one forEach shares with the helpers that take part: it lives as long as the last of them
// holds it, also where a helper only starts once the items have all been taken. A helper touches
// the caller's work and cancel flag only after it has taken an item, and the caller waits for
// every helper that is active before it returns.
struct Items {
    int count = 0;
    FpuControl control;
    const std::atomic<bool>* cancel = nullptr;
    const std::function<void(int)>* work = nullptr;
    std::atomic<int> next{0};
    std::atomic<int> active{0};
    std::mutex mutex;
    std::condition_variable idle;
    std::exception_ptr failure; // the first exception of a helper's item
};

// Takes items until there are none or the work is cancelled; an exception ends the taking for
// everybody and goes to the caller.
void takeItems(Items& items) {
    try {
        for (int i; (i = items.next++) < items.count;) {
            if (items.cancel->load(std::memory_order_relaxed)) {
                items.next.store(items.count);
                break;
            }
            fpu::clear();
            (*items.work)(i);
        }
    } catch (...) {
        items.next.store(items.count);
        fpu::clear();
        throw;
    }
    fpu::clear();
}

// The helper threads, started once and kept: starting threads for every pass of a grid cost more
// than a coarse pass itself. They run tasks in the order they were posted; a caller works on its
// own items as well, so it never waits for a helper that has not started.
class Helpers {
  public:
    static Helpers& instance() {
        // Never destroyed: the threads wait for tasks until the program ends.
        static Helpers* helpers = new Helpers(cores() - 1);
        return *helpers;
    }
    void post(const std::shared_ptr<Items>& items, int times) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (int t = 0; t < times; ++t)
                m_tasks.push_back(items);
        }
        m_wake.notify_all();
    }

  private:
    explicit Helpers(int count) {
        for (int t = 0; t < count; ++t)
            std::thread([this] { serve(); }).detach();
    }
    void serve() {
        for (;;) {
            std::shared_ptr<Items> items;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_tasks.empty(); });
                items = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            items->active++;
            if (items->next.load() < items->count) {
                items->control.apply();
                try {
                    takeItems(*items);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(items->mutex);
                    if (!items->failure) items->failure = std::current_exception();
                }
            }
            {
                const std::lock_guard<std::mutex> lock(items->mutex);
                if (--items->active == 0) items->idle.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Items>> m_tasks;
};

} // namespace

void forEach(int count, int threads, const FpuControl& control, const std::atomic<bool>& cancel,
             const std::function<void(int)>& work) {
    threads = threads <= 0 ? cores() : std::min(threads, cores());
    threads = std::max(1, std::min(threads, count));
    if (count <= 0) return;
    auto items = std::make_shared<Items>();
    items->count = count;
    items->control = control;
    items->cancel = &cancel;
    items->work = &work;
    if (threads > 1) Helpers::instance().post(items, threads - 1);
    control.apply();
    std::exception_ptr failure;
    try {
        takeItems(*items);
    } catch (...) {
        failure = std::current_exception();
    }
    // No helper takes an item from here on; those that have one end it.
    items->next.store(count);
    {
        std::unique_lock<std::mutex> lock(items->mutex);
        items->idle.wait(lock, [&] { return items->active.load() == 0; });
        if (!failure) failure = items->failure;
    }
    if (failure) std::rethrow_exception(failure);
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
