#include "zm_ui/main_thread.h"

#include <QMetaObject>
#include <QObject>
#include <mutex>

#include "zm_rt/unique_function.h"

namespace zm_ui {

struct MainThread::State {
    std::mutex mutex;  // guards target against close() racing a post
    QObject* target = nullptr;
};

MainThread::MainThread() : state_(std::make_shared<State>()) {
    state_->target = new QObject();
}

MainThread::~MainThread() {
    close();
}

void MainThread::close() {
    QObject* target = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        target = std::exchange(state_->target, nullptr);
    }
    // Events still queued for the target are discarded with it.
    delete target;
}

zm_rt::Poster MainThread::poster() const {
    return [state = state_](zm_rt::UniqueFunction<void()> work) {
        std::lock_guard lock(state->mutex);
        if (state->target == nullptr) return;
        QMetaObject::invokeMethod(
            state->target, [work = std::move(work)]() mutable { work(); }, Qt::QueuedConnection);
    };
}

}  // namespace zm_ui
