#pragma once
// files.list and drives.list over the store: which items a listing covers (corpora,
// shared drives, the account's visibility), the query, orderBy and paging.

#include <string>
#include <vector>

#include "tests/fakes/drive_query.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/recorded_request.h"

namespace carrowen::fakes {

struct ListSettings {
    QueryOptions query;
    // Pages hold at most this many items whatever pageSize asks (0: no cap), as Drive's
    // "partial pages" may.
    int page_cap = 0;
    // Part of every page token's fingerprint; changing it invalidates issued tokens.
    std::string token_generation = "0";
};

struct ListPage {
    std::vector<std::string> ids;  // in answer order
    std::string next_page_token;   // "" on the last page
};

// Throws DriveApiError for parameters Drive refuses.
ListPage list_files(const DriveState& state, const RecordedRequest& request, const ListSettings& settings);
ListPage list_drives(const DriveState& state, const RecordedRequest& request, const ListSettings& settings);

// Item order for an orderBy value ("folder,modifiedTime desc,name"); throws DriveApiError
// (400 invalid, location orderBy) for keys Drive does not know.
class FileOrder {
public:
    explicit FileOrder(const std::string& order_by);
    bool before(const FileRecord& a, const FileRecord& b) const;

private:
    struct Key {
        std::string name;
        bool descending = false;
    };
    std::vector<Key> keys_;
};

// Drive's name_natural: runs of digits compare by value ("2" before "12"), case ignored.
int natural_compare(const std::string& a, const std::string& b);

}  // namespace carrowen::fakes
