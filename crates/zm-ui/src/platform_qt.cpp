/*
 * Serves the clipboard and the file chooser through Qt. The chooser is opened and the call returns
 * at once; the answer comes later from the dialog's finished signal, as a path or as nothing when
 * the user cancels.
 */
#include "platform_qt.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStringList>
#include <memory>

#include "zm_rt/unique_function.h"

namespace zm_ui::platform::qt {

void set_clipboard_text(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromStdString(text));
    }
}

QString name_filter(const zm_core::FileDialogFilter& filter) {
    QStringList patterns;
    for (const auto& extension : filter.extensions) {
        // Extensions are given without the dot: the name "Images" with png and jpg becomes "Images
        // (*.png *.jpg)".
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.name),
                                         patterns.join(QLatin1Char(' ')));
}

void choose_path(const zm_core::FileDialogOptions& options,
                 zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen) {
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(options.title),
                                   QString::fromStdString(options.start_folder.value_or("")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (options.pick_folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList filters;
        for (const auto& filter : options.filters) filters << name_filter(filter);
        // With no filters given, Qt's default stays and files of every type are listed.
        if (!filters.isEmpty()) dialog->setNameFilters(filters);
    }
    auto answer = std::make_shared<decltype(chosen)>(std::move(chosen));
    // The dialog is also the connection's context object, so the slot cannot run after the dialog
    // is gone.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer) return;
        // Taken out before it is called, so the caller gets one answer at most.
        auto reply = std::exchange(*answer, nullptr);
        const auto files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            reply(files.front().toStdString());
        } else {
            reply(std::nullopt);
        }
    });
    dialog->open();
}

}  // namespace zm_ui::platform::qt
