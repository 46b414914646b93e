// The update side of the fake dashboard: the offer, and the file it points at, served
// whole, slowly, broken off half-way or not at all.
#include <algorithm>

#include "base/clock.h"
#include "tests/fakes/fake_dashboard.h"

namespace carrowen::fakes {

// Names match exactly, case included. An unknown or empty name gives nullopt, which the control
// route answers with 400, leaving the current mode in place.
std::optional<UpdateFileMode> update_file_mode_from_name(const std::string& name) {
    if (name == "normal") return UpdateFileMode::normal;
    if (name == "slow") return UpdateFileMode::slow;
    if (name == "broken") return UpdateFileMode::broken;
    if (name == "missing") return UpdateFileMode::missing;
    if (name == "announced_huge") return UpdateFileMode::announced_huge;
    return std::nullopt;
}

// Replaces the whole offer, so nothing carries over from the one before; nullopt withdraws it.
// serve_update_file() takes its file size from the same offer.
void FakeDashboard::offer_update(std::optional<UpdateOffer> offer) {
    std::lock_guard guard(lock_);
    offer_ = std::move(offer);
}

void FakeDashboard::set_update_file_mode(UpdateFileMode mode) {
    {
        std::lock_guard guard(lock_);
        file_mode_ = mode;
    }
    // Notified after the lock is released, so a woken transfer can take lock_ straight away.
    // Transfers already running keep the mode they copied at their start.
    changed_.notify_all();
}

// The bytes depend on name and size alone, so a test can call this again to check a download. For
// "a.zip" and 20 bytes the 13-character seed goes in twice, making 26, and the end is cut off.
std::string FakeDashboard::update_file_content(const std::string& name, std::size_t bytes) {
    std::string content;
    content.reserve(bytes);
    const std::string seed = "update " + name + "\n";
    while (content.size() < bytes) content += seed;
    content.resize(bytes);
    return content;
}

void FakeDashboard::add_update_routes() {
    auto& http = server_.http();
    http.Get(R"(/api/updates/([^/]+))", [this](const auto& req, auto& res) {
        // Recorded before the app id is checked, so refused requests show up in the record as
        // well.
        record(req);
        if (req.matches[1] != app_id_) {
            res.status = 404;
            res.set_content(R"({"error": "unknown app"})", "application/json");
            return;
        }
        if (misbehave(res)) return;
        res.set_content(update_answer(req).dump(), "application/json");
    });
    // The pattern sees the path without its query: the "?size=" that update_answer() appends does
    // not become part of the name, and the size served comes from the offer.
    http.Get(R"(/files/(.*))", [this](const auto& req, auto& res) {
        record(req);
        serve_update_file(req.matches[1], res);
    });
    // /hop/<n>/<name>: n more redirects, then the file.
    http.Get(R"(/hop/(\d+)/(.*))", [this](const auto& req, auto& res) {
        record(req);
        const int left = std::stoi(req.matches[1]);
        res.status = 302;
        // With n = 2 the client goes /hop/2/x, /hop/1/x, /files/x, which makes two redirects. 0 is
        // treated like 1, so the chain ends at the file.
        res.set_header("Location", left <= 1 ? "/files/" + std::string(req.matches[2])
                                             : "/hop/" + std::to_string(left - 1) + "/" + std::string(req.matches[2]));
    });
    http.Post("/control/offer-update", [this](const auto& req, auto& res) {
        UpdateOffer offer;
        offer.version = req.get_param_value("version");
        // A missing parameter reads as empty, so this catches both cases; the offer made earlier
        // stays as it was.
        if (offer.version.empty()) {
            res.status = 400;
            return;
        }
        offer.forced = req.get_param_value("forced") == "1" || req.get_param_value("forced") == "true";
        // Absent parameters leave the defaults of UpdateOffer. An empty name makes update_answer()
        // build one from platform and version.
        if (req.has_param("name")) offer.file_name = req.get_param_value("name");
        if (req.has_param("url")) offer.url = req.get_param_value("url");
        offer_update(offer);
        res.set_content("{}", "application/json");
    });
    http.Post("/control/withdraw-update", [this](const auto&, auto& res) {
        offer_update(std::nullopt);
        res.set_content("{}", "application/json");
    });
    http.Post("/control/update-file-mode", [this](const auto& req, auto& res) {
        const auto mode = update_file_mode_from_name(req.get_param_value("name"));
        if (!mode) {
            res.status = 400;
            return;
        }
        set_update_file_mode(*mode);
        res.set_content("{}", "application/json");
    });
}

nlohmann::json FakeDashboard::update_answer(const httplib::Request& req) {
    std::lock_guard guard(lock_);
    // Versions are compared as text for equality, not by order: a client at 2.0 is offered 1.0 as
    // an update.
    if (!offer_ || offer_->version == req.get_param_value("current_version")) return {{"update_available", false}};
    std::string name = offer_->file_name;
    if (name.empty()) {
        // Any platform other than "windows", a missing one included, gets the .zip name.
        name = req.get_param_value("platform") == "windows" ? "Carrowen-Setup-" + offer_->version + ".exe"
                                                            : "Carrowen-" + offer_->version + ".zip";
    }
    const std::string first = offer_->redirects > 0 ? "/hop/" + std::to_string(offer_->redirects) + "/" : "/files/";
    // An offer with its own url is passed on untouched; file name, redirects and size then play no
    // part in the address.
    const std::string url = offer_->url ? *offer_->url
                                        : server_.base_url() + first + name + "?size=" +
                                              std::to_string(offer_->file_bytes);
    return {{"update_available", true}, {"version", offer_->version}, {"url", url}, {"is_forced", offer_->forced}};
}

void FakeDashboard::serve_update_file(const std::string& name, httplib::Response& res) {
    UpdateFileMode mode;
    std::size_t bytes;
    double slow;
    {
        // Copied under the lock, so the transfer does not hold it while sending and later changes
        // leave this answer alone.
        std::lock_guard guard(lock_);
        mode = file_mode_;
        bytes = offer_ ? offer_->file_bytes : 256 * 1024;
        slow = slow_seconds_;
    }
    if (mode == UpdateFileMode::missing) {
        res.status = 404;
        res.set_content("not here", "text/plain");
        return;
    }
    if (mode == UpdateFileMode::announced_huge) {
        // The length is announced as 2 GiB, but one shared 1 MiB piece is sent over and over, so
        // memory use stays small. Closing the fake ends the transfer between two pieces.
        res.set_content_provider(2ull * 1024 * 1024 * 1024, "application/octet-stream",
                                 [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                     static const std::string piece(1024 * 1024, 'h');
                                     if (closing()) return false;
                                     return sink.write(piece.data(), std::min(length, piece.size()));
                                 });
        return;
    }
    // The provider runs after this function has returned, so it shares ownership of the content.
    auto content = std::make_shared<std::string>(update_file_content(name, bytes));
    // 256 KiB goes out in pieces of 32 KiB. Below 8 bytes the division gives 0, and a piece of 0
    // would never move the offset on; hence at least 1.
    const std::size_t piece = std::max<std::size_t>(1, bytes / 8);
    res.set_content_provider(
        content->size(), "application/octet-stream",
        [this, content, mode, piece, slow](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The full length has been announced by now, so the client sees a download that ends
            // early: of 256 KiB it gets four pieces, 128 KiB.
            if (mode == UpdateFileMode::broken && offset >= content->size() / 2) return false;
            // The first piece goes out at once and the pause comes before each later one: eight
            // pieces mean seven pauses. closing_ is part of the wait, so stopping the fake need
            // not sit through them.
            if (mode == UpdateFileMode::slow && offset > 0) {
                std::unique_lock guard(lock_);
                clock::wait_real(changed_, guard, slow, {}, [this] { return closing_; });
                if (closing_) return false;
            }
            const std::size_t length = std::min(piece, content->size() - offset);
            return sink.write(content->data() + offset, length);
        });
}

}  // namespace carrowen::fakes
