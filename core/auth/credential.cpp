/*
 * Keeps one set of OAuth tokens behind a mutex, renews the access token over HTTP and converts the
 * set to and from its saved JSON record. A renewal has two halves: request_refresh posts a form
 * built from a copy of the fields and returns the parsed answer, and apply writes that answer back
 * under the lock. Times are seconds since the Unix epoch, turned into UTC text by time_text and
 * read back by parse_expiry. An unknown expiry stays nullopt and makes expired() true, so such a
 * token does not count as valid.
 */
#include "core/auth/credential.h"

#include <cmath>
#include <cstdio>
#include <cctype>
#include <chrono>
#include <sstream>

#include "base/clock.h"
#include "core/http/server_json.h"

namespace carrowen::core::auth {
namespace {

// Whole seconds and microseconds of a time, rounded to the microsecond.
using seconds_type = std::chrono::seconds;

// The total is rounded before it is split, so a fraction close to one carries into the seconds:
// 1.9999996 becomes 2 and 0. Using floor keeps the microseconds from going negative before 1970:
// -0.5 becomes -1 and 500000.
std::pair<long long, long> split_time(double seconds) {
    const double micros_total = std::round(seconds * 1e6);
    auto whole = static_cast<long long>(std::floor(micros_total / 1e6));
    long micros = static_cast<long>(micros_total - static_cast<double>(whole) * 1e6);
    if (micros >= 1000000) {
        ++whole;
        micros -= 1000000;
    }
    return {whole, micros};
}

std::string time_text(double seconds, char separator) {
    using namespace std::chrono;
    const auto [whole, micros] = split_time(seconds);
    const sys_seconds at{seconds_type(whole)};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u%c%02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), separator,
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    std::string out = buffer;
    if (micros != 0) {
        std::snprintf(buffer, sizeof buffer, ".%06ld", micros);
        out += buffer;
    }
    return out + "Z";
}

std::string text_field(const nlohmann::json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "expires_in" may come as a number or as a text.
std::optional<double> expires_in(const nlohmann::json& answer) {
    const auto it = answer.find("expires_in");
    if (it == answer.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        try {
            // stod reads the leading number and throws when there is none or it is out of range;
            // the lifetime is then unknown, which does not fail the refresh.
            return std::stod(it->get<std::string>());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

Credential::Credential(CredentialData data) : data_(std::move(data)) {}

CredentialData Credential::data() const {
    std::lock_guard guard(lock_);
    return data_;
}

std::string Credential::access_token() const {
    std::lock_guard guard(lock_);
    return data_.token;
}

std::optional<double> Credential::expiry() const {
    std::lock_guard guard(lock_);
    return data_.expiry;
}

std::vector<std::string> Credential::scopes() const {
    std::lock_guard guard(lock_);
    return data_.scopes;
}

bool Credential::has_refresh_token() const {
    std::lock_guard guard(lock_);
    return !data_.refresh_token.empty();
}

bool Credential::expired() const {
    std::lock_guard guard(lock_);
    return !data_.expiry || clock::now() >= *data_.expiry - EXPIRY_MARGIN_SECONDS;
}

bool Credential::valid() const {
    {
        // The block gives the lock back before expired() takes it; std::mutex is not recursive, so
        // calling expired() with it held would deadlock.
        std::lock_guard guard(lock_);
        if (data_.token.empty()) return false;
    }
    return !expired();
}

void Credential::refresh(http::HttpSession& session) { apply(request_refresh(session)); }

RefreshedToken Credential::request_refresh(http::HttpSession& session) const {
    // Working on a copy means the lock is not held during the request, so readers do not wait for
    // the network.
    const CredentialData current = data();
    if (current.refresh_token.empty()) throw RefreshError("no refresh token");
    http::Request request;
    request.method = "POST";
    request.url = current.token_uri.empty() ? DEFAULT_TOKEN_URI : current.token_uri;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = http::form_encode({{"grant_type", "refresh_token"},
                                      {"refresh_token", current.refresh_token},
                                      {"client_id", current.client_id},
                                      {"client_secret", current.client_secret}});
    // Taken before the request goes out, so time spent on the way shortens the reckoned lifetime
    // instead of stretching it: asked at 1000 with expires_in 3600, the expiry is 4600 and
    // expired() turns true at 4540.
    const double asked_at = clock::now();
    const http::HttpResponse response = session.perform(request);
    const auto answer = http::parse_server_json_or_discarded(response.body);
    if (response.status != 200) {
        if (answer.is_object() && answer.contains("error")) {
            std::string message = answer["error"].is_string() ? answer["error"].get<std::string>() : "error";
            const std::string description = text_field(answer, "error_description");
            if (!description.empty()) message += ": " + description;
            throw RefreshError(message);
        }
        throw RefreshError("token endpoint answered HTTP " + std::to_string(response.status));
    }
    const std::string token = answer.is_object() ? text_field(answer, "access_token") : std::string();
    // Also stops an answer that is not a JSON object, so the lookups below can rely on one.
    if (token.empty()) throw RefreshError("token endpoint answered without an access token");

    RefreshedToken refreshed;
    refreshed.token = token;
    const auto lifetime = expires_in(answer);
    if (lifetime) refreshed.expiry = asked_at + *lifetime;
    refreshed.refresh_token = text_field(answer, "refresh_token");
    if (answer.contains("scope")) refreshed.scopes = scopes_from_json(answer["scope"]);
    return refreshed;
}

void Credential::apply(const RefreshedToken& refreshed) {
    std::lock_guard guard(lock_);
    // Token and expiry are replaced together, even by an unknown expiry, because the old expiry
    // described the old token. An empty refresh token or scope list means the answer gave none,
    // and storing it would lose the one held.
    data_.token = refreshed.token;
    data_.expiry = refreshed.expiry;
    if (!refreshed.refresh_token.empty()) data_.refresh_token = refreshed.refresh_token;
    if (!refreshed.scopes.empty()) data_.scopes = refreshed.scopes;
}

nlohmann::ordered_json Credential::to_authorized_user_json() const {
    // One copy under one lock, so the token and expiry written belong together; separate getters
    // could straddle an apply() on another thread.
    const CredentialData d = data();
    nlohmann::ordered_json out;
    out["token"] = d.token;
    out["refresh_token"] = d.refresh_token;
    out["token_uri"] = d.token_uri;
    out["client_id"] = d.client_id;
    out["client_secret"] = d.client_secret;
    out["scopes"] = d.scopes;
    if (d.expiry) out["expiry"] = expiry_file_text(*d.expiry);
    return out;
}

std::vector<std::string> scopes_from_json(const nlohmann::json& value) {
    std::vector<std::string> out;
    // A text such as "a b" becomes two entries. A value that is neither text nor array gives an
    // empty list, which apply and credential_from_authorized_user take as "not named".
    if (value.is_string()) {
        std::istringstream words(value.get<std::string>());
        for (std::string word; words >> word;) out.push_back(word);
    } else if (value.is_array()) {
        for (const auto& item : value)
            if (item.is_string() && !item.get<std::string>().empty()) out.push_back(item.get<std::string>());
    }
    return out;
}

CredentialData credential_from_authorized_user(const nlohmann::json& record,
                                               const std::vector<std::string>& scopes) {
    if (!record.is_object()) throw CredentialRecordError("the saved record is not a JSON object");
    CredentialData d;
    d.refresh_token = text_field(record, "refresh_token");
    d.client_id = text_field(record, "client_id");
    d.client_secret = text_field(record, "client_secret");
    // All missing names are gathered before throwing: a record with just a refresh_token reports
    // "client_id, client_secret". A field that is not a text counts as missing too, through
    // text_field.
    std::string missing;
    for (const auto& [name, value] : {std::pair{"refresh_token", &d.refresh_token},
                                      std::pair{"client_id", &d.client_id},
                                      std::pair{"client_secret", &d.client_secret}})
        if (value->empty()) missing += (missing.empty() ? "" : ", ") + std::string(name);
    if (!missing.empty())
        throw CredentialRecordError("The saved record is missing fields: " + missing);
    // An empty access token or an unreadable expiry does not refuse the record: valid() is then
    // false, and the refresh token can still fetch a new token.
    d.token = text_field(record, "token");
    d.token_uri = text_field(record, "token_uri");
    if (d.token_uri.empty()) d.token_uri = DEFAULT_TOKEN_URI;
    if (const std::string expiry = text_field(record, "expiry"); !expiry.empty()) d.expiry = parse_expiry(expiry);
    d.scopes = record.contains("scopes") ? scopes_from_json(record["scopes"]) : std::vector<std::string>{};
    if (d.scopes.empty()) d.scopes = scopes;
    return d;
}

std::string expiry_log_text(const std::optional<double>& expiry) {
    return expiry ? time_text(*expiry, ' ') : std::string("None");
}

std::string expiry_file_text(double expiry) { return time_text(expiry, 'T'); }

std::optional<double> parse_expiry(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    // "%*1[T ]" takes one T or space without storing it, and %n is not counted, so six means a
    // full match; consumed is then the offset just past the seconds.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6)
        return std::nullopt;
    double fraction = 0.0;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        // For a rest of ".25Z" digits stops at 3, "0.25" is converted and "Z" remains. The added
        // zero lets a lone point read as 0 instead of making stod throw.
        fraction = std::stod("0" + rest.substr(0, digits));
        rest = rest.substr(digits);
    }
    if (!(rest.empty() || rest == "Z")) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // A second of 60 passes and the sum below carries it over: 23:59:60 becomes midnight of the
    // next day. date.ok() refuses days the month does not have, such as 30 February.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const auto at = sys_days(date) + hours(hour) + minutes(minute) + seconds_type(second);
    return static_cast<double>(at.time_since_epoch().count()) + fraction;
}

}  // namespace carrowen::core::auth
