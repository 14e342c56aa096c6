#pragma once

// The stand-in game and fake Java executables, planted where a test wants them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zm_test::standin {

namespace fs = std::filesystem;

// The compiled stand-in game; its main class is StandInGame.
inline fs::path game_jar() {
    return ZM_TEST_STANDIN_JAR;
}

// The machine's own Java (17 on the build machine).
inline fs::path real_java() {
    return ZM_TEST_REAL_JAVA;
}

enum class FakeJava {
    Java21,          // "openjdk 21.0.5" on standard output
    Java22,          // "openjdk 22.0.1" on standard output
    Java17,          // "openjdk 17.0.15" on standard output
    StderrOnly21,    // the version on standard error only
    RejectsVersion,  // prints a version but exits with status 1
    Hang,            // never answers
    Wrapper21,       // answers --version with 21 and runs the real Java otherwise
};

inline std::string fake_java_script(FakeJava kind) {
    const std::string head = "#!/bin/sh\n";
    switch (kind) {
        case FakeJava::Java21:
            return head +
                   "echo 'openjdk 21.0.5 2024-10-15 LTS'\n"
                   "echo 'OpenJDK Runtime Environment (build 21.0.5+11-LTS)'\n";
        case FakeJava::Java22:
            return head + "echo 'openjdk 22.0.1 2024-04-16'\n";
        case FakeJava::Java17:
            return head + "echo 'openjdk 17.0.15 2025-04-15'\n";
        case FakeJava::StderrOnly21:
            return head + "echo 'openjdk 21.0.2 2024-01-16' >&2\n";
        case FakeJava::RejectsVersion:
            return head + "echo 'openjdk 21.0.5 2024-10-15'\nexit 1\n";
        case FakeJava::Hang:
            return head + "exec sleep 600\n";
        case FakeJava::Wrapper21:
            return head +
                   "if [ \"$1\" = \"--version\" ]; then\n"
                   "  echo 'openjdk 21.0.5 2024-10-15 LTS'\n"
                   "  exit 0\n"
                   "fi\n"
                   "exec '" +
                   real_java().string() + "' \"$@\"\n";
    }
    return head;
}

inline void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Writes an executable fake Java at `file`, creating its folders.
inline void plant_java(const fs::path& file, FakeJava kind) {
    write_text(file, fake_java_script(kind));
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Lays out a data directory whose client is the stand-in game, with an empty
// library folder and the Java the launch falls back to (a Java 21 wrapper).
inline void plant_game(const fs::path& data_dir) {
    fs::create_directories(data_dir / "client");
    fs::copy_file(game_jar(), data_dir / "client" / "client.jar",
                  fs::copy_options::overwrite_existing);
    write_text(data_dir / "client" / "version.json",
               R"({"id":"standin-1.0","jar":"standin","assets":"standin"})");
    fs::create_directories(data_dir / "libraries");
    fs::create_directories(data_dir / "natives");
    fs::create_directories(data_dir / "assets");
    plant_java(data_dir / "java" / "bin" / "java", FakeJava::Wrapper21);
}

// Chooses what the stand-in does when it next starts in `game_dir`.
inline void set_control(const fs::path& game_dir, const std::string& control) {
    write_text(game_dir / "standin-control.txt", control + "\n");
}

// Tells a stand-in that waits (modes wait, chatter, orphan) to end.
inline void stop(const fs::path& game_dir) {
    write_text(game_dir / "standin-stop", "");
}

// Waits for the record of a started stand-in; empty when none came in time.
inline std::string wait_for_record(const fs::path& game_dir,
                                   std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const fs::path file = game_dir / "standin-record.json";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            std::ifstream in(file, std::ios::binary);
            return {std::istreambuf_iterator<char>(in), {}};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

}  // namespace zm_test::standin
