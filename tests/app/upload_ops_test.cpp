// The page's upload operations: their argument checks, what they hand the engine, and
// the engine's place among the shell's transfer engines.

#include <gtest/gtest.h>

#include <optional>

#include <fstream>

#include "app/bridge/operations.h"
#include "app/bridge/transfer_services.h"
#include "app/shell/close_logic.h"
#include "core/stores/config_store.h"
#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

// Calls the upload operations by name and checks how they answer bad arguments and an engine with
// nothing to do; no upload is ever started. The fixture only has to hold a TransferServices for
// the operations to work, and the last test finds its upload engine again through
// transfer_engines(). The home folder and the captured log come from ShellTest.
class UploadOps : public ShellTest {
protected:
    TransferServices services_;
};

TEST_F(UploadOps, StartChecksItsArgumentsBeforeAnythingElse) {
    const std::string file = (home_.path() / "a.txt").string();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // cases use it.
    std::ofstream(file) << "x";
    struct Case {
        Json args;
        Json answer;
    };
    // Each row has one bad argument: an empty path, a missing file, then a real file with an empty
    // folder id.
    const Case cases[] = {
        {Json::array({"", "1AbC"}), {{"error", "Not found on this computer: "}}},
        {Json::array({file + ".missing", "1AbC"}), {{"error", "Not found on this computer: " + file + ".missing"}}},
        {Json::array({file, ""}), {{"error", "Choose a Google Drive folder to upload into"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(call_operation("start_upload", c.args), c.answer) << c.args;
    // Refused before the destination is remembered.
    EXPECT_FALSE(core::get_config().contains("uploadDestination") &&
                 core::get_config()["uploadDestination"] != "");
}

TEST_F(UploadOps, RefusedPathsStayOutOfTheLogWhereverTheyLie) {
    // A path that does not exist is still the user's path, inside the home folder or not.
    const std::string name = "O'Neil \"Tax\" back\\slash Caf\u00e9 \U0001F4C1 2024";
    const std::string paths[] = {(home_.path() / name / "a.txt").string(), "/mnt/" + name, "/media/usb/" + name,
                                 "/tmp/" + name + "/b.bin"};
    for (const auto& path : paths) {
        // The page gets the full path back in its answer; only the log has to leave it out.
        EXPECT_EQ(call_operation("start_upload", Json::array({path, "1AbCdEfGhIjKlMnOp"})),
                  (Json{{"error", "Not found on this computer: " + path}}));
        call_operation("estimate_upload_targets", Json::array({Json::array({path})}));
    }
    const auto lines = log_.lines();
    for (const auto& line : lines) {
        EXPECT_EQ(line.entry.find(name), std::string::npos) << line.entry;
        // The id of the destination folder is kept out of the log too.
        EXPECT_EQ(line.entry.find("1AbCdEfGhIjKlMnOp"), std::string::npos) << line.entry;
    }
}

TEST_F(UploadOps, EstimateWantsAListAndCountsWhatItGets) {
    EXPECT_EQ(call_operation("estimate_upload_targets", Json::array({"not a list"})),
              (Json{{"success", false}, {"error", "local_paths must be a list"}}));
    // An empty list passes the check that refused the text above.
    const Json answer = call_operation("estimate_upload_targets", Json::array({Json::array()}));
    EXPECT_TRUE(answer.is_object()) << answer;
}

TEST_F(UploadOps, IdleEngineAnswersControlsAndIsRegisteredWithTheShell) {
    const TransferEngines engines = transfer_engines();
    ASSERT_NE(engines.upload, nullptr);
    EXPECT_FALSE(engines.any_active());
    // With nothing running, pause and resume have no effect and answer false, while cancelling and
    // acknowledging answer true.
    EXPECT_EQ(call_operation("pause_upload", Json::array()), false);
    EXPECT_EQ(call_operation("resume_upload", Json::array()), false);
    EXPECT_EQ(call_operation("cancel_upload", Json::array()), true);
    EXPECT_EQ(call_operation("ack_duplicate_prompt", Json::array()), true);
    set_transfer_engines({});
}

}  // namespace
}  // namespace carrowen::app::test
