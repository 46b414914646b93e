#include "app_logger/scrubbing.h"
namespace carrowen::app_logger {
std::string redact(std::string_view text) { return std::string(text); }
std::string mask(std::string_view text) { return std::string(text); }
std::string scrub(std::string_view text) { return redact(mask(text)); }
}  // namespace carrowen::app_logger
