/*
 * Checks that redact() replaces secrets in a log line with [REDACTED] and leaves the text around
 * them as it was, and that scrub() gives the combined result of mask() and redact(). The redact()
 * table needs no registration; the scrub() test registers a file name first.
 */
#include <gtest/gtest.h>

#include "app_logger/scrubbing.h"
#include "tests/app_logger/printable.h"

namespace carrowen::app_logger {
namespace {

struct RedactCase {
    std::string text;
    std::string expected;
};

// The text serves as the case's name, so it goes through printable(): "{'authorization'" is shown
// as "__authorization_" and the empty text as "(empty)".
void PrintTo(const RedactCase& c, std::ostream* os) { *os << test::printable(c.text); }

class Redact : public ::testing::TestWithParam<RedactCase> {};

// Comparing the whole line also catches a pattern that removes too much.
TEST_P(Redact, ReplacesSecretsOnly) { EXPECT_EQ(redact(GetParam().text), GetParam().expected); }

// Where a secret ends depends on the rule that finds it. An upload id stops at "&", while the
// unquoted value after ID_TOKEN= takes "&next" with it, and the one after my_access_token stops at
// the space. A prefix such as "ya29." stays only when the token stands free; after Bearer or a key
// name the whole value goes.
INSTANTIATE_TEST_SUITE_P(
    Table, Redact,
    ::testing::Values(
        // Vendor prefixes stay readable.
        RedactCase{"token ya29.a0AfH6SMB-x_y.z end", "token ya29.[REDACTED] end"},
        RedactCase{"refresh 1//0gAbCdEfGhIjKlMnOpQrStUv end", "refresh 1//[REDACTED] end"},
        RedactCase{"path a1//b and 1//tooShort19chars000", "path a1//b and 1//tooShort19chars000"},
        RedactCase{"secret GOCSPX-abc_DEF-123, ok", "secret GOCSPX-[REDACTED], ok"},
        // Upload session ids.
        RedactCase{"PUT /upload/drive/v3/files?uploadType=resumable&upload_id=ADPy-c.d_u9&x=1",
                   "PUT /upload/drive/v3/files?uploadType=resumable&upload_id=[REDACTED]&x=1"},
        RedactCase{"status 308, X-GUploader-UploadID=ABC123-x_y.z, range 0-1",
                   "status 308, X-GUploader-UploadID=[REDACTED], range 0-1"},
        // Authorization headers, any case and quoting.
        RedactCase{"Authorization: Bearer abc.def-ghi", "Authorization: Bearer [REDACTED]"},
        RedactCase{"{'authorization': 'Bearer ya29.xyz', 'x': 1}",
                   "{'authorization': 'Bearer [REDACTED]', 'x': 1}"},
        RedactCase{"AUTHORIZATION=bearer   tok,next", "AUTHORIZATION=bearer   [REDACTED],next"},
        // Key names, with or without quotes, anywhere in a word.
        RedactCase{R"({"access_token": "ya29.abc", "expires_in": 3599})",
                   R"({"access_token": "[REDACTED]", "expires_in": 3599})"},
        RedactCase{R"({"refresh_token":"1//0abcdefghijklmnopqrstuvwxyz"})",
                   R"({"refresh_token":"[REDACTED]"})"},
        RedactCase{"my_access_token: secretvalue more", "my_access_token: [REDACTED] more"},
        RedactCase{"ID_TOKEN=eyJhbGciOi.x.y&next", "ID_TOKEN=[REDACTED]"},
        RedactCase{R"("client_secret" = "GOCSPX-abc"})", R"("client_secret" = "[REDACTED]"})"},
        // Nothing secret: unchanged.
        RedactCase{"uploaded 3 files, upload_id missing, token expired",
                   "uploaded 3 files, upload_id missing, token expired"},
        RedactCase{"", ""}));

TEST(Scrub, MasksThenRedacts) {
    // A file name with a space and no folder matches none of the patterns, so it has to be
    // registered. The address in the same line is found by its form.
    sensitive({"Quarterly plan.xlsx"});
    const std::string line =
        "Uploading Quarterly plan.xlsx for ann@example.com with Authorization: Bearer ya29.tok";
    EXPECT_EQ(scrub(line), "Uploading " + label_for("Quarterly plan.xlsx") + " for " +
                               label_for("ann@example.com") +
                               " with Authorization: Bearer [REDACTED]");
}

}  // namespace
}  // namespace carrowen::app_logger
