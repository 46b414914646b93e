#pragma once
// The next file's upload session, opened while the current file's bytes are on their way.
// With one file at a time, a small file would otherwise cost two round trips (open the
// session, then send the bytes) with the line idle during the first; opened ahead, the
// session is ready when its file's turn comes.
//
// At most one session is opened ahead. It is journalled as any session is (a file of more
// than 0 bytes), so a crash keeps it; a session opened ahead and never used (the file was
// skipped, changed, or the job ended) is taken out of the journal again. An opening that
// fails is forgotten: the file's own turn opens the session as before and meets whatever
// the trouble was, with its retries and waits.
//
// Thread rule: open() and take() from the one worker; the opening runs on this object's
// own thread "upload-ahead", which the destructor stops and joins. No lock is held while a
// request is sent.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "app_logger/scrubbing.h"
#include "base/thread_group.h"
#include "upload_engine/ports.h"
#include "upload_engine/session_journal.h"

namespace carrowen::core {
class TransferJob;
}

namespace carrowen::upload {

// One session being opened ahead, or opened and not yet taken.
struct SessionOpening {
    SessionRequest request;
    std::string key;
    std::unique_ptr<app_logger::SensitiveHold> names;
    bool started = false;
    bool done = false;
    std::optional<std::string> url;
};

class SessionAhead {
public:
    // Opens a session; raises whatever opening a session raises.
    using Opener = std::function<std::string(const SessionRequest&)>;

    SessionAhead(core::TransferJob& job, SessionJournal& journal, Opener opener);
    // Stops an opening under way, joins the thread, and drops a session nobody took.
    ~SessionAhead();
    SessionAhead(const SessionAhead&) = delete;
    SessionAhead& operator=(const SessionAhead&) = delete;

    // Starts opening the session for `journal_key` (the names in `sensitive` stay scrubbed
    // meanwhile). A session opened ahead for another key and not taken is dropped; the same
    // key again changes nothing.
    void open(const SessionRequest& request, const std::string& journal_key, std::vector<std::string> sensitive);

    // The session opened ahead for `journal_key`, waiting for an opening under way; none
    // when there is none for that key or it failed. A session taken is the caller's (it is
    // in the journal when the file has bytes).
    std::optional<std::string> take(const std::string& journal_key);

private:
    void serve(std::stop_token stop);

    core::TransferJob& job_;
    SessionJournal& journal_;
    Opener opener_;
    std::mutex lock_;  // guards opening_
    std::condition_variable_any changed_;
    std::optional<SessionOpening> opening_;
    ThreadGroup thread_;  // last: stopped and joined before the members above go
};

}  // namespace carrowen::upload
