/*
 * Plays the server side of a Microsoft sign-in on a fixture server. The steps build on one
 * another: authorize keeps the port and state it was sent, token checks the port and raises the
 * serial number, and xbl, login and profile use that number in the tokens they expect or hand out.
 * A mismatch is added to a list that the test reads through problems, and the step still answers,
 * except that an authorise target with a wrong beginning gets a 400. A test can replace a step's
 * answer by path, which also bypasses that step's checks and state changes.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zm_deploy/deployment.h"
#include "zm_test/fixture_server.h"

namespace zm_test {

// Plays the Microsoft authorise and token endpoints, Xbox Live, XSTS and the
// game services on a fixture server, checking every request byte against what
// the chain must send. Token values carry a serial number so that a refresh
// can be told from the sign-in.
class AuthPeer {
  public:
    // Repeated as text in the default of redirect_query_; the two must match, or token reports the
    // code body of a normal sign-in.
    static constexpr const char* kCode = "AUTH-CODE-7f3a";
    // Only xbl uses the constant. xsts and login spell the same value out, so a change has to
    // reach all three.
    static constexpr const char* kUserHash = "UHS-4711";

    // The handlers capture this, so the peer must stay alive for as long as the server may call
    // them.
    AuthPeer(FixtureServer& server, zm_deploy::MicrosoftAuth hosts)
        : server_(server), hosts_(std::move(hosts)) {
        // Set before the first route is registered, when no handler can read it yet, so no lock is
        // needed.
        profile_ =
            R"({"id":"0f1e2d3c","name":"Alex","skins":[{"id":"s1","state":"ACTIVE","url":"https://textures.example/s1","variant":"CLASSIC"}],"capes":[]})";
        route(hosts_.login_host, "/oauth20_authorize.srf",
              [this](const auto& r) { return authorize(r); });
        route(hosts_.login_host, "/oauth20_token.srf", [this](const auto& r) { return token(r); });
        route(hosts_.xbox_user_host, "/user/authenticate",
              [this](const auto& r) { return xbl(r); });
        route(hosts_.xsts_host, "/xsts/authorize", [this](const auto& r) { return xsts(r); });
        route(hosts_.game_services_host, "/authentication/login_with_xbox",
              [this](const auto& r) { return login(r); });
        route(hosts_.game_services_host, "/minecraft/profile",
              [this](const auto& r) { return profile(r); });
    }

    // Replaces a step's answer (by path) with this status and body.
    void answer(const std::string& path, int status, std::string body) {
        // Holds for later requests to this path until clear is called; a second answer replaces
        // the first. The response has no headers of its own, so not even a content type is set.
        std::lock_guard lock(mutex_);
        overrides_[path] = Response{status, std::move(body), {}};
    }
    // Gives the path back to its own handler; a path without a replacement is left as it is.
    void clear(const std::string& path) {
        std::lock_guard lock(mutex_);
        overrides_.erase(path);
    }
    // Sent as it stands with status 200; the text is not checked to be JSON.
    void set_profile(std::string json) {
        std::lock_guard lock(mutex_);
        profile_ = std::move(json);
    }
    // The query the authorise redirect carries, "{state}" standing for the state sent.
    void set_redirect_query(std::string query) {
        std::lock_guard lock(mutex_);
        redirect_query_ = std::move(query);
    }
    // Every difference between what the launcher sent and what it should have.
    std::vector<std::string> problems() const {
        std::lock_guard lock(mutex_);
        return problems_;
    }
    // Counts answers made by the token step, sign-in and refresh alike. One replaced through
    // answer does not count.
    int tokens_issued() const {
        std::lock_guard lock(mutex_);
        return serial_;
    }
    // Every token value the peer has handed out or received as a secret.
    std::vector<std::string> secrets() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> all = {kCode, "XBL-USER-TOKEN", "XSTS-TOKEN-9"};
        // Rebuilt from the serial number instead of being stored. After a sign-in and one refresh
        // serial_ is 2, which gives six values besides the three fixed ones and the state. An
        // MC-ACCESS value is listed even if the login step has not run for that number.
        for (int i = 1; i <= serial_; ++i) {
            for (const char* prefix : {"MS-ACCESS-", "MS-REFRESH-", "MC-ACCESS-"}) {
                all.push_back(prefix + std::to_string(i));
            }
        }
        // Empty until an authorise request has been read; an empty entry would be found in any
        // text searched for secrets.
        if (!state_.empty()) all.push_back(state_);
        return all;
    }
    // Takes no lock, as it reads only the const hosts_. That lets token call it while holding the
    // mutex.
    std::string expected_refresh_body(const std::string& refresh_token) const {
        return "client_id=" + hosts_.client_id + "&refresh_token=" + refresh_token +
               "&grant_type=refresh_token&scope=XboxLive.signin+offline_access";
    }

  private:
    // Puts the lookup of a replaced answer in front of the handler. It looks on every request, so
    // answer and clear work at any point after construction.
    template <class F>
    void route(const std::string& host, const std::string& path, F handler) {
        server_.add_handler(host, path, [this, path, handler](const RequestRecord& r) {
            {
                // The inner block frees the mutex before the handler runs, since the handlers lock
                // it themselves. A replaced answer is copied out while the lock is still held.
                std::lock_guard lock(mutex_);
                auto it = overrides_.find(path);
                if (it != overrides_.end()) return it->second;
            }
            return handler(r);
        });
    }

    // Must be called with mutex_ held, because it adds to problems_ without locking.
    void expect(bool ok, const std::string& what) {
        if (!ok) problems_.push_back(what);
    }
    // A value of std::nullopt means the header must be absent; any value sent is then a problem.
    void expect_header(const RequestRecord& r, const char* name, std::optional<std::string> value) {
        expect(r.header(name) == value,
               r.path + ": header " + name + " was " + r.header(name).value_or("<absent>"));
    }

    static Response json(std::string body) {
        return Response{200, std::move(body), {{"Content-Type", "application/json"}}};
    }

    Response authorize(const RequestRecord& r) {
        std::lock_guard lock(mutex_);
        // The query, parameter by parameter and in order.
        const std::string prefix = "/oauth20_authorize.srf?client_id=" + hosts_.client_id +
                                   "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A";
        expect(r.method == "GET", "authorize: method " + r.method);
        // rfind with position 0 tests only the start of the target. Without this prefix the port
        // and state cannot be cut out, so the step ends here.
        if (r.target.rfind(prefix, 0) != 0) {
            problems_.push_back("authorize: target " + r.target);
            return Response{400, "bad", {}};
        }
        std::string rest = r.target.substr(prefix.size());
        // For "51234&scope=..." the port is "51234" and rest then starts at "&scope". It is kept
        // because token expects the same port in its redirect_uri.
        port_ = rest.substr(0, rest.find('&'));
        rest = rest.substr(port_.size());
        const std::string scope = "&scope=XboxLive.signin+offline_access&state=";
        expect(rest.rfind(scope, 0) == 0, "authorize: scope in " + rest);
        // substr throws when its start lies past the end; the min turns a rest that is too short
        // into an empty string, so the checks below report it instead.
        rest = rest.substr(std::min(rest.size(), scope.size()));
        state_ = rest.substr(0, rest.find('&'));
        // The state must be exactly 32 lowercase hexadecimal digits.
        expect(state_.size() == 32 &&
                   state_.find_first_not_of("0123456789abcdef") == std::string::npos,
               "authorize: state " + state_);
        expect(rest.substr(state_.size()) == "&prompt=select_account", "authorize: tail " + rest);
        std::string query = redirect_query_;
        // 7 is the length of "{state}", and only its first occurrence is replaced. A query without
        // it goes out unchanged, which lets a test send back a wrong state or an error.
        if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, state_);
        return Response{302, "", {{"Location", "http://localhost:" + port_ + "/?" + query}}};
    }

    Response token(const RequestRecord& r) {
        std::lock_guard lock(mutex_);
        expect(r.method == "POST", "token: method");
        expect_header(r, "Content-Type", "application/x-www-form-urlencoded");
        const std::string code_body =
            "client_id=" + hosts_.client_id + "&code=" + kCode +
            "&grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%3A" + port_;
        const bool refresh = r.body.find("grant_type=refresh_token") != std::string::npos;
        if (refresh) {
            // Compared before the serial number is raised: with serial_ at 1 the launcher must
            // send MS-REFRESH-1 and receives MS-ACCESS-2 and MS-REFRESH-2. An older refresh token
            // is therefore a problem.
            expect(r.body == expected_refresh_body("MS-REFRESH-" + std::to_string(serial_)),
                   "token: refresh body " + r.body);
        } else {
            expect(r.body == code_body, "token: code body " + r.body);
        }
        // Raised first, so the first sign-in gets number 1. This happens even when the body was
        // wrong, so the rest of the chain can go on.
        const std::string n = std::to_string(++serial_);
        return json(
            R"({"token_type":"bearer","expires_in":3600,"scope":"XboxLive.signin offline_access","access_token":"MS-ACCESS-)" +
            n + R"(","refresh_token":"MS-REFRESH-)" + n + R"("})");
    }

    Response xbl(const RequestRecord& r) {
        std::lock_guard lock(mutex_);
        expect_header(r, "Content-Type", "application/json");
        expect_header(r, "Accept", "application/json");
        // Compared as text, so the order of the keys and the spacing count as well as the values.
        // The ticket must hold the access token issued last.
        const std::string body = R"({"Properties":{"AuthMethod":"RPS","SiteName":")" +
                                 hosts_.xbox_user_host + R"(","RpsTicket":"d=MS-ACCESS-)" +
                                 std::to_string(serial_) + R"("},"RelyingParty":"http://)" +
                                 hosts_.xbox_auth_host + R"(","TokenType":"JWT"})";
        expect(r.body == body, "xbl: body " + r.body);
        return json(
            R"({"IssueInstant":"2026-01-01T00:00:00Z","Token":"XBL-USER-TOKEN","DisplayClaims":{"xui":[{"uhs":")" +
            std::string(kUserHash) + R"("}]}})");
    }

    Response xsts(const RequestRecord& r) {
        std::lock_guard lock(mutex_);
        expect_header(r, "Content-Type", "application/json");
        expect_header(r, "Accept", "application/json");
        // This relying party ends in a slash, while the one in xbl has none.
        const std::string body =
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["XBL-USER-TOKEN"]},"RelyingParty":"rp://)" +
            hosts_.game_services_host + R"(/","TokenType":"JWT"})";
        expect(r.body == body, "xsts: body " + r.body);
        return json(R"({"Token":"XSTS-TOKEN-9","DisplayClaims":{"xui":[{"uhs":"UHS-4711"}]}})");
    }

    Response login(const RequestRecord& r) {
        std::lock_guard lock(mutex_);
        expect_header(r, "Content-Type", "application/json");
        // Unlike xbl and xsts, this step requires that no Accept header is sent.
        expect_header(r, "Accept", std::nullopt);
        expect(r.body == R"({"identityToken":"XBL3.0 x=UHS-4711;XSTS-TOKEN-9"})",
               "login: body " + r.body);
        // Takes the number of the latest token answer, so two logins without a refresh between
        // them return the same value.
        return json(R"({"username":"u","access_token":"MC-ACCESS-)" + std::to_string(serial_) +
                    R"(","token_type":"Bearer","expires_in":86400})");
    }

    Response profile(const RequestRecord& r) {
        std::lock_guard lock(mutex_);
        expect(r.method == "GET", "profile: method");
        // After a refresh the launcher has to log in again before it asks for the profile, or its
        // token carries the old number and is reported.
        expect_header(r, "Authorization", "Bearer MC-ACCESS-" + std::to_string(serial_));
        return json(profile_);
    }

    FixtureServer& server_;
    // Const, so it can be read without the mutex.
    const zm_deploy::MicrosoftAuth hosts_;
    mutable std::mutex mutex_;  // guards everything below
    std::map<std::string, Response> overrides_;
    std::vector<std::string> problems_;
    std::string profile_;
    std::string redirect_query_ = "code=AUTH-CODE-7f3a&state={state}";
    std::string port_;
    std::string state_;
    int serial_ = 0;
};

}  // namespace zm_test
