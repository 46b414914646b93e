// The stand-in answers of development builds' dialogs: one line per dialog, in turn.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/dialog_answers.h"
#include "tests/support/temp_home.h"

namespace carrowen::app {
namespace {

using Paths = std::vector<std::string>;

TEST(DialogAnswers, EachDialogTakesTheNextLineUntilTheyRunOut) {
    testing::TempDir dir;
    const auto file = dir.path() / "answers.txt";
    std::ofstream(file) << "/home/ana/Trip\n/a b/x.txt\t/a b/y.txt\n\n/home/ana/Downloads\n";

    EXPECT_EQ(next_dialog_answer(file), Paths{"/home/ana/Trip"});
    EXPECT_EQ(next_dialog_answer(file), (Paths{"/a b/x.txt", "/a b/y.txt"})) << "paths with spaces, tab-separated";
    EXPECT_EQ(next_dialog_answer(file), Paths{}) << "an empty line is a cancelled dialog";
    EXPECT_EQ(next_dialog_answer(file), Paths{"/home/ana/Downloads"});
    EXPECT_EQ(next_dialog_answer(file), Paths{}) << "run out: cancelled, never the real dialog";
    // A missing file gives an empty list as well, not nullopt.
    EXPECT_EQ(next_dialog_answer(dir.path() / "missing.txt"), Paths{});
}

TEST(DialogAnswers, WithoutAnAnswersFileTheRealDialogShows) {
    EXPECT_EQ(next_dialog_answer(), std::nullopt);
}

}  // namespace
}  // namespace carrowen::app
