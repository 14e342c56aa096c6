#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zm_selfupdate {

// Why an update could not go ahead (unlike a refusal, which the user only sees
// as a status). The text is what the update-error alert shows.
class UpdateError {
  public:
    enum class Kind : std::uint8_t {
        Target,     // the installed launcher's place cannot be found or written
        Directory,  // the update directory could not be made
        Download,   // the installer could not be fetched or saved
        Install,    // the installation job could not be prepared or started
    };

    UpdateError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::string display() const { return text_; }

    bool operator==(const UpdateError&) const = default;

  private:
    Kind kind_;
    std::string text_;
};

}  // namespace zm_selfupdate
