/*
 * Checks which help page helpDocumentPath picks for a given program folder. Each case builds its
 * own temporary prefix, puts a file or a folder under the page's name, and compares the answer as
 * native text.
 */
#include "launch/helpdocument.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace kestrim;
using kestrim::test::TempDir;

TEST(HelpDocumentPath, BesideTheProgramFirstThenTheInstalledDataFolder)
{
    // Bits, so a case can combine them: FolderBeside | Data is 6. Beside and FolderBeside claim
    // the same name, so a case sets at most one.
    enum Where { Beside = 1, Data = 2, FolderBeside = 4 };
    struct Case {
        const char* name;
        int present;
        const char* expected; // under the prefix; empty for none
    };
#ifdef _WIN32
    // The document is installed beside the program: there is no data folder.
    const char* const inData = "";
#else
    const char* const inData = "share/kestrim/Kestrimhelp.htm";
#endif
    const Case cases[] = {
        {"beside only", Beside, "bin/Kestrimhelp.htm"},
        {"data folder only", Data, inData},
        {"both", Beside | Data, "bin/Kestrimhelp.htm"},
        {"neither", 0, ""},
        {"a folder of that name beside", FolderBeside | Data, inData},
        {"only a folder of that name", FolderBeside, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir prefix;
        const Path bin = prefix.createDirectory("bin");
        // Made in every case, so "neither" lacks just the page, not its folder.
        prefix.createDirectory("share");
        prefix.createDirectory("share/kestrim");
        if (c.present & Beside)
            prefix.createFile("bin/Kestrimhelp.htm", "<p>beside</p>");
        if (c.present & FolderBeside)
            prefix.createDirectory("bin/Kestrimhelp.htm");
        if (c.present & Data)
            prefix.createFile("share/kestrim/Kestrimhelp.htm", "<p>data</p>");
        // An empty expectation must stay an empty path, as joining it would give the prefix
        // itself. The separators matter because native() compares exact text.
        const Path expected = *c.expected ? (prefix / c.expected).make_preferred() : Path();
        EXPECT_EQ(helpDocumentPath(bin).native(), expected.native());
    }
}
