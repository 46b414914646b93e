#pragma once

namespace carrowen::app {

// Sends Qt's and the web engine's warnings into the log file under the library logger
// "qt" (scrubbed like every line); their debug and info chatter is dropped.
void route_qt_messages_to_log();

}  // namespace carrowen::app
