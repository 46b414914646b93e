#pragma once
// What a transfer job reports to and asks of the outside: the page and the history. The
// program passes adapters over the window and the history store, tests pass recorders.

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/stores/history_store.h"
#include "core/transfer/bandwidth_rule.h"
#include "core/transfer/job_report.h"
#include "core/stores/json_store.h"

namespace carrowen::core {

class TransferPage {
public:
    virtual ~TransferPage() = default;
    // A page event: its name and its arguments as a JSON array, in order.
    virtual void emit(std::string_view name, const Json& arguments) = 0;
    // The page's blocking yes/no question; waits for the person's answer until `stop`.
    // False for "no", for no window, for a failing dialog and after a stop: a page that
    // cannot ask answers "no", which never overwrites anything.
    virtual bool confirm(const std::string& /*question*/, std::stop_token /*stop*/) { return false; }
};

// The person's settings as they are when asked: the direction's section ("upload" or
// "download"), the general verifyFiles and how long a job may wait for the network.
class TransferSettings {
public:
    virtual ~TransferSettings() = default;
    virtual Json section() = 0;
    virtual bool verify_files() = 0;
    // Seconds a job waits for the network before it stops; none: as long as it takes.
    virtual std::optional<double> network_patience() { return std::nullopt; }
    // The direction's bandwidth limit and its hours; asked again while a job runs.
    virtual BandwidthRule bandwidth() { return {}; }
};

// Settings that stay as they were made, for the tools and drivers that run an engine alone.
class FixedTransferSettings : public TransferSettings {
public:
    explicit FixedTransferSettings(Json section = Json::object(), bool verify = true,
                                   std::optional<double> network_patience = std::nullopt)
        : section_(std::move(section)), verify_(verify), network_patience_(network_patience) {}
    Json section() override { return section_; }
    bool verify_files() override { return verify_; }
    std::optional<double> network_patience() override { return network_patience_; }
    BandwidthRule bandwidth() override {
        std::lock_guard guard(lock_);
        return bandwidth_;
    }
    // From any thread, also while a job runs.
    void set_bandwidth(BandwidthRule rule) {
        std::lock_guard guard(lock_);
        bandwidth_ = rule;
    }

private:
    Json section_;
    bool verify_;
    std::optional<double> network_patience_;
    std::mutex lock_;
    BandwidthRule bandwidth_;  // guarded by lock_
};

class TransferHistory {
public:
    virtual ~TransferHistory() = default;
    // False when the record could not be written.
    virtual bool add(const HistoryEntry& entry) = 0;
    // Keeps the job's verification report (before its record is added); the error text,
    // or none. A history of tools and tests that keep no reports drops it.
    virtual std::optional<std::string> add_report(const JobReport& /*report*/) { return std::nullopt; }
};

}  // namespace carrowen::core
