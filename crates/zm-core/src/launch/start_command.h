#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "zm_core/command_error.h"
#include "zm_security/signature.h"

// The signed start command: its check, this system's template, and the copy
// kept for offline launches.
namespace zm_core::launch {

inline constexpr const char* kStartCommandFile = ".start_command";

// The members looked at, most preferred first.
#ifdef __APPLE__
inline constexpr const char* kTemplateOrder[] = {"osx", "linux", "windows"};
#else
inline constexpr const char* kTemplateOrder[] = {"linux", "osx", "windows"};
#endif

// The template of this system from a fetched start command, once its signature
// verified; an unsigned or badly signed document, or one without a usable
// template, is the error the user reads.
std::expected<std::string, CommandError> verified_template(const nlohmann::ordered_json& document,
                                                           const zm_security::SigningKey& key);

// Replaces ".start_command" atomically, so an offline launch never reads half a
// template; a failure is logged and the launch goes on.
void save_start_command(const std::filesystem::path& data_dir, std::string_view template_text);

}  // namespace zm_core::launch
