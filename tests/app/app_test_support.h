#pragma once
// Shared pieces of the shell tests: log capture, a recording window, stand-in engines.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/bridge_error.h"
#include "app/bridge/window_port.h"
#include "app/shell/transfer_engines.h"
#include "app_logger/logger.h"
#include "tests/support/log_capture.h"
#include "core/data_folder.h"
#include "tests/support/stand_in_opener.h"
#include "tests/support/temp_home.h"

namespace carrowen::app::test {

namespace fs = std::filesystem;
using app_logger::Level;

using carrowen::testing::LogLine;

// Every record of the log (area loggers hand theirs to the root's handlers), unscrubbed.
class LogCapture {
public:
    std::vector<LogLine> lines() const;
    // Messages of `logger` ("" for the root) at `level`.
    std::vector<std::string> messages(std::string_view logger, Level level) const;
    // Lines of the "api" logger, any level.
    std::vector<LogLine> api_lines() const;

private:
    carrowen::testing::ScopedCapture capture_;
};

// The main window as the bridge sees it: records scripts and answers dialogs as told.
class RecordingWindow : public WindowPort {
public:
    // Answers at once: the page ran it (with `truthy_answer`) or, with `script_fails`, not.
    void run_script(const std::string& script, ScriptAnswer answer, std::stop_token abandon = {}) override;
    std::optional<std::string> choose_folder(const std::string& start_folder) override;
    std::vector<std::string> choose_files(const std::string& start_folder) override;
    std::optional<std::string> choose_save_file(const std::string& suggested_path, const std::string& filter) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    void minimize() override { ++minimized; }
    void toggle_fullscreen() override { ++fullscreen_toggles; }
    void destroy() override;

    // What the window was asked.
    std::vector<std::string> scripts;
    std::vector<std::string> dialog_start_folders;
    std::vector<std::pair<std::string, std::string>> questions;
    int minimized = 0;
    int fullscreen_toggles = 0;
    int destroyed = 0;

    // How it answers.
    bool script_fails = false;
    bool truthy_answer = false;
    std::optional<std::string> folder_answer;
    std::vector<std::string> files_answer;
    std::optional<std::string> save_answer;
    std::vector<std::pair<std::string, std::string>> save_dialogs;  // suggested path, filter
    bool yes_no_answer = false;
    bool destroy_fails = false;
};

// A transfer engine that records its cancel calls into a shared journal.
class FakeEngine : public TransferEngine {
public:
    FakeEngine(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}
    bool is_active() const override { return active; }
    void cancel() override {
        journal_->push_back("cancel " + name_);
        active = false;
    }
    TransferMeter meter() const override { return {active, false, false, 0, 0}; }
    std::atomic<bool> active{false};

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};

using carrowen::testing::StandInOpener;

// A fresh HOME (so a fresh data folder) and a log capture per test.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() { core::reset_appdata_dir_for_tests(); }
    ~ShellTest() override { core::reset_appdata_dir_for_tests(); }

    carrowen::testing::ScopedHome home_;
    LogCapture log_;
};

}  // namespace carrowen::app::test
