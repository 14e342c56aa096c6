#include "zm_ui/store.h"

#include <algorithm>

namespace zm_ui {

void UpdateQueue::mark(Store& store) {
    const bool known = std::ranges::any_of(
        marked_, [&](const QPointer<Store>& marked) { return marked.data() == &store; });
    if (!known) marked_.emplace_back(&store);
    if (depth_ == 0) flush();
}

void UpdateQueue::leave() {
    if (--depth_ == 0) flush();
}

void UpdateQueue::flush() {
    // Observers may change stores while they are notified; those changes are
    // delivered by this loop once the current round is through.
    if (flushing_) return;
    flushing_ = true;
    while (!marked_.empty()) {
        auto round = std::exchange(marked_, {});
        for (auto& store : round) {
            if (store) store->emit_changed();
        }
    }
    flushing_ = false;
}

}  // namespace zm_ui
