#pragma once
// The program's one log: named area loggers below the root logger "Carrowen", one
// rotating file app.log in the data folder, and INFO and above on the console when the
// process has one. Every finished line is scrubbed (mask, then redact) before any
// handler sees it. Logging never throws into the caller.

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carrowen::app_logger {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };
const char* level_name(Level level);

inline constexpr const char* ROOT_NAME = "Carrowen";
inline constexpr std::uintmax_t MAX_LOG_SIZE = 15 * 1024 * 1024;
inline constexpr int BACKUP_COUNT = 1;

struct Record {
    Level level = Level::Info;
    std::string logger_name;
    std::string thread_name;
    std::chrono::system_clock::time_point time;
    std::string message;
    std::exception_ptr error;  // the record's exception, written as a trace after the message
};

// An output. `emit` receives the scrubbed entry (no trailing line break, "\n" inside);
// each handler serialises its own writes.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void emit(const Record& record, const std::string& entry) = 0;
    Level level() const { return level_; }
    void set_level(Level level) { level_ = level; }

private:
    Level level_ = Level::Debug;
};

class Logger {
public:
    Logger(std::string name, Logger* parent);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& name() const { return name_; }
    void set_level(Level level);
    // The effective level: the logger's own, else the nearest ancestor's (DEBUG at the top).
    Level level() const;
    bool enabled(Level level) const;

    void add_handler(std::shared_ptr<Handler> handler);
    void remove_handler(const std::shared_ptr<Handler>& handler);
    void clear_handlers();

    void log(Level level, std::string_view message, std::exception_ptr error = nullptr);
    void debug(std::string_view message) { log(Level::Debug, message); }
    void info(std::string_view message) { log(Level::Info, message); }
    void warning(std::string_view message) { log(Level::Warning, message); }
    void error(std::string_view message) { log(Level::Error, message); }
    void critical(std::string_view message) { log(Level::Critical, message); }
    // ERROR with the exception being handled (call inside a catch block).
    void exception(std::string_view message);

private:
    std::vector<std::shared_ptr<Handler>> handlers_snapshot() const;

    std::string name_;
    Logger* parent_;
    mutable std::mutex lock_;
    std::optional<Level> level_;  // unset: follow the parent
    std::vector<std::shared_ptr<Handler>> handlers_;
};

// Sets the log up once (later calls return the same root logger).
Logger& setup_logger(Level level = Level::Debug);
// The root logger for an empty area, else "Carrowen.<area>". Sets the log up first.
Logger& get_logger(std::string_view area = {});
// A library's logger ("libcurl", "qt", ...): WARNING and above, file only, scrubbed.
Logger& library_logger(std::string_view name);

// The file handler of the log (null before set-up); tests use it to find the file.
std::shared_ptr<Handler> file_handler();

}  // namespace carrowen::app_logger
