#pragma once

#include <expected>
#include <string_view>

#include "zm_paths/sys_error.h"

namespace zm_log {

// Where the writer thread puts formatted lines.
class LineSink {
  public:
    virtual ~LineSink() = default;
    // Writes one whole line; an error loses that line only.
    virtual std::expected<void, zm_paths::SysError> write(std::string_view line) = 0;
    virtual void flush() {}
};

// Lines to standard output only (no log directory could be used), as far as
// that goes without blocking.
class StdoutSink final : public LineSink {
  public:
    std::expected<void, zm_paths::SysError> write(std::string_view line) override;
};

}  // namespace zm_log
