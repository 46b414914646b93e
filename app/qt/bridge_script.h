#pragma once
// The script that gives the page `window.carrowen` before its own scripts run.

#include <QString>

namespace carrowen::app {

QString bridge_bootstrap_script();

}  // namespace carrowen::app
