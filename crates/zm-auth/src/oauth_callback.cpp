/*
 * Waits on the loopback listener for the browser to come back from the sign-in page and turns the
 * request's query into an outcome. Each round checks the cancel flag, then the deadline, then asks
 * the queue for one request. A code or an error parameter ends the wait once the browser has been
 * sent its page. Other requests get a 400 and the wait goes on, so a browser asking for an icon
 * does not end the sign-in.
 */
#include "oauth_callback.h"

#include "callback_request.h"

namespace zm_auth::detail {

namespace {

constexpr std::string_view kPlain = "text/plain; charset=UTF-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Puts its arguments into the HTML as they are, so text from outside has to go through escape_html
// first, as in failure_page.
std::string page(std::string_view title, std::string_view background, std::string_view content) {
    std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>";
    html += title;
    html += "</title>\n<style>\n";
    html +=
        "body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; "
        "display: flex; justify-content: center; align-items: center; height: 100vh; margin: 0; "
        "background: ";
    html += background;
    html += "; color: white; }\n";
    html +=
        ".container { text-align: center; padding: 40px; background: rgba(255, 255, 255, 0.1); "
        "border-radius: 10px; backdrop-filter: blur(10px); }\n";
    html += "h1 { margin: 0 0 10px 0; }\n";
    html += "p { margin: 0; opacity: 0.9; }\n";
    html += "</style>\n</head>\n<body>\n<div class=\"container\">\n";
    html += content;
    html += "\n</div>\n</body>\n</html>\n";
    return html;
}

}  // namespace

std::string success_page() {
    return page("Авторизация успешна", "linear-gradient(135deg, #667eea 0%, #764ba2 100%)",
                "<h1>✓ Авторизация успешна!</h1>\n<p>Вы можете закрыть это окно и вернуться в "
                "лаунчер.</p>");
}

std::string failure_page(std::string_view error) {
    return page("Ошибка авторизации", "linear-gradient(135deg, #f093fb 0%, #f5576c 100%)",
                "<h1>✗ Ошибка авторизации</h1>\n<p>" + escape_html(error) +
                    "</p>\n<p style=\"margin-top: 10px; font-size: 14px;\">Закройте это окно и "
                    "попробуйте снова.</p>");
}

service::CallbackOutcome oauth_callback_server(LoopbackListener listener,
                                               std::string_view expected_state,
                                               std::chrono::steady_clock::duration timeout,
                                               std::shared_ptr<std::atomic<bool>> cancel_flag,
                                               std::chrono::milliseconds slice) {
    using Outcome = service::CallbackOutcome;
    // A steady clock keeps the deadline independent of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    // As a local it is destroyed before the listener parameter it refers to.
    RequestQueue queue(listener);
    for (;;) {
        // Looked at between slices, so with the default slice a cancel can take about 500 ms to be
        // noticed.
        if (cancel_flag->load()) return Outcome{Outcome::Failed{"Cancelled"}};
        if (std::chrono::steady_clock::now() - start >= timeout) {
            return Outcome{Outcome::Failed{"Timeout waiting for OAuth callback"}};
        }
        auto next = queue.next(slice);
        if (!next) return Outcome{Outcome::Failed{next.error()}};
        if (!*next) continue;
        const std::string& target = (*next)->target;
        if (target.empty() || target.front() != '/') {
            queue.answer(400, kPlain, "Bad Request");
            continue;
        }
        // The code is looked for first, so a request with both parameters counts as a code. A
        // missing state becomes an empty string and fails the comparison with a non-empty expected
        // one.
        if (auto code = query_param(target, "code")) {
            std::string state = query_param(target, "state").value_or(std::string());
            // A forged redirect must not be told it succeeded; the caller fails
            // the sign-in on the same comparison.
            queue.answer(200, kHtml,
                         state == expected_state ? success_page() : failure_page(kStateMismatch));
            // The code is handed over even when the states differ, so the caller has to compare
            // them before using it.
            return Outcome{Outcome::Code{std::move(*code), std::move(state)}};
        }
        if (auto error = query_param(target, "error")) {
            queue.answer(200, kHtml, failure_page(*error));
            return Outcome{Outcome::ProviderError{std::move(*error)}};
        }
        queue.answer(400, kPlain, "Bad Request");
    }
}

}  // namespace zm_auth::detail
