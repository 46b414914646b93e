#include "app/bridge/operation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/bridge/operations.h"
#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

// Echoes the arguments it got after defaults were filled in.
Json echo(const Args& args) {
    // Starts as an empty list because a default Json is null: a call without arguments must echo
    // [] and not null.
    Json out = Json::array();
    for (std::size_t i = 0; i < args.size(); ++i) out.push_back(args.value(i));
    return out;
}

// The table entries declare no kinds. Each of these handlers asks for argument 0 as one kind, and
// that request is what turns a wrong value into a rejection.
Json wants_text(const Args& args) { return args.text(0); }
Json wants_boolean(const Args& args) { return args.boolean(0); }
Json wants_record(const Args& args) { return args.record(0); }
Json wants_list(const Args& args) { return args.list(0); }

class OperationTableTest : public ::testing::Test {
protected:
    // Each entry gives the name, the handler, the parameter names and the defaults. Defaults
    // belong to the last parameters: drive_list has five names and four defaults, so only kind is
    // required, and true goes with show_files.
    OperationTable table_{{
        {"drive_list", echo, {"kind", "folder_id", "page_token", "show_files", "search"},
         {nullptr, nullptr, true, nullptr}},
        {"no_args", echo, {}, {}},
        {"one_required", echo, {"value"}, {}},
        {"wants_text", wants_text, {"name"}, {}},
        {"wants_boolean", wants_boolean, {"flag"}, {}},
        {"wants_record", wants_record, {"values"}, {}},
        {"wants_list", wants_list, {"items"}, {}},
    }};
    LogCapture log_;
};

TEST_F(OperationTableTest, MissingTrailingArgumentsTakeTheDefaults) {
    // One of five arguments is given, so all four defaults follow it in order.
    EXPECT_EQ(table_.call("drive_list", Json::array({"root"})),
              Json::array({"root", nullptr, nullptr, true, nullptr}));
    // The given false must win over the default true; only search is still filled in.
    EXPECT_EQ(table_.call("drive_list", Json::array({"root", "f1", "t", false})),
              Json::array({"root", "f1", "t", false, nullptr}));
    // Null in place of the list counts as no arguments, whereas a record in that place is rejected
    // (see args_not_a_list below).
    EXPECT_EQ(table_.call("no_args", nullptr), Json::array());
}

// One rejected call. The label becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores; the message is compared in full.
struct BadCall {
    const char* label;
    const char* name;
    Json args;
    const char* message;
};

// Each case gets a fresh table and log capture, which is why the test can expect exactly one error
// line.
class BadCalls : public OperationTableTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadCalls, FailWithAClearMessageAndAreLogged) {
    try {
        table_.call(GetParam().name, GetParam().args);
        // FAIL returns from the test at once, so a call that wrongly succeeds is reported here and
        // the log checks below are skipped.
        FAIL() << "no error";
    } catch (const BridgeError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    // The rejection must reach the log as well as the caller, as a line that opens with the
    // operation's name and a bracket. The size is asserted first because errors[0] is read next.
    const auto errors = log_.messages("api", Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(std::string(GetParam().name) + "(")) << errors[0];
}

// The range in a count message comes from the declaration: drive_list takes 1 to 5, no_args just
// 0. The record {"value": 1} is refused although its key matches the parameter, since arguments go
// by position.
INSTANTIATE_TEST_SUITE_P(
    Checks, BadCalls,
    ::testing::Values(
        BadCall{"unknown", "no_such_op", Json::array(), "Unknown operation: no_such_op"},
        BadCall{"too_many_fixed", "no_args", Json::array({1}), "no_args takes 0 argument(s), 1 given"},
        BadCall{"too_many_optional", "drive_list", Json::array({1, 2, 3, 4, 5, 6}),
                "drive_list takes 1 to 5 argument(s), 6 given"},
        BadCall{"missing_required", "one_required", Json::array(),
                "one_required: missing required argument 'value'"},
        BadCall{"args_not_a_list", "one_required", Json{{"value", 1}},
                "one_required: the arguments must be a list"},
        BadCall{"text_expected", "wants_text", Json::array({5}),
                "wants_text: argument 'name' must be text, not a number"},
        BadCall{"boolean_expected", "wants_boolean", Json::array({"yes"}),
                "wants_boolean: argument 'flag' must be a boolean, not text"},
        BadCall{"record_expected", "wants_record", Json::array({Json::array()}),
                "wants_record: argument 'values' must be a record, not a list"},
        BadCall{"list_expected", "wants_list", Json::array({nullptr}),
                "wants_list: argument 'items' must be a list, not null"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(OperationTableDeclaration, RejectsDuplicatesAndSurplusDefaults) {
    // Both mistakes are caught while the table is being built, before any call: a name used twice,
    // and one default for an operation with no parameters.
    EXPECT_THROW(OperationTable({{"a", echo, {}, {}}, {"a", echo, {}, {}}}), BridgeError);
    EXPECT_THROW(OperationTable({{"a", echo, {}, {1}}}), BridgeError);
}

TEST(ProgramOperations, AreTheGeneralWindowDashboardStoreAccountDriveAndTransferOperations) {
    // Compared as a whole, order included, and the names are in alphabetical order. A new
    // operation has to be added here at its sorted place.
    const std::vector<std::string_view> expected = {
        "ack_duplicate_prompt",      "add_recent_drive_location",  "authenticate",
        "browse_local_files",        "browse_local_folder",        "cancel_download",
        "cancel_sign_in",
        "cancel_upload",             "clear_history",              "close_window",
        "drive_create_folder",       "drive_get_path",             "drive_list",
        "drive_resolve",             "estimate_download_targets",  "estimate_upload_targets",
        "get_app_info",              "get_auth_status",            "get_block_status",
        "get_config",
        "get_free_space",            "get_history",                "get_last_report",
        "get_log_folder",
        "get_recent_drive_locations", "get_reports",               "get_settings",
        "get_stats",
        "get_transfer_status",       "get_version",                "handle_optional_update",
        "log_client_events",
        "maximize_window",           "minimize_window",            "open_drive_item",
        "open_folder",               "open_history_item",          "open_log_folder",
        "open_report",               "parallel_transfer",
        "pause_download",            "pause_upload",               "resume_download",
        "resume_upload",             "save_config",                "save_report",
        "save_settings",
        "sign_out",                  "start_download",             "start_upload"};
    EXPECT_EQ(operation_names(), expected);
}

TEST(ProgramOperations, NamesAreLowerSnakeAndDefaultsAsTheIndexLists) {
    const std::regex lower_snake("[a-z]+(_[a-z]+)*");
    for (const auto& op : operation_table().operations()) {
        // regex_match must cover the whole name, so a digit, a capital or a leading, trailing or
        // doubled underscore fails.
        EXPECT_TRUE(std::regex_match(std::string(op.name), lower_snake)) << op.name;
    }
    const auto defaults = [](std::string_view name) {
        return Json(operation_table().find(name)->defaults);
    };
    EXPECT_EQ(defaults("browse_local_folder"), Json::array({"upload"}));
    EXPECT_EQ(defaults("open_drive_item"), Json::array({true}));
    EXPECT_EQ(defaults("clear_history"), Json::array({nullptr}));
    EXPECT_EQ(defaults("drive_list"), Json::array({nullptr, nullptr, true, nullptr}));
    EXPECT_EQ(defaults("start_upload"), Json::array({false}));
    EXPECT_EQ(defaults("start_download"), Json::array({false}));
    // Two required arguments plus the single default false checked above make three parameters in
    // all.
    EXPECT_EQ(operation_table().find("start_upload")->required_args(), 2u);
    EXPECT_EQ(operation_table().find("start_download")->required_args(), 2u);
    EXPECT_EQ(operation_table().find("estimate_download_targets")->required_args(), 2u);
    EXPECT_EQ(operation_table().find("drive_list")->required_args(), 1u);
    EXPECT_EQ(operation_table().find("open_drive_item")->required_args(), 1u);
    EXPECT_EQ(operation_table().find("save_settings")->required_args(), 1u);
}

// Every operation whose trailing arguments the page may leave out, called without them,
// with its answer.
struct LeftOut {
    const char* name;
    // Holds exactly the required arguments; the test checks the count, so a case can't pass by
    // supplying an optional one.
    Json args;
    Json answer;
};

class ProgramOperationCalls : public ShellTest {};

TEST_F(ProgramOperationCalls, LeftOutOptionalArgumentsAnswer) {
    // Without a connected account drive_list answers with this record instead of throwing, so the
    // page can tell from needsAuth what is wanted.
    const Json needs_auth = {
        {"success", false}, {"ok", false}, {"error", "Connect your Google account first"}, {"needsAuth", true}};
    const LeftOut cases[] = {
        {"add_recent_drive_location", Json::array(), Json::array()},
        {"browse_local_folder", Json::array(), nullptr},  // no window
        {"clear_history", Json::array(), true},
        {"drive_list", Json::array({"folder"}), needs_auth},
        {"get_free_space", Json::array(), nullptr},
        {"open_drive_item", Json::array({""}), false},
        {"start_download", Json::array({"", "folder"}),
         {{"error", "Add a Google Drive link or pick something from Drive"}}},
        {"start_upload", Json::array({"", "folder"}), {{"error", "Not found on this computer: "}}},
    };
    std::vector<std::string_view> covered;
    for (const auto& c : cases) {
        const Operation* op = operation_table().find(c.name);
        ASSERT_NE(op, nullptr) << c.name;
        EXPECT_EQ(c.args.size(), op->required_args()) << c.name;
        // Catching inside the loop ties a rejection to its operation and lets the remaining cases
        // run.
        try {
            EXPECT_EQ(call_operation(c.name, c.args), c.answer) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << " rejected: " << e.what();
        }
        covered.push_back(c.name);
    }
    // The check in the other direction: an operation that gains a default fails here until it has
    // a case above.
    for (const auto& op : operation_table().operations()) {
        if (op.defaults.empty()) continue;
        EXPECT_NE(std::find(covered.begin(), covered.end(), op.name), covered.end())
            << op.name << " has optional arguments but no case here";
    }
}

TEST_F(ProgramOperationCalls, MoreArgumentsThanTakenReject) {
    for (const auto& op : operation_table().operations()) {
        // One null more than the operation can take: three for open_drive_item, which has two
        // parameters. The loop also reaches close_window and sign_out, so it relies on the count
        // being refused before the handler runs.
        const Json args(std::vector<Json>(op.max_args() + 1, nullptr));
        EXPECT_THROW(call_operation(op.name, args), BridgeError) << op.name;
    }
}

TEST(ProgramOperations, ManifestListsParametersForThePage) {
    const Json manifest = operation_manifest();
    const auto it = std::find_if(manifest.begin(), manifest.end(),
                                 [](const Json& e) { return e["name"] == "open_drive_item"; });
    // Asserted because the next check dereferences the iterator.
    ASSERT_NE(it, manifest.end());
    // The whole entry is compared, so an added field would fail too. The page gets the number of
    // required arguments, here two parameters less one default, but not the default values.
    EXPECT_EQ(*it, (Json{{"name", "open_drive_item"},
                         {"params", Json::array({"item_id", "is_folder"})},
                         {"required", 1}}));
}

}  // namespace
}  // namespace carrowen::app::test
