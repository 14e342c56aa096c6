/*
 * Holds the state of what is shown over the main view: open modals, one pending yes/no question, a
 * timed notice, the crash text and some smaller values. Changes are made inside an update() scope
 * and announced with notify(), so observers are told when the outermost scope ends. A question
 * goes in through confirm() and comes back through answer_pending(), or as a refusal through
 * close(); each path takes the promise out before settling it. The timers are tasks that hold a
 * QPointer and check it after each sleep, because the store may be gone by then.
 */
#include "zm_ui/state/overlay.h"

#include "zm_rt/unique_function.h"
#include "zm_ui/app_context.h"

namespace zm_ui::state::overlay {

OverlayStore::OverlayStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

void OverlayStore::open(ModalKind kind) {
    auto scope = update();
    if (open_modals_.insert(kind).second) notify();
}

// A modal that is not open returns early and leaves the question and the callback alone. Closing
// Confirm without an answer counts as "no". The close callback is dropped whichever modal closes,
// so a caller who wants to run it has to call take_close_callback() first.
void OverlayStore::close(ModalKind kind) {
    auto scope = update();
    if (open_modals_.erase(kind) == 0) return;
    if (kind == ModalKind::Confirm) refuse_pending();
    close_callback_ = nullptr;
    notify();
}

void OverlayStore::refuse_pending() {
    if (!confirm_) return;
    // The exchange empties the slot before the promise is used, so no later call can settle it a
    // second time.
    if (auto answer = std::exchange(confirm_->answer, std::nullopt)) answer->set_value(false);
    confirm_.reset();
}

void OverlayStore::show_notice(std::string title, std::string text, std::uint64_t duration_ms) {
    auto scope = update();
    // The number doubles as the notice's id. If notice 2 replaces notice 1, a late call with
    // generation 1 finds id 2 and returns without hiding the newer one.
    const std::uint64_t generation = ++notice_generation_;
    notice_ = Notice{std::move(title), std::move(text), generation, false};
    notify();
    // Assigning cancels the older timer after the new one is in place.
    notice_task_ = notice_timer(app_, this, generation, duration_ms);
}

Task<> OverlayStore::notice_timer(AppContext& app, QPointer<OverlayStore> store,
                                  std::uint64_t generation, std::uint64_t duration_ms) {
    using std::chrono::milliseconds;
    const auto reveal = static_cast<std::uint64_t>(kNoticeRevealDelay.count());
    co_await app.sleep(kNoticeRevealDelay);
    if (store) store->set_notice_visible(generation, true);
    // The duration counts from the start, so the reveal delay is taken off it. A duration shorter
    // than the delay gives 0, where an unsigned subtraction would wrap to a huge wait.
    co_await app.sleep(milliseconds(duration_ms > reveal ? duration_ms - reveal : 0));
    if (store) store->set_notice_visible(generation, false);
    co_await app.sleep(kNoticeFadeTime);
    if (store) store->drop_notice(generation);
}

void OverlayStore::set_notice_visible(std::uint64_t generation, bool visible) {
    if (!notice_ || notice_->id != generation) return;
    auto scope = update();
    notice_->visible = visible;
    notify();
}

void OverlayStore::drop_notice(std::uint64_t generation) {
    if (!notice_ || notice_->id != generation) return;
    auto scope = update();
    notice_.reset();
    notify();
}

zm_rt::Future<bool> OverlayStore::confirm(std::string title, std::string text,
                                          std::string confirm_label, std::string cancel_label) {
    auto scope = update();
    zm_rt::Promise<bool> answer;
    // The future has to be taken before the promise is moved into the request.
    auto receiver = answer.future();
    // An older question still waiting gets "no" here; overwriting confirm_ first would lose its
    // promise unanswered.
    refuse_pending();
    confirm_ = ConfirmRequest{std::move(title), std::move(text), std::move(confirm_label),
                              std::move(cancel_label), std::move(answer)};
    open(ModalKind::Confirm);
    // Always: the request changed even when the dialog was open already.
    notify();
    return receiver;
}

// Settles the question before closing the dialog. close() then finds confirm_ empty, so its
// refusal cannot override a "yes".
void OverlayStore::answer_pending(bool answer) {
    auto scope = update();
    if (confirm_) {
        if (auto sender = std::exchange(confirm_->answer, std::nullopt)) sender->set_value(answer);
        confirm_.reset();
        notify();
    }
    close(ModalKind::Confirm);
}

void OverlayStore::show_crash(std::string text) {
    auto scope = update();
    crash_text_ = std::move(text);
    notify();
    crash_task_ = crash_hide_timer(app_, this);
}

Task<> OverlayStore::crash_hide_timer(AppContext& app, QPointer<OverlayStore> store) {
    co_await app.sleep(kCrashNoticeTime);
    if (store) store->clear_crash_text();
}

// Called by crash_hide_timer(), so it leaves crash_task_ alone: that slot holds the very task
// making the call. dismiss_crash() ends the waiting timer as well.
void OverlayStore::clear_crash_text() {
    auto scope = update();
    crash_text_.reset();
    notify();
}

void OverlayStore::dismiss_crash() {
    auto scope = update();
    crash_text_.reset();
    crash_task_.reset();
    notify();
}

void OverlayStore::set_viewer_url(std::optional<std::string> url) {
    if (viewer_url_ == url) return;
    auto scope = update();
    viewer_url_ = std::move(url);
    notify();
}

void OverlayStore::set_uninstall_running(bool running) {
    if (uninstall_running_ == running) return;
    auto scope = update();
    uninstall_running_ = running;
    notify();
}

void OverlayStore::set_close_callback(zm_rt::UniqueFunction<void()> callback) {
    close_callback_ = std::move(callback);
}

// Hands the callback over and empties the slot, so it is given out once. The result is empty when
// none was set; test it before calling.
zm_rt::UniqueFunction<void()> OverlayStore::take_close_callback() {
    if (!close_callback_) return nullptr;
    // The scope ends before the caller runs the action: observers hear of the
    // change first.
    auto scope = update();
    auto callback = std::exchange(close_callback_, nullptr);
    notify();
    return callback;
}

void OverlayStore::set_dismiss_handler(std::uint64_t key, DismissHandler handler) {
    dismiss_handlers_[key] = std::move(handler);
}

void OverlayStore::remove_dismiss_handler(std::uint64_t key) {
    dismiss_handlers_.erase(key);
}

void open_progress(AppContext& app) {
    if (auto* overlay = app.stores().overlay.data()) overlay->open(ModalKind::Progress);
}

void open_progress_if(bool open, AppContext& app) {
    if (open) open_progress(app);
}

void close_progress(AppContext& app) {
    if (auto* overlay = app.stores().overlay.data()) overlay->close(ModalKind::Progress);
}

Task<> check_last_crash(AppContext& app) {
    QPointer<OverlayStore> store = app.stores().overlay;
    auto backend = app.stores().backend;
    auto text = co_await app.wait(backend->take_last_crash());
    // No report is the normal case; a released store drops the text silently.
    if (!text || !store) co_return;
    store->show_crash(std::move(*text));
}

}  // namespace zm_ui::state::overlay
