#pragma once
// Which page events deserve a desktop notification, and its one line: a job that
// completed, stopped on a fatal error, or waits for a Drive limit, only while the window
// is not in front and the person has not turned notifications off.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/bridge_error.h"

namespace carrowen::app {

struct Notice {
    std::string title;
    std::string text;  // one line
};

class TransferNotices {
public:
    // Follows every page event (also while the window is in front, so a fatal stop's
    // failed completion is told apart later) and gives the notice it calls for, if any.
    std::optional<Notice> on_page_event(std::string_view name, const std::vector<Json>& args, bool window_in_front,
                                        bool enabled);

private:
    // Directions whose fatal stop was told; their failed completion that follows is not.
    std::set<std::string> stopped_;
};

}  // namespace carrowen::app
