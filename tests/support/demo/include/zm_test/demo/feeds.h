#pragma once

#include "zm_test/fixture_server.h"

namespace zm_test::demo {

// The nickname whose head the demo's vendor services know.
inline constexpr const char* kDemoNickname = "Zelmora";
// That player's profile id at the vendor: the Microsoft sign-in's stand-in
// answers with the same player, so a signed-in account shows the same head.
inline constexpr const char* kDemoProfileId = "5a3e1c0d9b8f4e7a8c6d2b1f0e9d8c7b";

// The launcher API's news and changelogs (the running version's important
// one included), and the vendor's profile, session and texture for the demo
// nickname.
void serve_feeds(FixtureServer& server);

}  // namespace zm_test::demo
