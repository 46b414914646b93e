// Downloads and exports: the download engine resumes with Range and must meet Drive's
// 206/200/416 answers and its refusals exactly.

#include "tests/fakes/content_digest.h"
#include "tests/fakes/export_formats.h"
#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

using Params = core::http::Params;

// These tests fetch file bytes and exports over HTTP and compare status, headers and body. media()
// turns a file request into a download by adding alt=media, while exports go through call() with a
// target type. Most tests are tables of cases run in a loop, so a new case is usually one more
// row. Where an error is expected the table gives its reason, and an empty reason stands for
// success.
class DriveMediaTest : public DriveTest {
protected:
    // Both parameter lists are taken by value, so adding alt here leaves the caller's case tables
    // unchanged. Calling it with only an id asks for the whole file.
    DriveAnswer media(const std::string& id, Params headers = {}, Params query = {}) {
        query.emplace_back("alt", "media");
        return call("GET", "/drive/v3/files/" + id, query, {}, std::move(headers));
    }
};

// A resuming client depends on the exact Content-Range, since it tells where the received bytes
// belong and how long the file is.
TEST_F(DriveMediaTest, RangesAnswer206OrTheWholeBodyOr416) {
    const auto digits = drive_.add_file("digits.txt", "root", "0123456789", "text/plain");
    const auto empty = drive_.add_file("empty", "root", "");
    // An empty range means that no Range header is sent; an empty content_range means that none is
    // expected back.
    struct Case {
        std::string id, range;
        long status;
        std::string body, content_range;
    };
    // Both ends of a range count. For ten bytes, "7-" runs to byte 9, "5-100" is cut to 5-9, "-3"
    // means the last three (10 - 3 = 7, so 7-9), and "0-0" is one byte. A start at 10 is already
    // past the end, hence 416 with the length after the slash. An empty file has no byte to offer,
    // so even "0-99" is 416.
    const Case cases[] = {
        {digits, "", 200, "0123456789", ""},
        {digits, "bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {digits, "bytes=7-", 206, "789", "bytes 7-9/10"},
        {digits, "bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {digits, "bytes=-3", 206, "789", "bytes 7-9/10"},
        {digits, "bytes=0-0", 206, "0", "bytes 0-0/10"},
        {digits, "bytes=10-12", 416, "", "bytes */10"},
        {empty, "", 200, "", ""},
        {empty, "bytes=0-99", 416, "", "bytes */0"},
    };
    for (const auto& c : cases) {
        Params headers;
        if (!c.range.empty()) headers.emplace_back("Range", c.range);
        const DriveAnswer answer = media(c.id, headers);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.raw.body, c.body) << c.range;
        EXPECT_EQ(answer.raw.header("Content-Range").value_or(""), c.content_range) << c.range;
        // Looking up a header yields one value and would hide a repeat, so the raw list is
        // counted. Two Content-Length headers can make a client reject or misread the body.
        const auto lengths = std::count_if(answer.raw.headers.begin(), answer.raw.headers.end(), [](const auto& h) {
            return core::http::header_name_equal(h.first, "Content-Length");
        });
        EXPECT_LE(lengths, 1) << c.range;
        // For a partial answer the length is that of the part sent, not of the file. A 416 is left
        // out of this check.
        if (c.status != 416) {
            EXPECT_EQ(answer.raw.header("Content-Length").value_or(""), std::to_string(c.body.size())) << c.range;
        }
    }
    EXPECT_EQ(media(digits).raw.header("Content-Type").value_or(""), "text/plain");
}

TEST_F(DriveMediaTest, LargeContentStreamsFromDiskIntact) {
    // The size is odd, so it is no multiple of any power-of-two block and the last read from disk
    // comes up short.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 5);
    const auto id = drive_.add_file("big.bin", "root", content);
    const DriveAnswer whole = media(id);
    EXPECT_EQ(whole.raw.body.size(), content.size());
    // Comparing digests keeps a failure message short, where comparing the strings would print
    // megabytes. The EXPECT_TRUE on the tail below serves the same end.
    EXPECT_EQ(md5_hex(whole.raw.body), md5_hex(content));
    // Resuming at 1 MiB must give the remaining 2 MiB and 17 bytes.
    const DriveAnswer tail = media(id, {{"Range", "bytes=1048576-"}});
    EXPECT_EQ(tail.status, 206);
    EXPECT_TRUE(tail.raw.body == content.substr(1048576));
}

TEST_F(DriveMediaTest, RefusesWhatHasNoBytesOrMayNotBeDownloaded) {
    const auto doc = drive_.add_workspace_file("Doc", "root", DOCUMENT_MIME);
    const auto folder = drive_.add_folder("F");
    const auto locked = drive_.add_file("locked.bin", "root", "x");
    drive_.set_capability(locked, "canDownload", false);
    const auto drive_id = drive_.add_shared_drive("Team");
    const auto in_drive = drive_.add_file("team.bin", drive_id, "t");
    // Documents and folders have no bytes to send, whereas the locked file has bytes but its
    // canDownload capability forbids sending them; the two reasons differ so that a client can
    // offer an export for the first. The last two rows differ only in supportsAllDrives.
    const std::tuple<std::string, Params, long, std::string> cases[] = {
        {doc, {}, 403, "fileNotDownloadable"},
        {folder, {}, 403, "fileNotDownloadable"},
        {locked, {}, 403, "cannotDownloadFile"},
        {in_drive, {}, 404, "notFound"},
        {in_drive, {{"supportsAllDrives", "true"}}, 200, ""},
    };
    for (const auto& [id, query, status, reason] : cases) {
        const DriveAnswer answer = media(id, {}, query);
        EXPECT_EQ(answer.status, status) << id;
        EXPECT_EQ(answer.reason(), reason) << id;
    }
    // The error points at the alt parameter: the document itself exists, but asking for its media
    // is what fails.
    EXPECT_EQ(media(doc).json["error"]["errors"][0]["location"], "alt");
}

TEST_F(DriveMediaTest, ExportsGiveRealFilesOfTheAskedType) {
    // The third member is how the body must begin. Word, Excel and PowerPoint files are ZIP
    // archives and share one signature; PNG and PDF have their own.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {DOCUMENT_MIME, DOCX_MIME, std::string("PK\x03\x04", 4)},
        {SPREADSHEET_MIME, XLSX_MIME, std::string("PK\x03\x04", 4)},
        {PRESENTATION_MIME, PPTX_MIME, std::string("PK\x03\x04", 4)},
        {DRAWING_MIME, PNG_MIME, "\x89PNG\r\n\x1a\n"},
        {PRESENTATION_MIME, PNG_MIME, "\x89PNG\r\n\x1a\n"},
        {DOCUMENT_MIME, PDF_MIME, "%PDF-"},
        {SPREADSHEET_MIME, "text/csv", "\"Sheet\""},
    };
    for (const auto& [source, target, magic] : cases) {
        // The spreadsheet is named "Sheet" because the CSV row expects the export to open with
        // that name in quotes.
        const auto id = drive_.add_workspace_file(source == SPREADSHEET_MIME ? "Sheet" : "Item", "root", source);
        const DriveAnswer answer = call("GET", "/drive/v3/files/" + id + "/export", {{"mimeType", target}});
        EXPECT_EQ(answer.status, 200) << target;
        EXPECT_EQ(answer.raw.header("Content-Type").value_or(""), target);
        EXPECT_EQ(answer.raw.body.substr(0, magic.size()), magic) << target;
        if (magic.rfind("PK", 0) == 0) {  // a whole ZIP: its end record closes the file
            // Without an archive comment a ZIP's end record is exactly 22 bytes, so its signature
            // must sit 22 bytes before the end. A cut-off archive, or one padded at the end, fails
            // here.
            EXPECT_EQ(answer.raw.body.substr(answer.raw.body.size() - 22, 4), std::string("PK\x05\x06", 4));
        }
    }
}

TEST_F(DriveMediaTest, ExportRefusalsAndTheSizeLimit) {
    const auto doc = drive_.add_workspace_file("Doc", "root", DOCUMENT_MIME);
    const auto binary = drive_.add_file("a.bin", "root", "a");
    // A type the document cannot be exported to and a missing type are both 400 but differ in
    // reason. A plain binary file is 403, as only Workspace items can be exported.
    const std::tuple<std::string, Params, long, std::string> cases[] = {
        {doc, {{"mimeType", PNG_MIME}}, 400, "badRequest"},
        {doc, {}, 400, "required"},
        {binary, {{"mimeType", PDF_MIME}}, 403, "fileNotExportable"},
        {"1NoSuchDocumentxxxxxxxxxxxxxxxxxx", {{"mimeType", PDF_MIME}}, 404, "notFound"},
    };
    for (const auto& [id, query, status, reason] : cases) {
        const DriveAnswer answer = call("GET", "/drive/v3/files/" + id + "/export", query);
        EXPECT_EQ(answer.status, status) << reason;
        EXPECT_EQ(answer.reason(), reason);
    }

    // A settable size: exactly that many bytes up to the limit, refused beyond it.
    for (const std::string target : {DOCX_MIME, PDF_MIME, "text/plain"}) {
        // Formats reach the set size in different ways, so an archive, a PDF and plain text are
        // each measured.
        drive_.set_export_size(doc, 200'000);
        EXPECT_EQ(call("GET", "/drive/v3/files/" + doc + "/export", {{"mimeType", target}}).raw.body.size(), 200'000u)
            << target;
    }
    // One byte over 10 MiB is refused. Raising export_limit to 20 MiB then lets the same document
    // through, which shows that the limit is read at request time and not fixed at start.
    drive_.set_export_size(doc, 10 * 1024 * 1024 + 1);
    const DriveAnswer too_large = call("GET", "/drive/v3/files/" + doc + "/export", {{"mimeType", DOCX_MIME}});
    EXPECT_EQ(too_large.status, 403);
    EXPECT_EQ(too_large.reason(), "exportSizeLimitExceeded");
    EXPECT_EQ(too_large.json["error"]["message"], "This file is too large to be exported.");
    drive_.configure([](FakeDriveOptions& options) { options.export_limit = 20 * 1024 * 1024; });
    EXPECT_EQ(call("GET", "/drive/v3/files/" + doc + "/export", {{"mimeType", PDF_MIME}}).status, 200);
}

}  // namespace
}  // namespace carrowen::fakes
