/*
 * Turns a search text into a tree of nodes and evaluates that tree against one subject at a time.
 * The text is cut into tokens, then a recursive descent parser builds the tree and checks each
 * term against the grammar as it reads it, so evaluation can rely on every field and operator
 * being allowed. Refusals are thrown while parsing, and no partly built query gets out. Once
 * built, the tree is only read, both for matching and for asking which fields a query is about.
 */
#include "tests/fakes/drive_query.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tests/fakes/drive_error.h"
#include "tests/fakes/drive_time.h"

namespace carrowen::fakes {

// One node of a parsed query. The all, any and negate kinds use only children, and negate has
// exactly one; a term uses the fields below instead. A node left at its defaults matches
// everything, which is how an empty query is represented.
struct DriveQuery::Node {
    enum class Kind { all, any, negate, term, everything };
    Kind kind = Kind::everything;
    std::vector<Node> children;
    // For terms:
    std::string field;
    // Selects how the term is evaluated and which of value, flag_value and time_value holds its
    // right-hand side.
    QueryValue value_kind = QueryValue::text;
    std::string op;
    std::string value;
    // True by default, so a bare boolean field needs no value filled in by the parser.
    bool flag_value = true;
    // Parsed once when the query is read, so matching many items converts only the items' own
    // times.
    std::int64_t time_value = 0;
};

namespace {

using Node = DriveQuery::Node;

// Being noreturn lets callers use it as the last statement of a branch and then go on as if the
// check had held.
[[noreturn]] void refuse() { throw invalid_value("q"); }

// Parentheses and "not" nest by recursion; deeper queries are refused rather than
// allowed to exhaust a serving thread's stack.
constexpr int MAX_NESTING = 64;

// Folds ASCII only and does not depend on the locale; bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Every byte from 0x80 up counts as part of a word, so a UTF-8 character is never split in the
// middle. Punctuation outside ASCII therefore joins words instead of separating them.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;  // letters outside ASCII
}

// Splits text into case-folded words for prefix matching. "Q3-Report_final" gives "q3", "report"
// and "final", since the hyphen and the underscore are both separators here.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (word_char(c)) {
            // Latin-1 capitals (UTF-8 C3 80..9E, but not the sign x) fold like ASCII ones.
            const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            // The small letter lies 0x20 above its capital in the second byte: C3 89 becomes C3
            // A9. Both bytes are consumed here, hence the extra step of i. The comparison with `=`
            // goes through lowered, which lacks this folding.
            if (static_cast<unsigned char>(c) == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
                current += c;
                current += static_cast<char>(next + 0x20);
                ++i;
                continue;
            }
            current += lower(c);
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // starts.
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// A lexical piece of the query. Keywords such as "and" or "contains" are plain words here; the
// parser tells them apart by position, so a quoted 'and' is never taken for an operator.
struct Token {
    enum class Type { word, string, op, open, close, end } type = Type::end;
    std::string text;
};

// Cuts the text into tokens and closes the list with one end token, which the parser relies on to
// look ahead without bounds checks. Characters that start no token, such as a comma outside
// quotes, refuse the query.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++pos;
        } else if (c == '(' || c == ')') {
            tokens.push_back({c == '(' ? Token::Type::open : Token::Type::close, std::string(1, c)});
            ++pos;
        } else if (c == '\'' || c == '"') {
            std::string value;
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                const char d = text[pos++];
                // A backslash takes the following character literally, whatever it is, so 'it\'s'
                // yields it's. A backslash at the very end has nothing to escape and is refused.
                if (d == '\\') {
                    if (pos >= text.size()) refuse();
                    value += text[pos++];
                } else if (d == c) {
                    closed = true;
                    break;
                } else {
                    value += d;
                }
            }
            if (!closed) refuse();
            tokens.push_back({Token::Type::string, std::move(value)});
        } else if (c == '=' || c == '!' || c == '<' || c == '>') {
            std::string op(1, c);
            ++pos;
            // Only !, < and > may take a following =, so "<=" is one token while "==" becomes two,
            // and the parser then refuses the second as a value.
            if (pos < text.size() && text[pos] == '=' && c != '=') op += text[pos++];
            if (op == "!") refuse();
            tokens.push_back({Token::Type::op, op});
        } else if (word_char(c) || c == '_' || c == '.') {
            // The dot belongs to the word so that shortcutDetails.targetId arrives as a single
            // field name.
            std::string word;
            while (pos < text.size() && (word_char(text[pos]) || text[pos] == '_' || text[pos] == '.')) {
                word += text[pos++];
            }
            tokens.push_back({Token::Type::word, std::move(word)});
        } else {
            refuse();
        }
    }
    tokens.push_back({Token::Type::end, {}});
    return tokens;
}

// Recursive descent over the tokens: parse_or calls parse_and, which calls parse_unary, which
// reaches terms or starts again inside parentheses. The token list must end with an end token, and
// the grammar is held by reference, so it must outlive the parser.
class Parser {
public:
    Parser(std::vector<Token> tokens, const QueryGrammar& grammar) : tokens_(std::move(tokens)), grammar_(grammar) {}

    Node parse() {
        Node root = parse_or();
        // Leftover tokens mean the query did not end where its grammar did, as in "starred)" or
        // two terms with no "and" between them.
        if (peek().type != Token::Type::end) refuse();
        return root;
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // The position stops at the end token, so reading past the end keeps returning it and the type
    // checks of the callers refuse the query.
    const Token& next() { return tokens_[pos_ == tokens_.size() - 1 ? pos_ : pos_++]; }
    // Keywords are matched without regard to case, whereas field names are looked up exactly as
    // written.
    bool keyword(const char* word) const {
        return peek().type == Token::Type::word && lowered(peek().text) == word;
    }

    Node parse_or() { return parse_joined("or", Node::Kind::any, &Parser::parse_and); }
    Node parse_and() { return parse_joined("and", Node::Kind::all, &Parser::parse_unary); }

    // operand (word operand)*, one node for the whole run.
    Node parse_joined(const char* word, Node::Kind kind, Node (Parser::*operand)()) {
        Node first = (this->*operand)();
        // A single operand is returned as it is, so no node with one child is made. For "a or b
        // and c" the result is any(a, all(b, c)).
        if (!keyword(word)) return first;
        Node joined;
        joined.kind = kind;
        joined.children.push_back(std::move(first));
        while (keyword(word)) {
            next();
            joined.children.push_back((this->*operand)());
        }
        return joined;
    }

    // "not" binds tighter than "and": "not a and b" reads as all(negate(a), b). Both nesting forms
    // hold a Nested while they recurse, so they share one depth limit.
    Node parse_unary() {
        if (keyword("not")) {
            next();
            const Nested nested(depth_);
            Node negate;
            negate.kind = Node::Kind::negate;
            negate.children.push_back(parse_unary());
            return negate;
        }
        if (peek().type == Token::Type::open) {
            next();
            const Nested nested(depth_);
            Node inner = parse_or();
            if (next().type != Token::Type::close) refuse();
            return inner;
        }
        return parse_term();
    }

    // One level deeper for as long as it lives.
    class Nested {
    public:
        explicit Nested(int& depth) : depth_(depth) {
            // Level 64 is still accepted and the 65th throws. The destructor does not run after
            // that throw, which does not matter because the whole parse is abandoned.
            if (++depth_ > MAX_NESTING) refuse();
        }
        ~Nested() { --depth_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        int& depth_;
    };

    const QueryField& field(const std::string& name) const {
        const auto found = grammar_.find(name);
        if (found == grammar_.end()) refuse();
        return found->second;
    }

    Node parse_term() {
        const Token first = next();
        Node term;
        term.kind = Node::Kind::term;
        if (first.type == Token::Type::string) {
            // '<value>' in <collection>
            if (!keyword("in")) refuse();
            next();
            const Token collection = next();
            if (collection.type != Token::Type::word) refuse();
            const QueryField& rule = field(collection.text);
            // Only collections may stand on the right of "in", so 'x' in name is refused even
            // though name is a known field.
            if (rule.kind != QueryValue::collection || !rule.operators.contains("in")) refuse();
            term.field = collection.text;
            term.value_kind = QueryValue::collection;
            term.op = "in";
            term.value = first.text;
            return term;
        }
        if (first.type != Token::Type::word) refuse();
        const QueryField& rule = field(first.text);
        term.field = first.text;
        term.value_kind = rule.kind;
        if (rule.kind == QueryValue::collection) refuse();  // `parents = 'x'` is not Drive's
        std::string op;
        if (peek().type == Token::Type::op) {
            op = next().text;
        } else if (keyword("contains") || keyword("has")) {
            op = lowered(next().text);
        } else {
            // A bare boolean field: "starred and ..." reads as "starred = true".
            if (rule.kind != QueryValue::flag) refuse();
            term.op = "=";
            return term;
        }
        // Checked against the field's own operators: name < 'x' is refused while createdTime <
        // '...' is accepted.
        if (!rule.operators.contains(op)) refuse();
        term.op = op;
        const Token value = next();
        if (rule.kind == QueryValue::flag) {
            const std::string word = lowered(value.text);
            // The type is checked along with the text, so a quoted 'true' is refused.
            if (value.type != Token::Type::word || (word != "true" && word != "false")) refuse();
            term.flag_value = word == "true";
            return term;
        }
        if (value.type != Token::Type::string) refuse();
        term.value = value.text;
        if (rule.kind == QueryValue::time) {
            const auto time = parse_drive_time(value.text);
            if (!time) refuse();
            term.time_value = *time;
        }
        return term;
    }

    std::vector<Token> tokens_;
    const QueryGrammar& grammar_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Expects one of the six ordering operators; anything not tested before the last line counts as
// ">=".
bool compare(std::int64_t a, const std::string& op, std::int64_t b) {
    if (op == "=") return a == b;
    if (op == "!=") return a != b;
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    return a >= b;
}

// Only name can ignore case, depending on the options; other text fields compare byte for byte.
bool text_equal(const std::string& field, const std::string& a, const std::string& b, const QueryOptions& options) {
    if (field == "name" && !options.name_equals_case_sensitive) return lowered(a) == lowered(b);
    return a == b;
}

bool evaluate_term(const Node& term, const QuerySubject& subject, const QueryOptions& options) {
    switch (term.value_kind) {
        case QueryValue::collection: return subject.in(term.field, term.value);
        // The inner comparison is kept for "=" and inverted for "!=". With starred != false on a
        // starred item, true == false gives false, the operator test gives false too, and the two
        // agree, so the item matches.
        case QueryValue::flag: return (subject.flag(term.field) == term.flag_value) == (term.op == "=");
        case QueryValue::time: {
            const auto own = parse_drive_time(subject.text(term.field));
            // An item whose time is missing or unreadable matches no time term, not even "!=".
            // Under "not" the same term does match it.
            return own && compare(*own, term.op, term.time_value);
        }
        case QueryValue::text: break;
    }
    const std::string own = subject.text(term.field);
    if (term.op == "contains") {
        // A MIME type is searched as a plain substring, so 'image/' finds image/png; splitting it
        // into words would lose the slash.
        if (term.field == "mimeType") return lowered(own).find(lowered(term.value)) != std::string::npos;
        return words_prefix_match(own, term.value);
    }
    const bool equal = text_equal(term.field, own, term.value, options);
    return term.op == "=" ? equal : !equal;
}

// Walks the tree recursively; the nesting limit applied while parsing bounds the depth. all and
// any stop at the first child that settles the answer.
bool evaluate(const Node& node, const QuerySubject& subject, const QueryOptions& options) {
    switch (node.kind) {
        case Node::Kind::everything: return true;
        case Node::Kind::term: return evaluate_term(node, subject, options);
        case Node::Kind::negate: return !evaluate(node.children.front(), subject, options);
        case Node::Kind::all:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](const Node& child) { return evaluate(child, subject, options); });
        case Node::Kind::any:
            return std::any_of(node.children.begin(), node.children.end(),
                               [&](const Node& child) { return evaluate(child, subject, options); });
    }
    return false;
}

// Operator sets shared by the grammars below, which copy them when first called.
const std::set<std::string> TEXT_OPS = {"=", "!=", "contains"};
const std::set<std::string> EQUALITY = {"=", "!="};
const std::set<std::string> ORDERING = {"=", "!=", "<", "<=", ">", ">="};
const std::set<std::string> IN = {"in"};

}  // namespace

// A field missing here, or an operator missing from its set, is refused by the parser. A new field
// also needs an answer from the subject's text, flag or in, according to its kind.
const QueryGrammar& files_query_grammar() {
    static const QueryGrammar grammar = {
        {"name", {QueryValue::text, TEXT_OPS}},
        {"fullText", {QueryValue::text, {"contains"}}},
        {"mimeType", {QueryValue::text, TEXT_OPS}},
        {"modifiedTime", {QueryValue::time, ORDERING}},
        {"createdTime", {QueryValue::time, ORDERING}},
        {"viewedByMeTime", {QueryValue::time, ORDERING}},
        {"sharedWithMeTime", {QueryValue::time, ORDERING}},
        {"trashed", {QueryValue::flag, EQUALITY}},
        {"starred", {QueryValue::flag, EQUALITY}},
        {"sharedWithMe", {QueryValue::flag, EQUALITY}},
        {"parents", {QueryValue::collection, IN}},
        {"owners", {QueryValue::collection, IN}},
        {"writers", {QueryValue::collection, IN}},
        {"readers", {QueryValue::collection, IN}},
        {"visibility", {QueryValue::text, EQUALITY}},
        {"shortcutDetails.targetId", {QueryValue::text, EQUALITY}},
    };
    return grammar;
}

const QueryGrammar& drives_query_grammar() {
    static const QueryGrammar grammar = {
        {"name", {QueryValue::text, TEXT_OPS}},
        {"createdTime", {QueryValue::time, ORDERING}},
        {"hidden", {QueryValue::flag, EQUALITY}},
    };
    return grammar;
}

DriveQuery DriveQuery::parse(std::string_view text, const QueryGrammar& grammar) {
    DriveQuery query;
    auto tokens = tokenize(text);
    // Only the end token is left when the text is empty or just white space, and a default node
    // matches everything.
    if (tokens.size() == 1) {
        query.root_ = std::make_shared<Node>();
    } else {
        query.root_ = std::make_shared<Node>(Parser(std::move(tokens), grammar).parse());
    }
    return query;
}

bool DriveQuery::matches(const QuerySubject& subject, const QueryOptions& options) const {
    // A default-constructed query has no root and matches everything, as an empty text does.
    return !root_ || evaluate(*root_, subject, options);
}

// Looks for a term on the field anywhere in the tree, even under "not", using its own stack
// instead of recursion. The null check covers a query without a root.
bool DriveQuery::mentions(const std::string& field) const {
    std::vector<const Node*> pending{root_.get()};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (node->kind == Node::Kind::term && node->field == field) return true;
        for (const auto& child : node->children) pending.push_back(&child);
    }
    return false;
}

// Word order and repetition do not matter: "rep ann" matches "Annual Report", while "port" does
// not, as no word starts with it. A needle without any words matches every haystack.
bool words_prefix_match(std::string_view haystack, std::string_view needle) {
    const auto own = words(haystack);
    for (const auto& wanted : words(needle)) {
        const bool found = std::any_of(own.begin(), own.end(),
                                       [&](const std::string& word) { return word.rfind(wanted, 0) == 0; });
        if (!found) return false;
    }
    return true;
}

}  // namespace carrowen::fakes
