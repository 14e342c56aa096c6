/*
 * Fetches changelog records from the backend, turns their Markdown into blocks and shows the
 * result in the changelog modal. The startup check, the current changelog and a version picked
 * from the list all pass through show_task, convert_and_show and show_converted. Calls that
 * overlap are settled by shown_request_: a conversion whose number is no longer the latest is
 * dropped. The version list runs on its own path, from load_versions to apply_versions. The
 * coroutines hold the store as a QPointer and test it after waiting, because it may be destroyed
 * while they are suspended.
 */
#include "zm_ui/state/changelog.h"

#include <fmt/format.h>

#include <utility>

#include "state/convert.h"
#include "zm_logic/dates.h"
#include "zm_logic/markdown.h"
#include "zm_logic/modal_links.h"
#include "zm_ui/app_context.h"

namespace zm_ui::state::changelog {

namespace {

using zm_logic::markdown::MdBlock;

// The modal links become anchors between the converter's two steps.
MdConvertOptions with_modal_links() {
    MdConvertOptions options;
    options.html_step = [](std::string html) {
        return zm_logic::modal_links::rewrite_modal_links(html);
    };
    return options;
}

void open_changelog_modal(AppContext& app) {
    // Without an overlay store nothing opens, though the entry has already been stored by then.
    if (auto* overlay = app.stores().overlay.data())
        overlay->open(state::overlay::ModalKind::Changelog);
}

// An empty text falls back to the version label, so a list entry never gets a blank title as long
// as the format yields text. The format is wrapped in fmt::runtime, which means a malformed one
// throws when it is used instead of failing the build.
std::string or_version(const std::string& text, const std::string& version) {
    if (!text.empty()) return text;
    return fmt::format(fmt::runtime(texts::kVersionFormat), version);
}

}  // namespace

ChangelogStore::ChangelogStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

Task<> ChangelogStore::check_whats_new() {
    return check_whats_new_task(app_, this);
}

Task<> ChangelogStore::check_whats_new_task(AppContext& app, QPointer<ChangelogStore> store) {
    auto backend = app.stores().backend;
    auto record = co_await app.wait(backend->changelog_to_show());
    // Nothing to show ends the check silently, unlike load_current_task, which puts a placeholder
    // in place of a missing record.
    if (!record || !store) co_return;
    co_await store->show_task(std::move(*record));
}

Task<> ChangelogStore::load_current() {
    return load_current_task(app_, this);
}

Task<> ChangelogStore::load_current_task(AppContext& app, QPointer<ChangelogStore> store) {
    auto backend = app.stores().backend;
    auto record = co_await app.wait(backend->current_changelog());
    if (!store) co_return;
    // A record with empty content is replaced too: show_task opens nothing for one, and the user's
    // request would seem to be ignored.
    if (!record || record->content.empty()) record = missing_changelog();
    co_await store->show_task(std::move(*record));
}

void ChangelogStore::load_versions() {
    auto scope = update();
    // A second call while the list is showing only hides it. A fetch still running is left alone
    // and fills versions_ in the background; showing the list again clears it and fetches anew.
    if (showing_versions_) {
        showing_versions_ = false;
        notify();
        return;
    }
    showing_versions_ = true;
    versions_state_ = VersionListState::Loading;
    versions_.clear();
    notify();
    // Replacing the handle cancels an older fetch: its list never lands.
    versions_task_ = load_versions_task(app_, this);
}

Task<> ChangelogStore::load_versions_task(AppContext& app, QPointer<ChangelogStore> store) {
    auto backend = app.stores().backend;
    const auto list = co_await app.wait(backend->list_changelogs());
    if (store) store->apply_versions(list);
}

void ChangelogStore::apply_versions(const std::vector<zm_core::ChangelogSummaryDto>& list) {
    auto scope = update();
    versions_.clear();
    for (const auto& summary : list) versions_.push_back(version_of(summary));
    // An empty list counts as Unavailable, so Loaded implies at least one version.
    versions_state_ = versions_.empty() ? VersionListState::Unavailable : VersionListState::Loaded;
    notify();
}

void ChangelogStore::open_version(zm_core::ChangelogResponse record) {
    // Held here, so that a newer call cancels an older conversion.
    convert_task_ = show_task(std::move(record));
}

Task<> ChangelogStore::show_task(zm_core::ChangelogResponse record) {
    // A record without content opens nothing.
    if (record.content.empty()) return []() -> Task<> { co_return; }();
    // The number is taken at the call, not when the coroutine gets to run, so call order decides
    // the winner. If requests 4 and 5 overlap, 4 finds shown_request_ at 5 and is dropped, even if
    // it finishes last. A record without content takes no number and so does not outdate a request
    // before it.
    return convert_and_show(app_, this, std::move(record), ++shown_request_);
}

Task<> ChangelogStore::convert_and_show(AppContext& app, QPointer<ChangelogStore> store,
                                        zm_core::ChangelogResponse record, std::uint64_t request) {
    // The request number keeps the owner unique, as convert_markdown demands. The content is
    // passed as a copy because the whole record is still needed for show_converted.
    auto converting = convert_markdown(app, fmt::format("changelog:{}", request), record.content,
                                       with_modal_links());
    auto blocks = co_await converting;
    // Only the latest request shows: an older one finishing late is dropped.
    if (!store || store->shown_request_ != request) co_return;
    store->show_converted(std::move(record), std::move(blocks));
}

void ChangelogStore::show_converted(zm_core::ChangelogResponse record,
                                    std::vector<MdBlock> blocks) {
    auto scope = update();
    title_ = record.title.empty()
                 ? fmt::format(fmt::runtime(texts::kWhatsNewInFormat), record.version)
                 : record.title;
    // The title and meta line are read from the record, so both must be set before it is moved
    // into entry_ below.
    meta_ = meta_line(record);
    blocks_ = std::move(blocks);
    // Showing an entry closes the version list it may have been picked from.
    showing_versions_ = false;
    ++generation_;
    entry_ = std::move(record);
    notify();
    open_changelog_modal(app_);
}

// The placeholder takes the same route as a real record, so its text is converted as Markdown too.
zm_core::ChangelogResponse missing_changelog() {
    zm_core::ChangelogResponse record;
    record.title = texts::kWhatsNew;
    record.content = texts::kNoChangelog;
    return record;
}

// Joins the subtitle and date, leaving out whichever is empty along with the separator. A date
// that formats to empty text counts as absent; with neither part there is no line at all, rather
// than an empty one.
std::optional<std::string> meta_line(const zm_core::ChangelogResponse& record) {
    const std::string date = zm_logic::dates::format_date_ru(record.date);
    if (record.subtitle.empty() && date.empty()) return std::nullopt;
    if (record.subtitle.empty()) return date;
    if (date.empty()) return record.subtitle;
    return record.subtitle + texts::kMetaSeparator + date;
}

ChangelogVersion version_of(const zm_core::ChangelogSummaryDto& summary) {
    return ChangelogVersion{
        .version = summary.version,
        .title = or_version(summary.title, summary.version),
        .subtitle = or_version(summary.subtitle, summary.version),
        .date = zm_logic::dates::format_date_ru(summary.date),
    };
}

}  // namespace zm_ui::state::changelog
