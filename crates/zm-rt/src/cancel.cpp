/*
 * Spreads a one-way cancelled flag down a tree of tokens and runs the callbacks registered on
 * each. cancel() takes a node's callbacks and children under its mutex, then calls them unlocked.
 * child() links a new node below, on_cancel() adds a callback that its Registration removes, and
 * cancelled() builds a coroutine wait on on_cancel().
 */
#include "zm_rt/cancel.h"

#include <algorithm>

namespace zm_rt {

struct CancellationToken::Node {
    std::mutex mutex;  // guards everything below
    bool cancelled = false;
    std::uint64_t next_id = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    // Weak links do not keep a child alive. If a middle node goes away, cancelling the top no
    // longer reaches the nodes below it.
    std::vector<std::weak_ptr<Node>> children;
};

CancellationToken::CancellationToken() : node_(std::make_shared<Node>()) {}

void CancellationToken::cancel() const {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    std::vector<std::weak_ptr<Node>> children;
    {
        std::lock_guard lock(node_->mutex);
        if (node_->cancelled) return;
        node_->cancelled = true;
        callbacks.swap(node_->callbacks);
        children.swap(node_->children);
    }
    // Callbacks and children run outside the lock: they may register or cancel.
    for (auto& [id, callback] : callbacks) callback();
    for (auto& weak : children) {
        if (auto child = weak.lock()) CancellationToken(child).cancel();
    }
}

bool CancellationToken::is_cancelled() const {
    std::lock_guard lock(node_->mutex);
    return node_->cancelled;
}

CancellationToken CancellationToken::child() const {
    CancellationToken token;
    {
        std::lock_guard lock(node_->mutex);
        // Tested under the same lock as the push, so a concurrent cancel() either finds the child
        // in the list or is noticed here.
        if (!node_->cancelled) {
            // Forget children that are gone, so a long-lived parent stays small.
            std::erase_if(node_->children, [](const auto& w) { return w.expired(); });
            node_->children.push_back(token.node_);
            return token;
        }
    }
    token.cancel();
    return token;
}

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> callback) const {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(node_->mutex);
        if (!node_->cancelled) {
            id = node_->next_id++;
            node_->callbacks.emplace_back(id, std::move(callback));
            return Registration(node_, id);
        }
    }
    // Already cancelled: the callback runs at once on the calling thread, before on_cancel()
    // returns.
    callback();
    return Registration();
}

Awaitable<void> CancellationToken::cancelled() const {
    auto node = node_;
    auto enqueue = [node](std::shared_ptr<Waiter> w) {
        auto registration = std::make_shared<Registration>(
            CancellationToken(node).on_cancel([w] { w->complete(); }));
        return [w, registration]() mutable {
            // Cancelling the waiting coroutine ends the registration.
            registration.reset();
            // True even if the callback has already run: the waiter completes at most once, so a
            // late abort changes nothing.
            return true;
        };
    };
    const std::error_code ec = co_await suspend(std::move(enqueue));
    if (ec) throw std::system_error(ec);
}

CancellationToken::Registration::~Registration() {
    if (auto node = node_.lock()) {
        std::lock_guard lock(node->mutex);
        // Finds nothing once cancel() has swapped the list out; that callback may still run after
        // this returns.
        std::erase_if(node->callbacks, [&](const auto& entry) { return entry.first == id_; });
    }
}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : node_(std::move(other.node_)), id_(other.id_) {
    other.node_.reset();
}

CancellationToken::Registration& CancellationToken::Registration::operator=(
    Registration&& other) noexcept {
    if (this != &other) {
        // Its destructor removes the old callback at the end of this block.
        Registration dropped(std::move(*this));
        node_ = std::move(other.node_);
        id_ = other.id_;
        other.node_.reset();
    }
    return *this;
}

}  // namespace zm_rt
