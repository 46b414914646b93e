/*
 * Turns a stored std::exception_ptr into log text: a short kind, a message or a trace. The pointer
 * cannot be inspected directly, so the functions rethrow it and let the catch clauses pick the
 * wording, carrowen::Error first where its own kind is wanted. The trace recurses through nested
 * exceptions, appending to one string.
 */
#include "app_logger/exception_text.h"

// The compiler decides the name format, not the system: MinGW's GCC gives mangled names
// ("St13runtime_error") on Windows too; only MSVC gives readable ones.
#if defined(__GNUC__) && __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define CARROWEN_DEMANGLE 1
#endif

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/errors.h"

namespace carrowen::app_logger {
namespace {

std::string demangled_short(const std::type_info& type) {
#ifdef CARROWEN_DEMANGLE
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string full = (status == 0 && name) ? name.get() : type.name();
#else
    // MSVC names are readable already ("class carrowen::Error"); keep the last word.
    std::string full = type.name();
    if (const auto space = full.rfind(' '); space != std::string::npos) full.erase(0, space + 1);
#endif
    // Drop template arguments, then namespaces.
    if (const auto lt = full.find('<'); lt != std::string::npos) full.erase(lt);
    // Template arguments must be gone by now: "a::Box<b::Item>" has become "a::Box" and ends as
    // "Box"; uncut, it would end as "Item>".
    if (const auto colon = full.rfind("::"); colon != std::string::npos) full.erase(0, colon + 2);
    return full;
}

void append_trace(std::exception_ptr error, std::string& out, int depth) {
    try {
        std::rethrow_exception(error);
    } catch (const carrowen::Error& e) {
        out += "  File \"" + std::string(e.where().file_name()) + "\", line " +
               std::to_string(e.where().line()) + ", in " + e.where().function_name() + "\n";
        out += e.kind();
        out += ": ";
        out += e.what();
    } catch (const std::exception& e) {
        out += demangled_short(typeid(e));
        out += ": ";
        out += e.what();
    } catch (...) {
        out += "unknown exception";
    }
    // Checked after printing, with depth starting at 0, so at most ten exceptions are written: the
    // first and nine causes.
    if (depth > 8) return;
    // Causes chained with std::throw_with_nested come after their consequence.
    try {
        // Rethrown because one throw runs only one handler, while an error from
        // std::throw_with_nested matches both its own type and std::nested_exception.
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        // Null when std::throw_with_nested was called with no exception being handled.
        if (nested.nested_ptr()) {
            out += "\nCaused by:\n";
            append_trace(nested.nested_ptr(), out, depth + 1);
        }
    } catch (...) {
    }
}

}  // namespace

std::string exception_kind(std::exception_ptr error) {
    if (!error) return "None";
    try {
        std::rethrow_exception(error);
    } catch (const carrowen::Error& e) {
        return e.kind();
    } catch (const std::exception& e) {
        return demangled_short(typeid(e));
    } catch (...) {
        return "unknown";
    }
}

std::string exception_message(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string exception_trace(std::exception_ptr error) {
    std::string out = "Traceback (most recent call last):\n";
    append_trace(error, out, 0);
    return out;
}

}  // namespace carrowen::app_logger
