#pragma once

#include <string>

namespace zm_net::http {

// A transfer that produced no (complete) response.
struct HttpError {
    int curl_code = 0;
    std::string message;        // libcurl's text of the failure
    bool connect = false;       // the connection could not be made (name, connect, TLS handshake)
    bool pin_mismatch = false;  // the launcher API host's leaf matched no pin
    bool timed_out = false;     // one of our own time-outs elapsed
    bool cancelled = false;     // aborted by us

    std::string display() const { return message; }
};

}  // namespace zm_net::http
