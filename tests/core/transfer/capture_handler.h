#pragma once
// The transfer tests' names for the shared log capture.

#include "tests/support/log_capture.h"

namespace carrowen::core::testing {

using CaptureHandler = carrowen::testing::RecordingHandler;
using ScopedCapture = carrowen::testing::ScopedCapture;

}  // namespace carrowen::core::testing
