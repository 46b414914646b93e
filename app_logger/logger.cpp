/*
 * Keeps one process-wide tree: a root logger, area loggers below it and library loggers that stand
 * apart. Asking for a logger first runs the one-time set-up, which gives the root its file and
 * console handlers and installs the crash hooks. A logged message is checked against the logger's
 * level, turned into a record, formatted at most once and passed to the handlers of that logger
 * and its ancestors. One mutex covers set-up, another the logger maps, and each logger has its own
 * for its level and handlers.
 */
#include "app_logger/logger.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>

#include "app_logger/console_handler.h"
#include "app_logger/exception_text.h"
#include "app_logger/line_formatter.h"
#include "app_logger/rotating_file_handler.h"
#include "base/named_thread.h"
#include "platform_paths/platform_paths.h"

namespace carrowen::app_logger {
namespace {

// Owns every logger; loggers are never destroyed before the process ends, so references
// handed out stay valid.
struct Tree {
    // Guards the two maps; `file` is set under g_setup_lock instead.
    std::mutex lock;
    std::unique_ptr<Logger> root = std::make_unique<Logger>(ROOT_NAME, nullptr);
    // Keyed by the bare area, without the root's name. std::less<> lets find() take a string_view
    // without building a string.
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> children;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> libraries;
    std::shared_ptr<Handler> file;
    bool set_up = false;
};

Tree& tree() {
    // Leaked on purpose: threads may still log while static objects are destroyed.
    static Tree* t = new Tree;  // NOLINT(cppcoreguidelines-owning-memory)
    return *t;
}

// Where both are held, this lock is taken before Tree::lock; keep that order to avoid a deadlock.
std::mutex g_setup_lock;
std::terminate_handler g_previous_terminate = nullptr;

void log_uncaught_in_main() {
    // Null when terminate was called with no exception in flight; nothing is logged then.
    if (auto error = std::current_exception()) {
        try {
            tree().root->log(Level::Critical, "Uncaught exception", error);
        } catch (...) {
        }
    }
    // A terminate handler must not return, so abort() covers both a missing earlier handler and
    // one that comes back.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void install_crash_hooks() {
    set_uncaught_exception_handler([](const std::string& thread, std::exception_ptr error) {
        tree().root->log(Level::Critical,
                         "Uncaught exception in thread " + (thread.empty() ? "?" : thread), error);
    });
    g_previous_terminate = std::set_terminate(log_uncaught_in_main);
}

}  // namespace

const char* level_name(Level level) {
    switch (level) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warning: return "WARNING";
        case Level::Error: return "ERROR";
        case Level::Critical: return "CRITICAL";
    }
    return "INFO";
}

Logger::Logger(std::string name, Logger* parent)
    : name_(std::move(name)), parent_(parent) {
    // A logger without a parent has nobody to ask, so it starts with a level of its own; others
    // stay unset and follow their parent.
    if (!parent_) level_ = Level::Debug;
}

void Logger::set_level(Level level) {
    std::lock_guard guard(lock_);
    level_ = level;
}

Level Logger::level() const {
    {
        std::lock_guard guard(lock_);
        if (level_) return *level_;
    }
    // The own lock is released by now, so the walk up holds one logger's lock at a time.
    return parent_ ? parent_->level() : Level::Debug;
}

bool Logger::enabled(Level level) const { return level >= this->level(); }

void Logger::add_handler(std::shared_ptr<Handler> handler) {
    std::lock_guard guard(lock_);
    handlers_.push_back(std::move(handler));
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
    std::lock_guard guard(lock_);
    std::erase(handlers_, handler);
}

void Logger::clear_handlers() {
    std::lock_guard guard(lock_);
    handlers_.clear();
}

// Returns a copy so that emit() runs without the logger's lock; the shared pointers keep a handler
// alive even if it is removed meanwhile.
std::vector<std::shared_ptr<Handler>> Logger::handlers_snapshot() const {
    std::lock_guard guard(lock_);
    return handlers_;
}

void Logger::log(Level level, std::string_view message, std::exception_ptr error) {
    try {
        // Only this logger's effective level is tested, not its ancestors': an area set to Debug
        // under a root at Warning still reaches the root's handlers, which then apply their own
        // levels.
        if (!enabled(level)) return;
        Record record;
        record.level = level;
        record.logger_name = name_;
        record.thread_name = current_thread_name();
        record.time = std::chrono::system_clock::now();
        record.message = std::string(message);
        record.error = error;

        // Area loggers hand their records to the root logger's handlers.
        std::vector<std::shared_ptr<Handler>> handlers = handlers_snapshot();
        for (const Logger* up = parent_; up; up = up->parent_) {
            auto more = up->handlers_snapshot();
            handlers.insert(handlers.end(), more.begin(), more.end());
        }
        std::string entry;
        bool formatted = false;
        for (const auto& handler : handlers) {
            if (level < handler->level()) continue;
            // Formatting waits for the first handler that accepts the level, and the others share
            // the result. A Debug record passes the file handler but not the console, which starts
            // at Info.
            if (!formatted) {
                entry = RedactingFormatter::format(record);
                formatted = true;
            }
            handler->emit(record, entry);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "--- Logging error: %s (entry dropped)\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "--- Logging error (entry dropped)\n");
    }
}

void Logger::exception(std::string_view message) {
    // Outside a catch block current_exception() is null, and the entry is written without a trace.
    log(Level::Error, message, std::current_exception());
}

Logger& setup_logger(Level level) {
    std::lock_guard setup(g_setup_lock);
    Tree& t = tree();
    // The first call decides the level; later arguments are ignored. As get_logger() calls this
    // with the default Debug, a different level must be passed before the first logger is
    // requested.
    if (t.set_up) return *t.root;
    t.root->set_level(level);
    // set_up turns true only at the end, so a run that threw is repeated by the next call;
    // clearing keeps its handlers from being added twice.
    t.root->clear_handlers();
    std::filesystem::path log_path;
    try {
        log_path = platform_paths::get_log_file_path();
    } catch (const std::exception& e) {
        // The handler creates the folder itself at a later write, should it become possible.
        std::fprintf(stderr, "--- Logging error: no data folder: %s\n", e.what());
        log_path = platform_paths::get_config_dir() / "app.log";
    }
    t.file = std::make_shared<RotatingFileHandler>(log_path, MAX_LOG_SIZE);
    t.file->set_level(Level::Debug);
    t.root->add_handler(t.file);
    if (ConsoleHandler::console_available()) {
        auto console = std::make_shared<ConsoleHandler>();
        console->set_level(Level::Info);
        t.root->add_handler(std::move(console));
    }
    {
        std::lock_guard guard(t.lock);
        for (auto& [name, library] : t.libraries) {
            library->clear_handlers();
            if (t.file) library->add_handler(t.file);
        }
    }
    // Must run once only: a second set_terminate would return log_uncaught_in_main as the earlier
    // handler, and it would then call itself.
    install_crash_hooks();
    t.set_up = true;
    return *t.root;
}

Logger& get_logger(std::string_view area) {
    // Comes before t.lock is taken, because set-up locks that same non-recursive mutex.
    Logger& root = setup_logger();
    if (area.empty()) return root;
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    auto it = t.children.find(area);
    if (it == t.children.end()) {
        std::string name = std::string(ROOT_NAME) + "." + std::string(area);
        // The map owns the logger through a pointer, so the returned reference stays valid as more
        // areas are added.
        it = t.children.emplace(std::string(area), std::make_unique<Logger>(name, &root)).first;
    }
    return *it->second;
}

Logger& library_logger(std::string_view name) {
    setup_logger();
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    auto it = t.libraries.find(name);
    if (it == t.libraries.end()) {
        // With no parent, its records do not climb to the root's handlers and so miss the console;
        // the file handler has to be added directly.
        auto logger = std::make_unique<Logger>(std::string(name), nullptr);
        logger->set_level(Level::Warning);
        if (t.file) logger->add_handler(t.file);
        it = t.libraries.emplace(std::string(name), std::move(logger)).first;
    }
    return *it->second;
}

std::shared_ptr<Handler> file_handler() {
    Tree& t = tree();
    // Waits for a set-up in progress but does not start one.
    std::lock_guard guard(g_setup_lock);
    return t.file;
}

}  // namespace carrowen::app_logger
