#include "zm_ui/app_context.h"

#include <algorithm>

#include "actions.h"
#include "event_pump.h"

namespace zm_ui {

AppContext::AppContext(platform::Platform& platform, draw::TimeSource& time)
    : platform_(platform), time_(time), random_(std::random_device{}()) {}

AppContext::~AppContext() {
    // Nothing from the core reaches the interface while it is taken apart.
    main_thread_.close();
    // A device still opening finishes first; its result is then dropped.
    sound_opening_.reset();
    show_listener_.reset();
    event_pump_.reset();
    detached_.clear();
    // Emptied first, so nothing the windows report on their way out is taken up.
    delete std::exchange(windows_.main, nullptr).data();
    delete std::exchange(windows_.splash, nullptr).data();
    stores_.reset();
    store_owner_.reset();
    actions_.reset();
    sounds_.reset();
}

void AppContext::open_sounds() {
    sounds_.emplace();
    sound_opening_.reset();
    sound_opening_ = std::make_unique<sound::OutputOpening>(
        audio_opener_, assets::get, [this, post = main_thread_.poster()](sound::Sounds opened) {
            post([this, opened = std::move(opened)]() mutable {
                if (sounds_) sounds_->adopt(std::move(opened));
            });
        });
}

void AppContext::install_stores(stores::Stores stores, std::unique_ptr<QObject> owner) {
    stores_ = std::move(stores);
    // The older stores go last, once nothing points at them.
    std::swap(store_owner_, owner);
}

void AppContext::detach(Task<> task) {
    std::erase_if(detached_, [](const Task<>& t) { return t.done(); });
    if (!task.done()) detached_.push_back(std::move(task));
}

void AppContext::set_actions(std::unique_ptr<Actions> actions) {
    actions_ = std::move(actions);
}

void AppContext::set_event_pump(std::unique_ptr<EventPump> pump) {
    event_pump_ = std::move(pump);
}

void AppContext::set_show_listener(std::unique_ptr<ShowRequestListener> listener) {
    show_listener_ = std::move(listener);
}

}  // namespace zm_ui
