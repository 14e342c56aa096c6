/*
 * Turns a SyncError into the text shown for it and tells whether it stands for a cancellation.
 * Both methods work on the variant `reason`: display visits it with DisplayText, and is_cancelled
 * also asks the wrapped download errors.
 */
#include "zm_sync/error.h"

#include <fmt/format.h>

namespace zm_sync {

namespace {

// Overload resolution prefers the exact non-template overloads; other alternatives fall to the
// template, which needs them to have display(). A new alternative with neither stops the build.
struct DisplayText {
    std::string operator()(const SyncError::LibraryNotInManifest& e) const {
        return fmt::format(
            "Библиотека {} отсутствует в подписанном манифесте — отказ (fail-closed)", e.name);
    }
    std::string operator()(const SyncError::NativeNotInManifest& e) const {
        return fmt::format(
            "Нативная библиотека {} отсутствует в подписанном манифесте — отказ (fail-closed)",
            e.name);
    }
    std::string operator()(const SyncError::ClientNotInManifest&) const {
        return "client.jar отсутствует в подписанном манифесте — отказ (fail-closed)";
    }
    std::string operator()(const SyncError::AssetsFailed& e) const {
        return fmt::format(
            "Не удалось загрузить {} файлов ресурсов. Возможно, серверы Mojang недоступны или "
            "заблокированы.",
            e.count);
    }
    std::string operator()(const SyncError::ExtractFailed& e) const {
        return fmt::format("Не удалось скачать/распаковать {}: {}", e.archive, e.reason);
    }
    std::string operator()(const SyncError::Other& e) const { return e.text; }
    std::string operator()(const SyncError::Cancelled&) const { return "Cancelled"; }
    // Security, Api, SecureDownload, Download, Archive, Fs: their own text.
    template <class Wrapped>
    std::string operator()(const Wrapped& e) const {
        return e.display();
    }
};

}  // namespace

bool SyncError::is_cancelled() const {
    // A cancellation can arrive as its own alternative or inside either download error. A caller
    // testing only for Cancelled would take an interrupted transfer for a real failure.
    if (std::holds_alternative<Cancelled>(reason)) return true;
    if (const auto* download = std::get_if<zm_net::download::DownloadError>(&reason))
        return download->is_cancelled();
    if (const auto* secure = std::get_if<zm_net::secure::SecureDownloadError>(&reason))
        return secure->is_cancelled();
    return false;
}

std::string SyncError::display() const {
    return std::visit(DisplayText{}, reason);
}

}  // namespace zm_sync
