#pragma once

#include "zm_test/fixture_server.h"

namespace zm_test::demo {

// The nickname whose head the demo's vendor services know.
inline constexpr const char* kDemoNickname = "Zelmora";

// The launcher API's news and changelogs (the running version's important
// one included), and the vendor's profile, session and texture for the demo
// nickname.
void serve_feeds(FixtureServer& server);

}  // namespace zm_test::demo
