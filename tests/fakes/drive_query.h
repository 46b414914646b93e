#pragma once
// Drive's search query language (the `q` of files.list and drives.list), the subset the
// programs use: terms like `name contains 'x'`, `'<id>' in parents`, `trashed = false`,
// bare boolean fields, joined with and / or / not and parentheses ("and" binds tighter
// than "or"). Strings take single or double quotes with \' and \\ escapes. Anything Drive
// would refuse (unknown field, operator the field lacks, bad syntax), and parentheses or
// "not" nested more than 64 deep, is 400 "Invalid Value" at location q.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace carrowen::fakes {

// The item a query is evaluated against.
class QuerySubject {
public:
    virtual ~QuerySubject() = default;
    // Value of a text or time field ("" when the item has none).
    virtual std::string text(const std::string& field) const = 0;
    virtual bool flag(const std::string& field) const = 0;
    // `'<value>' in <collection>` (parents, owners, writers, readers).
    virtual bool in(const std::string& collection, const std::string& value) const = 0;
};

enum class QueryValue { text, time, flag, collection };

struct QueryField {
    QueryValue kind;
    std::set<std::string> operators;  // "=", "!=", "<", "contains", "in", ...
};
using QueryGrammar = std::map<std::string, QueryField>;

const QueryGrammar& files_query_grammar();
const QueryGrammar& drives_query_grammar();

struct QueryOptions {
    // Whether `name = 'x'` minds letter case (Drive's choice is unconfirmed).
    bool name_equals_case_sensitive = false;
};

class DriveQuery {
public:
    // Throws DriveApiError for text Drive would refuse. An empty text matches everything.
    static DriveQuery parse(std::string_view text, const QueryGrammar& grammar);

    bool matches(const QuerySubject& subject, const QueryOptions& options = {}) const;
    // Whether a term of the query is about `field`.
    bool mentions(const std::string& field) const;

    struct Node;

private:
    std::shared_ptr<const Node> root_;
};

// `name contains` as Drive documents it: every word of `needle` is a prefix of some word
// of `haystack`, words being split at anything but letters and digits, case ignored.
bool words_prefix_match(std::string_view haystack, std::string_view needle);

}  // namespace carrowen::fakes
