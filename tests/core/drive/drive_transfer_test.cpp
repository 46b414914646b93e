// DriveTransfer against the fake Drive: ranges and exports into a sink, and a resumable
// upload from its session to the finished file.

#include "core/drive/drive_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <future>
#include <sstream>
#include <utility>
#include <vector>

#include "base/named_thread.h"

#include "tests/fakes/export_formats.h"
#include "tests/fakes/fake_drive.h"
#include "tests/fakes/fake_oauth.h"
#include "tests/fakes/loopback_server.h"

namespace carrowen::core::drive {
namespace {

using fakes::FakeDrive;
using fakes::FakeOAuth;

// The i / 251 term shifts the 26-letter cycle by one letter every 251 bytes, so a block written at
// the wrong offset shows up in a comparison. Byte 251 is (1757 + 1) % 26 = 16, 'q', where i * 7
// alone would give 15, 'p'.
std::string pattern_bytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

// A body source over `bytes` starting at `offset`.
http::BodySource source_of(const std::string& bytes, std::uint64_t offset) {
    // The position sits behind a shared pointer, so copies of the source advance together instead
    // of each starting again at `offset`. The text itself is held by reference: the caller's
    // string must outlive every read.
    auto position = std::make_shared<std::uint64_t>(offset);
    return [&bytes, position](char* buffer, std::size_t capacity) {
        // The subtraction is unsigned, so `offset` must not pass the end of `bytes`. Once the
        // position reaches the end, n is 0 and the source keeps returning 0.
        const std::size_t n = std::min<std::uint64_t>(capacity, bytes.size() - *position);
        std::copy_n(bytes.data() + *position, n, buffer);
        *position += n;
        return n;
    };
}

// Each test gets its own pair of fake servers and one DriveTransfer aimed at them. Tests act
// through transfer_, then check what arrived through the request log and stored files of drive_.
class DriveTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        oauth_.start();
        drive_.start();
        token_ = oauth_.issue_tokens({fakes::SCOPE_DRIVE_READONLY, fakes::SCOPE_DRIVE_FILE}).access_token;
        // The transfer is built here and not as a plain member because it takes the base address
        // of the started server. The token callback reads token_ when it is called, not when the
        // transfer is built.
        transfer_.emplace(session_, [this] { return token_; }, drive_.base_url());
    }

    // The stored bytes are read straight from disk, without going through the download code.
    // Binary mode keeps line ends untouched. An unknown id throws from value(), and a file that
    // cannot be opened reads as an empty string.
    std::string disk_content(const std::string& id) {
        std::ifstream in(drive_.content_path(id).value(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // The order of these members matters: drive_ takes the address of oauth_, and transfer_ is
    // built from session_ and a callback that reads token_. Being declared last, transfer_ is
    // destroyed first.
    FakeOAuth oauth_;
    FakeDrive drive_{&oauth_};
    http::HttpSession session_;
    std::string token_;
    std::optional<DriveTransfer> transfer_;
};

TEST_F(DriveTransferTest, DownloadsTheRangeAskedIntoTheSink) {
    const std::string content = pattern_bytes(100'000);
    const auto id = drive_.add_file("a.bin", "root", content);
    struct Case {
        std::uint64_t first;
        std::optional<std::uint64_t> last;
        std::string range_header;
        std::uint64_t expected_last;
    };
    // Both ends of a range are inclusive, and no `last` means up to the end of the file. The third
    // case starts on the final byte, 99999 of 100000, and so expects exactly one byte.
    const Case cases[] = {
        {0, 99, "bytes=0-99", 99},
        {65'536, 99'999, "bytes=65536-99999", 99'999},
        {99'999, std::nullopt, "bytes=99999-", 99'999},
        {10, std::nullopt, "bytes=10-", 99'999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range_header);
        std::string received;
        const MediaResult result =
            transfer_->download(id, c.first, c.last, [&](std::string_view chunk) { received.append(chunk); }, {});
        EXPECT_EQ(result.status, 206);
        // The + 1 comes from the inclusive end: 0 to 99 is 99 - 0 + 1 = 100 bytes.
        EXPECT_EQ(received, content.substr(c.first, c.expected_last - c.first + 1));
        EXPECT_EQ(result.received, received.size());
        ASSERT_TRUE(result.content_range);
        EXPECT_EQ(result.content_range->first, c.first);
        EXPECT_EQ(result.content_range->last, c.expected_last);
        EXPECT_EQ(result.content_range->total, content.size());
        const auto sent = drive_.requests().back();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.path, "/drive/v3/files/" + id);
        EXPECT_EQ(sent.query, (Params{{"alt", "media"}, {"supportsAllDrives", "true"}}));
        EXPECT_EQ(sent.header("Range").value_or(""), c.range_header);
        EXPECT_EQ(sent.header("Authorization").value_or(""), "Bearer " + token_);
    }
}

TEST_F(DriveTransferTest, AServerThatIgnoresTheRangeShowsAsAWholeAnswer) {
    const std::string content = pattern_bytes(50'000);
    const auto id = drive_.add_file("a.bin", "root", content);
    // The fault is set before the call because it applies to the next request.
    drive_.fail_next(fakes::DriveFault::range_ignored());
    std::string received;
    std::vector<long> heads;
    const MediaResult result = transfer_->download(
        id, 1000, 1999,
        [&](std::string_view chunk) {
            // The caller learns the status before the first byte, in time to place it.
            EXPECT_EQ(heads, std::vector<long>{200});
            received.append(chunk);
        },
        {}, [&](long status) { heads.push_back(status); });
    // Asked for 1000 bytes from offset 1000, the caller gets all 50000 from offset 0. Only the 200
    // and the absent content range tell it so; writing these bytes at offset 1000 would corrupt
    // the target.
    EXPECT_EQ(result.status, 200);
    EXPECT_FALSE(result.content_range);
    EXPECT_EQ(received, content);
    // Still a single entry after the whole body: the status callback ran once, not once per chunk.
    EXPECT_EQ(heads, std::vector<long>{200});
}

// A download that Drive sends slowly ends as soon as another thread stops it, as a
// cancellation (never a DriveHttpError or TransportError that a retry loop would count).
TEST_F(DriveTransferTest, AStopEndsADownloadInFlight) {
    const auto id = drive_.add_file("a.bin", "root", pattern_bytes(1'000'000));
    drive_.fail_next(fakes::DriveFault::slow_body(30.0, 16 * 1024));
    std::stop_source stop;
    std::promise<void> first_piece;
    // The sink may run many times, but a promise accepts one value and throws on a second.
    // std::exchange returns the old flag, so only the first piece sets it.
    bool signalled = false;
    std::exception_ptr thrown;
    {
        // The thread's own stop token is left unnamed: the download watches `stop`, so the request
        // made below is what ends it.
        auto worker = start_named_thread("download-under-test", [&](std::stop_token) {
            try {
                transfer_->download(id, 0, std::nullopt, [&](std::string_view) {
                    if (!std::exchange(signalled, true)) first_piece.set_value();
                }, stop.get_token());
            } catch (...) {
                // The exception is kept so that the test thread can check its type after the
                // worker has ended.
                thrown = std::current_exception();
            }
        });
        // Waiting for a first piece makes sure that the stop meets a download already under way,
        // not one that has yet to start.
        first_piece.get_future().wait();
        stop.request_stop();
    }
    // Reading `thrown` without a lock relies on the worker having been joined when it left the
    // block above.
    ASSERT_TRUE(thrown);
    EXPECT_THROW(std::rethrow_exception(thrown), http::RequestCancelled);
}

TEST_F(DriveTransferTest, RefusedDownloadsAreDriveHttpErrorsAndReachNoSink) {
    const auto id = drive_.add_file("a.bin", "root", "0123456789");
    const auto document = drive_.add_workspace_file("Notes", "root", fakes::DOCUMENT_MIME);
    struct Case {
        std::string id;
        std::uint64_t first;
        long status;
    };
    // The file holds 10 bytes, offsets 0 to 9, so a start at 10 is just past the end and gives
    // 416. The Workspace document has no bytes of its own to download, only exports, hence 403.
    const Case cases[] = {{"missing-id", 0, 404}, {id, 10, 416}, {document, 0, 403}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " from " + std::to_string(c.first));
        bool sink_called = false;
        try {
            transfer_->download(c.id, c.first, std::nullopt, [&](std::string_view) { sink_called = true; }, {});
            ADD_FAILURE() << "no error";
        } catch (const DriveHttpError& e) {
            EXPECT_EQ(e.status(), c.status) << e.what();
        }
        // The body of an error answer must not reach the sink, where a caller would store it as
        // file content.
        EXPECT_FALSE(sink_called);
    }
}

TEST_F(DriveTransferTest, ExportsADocumentAndRefusesAnUnknownFormat) {
    const auto document = drive_.add_workspace_file("Notes", "root", fakes::DOCUMENT_MIME);
    std::string received;
    const MediaResult result =
        transfer_->export_file(document, fakes::PDF_MIME, [&](std::string_view chunk) { received.append(chunk); }, {});
    EXPECT_EQ(result.status, 200);
    EXPECT_FALSE(received.empty());
    EXPECT_EQ(result.received, received.size());
    // rfind with position 0 is a prefix test, which leaves room for parameters after the media
    // type.
    EXPECT_EQ(result.content_type.rfind(fakes::PDF_MIME, 0), 0u) << result.content_type;
    const auto sent = drive_.requests().back();
    EXPECT_EQ(sent.path, "/drive/v3/files/" + document + "/export");
    EXPECT_EQ(sent.value("mimeType"), fakes::PDF_MIME);

    EXPECT_THROW(transfer_->export_file(document, "application/x-unknown", [](std::string_view) {}, {}),
                 DriveHttpError);
}

TEST_F(DriveTransferTest, UploadsInChunksFollowingTheOffsetsDriveReports) {
    const std::string content = pattern_bytes(700'000);
    const Json metadata = {{"name", "up.bin"}, {"parents", {drive_.root_id()}}};
    const std::string session_url = transfer_->start_upload(metadata, content.size(), "application/octet-stream",
                                                            {{"fields", "id,name,size,md5Checksum"}}, {});
    const auto opened = drive_.requests().back();
    EXPECT_EQ(opened.method, "POST");
    EXPECT_EQ(opened.path, "/upload/drive/v3/files");
    EXPECT_EQ(opened.query, (Params{{"uploadType", "resumable"}, {"supportsAllDrives", "true"},
                                    {"fields", "id,name,size,md5Checksum"}}));
    EXPECT_EQ(opened.header("X-Upload-Content-Length").value_or(""), std::to_string(content.size()));
    EXPECT_EQ(opened.header("X-Upload-Content-Type").value_or(""), "application/octet-stream");
    EXPECT_EQ(Json::parse(opened.body), metadata);
    EXPECT_EQ(session_url.rfind(drive_.base_url() + "/", 0), 0u) << session_url;

    // Nothing stored yet: the 308 has no Range.
    UploadProgress progress = transfer_->query_upload(session_url, content.size(), {});
    EXPECT_EQ(progress.status, 308);
    EXPECT_FALSE(progress.complete);
    EXPECT_EQ(progress.next_offset, 0u);

    // 300000 bytes sent, only whole 256 KiB blocks kept: Drive asks again from 262144.
    progress = transfer_->send_chunk(session_url, 0, 300'000, content.size(), source_of(content, 0), {});
    EXPECT_EQ(progress.status, 308);
    EXPECT_EQ(progress.next_offset, 262'144u);
    EXPECT_EQ(drive_.requests().back().header("Content-Range").value_or(""), "bytes 0-299999/700000");
    // A status query moves nothing: it reports the same offset as the chunk before it, and its
    // Content-Range names only the total.
    EXPECT_EQ(transfer_->query_upload(session_url, content.size(), {}).next_offset, 262'144u);
    EXPECT_EQ(drive_.requests().back().header("Content-Range").value_or(""), "bytes */700000");

    // 700000 - 262144 = 437856 bytes remain. That includes the 37856 bytes already sent once but
    // not kept, so the new source must start at the reported offset and not at 300000.
    const std::uint64_t rest = content.size() - progress.next_offset;
    progress = transfer_->send_chunk(session_url, progress.next_offset, rest, content.size(),
                                     source_of(content, progress.next_offset), {});
    EXPECT_TRUE(progress.complete);
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(progress.file["name"], "up.bin");
    // Drive gives file sizes as JSON strings, so the comparison is with text, not a number.
    EXPECT_EQ(progress.file["size"], "700000");
    // Equal content shows that the two chunks meet at 262144 with no gap and no repeated bytes.
    EXPECT_EQ(disk_content(progress.file["id"].get<std::string>()), content);

    // A finished session answers a status query with the file again.
    const UploadProgress again = transfer_->query_upload(session_url, content.size(), {});
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.file["id"], progress.file["id"]);

    // Only the opening carries the account's token: the session address is its own credential.
    for (const auto& request : drive_.requests()) {
        if (request.path != "/upload/drive/v3/files") continue;
        // The opening and the session requests share one path and differ by method, so this checks
        // both directions: a POST must have the header, and any other method must not.
        EXPECT_EQ(request.header("Authorization").has_value(), request.method == "POST")
            << request.method << " " << request.header("Content-Range").value_or("");
    }
}

TEST_F(DriveTransferTest, AnEmptyFileFinishesWithAnEmptyChunk) {
    const std::string session_url =
        transfer_->start_upload({{"name", "empty.txt"}}, 0, "text/plain", {{"fields", "id,size"}}, {});
    // A chunk of length 0 has to work without reading from its source, which is empty here.
    const UploadProgress progress = transfer_->send_chunk(session_url, 0, 0, 0, {}, {});
    EXPECT_TRUE(progress.complete);
    EXPECT_EQ(progress.file["size"], "0");
    // An inclusive range cannot describe zero bytes, so the header takes the form with a star, as
    // in a status query.
    EXPECT_EQ(drive_.requests().back().header("Content-Range").value_or(""), "bytes */0");
}

TEST_F(DriveTransferTest, AnExpiredSessionIsADriveHttpError) {
    const std::string session_url = transfer_->start_upload({{"name", "x"}}, 10, "text/plain", {}, {});
    drive_.expire_upload_sessions();
    try {
        transfer_->query_upload(session_url, 10, {});
        ADD_FAILURE() << "no error";
    } catch (const DriveHttpError& e) {
        // The status has to survive in the exception: 404 lets a caller tell a lost session, which
        // needs a new upload, from a failure worth retrying.
        EXPECT_EQ(e.status(), 404);
    }
}

TEST_F(DriveTransferTest, AStoppedTokenEndsEveryCallBeforeItSends) {
    const auto id = drive_.add_file("a.bin", "root", "0123456789");
    std::stop_source stop;
    stop.request_stop();
    // The count is taken just before the calls, so that any request they send shows as a
    // difference at the end.
    const auto before = drive_.requests().size();
    EXPECT_THROW(transfer_->download(id, 0, std::nullopt, [](std::string_view) {}, stop.get_token()),
                 http::RequestCancelled);
    EXPECT_THROW(transfer_->export_file(id, fakes::PDF_MIME, [](std::string_view) {}, stop.get_token()),
                 http::RequestCancelled);
    EXPECT_THROW(transfer_->start_upload({{"name", "x"}}, 1, "text/plain", {}, stop.get_token()),
                 http::RequestCancelled);
    // No session was opened for this address. A call that did send something would be seen in the
    // request count.
    const std::string url = drive_.base_url() + "/upload/drive/v3/files?uploadType=resumable&upload_id=x";
    EXPECT_THROW(transfer_->send_chunk(url, 0, 10, 10, source_of("0123456789", 0), stop.get_token()),
                 http::RequestCancelled);
    EXPECT_THROW(transfer_->query_upload(url, 10, stop.get_token()), http::RequestCancelled);
    EXPECT_EQ(drive_.requests().size(), before);
}

// An id of dots alone stays one path segment: folded away, it would reach another endpoint.
TEST_F(DriveTransferTest, DotOnlyIdsStayTheirOwnPathSegment) {
    // If the last id were folded, "files/a/../b" would become "files/b" and reach a different
    // file. The fake holds none of these ids, so each call must fail, and the logged path shows
    // where it went.
    for (const std::string id : {".", "..", "...", "a/../b"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(transfer_->download(id, 0, std::nullopt, [](std::string_view) {}, {}), DriveHttpError);
        EXPECT_EQ(drive_.requests().back().path, "/drive/v3/files/" + id);
        EXPECT_THROW(transfer_->export_file(id, fakes::PDF_MIME, [](std::string_view) {}, {}), DriveHttpError);
        EXPECT_EQ(drive_.requests().back().path, "/drive/v3/files/" + id + "/export");
    }
}

// The session address receives the token with every chunk, so one that leads away from
// the API root is refused.
TEST(DriveTransferSessionTest, ASessionAddressOffTheApiRootIsRefused) {
    // The handler reads this variable by reference, so each case sets it before its call. Empty
    // means that the answer has no Location header at all.
    std::string location;
    fakes::LoopbackServer server("odd-upload");
    server.http().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        if (!location.empty()) res.set_header("Location", location);
    });
    server.start();
    http::HttpSession session;
    DriveTransfer transfer(session, [] { return std::string("t"); }, server.base_url());
    // In turn: no address, another loopback host, the right path on a foreign host, the right host
    // on the next port, and a path without a host. The last is refused too, so the address must be
    // absolute.
    const std::string elsewhere[] = {"", "http://127.0.0.2:9/upload?upload_id=x",
                                     "https://example.com/upload/drive/v3/files?upload_id=x",
                                     "http://127.0.0.1:" + std::to_string(server.port() + 1) + "/u",
                                     "/upload/drive/v3/files?upload_id=x"};
    for (const auto& address : elsewhere) {
        location = address;
        EXPECT_THROW(transfer.start_upload({{"name", "x"}}, 1, "text/plain", {}, {}), DriveResponseError) << address;
    }
    // The same server with an address under its own root is accepted and returned unchanged, which
    // shows that the refusals above came from the address alone.
    location = server.base_url() + "/upload/drive/v3/files?uploadType=resumable&upload_id=x";
    EXPECT_EQ(transfer.start_upload({{"name", "x"}}, 1, "text/plain", {}, {}), location);
}

// An offset the engine cannot read is an error, never a guess that would skip or repeat bytes.
TEST(DriveTransferSessionTest, AnUnreadableRangeIn308IsAnError) {
    std::optional<std::string> range;
    fakes::LoopbackServer server("odd-308");
    server.http().Put(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 308;
        if (range) res.set_header("Range", *range);
    });
    server.start();
    http::HttpSession session;
    DriveTransfer transfer(session, [] { return std::string("t"); }, server.base_url());
    const std::string url = server.base_url() + "/upload/drive/v3/files?upload_id=x";
    // The first range does not start at 0, so the stored bytes would not be a prefix of the file.
    // The others lack an end, lack the equals sign, or carry a trailing letter that a lenient
    // number parser would skip.
    for (const std::string bad : {"bytes=5-9", "bytes=0-", "bytes 0-9", "bytes=0-9x"}) {
        range = bad;
        EXPECT_THROW(transfer.query_upload(url, 100, {}), DriveResponseError) << bad;
    }
    // The end is inclusive: bytes 0 to 49 are 50 stored bytes, so sending goes on at offset 50.
    range = "bytes=0-49";
    EXPECT_EQ(transfer.query_upload(url, 100, {}).next_offset, 50u);
    // A missing header is not an unreadable one: it means that nothing is stored, and the upload
    // starts at 0.
    range.reset();
    EXPECT_EQ(transfer.query_upload(url, 100, {}).next_offset, 0u);
}

}  // namespace
}  // namespace carrowen::core::drive
