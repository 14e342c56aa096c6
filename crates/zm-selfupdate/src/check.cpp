/*
 * Takes the update check from the version comparison to a started installation in one coroutine.
 * Version, download host and target are settled before a directory is made or a byte is fetched.
 * After the download come the signature, the SHA-256 and the file type, in that order, since the
 * sum is worth comparing only once the record that carries it has passed the signature check.
 * Refusals end as an outcome, with any text sent through the callback, while operational failures
 * come back as an UpdateError for the caller to show.
 */
#include "zm_selfupdate/check.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "zm_hash/digest.h"
#include "zm_log/logger.h"
#include "zm_net/tls.h"
#include "zm_paths/fs_error.h"
#include "zm_paths/text.h"
#include "zm_security/signed_texts.h"
#include "zm_security/url.h"
#include "zm_selfupdate/download.h"
#include "zm_selfupdate/install.h"
#include "zm_selfupdate/installer_check.h"

namespace zm_selfupdate {

namespace {

namespace fs = std::filesystem;
using zm_paths::FsError;
using zm_paths::SysError;

// An empty callback is allowed: calling an empty std::function would throw, so the event is
// dropped instead.
void progress(const UpdateCallback& callback, std::uint8_t percent, std::string text) {
    if (callback) callback(UpdateEvent{UpdateEvent::Progress{std::move(text), percent}});
}

void status(const UpdateCallback& callback, std::string text) {
    if (callback) callback(UpdateEvent{UpdateEvent::Status{std::move(text)}});
}

// The installer must come from the launcher API host, whose certificate is pinned.
bool trusted_source(const std::optional<std::string>& url, std::string_view pinned_host) {
    if (!url) return false;
    // The host is taken from the parsed URL, so a pinned name that merely appears in the path or
    // query does not count. The scheme is not looked at here; download_installer refuses anything
    // that does not start with "https:".
    const auto parsed = zm_security::url::parse(*url);
    if (!parsed) return false;
    const std::string host = parsed->host_text();
    return !host.empty() && zm_net::tls::is_pinned_host(host, pinned_host);
}

void remove_update_dir(const fs::path& update_dir) {
    // The error_code overload keeps a failed removal from throwing and hiding the result that is
    // being reported.
    std::error_code ignored;
    fs::remove_all(update_dir, ignored);
}

// Reports the refusal and deletes the installer before anything could run it.
UpdateCheck refuse_installer(const UpdateCallback& callback, const fs::path& installer,
                             const fs::path& update_dir, std::string text) {
    status(callback, std::move(text));
    ::unlink(installer.c_str());
    // The installer was unlinked on its own first, so trouble with the rest of the directory does
    // not keep it on disk.
    remove_update_dir(update_dir);
    return UpdateCheck{UpdateCheck::Refused{}};
}

}  // namespace

InstallerSource platform_download(const zm_security::LauncherVersionResponse& record) {
    InstallerSource source;
    source.default_file_name = kDefaultInstallerName;
    if (record.download_url_macos && !record.download_url_macos->empty()) {
        source.url = record.download_url_macos;
    } else if (record.download_url && !record.download_url->empty()) {
        source.url = record.download_url;
    }
    return source;
}

// Only this user can enter it, so that the verified installer and the script
// cannot be swapped before the installation runs.
std::expected<fs::path, UpdateError> create_update_dir(const fs::path& temp_dir, std::uint64_t ms) {
    std::error_code ec;
    // A directory that already exists is no error at this level; only the update directory itself
    // has to be new.
    fs::create_directories(temp_dir, ec);
    if (ec) {
        return std::unexpected(
            UpdateError(UpdateError::Kind::Directory,
                        FsError("mkdir", temp_dir, SysError::from_errno(ec.value())).display()));
    }
    const fs::path dir = temp_dir / fmt::format("{}{}", kUpdateDirPrefix, ms);
    // Plain mkdir fails when the name is taken, even by a symbolic link, where create_directories
    // would accept an existing directory. The mode is given at creation, so there is no moment at
    // which others could enter.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        return std::unexpected(UpdateError(UpdateError::Kind::Directory,
                                           FsError("mkdir", dir, SysError::last()).display()));
    }
    return dir;
}

UpdateCheck refuse(const UpdateCallback& callback, const fs::path& update_dir,
                   const std::string& text) {
    status(callback, text);
    remove_update_dir(update_dir);
    return UpdateCheck{UpdateCheck::Refused{}};
}

zm_rt::Awaitable<std::expected<UpdateCheck, UpdateError>> check_and_update_launcher(
    std::string current_version, fs::path temp_dir, zm_net::http::Client client,
    nlohmann::ordered_json received, zm_security::LauncherVersionResponse record,
    zm_security::SigningKey signing_key, bool auto_update, UpdateCallback callback,
    UpdateEnvironment environment) {
    const UpdateCheck no_update{UpdateCheck::NoUpdate{}};
    if (!auto_update) {
        zm_log::info("[App] Dev / -dev build detected, skipping auto-update");
        progress(callback, 50, "Dev-сборка — обновление пропущено");
        co_return no_update;
    }
    // A record without a version gives nothing to compare and ends as NoUpdate, not as an error.
    if (!record.version) {
        progress(callback, 50, "Проверка обновлений недоступна");
        co_return no_update;
    }
    progress(callback, 30,
             fmt::format("Текущая версия: {}, доступна: {}", current_version, *record.version));
    // Equal text means up to date; any other text goes on to the download.
    if (*record.version == current_version) {
        progress(callback, 50, "Лаунчер актуален!");
        co_return no_update;
    }
    progress(callback, 40, "Найдено обновление! Загрузка установщика...");

    const InstallerSource source = platform_download(record);
    // Also guards the `*source.url` below: a missing URL is refused here.
    if (!trusted_source(source.url, client.pins().host)) {
        status(callback, "Обновление отклонено: недоверенный источник");
        co_return UpdateCheck{UpdateCheck::Refused{}};
    }

    // Asked before the download, so that no installer is fetched for a launcher that cannot be
    // replaced. A refusal without a status ends the check with no further message.
    auto target = check_can_update(Platform::MacOs, environment);
    if (!target) co_return std::unexpected(target.error());
    if (const auto* refused = std::get_if<TargetRefused>(&*target)) {
        if (refused->status) status(callback, *refused->status);
        co_return UpdateCheck{UpdateCheck::Refused{}};
    }

    // Once the directory exists, each way out before the hand-over to install_update has to remove
    // it.
    auto made = create_update_dir(temp_dir, unix_time_ms());
    if (!made) co_return std::unexpected(made.error());
    const fs::path update_dir = *made;
    auto download =
        download_installer(client, *source.url, update_dir, source.default_file_name, callback);
    auto downloaded = co_await std::move(download);
    if (!downloaded) {
        remove_update_dir(update_dir);
        co_return std::unexpected(downloaded.error());
    }
    const fs::path installer = *downloaded;

    // The signature is checked over the received JSON, not over the parsed record. There are three
    // results: an error means the check failed, false means the answer carries no signature, and
    // true lets the check go on.
    const auto signature = zm_security::canon::verify_launcher_version(received, signing_key);
    if (!signature) {
        co_return refuse_installer(callback, installer, update_dir,
                                   "Обновление отклонено: ошибка проверки подписи");
    }
    if (!*signature)
        co_return refuse(callback, update_dir, "Обновление отклонено: ответ не подписан");

    const auto expected =
        zm_security::canon::platform_field(record, zm_security::canon::Platform::MacOS);
    // A missing sum is refused, not skipped: without it nothing ties the downloaded file to the
    // signed record.
    if (!expected) {
        co_return refuse(callback, update_dir, "Обновление отклонено: нет контрольной суммы");
    }
    auto digest = zm_hash::digest::digest_file(installer, zm_hash::HashKind::Sha256);
    auto actual = co_await std::move(digest);
    // An installer that cannot be read is treated like one with the wrong sum. Testing `actual`
    // first keeps the dereference valid.
    if (!actual || !zm_paths::digests_equal(*actual, *expected)) {
        co_return refuse_installer(callback, installer, update_dir,
                                   "Обновление отклонено: контрольная сумма не совпала");
    }

    // A matching sum shows that this is the file the record names, not that it is a disk image.
    if (!check_installer_magic(installer, Platform::MacOs)) {
        co_return refuse_installer(callback, installer, update_dir,
                                   "Обновление отклонено: неверный тип установщика");
    }

    progress(callback, 95, "Установщик загружен. Запуск...");
    // The directory is left in place from here on, because the job started by this call works from
    // the image and script inside it after this coroutine has returned.
    auto started = install_update(installer, update_dir, Platform::MacOs, environment);
    if (!started) co_return std::unexpected(started.error());
    co_return UpdateCheck{UpdateCheck::Started{*started}};
}

}  // namespace zm_selfupdate
