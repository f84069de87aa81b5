// Guards that put state back when a scope ends, on every way out of it: the
// normal end, an early return and an exception. They replace the same
// statement written once in a catch block and again before every return.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

// Whether an exception began to unwind the stack after this object was made:
// a guard that ends then drops a failure of its own, so that the first
// failure is the one reported.
class TQUVUnwindCheck {
public:
    bool Unwinding() const { return std::uncaught_exceptions() > count_; }

private:
    int count_ = std::uncaught_exceptions();
};

// Gives `target` a value for one scope and puts the value it had back when
// the scope ends. Without a value it only puts back what it found.
template <class T>
class TQUVRestoreOnExit {
public:
    explicit TQUVRestoreOnExit(T& target) : target_(target), saved_(target) {}
    TQUVRestoreOnExit(T& target, std::type_identity_t<T> value)
        : target_(target), saved_(std::exchange(target, std::move(value))) {}
    ~TQUVRestoreOnExit() { target_ = std::move(saved_); }
    TQUVRestoreOnExit(const TQUVRestoreOnExit&) = delete;
    TQUVRestoreOnExit& operator=(const TQUVRestoreOnExit&) = delete;

    // The value the target had.
    const T& Saved() const { return saved_; }

private:
    T& target_;
    T saved_;
};

// Runs `release` when the scope ends (a lock given back, a buffer freed). A
// failure of `release` passes on when the scope ends normally and is dropped
// while an exception unwinds it.
template <class F>
class TQUVOnExit {
public:
    explicit TQUVOnExit(F release) : release_(std::move(release)) {}
    ~TQUVOnExit() noexcept(false) {
        if (!unwind_.Unwinding()) {
            release_();
            return;
        }
        try {
            release_();
        } catch (...) {
            // The failure that unwinds the scope is the one to report.
        }
    }
    TQUVOnExit(const TQUVOnExit&) = delete;
    TQUVOnExit& operator=(const TQUVOnExit&) = delete;

private:
    F release_;
    TQUVUnwindCheck unwind_;
};

// Runs steps that must all run whatever an earlier one met (the end of a
// transaction: its pages dropped, its locks released, its indexes brought
// back), keeps the first failure and passes it on when asked.
class TQUVFirstFailure {
public:
    template <class F>
    void Run(F&& step) {
        try {
            step();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    bool Failed() const { return first_ != nullptr; }
    void Rethrow() const {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};
