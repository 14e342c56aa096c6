#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zm_rt {

// Why a spawned task produced no result: it threw (the equivalent of a panic) or
// it was cancelled before finishing.
struct TaskFailure {
    enum class Kind { Panicked, Cancelled };

    Kind kind = Kind::Cancelled;
    std::uint64_t task_id = 0;
    std::string message;  // what the exception said, for Panicked

    static TaskFailure cancelled(std::uint64_t id) { return {Kind::Cancelled, id, {}}; }
    static TaskFailure panicked(std::uint64_t id, std::string message) {
        return {Kind::Panicked, id, std::move(message)};
    }
    static TaskFailure from_exception(std::uint64_t id, std::exception_ptr error);

    // What a caught exception says, read on the thread that caught it: the
    // exception object itself must not travel to another thread, since its
    // reference count lives where the thread sanitizer cannot see it.
    static std::string message_of(std::exception_ptr error);

    bool is_cancelled() const { return kind == Kind::Cancelled; }

    // "task 7 panicked with message \"boom\"" or "task 7 was cancelled".
    std::string display() const;
};

}  // namespace zm_rt
