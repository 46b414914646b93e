/*
 * Compiles regular expressions with PCRE2 and runs them for searching and replacing. A Pattern
 * owns its compiled code, while the match data, JIT stack and match context belong to the thread
 * and serve every pattern on it. The next match overwrites that state, so find() copies the
 * offsets into a Match before returning. replace_all() calls find() repeatedly and builds the new
 * text on the side.
 */
#include "app_logger/internal/pattern.h"

// Must precede the include: it makes the unsuffixed pcre2_ names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

#include "base/thread_objects.h"

namespace carrowen::app_logger::internal {
namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct ContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

// Matching state of one thread, shared by all patterns (they are never matched re-entrantly).
struct ThreadMatchState {
    // Holds four offset pairs, the whole match and three capture groups, so patterns must keep to
    // three groups.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data{
        pcre2_match_data_create(Match::MAX_GROUPS, nullptr)};
    // Declared before the context that points to it, so it is destroyed after it. It grows from 32
    // KiB to at most 1 MiB.
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack{
        pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr)};
    std::unique_ptr<pcre2_match_context, ContextDeleter> context{
        pcre2_match_context_create(nullptr)};

    ThreadMatchState() {
        if (!data || !stack || !context) throw std::bad_alloc();
        // With a null callback, PCRE2 takes the last argument as the stack itself.
        pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    }
};

// Kept by base/thread_objects, not as a thread_local with a destructor, which MinGW frees
// before it runs.
const char g_match_state_key = 0;

ThreadMatchState& thread_state() { return thread_objects::get<ThreadMatchState>(&g_match_state_key); }

}  // namespace

struct Pattern::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

Pattern::Pattern(std::string_view source, bool caseless) : code_(std::make_unique<Code>()) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (caseless) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                options, &error, &offset, nullptr);
    if (!code_->code) {
        throw std::logic_error("bad log pattern at " + std::to_string(offset) + ": " +
                               error_text(error));
    }
    // Without JIT (e.g. a platform that forbids it) the interpreter still gives the same
    // answers, only slower.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here because unique_ptr needs the complete Code type to delete it.
Pattern::~Pattern() = default;

std::optional<Match> Pattern::find(std::string_view subject, size_t from, bool anchored) const {
    // An offset equal to the size is allowed, so the end of the text can still be tested.
    if (from > subject.size()) return std::nullopt;
    ThreadMatchState& state = thread_state();
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), from, anchored ? PCRE2_ANCHORED : 0,
                               state.data.get(), state.context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error("log pattern failed: " + error_text(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data.get());
    Match match;
    for (size_t i = 0; i < Match::MAX_GROUPS; ++i) {
        // rc is one more than the highest group set, and lower groups may still be unset: (a)|(b)
        // on "b" gives rc 3, group 1 unset and group 2 at 0 to 1.
        const bool set = i < static_cast<size_t>(rc) && ovector[2 * i] != PCRE2_UNSET;
        match.begin[i] = set ? ovector[2 * i] : std::string_view::npos;
        match.end[i] = set ? ovector[2 * i + 1] : std::string_view::npos;
    }
    return match;
}

bool Pattern::replace_all(std::string& text, const Replacer& replacement) const {
    std::optional<Match> match = find(text);
    if (!match) return false;
    std::string out;
    out.reserve(text.size() + 32);
    size_t copied = 0;
    while (match) {
        out.append(text, copied, match->begin[0] - copied);
        // Offsets refer to the unchanged text. With "id=42;" matched at 3 to 5 and "X" appended
        // here, out goes from "id=" to "id=X", and the final append adds ";".
        replacement(text, *match, out);
        copied = match->end[0];
        // None of our patterns can match empty text; step on anyway rather than loop.
        size_t next = copied;
        if (match->size() == 0) {
            if (next >= text.size()) break;
            out += text[next];
            copied = ++next;
        }
        // Passes the whole text with an offset, not a suffix, so lookbehinds still see what
        // precedes `next` and \G matches there.
        match = find(text, next);
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
    return true;
}

}  // namespace carrowen::app_logger::internal
