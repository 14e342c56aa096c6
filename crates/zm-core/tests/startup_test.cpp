/*
 * Drives the launcher's startup check against a scripted local server and checks three things: the
 * outcome of the run, the events it emits and the lines it logs. The fixture supplies a core, a
 * server and an event stream. A test sets up the server's reply, runs the check, then drains the
 * events and filters them into splash lines or counts them by kind. Runs that raise a blocking
 * alert are held as a future, because the check goes on only once the test has acknowledged the
 * alert. The update tests restart the core with an executable path and tool paths of their own, so
 * nothing outside the test's home is replaced.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core_with_server.h"
#include "zm_hash/digest.h"
#include "zm_test/signer.h"

namespace zm_core {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::kVersionPath;
using Kind = StartupOutcome::Kind;

// The splash-window lines of a run: "status: text" and "N%: text".
std::vector<std::string> splash_lines(const std::vector<CoreEvent>& events) {
    // Events other than the two splash kinds are skipped, so a comparison with the result says
    // nothing about alerts or reconnect events; count_of covers those.
    std::vector<std::string> lines;
    for (const CoreEvent& e : events) {
        if (const auto* p = std::get_if<event::StartupProgress>(&e)) {
            lines.push_back(std::to_string(p->percent) + "%: " + p->text);
        } else if (const auto* s = std::get_if<event::StartupStatus>(&e)) {
            lines.push_back("status: " + s->text);
        }
    }
    return lines;
}

// Two lines that open the check in the cases here that reach the server step. A run that stops at
// an unreachable server shows these and no more.
const std::vector<std::string> kOpening = {"status: Проверка соединения с сервером...",
                                           "10%: Проверка версии лаунчера..."};

std::vector<std::string> opening_then(std::vector<std::string> rest) {
    std::vector<std::string> lines = kOpening;
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// The core, the server and the event receiver come from the base fixture. Its core is already
// running when a test body starts, so a test that needs another configuration calls stop_core()
// before start_core().
class StartupTest : public testing::CoreWithServer {
  protected:
    // Blocks until the check has finished. A run that raises a blocking alert cannot go through
    // here, since nobody would acknowledge it; such tests keep the future of core_->run_startup()
    // themselves.
    StartupOutcome run_startup() { return testing::wait_future(core_->run_startup()); }

    // The kind is the position of an alternative in the CoreEvent variant. Reordering the variant
    // therefore changes what the literals 2, 3 and 11 in these tests count, without a compile
    // error.
    std::size_t count_of(std::size_t kind, const std::vector<CoreEvent>& events) {
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [&](const CoreEvent& e) { return e.index() == kind; }));
    }

    zm_test::LogCapture& log() { return zm_test::LogCapture::instance(); }
};

TEST_F(StartupTest, ServerUnavailableGoesOfflineWithOnePollingTask) {
    server_.add_json(testing::kApiHost, kVersionPath, "{}", 503);
    const StartupOutcome outcome = run_startup();
    EXPECT_EQ(outcome.kind, Kind::Offline);
    EXPECT_TRUE(outcome.start_command_missing);
    EXPECT_EQ(
        log().wait_for("[App] Server unavailable during initialization (status: 503)", 1).size(),
        1u);
    EXPECT_EQ(log().wait_for("[App] Starting reconnect polling every 30 seconds...", 1).size(), 1u);
    EXPECT_TRUE(core_->reconnect()->offline.load());
    const auto events = drain();
    EXPECT_EQ(splash_lines(events), kOpening) << "nothing after the opening lines";
    EXPECT_EQ(count_of(2, events), 1u) << "the countdown starts";
    const ReconnectStatus status = core_->reconnect_status();
    EXPECT_TRUE(status.active);
    // The countdown starts from 30 and may already have ticked once before the status is read,
    // hence 29 and not 30.
    EXPECT_GE(status.seconds_left, 29u);

    // A second check while polling runs starts no second task and leaves the flag alone.
    core_->reconnect()->offline.store(false);
    fs::create_directories(core_->state()->dirs.data_dir);
    // The first run reported this file missing. With it in place the second run must report the
    // opposite, although it ends Offline just the same.
    zm_test::write_file(core_->state()->dirs.data_dir / ".start_command", "{}");
    const StartupOutcome again = run_startup();
    EXPECT_EQ(again.kind, Kind::Offline);
    EXPECT_FALSE(again.start_command_missing);
    // The log is not cleared between the runs, so a single line in total means that the second run
    // added none.
    EXPECT_EQ(log().wait_for("Starting reconnect polling", 1).size(), 1u);
    // The flag was set to false by hand above. Had the second run switched to offline mode again,
    // it would read true here.
    EXPECT_FALSE(core_->reconnect()->offline.load()) << "set_offline_mode is not called again";
    // The earlier drain() took the first run's events, so this counts only what the second run
    // produced.
    EXPECT_EQ(count_of(2, drain()), 0u);
}

TEST_F(StartupTest, PollingBringsTheLauncherBackOnline) {
    stop_core();
    // Set while the core is stopped, so that the restarted core polls at this pace and the test
    // need not sit through 30-second rounds.
    reconnect_interval_ = 100ms;
    start_core(testing::test_core_config(home_.path(), {server_.connect_to()}));
    server_.add_json(testing::kApiHost, kVersionPath, R"({"version":"2.0.0"})");
    // The fault covers two replies only. After them the path answers with the 2.0.0 record
    // registered above, which is what lets polling end.
    server_.set_fault(testing::kApiHost, kVersionPath, zm_test::Fault{.status = 504, .times = 2});
    EXPECT_EQ(run_startup().kind, Kind::Offline);
    // Wait for polling to end before draining; otherwise the later reconnect events might not have
    // arrived and the counts below would depend on timing.
    ASSERT_EQ(log().wait_for("[App] Reconnect polling stopped").size(), 1u);
    const auto events = drain();
    EXPECT_EQ(count_of(2, events), 2u);
    EXPECT_EQ(count_of(3, events), 1u);
    EXPECT_FALSE(core_->reconnect()->offline.load());
    EXPECT_FALSE(core_->reconnect_status().active);
}

TEST_F(StartupTest, UnreachableServerIsOfflineQuickly) {
    // A refused connection: a port nothing listens on.
    stop_core();
    start_core(testing::test_core_config(home_.path(), {"::127.0.0.1:1"}));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_startup().kind, Kind::Offline);
    // The limit lies below the 3400 ms that a hanging server takes in the next test, so a refusal
    // that was waited out like a timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(log().wait_for("(status: 0)", 1).size(), 1u);
}

TEST_F(StartupTest, HangingServerTimesOutIntoOffline) {
    server_.add_json(testing::kApiHost, kVersionPath, "{}");
    // The stall outlasts the 6 s upper bound below, so it must be the client's own timeout that
    // ends the check, not a late reply.
    server_.set_fault(testing::kApiHost, kVersionPath, zm_test::Fault{.stall_before_head = 10s});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_startup().kind, Kind::Offline);
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound proves that the client really waited for the server; an immediate failure
    // would also come out as Offline with status 0.
    EXPECT_GE(took, 3400ms);
    EXPECT_LT(took, 6s);
    EXPECT_EQ(log().wait_for("(status: 0)", 1).size(), 1u);
}

TEST_F(StartupTest, OtherRepliesStayOnline) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::vector<std::string> lines;
        const char* log_line;
    };
    // A reply counts as contact with the server if it parses as JSON, even with a 404 or the wrong
    // shape. The HTML page arrives with HTTP status 200 but is treated like no connection at all:
    // it logs status 0 and shows nothing after the opening lines.
    const Case cases[] = {
        {"not found", 404, "{}", opening_then({"status: Проверка обновлений недоступна"}),
         "[Launcher] Other error (status 404), continuing without update check"},
        {"not an object", 200, "[]", opening_then({"50%: Проверка обновлений недоступна"}),
         nullptr},
        {"not JSON is unreachable", 200, "<html>", kOpening, "(status: 0)"},
    };
    for (const Case& c : cases) {
        // Each case must find exactly one matching log line, so lines from the case before have to
        // go first.
        log().clear();
        server_.add_json(testing::kApiHost, kVersionPath, c.body, c.status);
        const StartupOutcome outcome = run_startup();
        // The expected outcome hangs on the case's name: renaming the "not JSON" case would make
        // the test expect Online for it.
        const bool offline = std::string_view(c.name).starts_with("not JSON");
        EXPECT_EQ(outcome.kind, offline ? Kind::Offline : Kind::Online) << c.name;
        EXPECT_EQ(splash_lines(drain()), c.lines) << c.name;
        if (c.log_line) {
            EXPECT_EQ(log().wait_for(c.log_line, 1).size(), 1u) << c.name;
        }
        if (!offline) {
            // Only the "[]" case really demands a contact time. For the 404 case the second
            // condition is already true.
            EXPECT_TRUE(core_->reconnect()->last_server_contact() || c.status != 200) << c.name;
        }
    }
}

TEST_F(StartupTest, DataDirectoryThatCannotBeMadeIsFatalAfterTheAlert) {
    stop_core();
    CoreConfig config = testing::test_core_config(home_.path(), {server_.connect_to()});
    // A regular file stands where a parent folder is needed, so creating "blocker/data" fails with
    // ENOTDIR, the "os error 20" expected below.
    zm_test::write_file(home_.path() / "blocker", "a file where a folder must go");
    config.dirs.data_dir = home_.path() / "blocker" / "data";
    start_core(std::move(config));

    auto future = core_->run_startup();
    // The alert has to be the very first event; a splash line sent before it would make the get_if
    // below return null.
    const auto alert_event = events_.recv_for(10s);
    ASSERT_TRUE(alert_event);
    const auto* alert = std::get_if<event::Alert>(&*alert_event);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "Критическая ошибка");
    EXPECT_EQ(alert->message, "Произошла ошибка при запуске лаунчера.");
    EXPECT_TRUE(alert->blocking);
    ASSERT_TRUE(alert->detail);
    EXPECT_TRUE(alert->detail->starts_with("Not a directory (os error 20)")) << *alert->detail;
    EXPECT_TRUE(alert->detail->ends_with("\n\nЛоги: ")) << "no log directory in tests";

    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(future.is_ready()) << "the check waits for the acknowledgement";
    // The id ties the acknowledgement to this alert, and only after it does the future resolve to
    // Failed.
    core_->acknowledge_alert(alert->id);
    const StartupOutcome outcome = testing::wait_future(std::move(future));
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.message, "Not a directory (os error 20)");
    EXPECT_TRUE(splash_lines(drain()).empty()) << "nothing else of the check runs";
    EXPECT_EQ(api_requests("/api/install"), 0);
}

// A launcher installed in the test's home, with tools that do nothing, and an
// installer for version 2.1.0 on the launcher API host.
class StartupUpdateTest : public StartupTest {
  protected:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kInstallerPath = "/downloads/Zelmora-Launcher-2.1.0.dmg";

    // The base SetUp has already started a core without these seams, so it is stopped and
    // replaced. The installer is registered on the server afterwards, before any test runs the
    // check.
    void SetUp() override {
        StartupTest::SetUp();
        stop_core();
        const fs::path executable =
            home_.path() / "Apps" / "Zelmora Launcher.app" / "Contents" / "MacOS" / "launcher";
        fs::create_directories(executable.parent_path());
        zm_test::write_file(executable, "old");
        CoreConfig config = testing::test_core_config(home_.path(), {server_.connect_to()});
        CoreSeams seams;
        seams.update_environment.executable = executable;
        seams.update_environment.pid = 99999999;  // gone: the update job does not wait
        seams.update_environment.tools.hdiutil = "/bin/false";
        start_core(std::move(config), std::move(seams));
        // Ends like a real disk image: a 512-byte trailer that begins with "koly" (4 + 508 bytes)
        // after 4096 bytes of filler, 4608 bytes in all.
        installer_ = std::string(4096, 'd') + "koly" + std::string(508, '\0');
        server_.add_file(testing::kApiHost, kInstallerPath, installer_);
    }

    // Publishes a version record whose hash matches installer_. The edit runs before signing, so
    // the signature covers the edited fields and a test can break one field without also breaking
    // the signature. An empty edit is allowed and skipped.
    void serve_record(const std::function<void(Json&)>& edit, bool sign = true) {
        Json record{
            {"version", "2.1.0"},
            {"downloadUrlMacOS", std::string("https://") + testing::kApiHost + kInstallerPath},
            {"sha256MacOS", zm_hash::digest::hash_bytes(installer_, zm_hash::HashKind::Sha256)}};
        if (edit) edit(record);
        if (sign) zm_test::Signer().sign_json(record);
        server_.add_json(testing::kApiHost, kVersionPath, record.dump());
    }

    std::string installer_;
};

TEST_F(StartupUpdateTest, SignedNewerVersionStartsTheUpdate) {
    serve_record({});
    const StartupOutcome outcome = run_startup();
    EXPECT_EQ(outcome.kind, Kind::UpdateStarted);
    EXPECT_EQ(outcome.quit_after, 1s);
    EXPECT_EQ(log().wait_for("[App] Update started, closing app...", 1).size(), 1u);
    const auto lines = splash_lines(drain());
    // Indexes 0 and 1 are the opening lines and 2 and 3 are checked below. At least six lines
    // means that at least one more came between the 40% line and the last one.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[2], "30%: Текущая версия: 2.0.0, доступна: 2.1.0");
    EXPECT_EQ(lines[3], "40%: Найдено обновление! Загрузка установщика...");
    EXPECT_EQ(lines.back(), "95%: Установщик загружен. Запуск...");
    EXPECT_EQ(api_requests(kInstallerPath), 1);
}

TEST_F(StartupUpdateTest, RefusedUpdateGoesOnOnlineWithoutAlert) {
    serve_record({}, /*sign=*/false);
    EXPECT_EQ(run_startup().kind, Kind::Online);
    const auto events = drain();
    EXPECT_EQ(count_of(11, events), 0u);
    EXPECT_EQ(splash_lines(events).back(), "status: Обновление отклонено: ответ не подписан");
}

TEST_F(StartupUpdateTest, FailingUpdateAlertsOnceThenGoesOnOnline) {
    const std::string url = std::string("http://") + testing::kApiHost + "/x.dmg";
    // The record is still signed after the edit, so the update gets past the signature check and
    // fails on the plain http address instead.
    serve_record([&](Json& r) { r["downloadUrlMacOS"] = url; });
    auto future = core_->run_startup();

    std::optional<event::Alert> alert;
    // Progress lines come before the alert and are dropped here. If no alert arrives within 10 s
    // of the last event, the loop ends and the assertion below fails.
    while (auto e = events_.recv_for(10s)) {
        if (auto* a = std::get_if<event::Alert>(&*e)) {
            alert = *a;
            break;
        }
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Ошибка обновления лаунчера");
    EXPECT_EQ(alert->message, "Произошла ошибка при проверке/скачивании обновления.");
    EXPECT_EQ(alert->detail, "Отказ в загрузке по небезопасному протоколу: " + url + "\n\nЛоги: ");
    EXPECT_TRUE(alert->blocking);
    EXPECT_EQ(log().wait_for("[App] Error in checkAndUpdateLauncher: ", 1).size(), 1u);
    core_->acknowledge_alert(alert->id);

    EXPECT_EQ(testing::wait_future(std::move(future)).kind, Kind::Online);
    // The loop above consumed everything up to the alert, so this holds only what followed the
    // acknowledgement: one status line and no second alert.
    const auto rest = drain();
    EXPECT_EQ(count_of(11, rest), 0u) << "exactly one alert";
    EXPECT_EQ(
        splash_lines(rest),
        std::vector<std::string>{"status: Ошибка проверки обновлений. Продолжение запуска..."});
}

}  // namespace
}  // namespace zm_core
