#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_rt/unique_function.h"

// The parts of the platform seam that Qt serves the same way on every system.
namespace zm_ui::platform::qt {

void set_clipboard_text(const std::string& text);

void choose_path(const zm_core::FileDialogOptions& options,
                 zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen);

// "Name (*.a *.b)" filters for QFileDialog.
QString name_filter(const zm_core::FileDialogFilter& filter);

}  // namespace zm_ui::platform::qt
