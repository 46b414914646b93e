#pragma once
// Text forms of exceptions for log lines.

#include <exception>
#include <string>

namespace carrowen::app_logger {

// The short name of the error kind: our own errors' kind(), else the demangled type name
// without namespaces ("runtime_error", "filesystem_error").
std::string exception_kind(std::exception_ptr error);
// The exception's message (what()), or "unknown error".
std::string exception_message(std::exception_ptr error);
// A trace: where our own errors were raised, nested exceptions, then "<kind>: <message>".
std::string exception_trace(std::exception_ptr error);

}  // namespace carrowen::app_logger
