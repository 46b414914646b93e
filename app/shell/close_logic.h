#pragma once
// Closing the main window, without Qt: the question asked on a native close during a
// transfer, the page's own close control, and what the shell knows of the engines and
// the dashboard client at that moment.

#include <atomic>
#include <functional>

#include "app/bridge/window_port.h"
#include "app/shell/transfer_engines.h"

namespace carrowen::app {

inline constexpr const char* CLOSE_QUESTION_TITLE = "Transfers in progress";
inline constexpr const char* CLOSE_QUESTION_TEXT =
    "Uploads or downloads are still running. Close Carrowen anyway? "
    "Partly downloaded files resume next time.";

// Once confirmed (the user agreed to close during a transfer, or the page closed the
// window), a native close never asks again in this run.
struct CloseState {
    std::atomic<bool> confirmed{false};
};
CloseState& close_state();

// The engines register here when they exist; until then nothing is active.
void set_transfer_engines(TransferEngines engines);
TransferEngines transfer_engines();

// The dashboard client's stop, registered at start-up when the build has a dashboard;
// close_window calls it before destroying the window. Empty: no dashboard client.
void set_dashboard_stop(std::function<void()> stop);

// Calls the registered stop, if any; a failure is logged as the ERROR "Error stopping
// server client: <error>" on the root logger. Used by close_window and at shut-down.
void stop_dashboard_client();

// The window's closing event; false vetoes the close. Never throws.
bool on_closing(WindowPort& window);

// The page's close control: asks nothing, cancels active transfers, stops the dashboard
// client and destroys the window.
void close_window();

}  // namespace carrowen::app
