#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace vellumax {

/// Data that lives inside its lock. The lock poisons itself when a holder's scope is left by an
/// exception, and stays poisoned: every later taker is told, and decides what to do about it.
template <class T> class Guarded {
public:
    /// Held access to the data; releasing it while an exception unwinds poisons the lock.
    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_at_entry_(other.exceptions_at_entry_), poisoned_(other.poisoned_) {}
        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->poisoned_.store(true);
            }
        }

        /// Whether the lock was poisoned when it was taken.
        [[nodiscard]] bool poisoned() const { return poisoned_; }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()),
              poisoned_(owner.poisoned_.load()) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
        bool poisoned_;
    };

    Guarded() = default;
    template <class... Args> explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    /// Takes the lock, waiting for it; check `poisoned()` on the guard.
    [[nodiscard]] Guard lock() { return Guard(*this); }

    /// Runs `fn(data)` under the lock and returns its result; `poisoned` tells the caller whether
    /// the lock was poisoned before. An exception escaping `fn` poisons the lock and passes on.
    template <class F> decltype(auto) with_locked(F&& fn) {
        Guard guard = lock();
        return std::forward<F>(fn)(*guard, guard.poisoned());
    }

    [[nodiscard]] bool is_poisoned() const { return poisoned_.load(); }

    /// Marks the lock poisoned as a failing holder would (for tests of the takers' reactions).
    void poison() { poisoned_.store(true); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

} // namespace vellumax
