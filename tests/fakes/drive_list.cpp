/*
 * Answers file and drive listings from a DriveState. The request's parameters are checked first,
 * then the stored items are shown to the parsed query through a QuerySubject adapter, the matches
 * are sorted, and page_of() cuts one page out of the ordered ids. No listing is kept between
 * calls: a page token stands for an offset tied to a fingerprint of the request, and the next call
 * filters and sorts everything again. FileOrder turns orderBy into a list of keys and compares two
 * records by them.
 */
#include "tests/fakes/drive_list.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "tests/fakes/drive_error.h"
#include "tests/fakes/page_token.h"
#include "tests/fakes/text_split.h"

namespace carrowen::fakes {
namespace {

constexpr int DEFAULT_FILES_PAGE = 100;
constexpr int MAX_FILES_PAGE = 1000;
constexpr int DEFAULT_DRIVES_PAGE = 10;
constexpr int MAX_DRIVES_PAGE = 100;

// What `q` sees of one file.
class FileSubject : public QuerySubject {
public:
    // Keeps references only, so the state and the record must outlive the subject; list_files()
    // builds one as a temporary for a single matches() call.
    FileSubject(const DriveState& state, const FileRecord& file) : state_(state), file_(file) {}

    std::string text(const std::string& field) const override {
        if (field == "name") return file_.name;
        // Full text covers the name and the description, not the stored content.
        if (field == "fullText") return file_.name + " " + file_.description;
        if (field == "mimeType") return file_.mime_type;
        if (field == "modifiedTime" || field == "viewedByMeTime") return file_.modified_time;
        if (field == "createdTime") return file_.created_time;
        // A file that is not shared has no such time and answers with an empty string.
        if (field == "sharedWithMeTime") return file_.shared_with_me ? file_.modified_time : "";
        if (field == "visibility") return "limited";
        if (field == "shortcutDetails.targetId") return file_.shortcut_target_id;
        return "";
    }

    bool flag(const std::string& field) const override {
        if (field == "trashed") return state_.trashed(file_);
        if (field == "starred") return file_.starred;
        if (field == "sharedWithMe") return file_.shared_with_me;
        return false;
    }

    bool in(const std::string& collection, const std::string& value) const override {
        if (collection == "parents") {
            const auto parents = state_.visible_parents(file_);
            return std::find(parents.begin(), parents.end(), state_.resolve(value)) != parents.end();
        }
        // "me" counts as a reader of every file, but belongs to other collections, such as writers
        // or owners, only when the file was not shared in. Values other than "me" never match.
        const bool mine = !state_.shared_in(file_);
        if (value == "me") return collection == "readers" || mine;
        return false;
    }

private:
    const DriveState& state_;
    const FileRecord& file_;
};

class DriveSubject : public QuerySubject {
public:
    explicit DriveSubject(const DriveRecord& drive) : drive_(drive) {}
    std::string text(const std::string& field) const override {
        if (field == "name") return drive_.name;
        if (field == "createdTime") return drive_.created_time;
        return "";
    }
    bool flag(const std::string& field) const override { return field == "hidden" && drive_.hidden; }
    bool in(const std::string&, const std::string&) const override { return false; }

private:
    const DriveRecord& drive_;
};

// The range check uses the endpoint's maximum and the configured cap is applied afterwards. With
// page_cap 3, pageSize=500 is accepted for files but yields pages of 3.
int page_size(const RecordedRequest& request, int fallback, int maximum, const ListSettings& settings) {
    int size = fallback;
    if (request.has("pageSize")) {
        const std::string text = request.value("pageSize");
        // Nine digits fit an int, so std::stoi cannot overflow below. The digits-only test also
        // refuses "-5" and "+5".
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            throw invalid_value("pageSize");
        }
        size = std::stoi(text);
        if (size < 1 || size > maximum) throw invalid_value("pageSize");
    }
    return settings.page_cap > 0 ? std::min(size, settings.page_cap) : size;
}

// Renamed parameters of older clients.
std::string param(const RecordedRequest& request, const std::string& name, const std::string& old_name) {
    // The current name wins whenever it is present; the old one is read only in its absence.
    return request.has(name) ? request.value(name) : request.value(old_name);
}

template <class Id>
ListPage page_of(const std::vector<Id>& ordered, const RecordedRequest& request, int size,
                 const std::string& fingerprint) {
    std::size_t offset = 0;
    if (request.has("pageToken")) offset = read_page_token(request.value("pageToken"), fingerprint);
    ListPage page;
    const std::size_t end = std::min(ordered.size(), offset + static_cast<std::size_t>(size));
    // The list may have shrunk since the token was issued. Clamping the start makes an offset past
    // the end give an empty last page instead of an out-of-range read.
    for (std::size_t i = std::min(offset, ordered.size()); i < end; ++i) page.ids.push_back(ordered[i]);
    // A token is issued only if items remain, so 20 ids at size 10 end with the second page and
    // not with an empty third.
    if (end < ordered.size()) page.next_page_token = make_page_token(end, fingerprint);
    return page;
}

int compare_times(const std::string& a, const std::string& b) { return a.compare(b); }  // same RFC 3339 layout

// Folds case byte by byte, so a multi-byte UTF-8 letter is not folded as one letter. If one string
// is a prefix of the other, the shorter sorts first: "abc" comes before "ABCD".
int compare_folded(const std::string& a, const std::string& b) {
    const auto fold = [](unsigned char c) { return std::tolower(c); };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = fold(static_cast<unsigned char>(a[i])) - fold(static_cast<unsigned char>(b[i]));
        if (d != 0) return d;
    }
    return static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size());
}

std::uint64_t quota_bytes(const FileRecord& file) { return is_google_type(file.mime_type) ? 0 : file.size; }

}  // namespace

// Each string has its own index because equal numbers may differ in length. For "a007b" and "a7c"
// both runs reduce to "7", i moves to 4 and j to 2, and then "b" against "c" decides.
int natural_compare(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Strips leading zeros. A run of zeros alone gives npos, which min() turns into the
            // full length, leaving an empty string that sorts below every other number.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare correctly as text. Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (const int d = na.compare(nb); d != 0) return d;
            i = ei;
            j = ej;
            continue;
        }
        const int d = std::tolower(static_cast<unsigned char>(a[i])) - std::tolower(static_cast<unsigned char>(b[j]));
        if (d != 0) return d;
        ++i;
        ++j;
    }
    // At least one string is used up here, and the one with characters left sorts later: "file"
    // before "file2". "a01" and "a1" compare equal.
    return static_cast<int>(a.size() - i > b.size() - j) - static_cast<int>(a.size() - i < b.size() - j);
}

// Each comma-separated item must be a known key, optionally followed by "asc" or "desc"; one bad
// item refuses the whole value. "name desc" becomes the key {"name", true}.
FileOrder::FileOrder(const std::string& order_by) {
    static const std::set<std::string> known = {"createdTime", "folder", "modifiedByMeTime", "modifiedTime",
                                                "name", "name_natural", "quotaBytesUsed", "recency",
                                                "sharedWithMeTime", "starred", "viewedByMeTime"};
    for (const auto& item : split_text(order_by, ',', true)) {
        const auto words = split_text(item, ' ');
        if (words.empty() || words.size() > 2 || !known.contains(words[0]) ||
            (words.size() == 2 && words[1] != "desc" && words[1] != "asc")) {
            throw invalid_value("orderBy");
        }
        keys_.push_back({words[0], words.size() == 2 && words[1] == "desc"});
    }
}

// The first key that tells the two records apart decides. If none does, the record's order field
// settles it, ascending even when the keys are descending. Equal records must give false both
// ways, as the standard sorts require a strict ordering.
bool FileOrder::before(const FileRecord& a, const FileRecord& b) const {
    for (const auto& key : keys_) {
        int d = 0;
        if (key.name == "folder") {
            // The operands are swapped compared with the other keys so that plain "folder" puts
            // folders first: a folder against a file gives 0 - 1 = -1.
            d = static_cast<int>(b.is_folder()) - static_cast<int>(a.is_folder());
        } else if (key.name == "name") {
            d = compare_folded(a.name, b.name);
        } else if (key.name == "name_natural") {
            d = natural_compare(a.name, b.name);
        } else if (key.name == "createdTime") {
            d = compare_times(a.created_time, b.created_time);
        } else if (key.name == "quotaBytesUsed") {
            // Two comparisons instead of a subtraction, because the sizes are unsigned and a
            // difference would wrap around.
            d = (quota_bytes(a) > quota_bytes(b)) - (quota_bytes(a) < quota_bytes(b));
        } else if (key.name == "starred") {
            d = static_cast<int>(a.starred) - static_cast<int>(b.starred);
        } else if (key.name == "sharedWithMeTime") {
            // Files not shared count as an empty time, so they come first ascending and last
            // descending.
            d = compare_times(a.shared_with_me ? a.modified_time : "", b.shared_with_me ? b.modified_time : "");
        } else {  // modifiedTime, modifiedByMeTime, viewedByMeTime, recency
            d = compare_times(a.modified_time, b.modified_time);
        }
        if (d != 0) return key.descending ? d > 0 : d < 0;
    }
    return a.order < b.order;
}

ListPage list_files(const DriveState& state, const RecordedRequest& request, const ListSettings& settings) {
    const DriveQuery query = DriveQuery::parse(request.value("q"), files_query_grammar());
    const std::string order_by = request.value("orderBy");
    // Tested before FileOrder is built, so a fullText query with an unknown sort key gets this
    // error and not the one for the key.
    if (!order_by.empty() && query.mentions("fullText")) {
        throw bad_request(
            "Sorting is not supported for queries with fullText terms. Results are always in descending relevance "
            "order.",
            "orderBy");
    }
    const FileOrder order(order_by);
    const int size = page_size(request, DEFAULT_FILES_PAGE, MAX_FILES_PAGE, settings);

    std::string corpora = param(request, "corpora", "corpus");
    if (corpora.empty()) corpora = "user";
    if (corpora != "user" && corpora != "domain" && corpora != "drive" && corpora != "allDrives") {
        throw invalid_value("corpora");
    }
    const std::string drive_id = param(request, "driveId", "teamDriveId");
    const bool all_drives = request.has("includeItemsFromAllDrives") ? request.flag("includeItemsFromAllDrives")
                                                                     : request.flag("includeTeamDriveItems");
    // Refuses both mismatches: corpora "drive" without an id, and an id with another corpora.
    if ((corpora == "drive") != !drive_id.empty()) {
        throw invalid_value("driveId", "The driveId parameter must be specified if and only if corpora is set to drive.");
    }
    if ((corpora == "drive" || corpora == "allDrives") && !all_drives) {
        throw invalid_value("includeItemsFromAllDrives",
                            "The includeItemsFromAllDrives parameter must be set to true when corpora is set to " +
                                corpora + ".");
    }
    if (corpora == "drive" && !state.drives.contains(drive_id)) throw drive_not_found(drive_id);
    std::string spaces = request.value("spaces");
    if (spaces.empty()) spaces = "drive";
    if (spaces != "drive" && spaces != "appDataFolder" && spaces != "drive,appDataFolder" && spaces != "photos") {
        throw invalid_value("spaces");
    }

    std::vector<const FileRecord*> matching;
    // True for "drive" and "drive,appDataFolder". The other two accepted values, "appDataFolder"
    // and "photos", give an empty listing.
    if (spaces.find("drive") != std::string::npos) {
        for (const auto& [id, file] : state.files) {
            if (file.hidden || state.is_top(file)) continue;
            const std::string drive = state.drive_of(file);
            // An empty drive means the file is in no shared drive. Corpora "drive" takes only
            // files of the requested drive; the others take files outside shared drives, plus
            // those inside when all_drives is set.
            const bool covered = corpora == "drive" ? drive == drive_id : (drive.empty() || all_drives);
            if (!covered) continue;
            if (query.matches(FileSubject(state, file), settings.query)) matching.push_back(&file);
        }
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [&](const FileRecord* a, const FileRecord* b) { return order.before(*a, *b); });
    std::vector<std::string> ids;
    ids.reserve(matching.size());
    for (const FileRecord* file : matching) ids.push_back(file->id);
    // Holds what decides the set of files and their order. pageSize is left out, so a client may
    // change it between pages. A new parameter that affects the result belongs here too, or an old
    // token would continue in a different list.
    const std::string fingerprint = "files|" + request.value("q") + "|" + order_by + "|" + corpora + "|" + drive_id +
                                    "|" + (all_drives ? "1" : "0") + "|" + spaces + "|" + settings.token_generation;
    return page_of(ids, request, size, fingerprint);
}

ListPage list_drives(const DriveState& state, const RecordedRequest& request, const ListSettings& settings) {
    const DriveQuery query = DriveQuery::parse(request.value("q"), drives_query_grammar());
    const int size = page_size(request, DEFAULT_DRIVES_PAGE, MAX_DRIVES_PAGE, settings);
    std::vector<const DriveRecord*> matching;
    for (const auto& [id, drive] : state.drives) {
        if (query.matches(DriveSubject(drive), settings.query)) matching.push_back(&drive);
    }
    // There is no orderBy for drives; the order field alone fixes the sequence.
    std::sort(matching.begin(), matching.end(),
              [](const DriveRecord* a, const DriveRecord* b) { return a->order < b->order; });
    std::vector<std::string> ids;
    for (const DriveRecord* drive : matching) ids.push_back(drive->id);
    // The "drives|" prefix keeps these fingerprints distinct from those of list_files().
    return page_of(ids, request, size, "drives|" + request.value("q") + "|" + settings.token_generation);
}

}  // namespace carrowen::fakes
