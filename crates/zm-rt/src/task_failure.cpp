/*
 * Turns a caught exception into a panicked failure that carries the task's id, and words failures
 * for display.
 */
#include "zm_rt/task_failure.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zm_rt {

TaskFailure TaskFailure::from_exception(std::uint64_t id, std::exception_ptr error) {
    return panicked(id, message_of(std::move(error)));
}

std::string TaskFailure::message_of(std::exception_ptr error) {
    try {
        // The pointer must not be null. Rethrowing gives access to the exception's type, and so to
        // its text.
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string TaskFailure::display() const {
    if (kind == Kind::Cancelled) return fmt::format("task {} was cancelled", task_id);
    return fmt::format("task {} panicked with message \"{}\"", task_id, message);
}

}  // namespace zm_rt
