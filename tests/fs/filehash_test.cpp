/*
 * Checks HashFileData on real files in a temporary folder: the digest it returns, the byte count
 * it reports and the Failure it leaves when it cannot finish. Two tests step into a running read
 * through the global hook seams::beforeHashingPiece. They set it back to nullptr right after the
 * call, since the hook refers to locals of the test and would otherwise be left set for later
 * tests. A missing digest does not by itself mean an error, so the failure is looked at as well.
 */
#include "fs/filehash.h"

#include "seams/seams.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace kestrim;
using kestrim::test::TempDir;

namespace {

std::string hex(const Sha256Digest& digest)
{
    std::string text;
    // Two digits and the terminating zero that snprintf writes; %02x keeps a leading zero, so the
    // byte 10 gives "0a".
    char pair[3];
    for (const std::uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

} // namespace

TEST(HashFileData, GivesTheSha256OfTheWholeDataAcrossPieces)
{
    // Digests from FIPS 180-2; a million "a" spans several pieces.
    const struct {
        const char* name;
        std::string data;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"million", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    TempDir dir;
    std::atomic<std::int64_t> bytes{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.createFile(c.name, c.data);
        Failure failure;
        // The counter is shared by the cases; starting again from zero makes the count compared
        // below that of this file alone: 0, 3, then 1000000.
        bytes = 0;
        const auto digest = HashFileData(dir / c.name, failure, {nullptr, &bytes});
        ASSERT_FALSE(failure) << failure.reason.message();
        ASSERT_TRUE(digest);
        EXPECT_EQ(hex(*digest), c.digest);
        EXPECT_EQ(bytes.load(), std::int64_t(c.data.size()));
    }
}

TEST(HashFileData, FileChangedWhileReadFails)
{
    TempDir dir;
    const Path file = dir.createFile("big", std::string(3 << 20, 'x'));
    int pieces = 0;
    // The file grows from 3145728 to 3145732 bytes on the second call only, once reading is under
    // way. The temporary stream closes at the end of its statement, so the added bytes are in the
    // file before hashing goes on. The test needs data of at least two pieces, or nothing would be
    // appended.
    seams::beforeHashingPiece = [&](const Path&, const std::atomic<bool>&) {
        if (++pieces == 2)
            std::ofstream(file, std::ios::app) << "more";
    };
    Failure failure;
    const auto digest = HashFileData(file, failure);
    seams::beforeHashingPiece = nullptr;
    EXPECT_FALSE(digest);
    EXPECT_EQ(failure.reason, make_error_code(FileErrc::SourceChanged));
    EXPECT_EQ(failure.step, Failure::Step::ReadContents);
    EXPECT_EQ(failure.path, file);
}

TEST(HashFileData, CancelStopsBetweenPieces)
{
    TempDir dir;
    const Path file = dir.createFile("big", std::string(3 << 20, 'x'));
    std::atomic<bool> cancelled{false};
    // The flag is still false when the call starts and is set from inside it, so this covers a
    // cancel during the read and not one made beforehand.
    seams::beforeHashingPiece = [&](const Path&, const std::atomic<bool>&) { cancelled = true; };
    Failure failure;
    const auto digest = HashFileData(file, failure, {&cancelled, nullptr});
    seams::beforeHashingPiece = nullptr;
    EXPECT_FALSE(digest);
    EXPECT_EQ(failure.reason, std::errc::operation_canceled);
}

TEST(HashFileData, MissingFileFails)
{
    TempDir dir;
    Failure failure;
    EXPECT_FALSE(HashFileData(dir / "none", failure));
    EXPECT_EQ(failure.reason, std::errc::no_such_file_or_directory);
    EXPECT_EQ(failure.path, dir / "none");
}

#ifndef _WIN32
TEST(HashFileData, LinksAndSpecialFiles)
{
    TempDir dir;
    dir.createFile("target", "abc");
    dir.createSymlink("link", "target");
    dir.createSymlink("nowhere", "missing");
    dir.createFifo("fifo");
    Failure failure;

    // A link to a file is followed; one that leads nowhere holds no data.
    const auto linked = HashFileData(dir / "link", failure);
    ASSERT_TRUE(linked);
    EXPECT_EQ(hex(*linked), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(HashFileData(dir / "nowhere", failure));
    // No digest and no failure together stand for a link that leads nowhere, unlike the missing
    // file in MissingFileFails, which does set a failure.
    EXPECT_FALSE(failure);

    // A FIFO is refused without waiting for a writer.
    EXPECT_FALSE(HashFileData(dir / "fifo", failure));
    EXPECT_EQ(failure.reason, make_error_code(FileErrc::NotRegularFile));
}

TEST(HashFileData, NeverReadsThroughALinkBeneathTheTop)
{
    TempDir dir;
    dir.createDirectory("top");
    dir.createDirectory("outside");
    dir.createFile("outside/secret", "abc");
    dir.createSymlink("top/sub", "../outside");
    Failure failure;
    // TreePath takes the top folder and the part beneath it separately. The link does lead to an
    // existing file, so following it would give a digest; the refusal comes from "sub" being a
    // link.
    EXPECT_FALSE(HashFileData(TreePath(dir / "top", Path("sub") / "secret"), failure));
    EXPECT_EQ(failure.reason, make_error_code(FileErrc::FolderBecameLink));
}
#endif
