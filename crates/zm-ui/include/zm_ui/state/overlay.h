#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "zm_rt/future.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::overlay {

// The dialogs over the main screen; a higher kind is drawn over a lower one.
// A new kind goes before `Count`, which counts them.
enum class ModalKind : std::uint8_t {
    Settings = 0,
    Uninstall = 1,
    Addons = 2,
    ImageViewer = 3,
    Progress = 4,
    Support = 5,
    Changelog = 6,
    Confirm = 7,
    Count,
};

// A short notice (toast); `id` is the generation it was shown under.
struct Notice {
    std::string title;
    std::string text;
    std::uint64_t id = 0;
    bool visible = false;
};

// A pending confirmation. The answer is taken when it is sent, so a request is
// answered once.
struct ConfirmRequest {
    std::string title;
    std::string text;
    std::string confirm_label;
    std::string cancel_label;
    std::optional<zm_rt::Promise<bool>> answer;
};

using DismissHandler = std::shared_ptr<std::function<void()>>;

// Everything the main window draws over its content: open dialogs, the pending
// confirmation, the notice and the crash notice.
class OverlayStore : public Store {
  public:
    static constexpr std::chrono::milliseconds kNoticeRevealDelay{10};
    static constexpr std::chrono::milliseconds kNoticeFadeTime{300};
    static constexpr std::chrono::seconds kCrashNoticeTime{10};

    explicit OverlayStore(AppContext& app, QObject* parent = nullptr);

    const std::set<ModalKind>& open_modals() const { return open_modals_; }
    bool is_open(ModalKind kind) const { return open_modals_.contains(kind); }
    const std::optional<ConfirmRequest>& pending_confirm() const { return confirm_; }
    const std::optional<Notice>& notice() const { return notice_; }
    std::uint64_t notice_generation() const { return notice_generation_; }
    const std::optional<std::string>& crash_text() const { return crash_text_; }
    const std::optional<std::string>& viewer_url() const { return viewer_url_; }
    const std::map<std::uint64_t, DismissHandler>& dismiss_handlers() const {
        return dismiss_handlers_;
    }
    bool has_close_callback() const { return static_cast<bool>(close_callback_); }
    bool uninstall_running() const { return uninstall_running_; }

    // Opening an open kind changes nothing and notifies nobody.
    void open(ModalKind kind);
    // Closing answers a pending confirmation with false (for Confirm) and discards
    // the close callback; closing a kind that is not open changes nothing.
    void close(ModalKind kind);

    // Shows a notice for about `duration_ms`: revealed 10 ms later, hidden after
    // the duration, gone 300 ms after that. A newer notice replaces it.
    void show_notice(std::string title, std::string text, std::uint64_t duration_ms);

    // Opens the confirmation dialog; the answer is true for the confirming button
    // and false for cancelling, closing, or a newer request replacing this one.
    zm_rt::Future<bool> confirm(std::string title, std::string text, std::string confirm_label,
                                std::string cancel_label);
    void answer_pending(bool answer);

    // Shows the crash notice for 10 s; a newer text restarts the time.
    void show_crash(std::string text);
    // The crash notice's close button.
    void dismiss_crash();

    void set_viewer_url(std::optional<std::string> url);
    void set_uninstall_running(bool running);
    void set_close_callback(zm_rt::UniqueFunction<void()> callback);
    // Takes the pending close action out and notifies (when there was one), so
    // the caller runs it after observers have seen the change.
    zm_rt::UniqueFunction<void()> take_close_callback();
    void set_dismiss_handler(std::uint64_t key, DismissHandler handler);
    void remove_dismiss_handler(std::uint64_t key);

  private:
    static Task<> notice_timer(AppContext& app, QPointer<OverlayStore> store,
                               std::uint64_t generation, std::uint64_t duration_ms);
    static Task<> crash_hide_timer(AppContext& app, QPointer<OverlayStore> store);
    // One timed step of the notice shown under `generation`; later notices win.
    void set_notice_visible(std::uint64_t generation, bool visible);
    void drop_notice(std::uint64_t generation);
    void clear_crash_text();
    void refuse_pending();

    AppContext& app_;
    std::set<ModalKind> open_modals_;
    std::optional<ConfirmRequest> confirm_;
    std::optional<Notice> notice_;
    Task<> notice_task_;
    std::optional<std::string> crash_text_;
    Task<> crash_task_;
    std::optional<std::string> viewer_url_;
    std::map<std::uint64_t, DismissHandler> dismiss_handlers_;
    zm_rt::UniqueFunction<void()> close_callback_;
    std::uint64_t notice_generation_ = 0;
    bool uninstall_running_ = false;
};

// Opens the launch's progress dialog; an open one stays as it is.
void open_progress(AppContext& app);
// open_progress when `open` is set.
void open_progress_if(bool open, AppContext& app);
// Closes the progress dialog (game started or ended, launch finished).
void close_progress(AppContext& app);

// Asks the core for the last crash report and shows it when there is one.
Task<> check_last_crash(AppContext& app);

}  // namespace zm_ui::state::overlay
