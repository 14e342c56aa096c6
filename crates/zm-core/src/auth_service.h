#pragma once

#include "zm_auth/auth_service.h"

namespace zm_core {

// Microsoft sign-in: the account store, the sign-in's HTTP client and time-out,
// the flag cancel_sign_in raises, the lock of the account operations, the
// deployment's sign-in settings and the keychain-held sealing.
using AuthService = zm_auth::AuthService;

}  // namespace zm_core
