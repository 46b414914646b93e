#pragma once
// The final message of a transfer job, as its page events carry it: the test drivers wait
// for it and print it.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace carrowen::testing {

class JobCompletion {
public:
    // Takes onTransferComplete(direction, success, message); other events pass by.
    void record(std::string_view name, const nlohmann::ordered_json& arguments) {
        if (name != "onTransferComplete") return;
        std::lock_guard guard(lock_);
        result_ = {arguments[1].get<bool>(), arguments[2].get<std::string>()};
        done_.notify_all();
    }
    std::pair<bool, std::string> wait() {
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return result_.has_value(); });
        return *result_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<std::pair<bool, std::string>> result_;
};

}  // namespace carrowen::testing
