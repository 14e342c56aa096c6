#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

namespace zm_ui {

class Store;

// Groups store changes into updates. Stores marked during an update are notified
// once each, in the order they were first marked, after the outermost update has
// ended; a store nobody marked is not notified.
class UpdateQueue {
  public:
    class [[nodiscard]] Scope {
      public:
        explicit Scope(UpdateQueue& queue) : queue_(&queue) { ++queue_->depth_; }
        Scope(Scope&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
        Scope& operator=(Scope&&) = delete;
        ~Scope() {
            if (queue_) queue_->leave();
        }

      private:
        UpdateQueue* queue_;
    };

    Scope begin() { return Scope(*this); }
    // Outside an update a mark is delivered at once, as an update of its own.
    void mark(Store& store);

  private:
    void leave();
    void flush();

    int depth_ = 0;
    bool flushing_ = false;
    std::vector<QPointer<Store>> marked_;
};

// Base of every store: state that views draw, changed only through the store's
// operations, which end with notify() when something changed.
class Store : public QObject {
    Q_OBJECT

  public:
    explicit Store(UpdateQueue& updates, QObject* parent = nullptr)
        : QObject(parent), updates_(updates) {}

  signals:
    // Once per update that changed the store, after the update has ended.
    void changed();

  protected:
    UpdateQueue::Scope update() { return updates_.begin(); }
    void notify() { updates_.mark(*this); }
    UpdateQueue& updates() { return updates_; }

  private:
    friend class UpdateQueue;
    void emit_changed() { emit changed(); }

    UpdateQueue& updates_;
};

}  // namespace zm_ui
