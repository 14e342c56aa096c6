#pragma once

#include <QThreadPool>
#include <memory>
#include <utility>

#include "zm_rt/unique_function.h"
#include "zm_ui/app_context.h"
#include "zm_ui/task.h"

namespace zm_ui::state {

// Runs `work` away from the interface thread (on Qt's shared pool, which the
// application owns and waits for at exit) and resumes the awaiting task on the
// interface thread with its value. A task cancelled meanwhile drops the value.
template <class T>
CallbackAwaiter<T> off_thread(AppContext& app, zm_rt::UniqueFunction<T()> work) {
    return CallbackAwaiter<T>(
        [post = app.main_thread().poster(), work = std::move(work)](auto done) mutable {
            // QThreadPool takes a copyable callable.
            auto job = std::make_shared<
                std::pair<zm_rt::UniqueFunction<T()>, typename CallbackAwaiter<T>::Done>>(
                std::move(work), std::move(done));
            QThreadPool::globalInstance()->start([post = std::move(post), job]() mutable {
                T value = job->first();
                post([job, value = std::move(value)]() mutable { job->second(std::move(value)); });
            });
        });
}

}  // namespace zm_ui::state
