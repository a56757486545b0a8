#include "fs/pathlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrim {
namespace {

using Texts = std::vector<Path>;

// Each path of the list, as its text reads.
Texts texts(const PathList& list)
{
    Texts out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace_back(Path::string_type(list.native(i)));
    return out;
}

// A list over a listing's names holds indices, and reads as the list of the
// same names as text; whatever is done to it, it stays the list it says.
TEST(PathList, NamesOfAListingByIndexReadAsTheirText)
{
    auto listing = std::make_shared<const std::vector<Path>>(
        std::vector<Path>{"a.txt", "b.txt", "long name of a file.txt"});
    PathList byIndex(listing);
    byIndex.pushIndex(2);
    byIndex.pushIndex(0);
    EXPECT_TRUE(byIndex.byIndex());
    EXPECT_EQ(texts(byIndex), (Texts{"long name of a file.txt", "a.txt"}));
    EXPECT_EQ(byIndex[1], Path("a.txt"));
    EXPECT_EQ(byIndex.characters(), std::string("long name of a file.txt" "a.txt").size());
    EXPECT_EQ(byIndex.native(1), Path("a.txt").native());
    EXPECT_EQ(byIndex, (PathList{"long name of a file.txt", "a.txt"}));
    EXPECT_NE(byIndex, (PathList{"long name of a file.txt"}));

    // Lists over one listing join by index; with any other, as text.
    PathList more(listing);
    more.pushIndex(1);
    PathList joined = byIndex;
    joined.append(std::move(more));
    EXPECT_TRUE(joined.byIndex());
    EXPECT_EQ(texts(joined), (Texts{"long name of a file.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(more.empty());

    PathList text{"x"};
    text.append(PathList(byIndex));
    EXPECT_FALSE(text.byIndex());
    EXPECT_EQ(texts(text), (Texts{"x", "long name of a file.txt", "a.txt"}));
    PathList empty;
    empty.append(PathList(byIndex));
    EXPECT_EQ(texts(empty), texts(byIndex));

    // A path of its own turns it into text, the names it held kept.
    PathList grown = byIndex;
    grown.push_back(Path("c.txt"));
    grown.pushJoined(Path("sub").native(), Path("d.txt").native());
    EXPECT_FALSE(grown.byIndex());
    EXPECT_EQ(texts(grown), (Texts{"long name of a file.txt", "a.txt", "c.txt",
                                   Path("sub") / "d.txt"}));
    // The listing's holder may let go of it: the list keeps it.
    listing.reset();
    EXPECT_EQ(texts(byIndex), (Texts{"long name of a file.txt", "a.txt"}));
    byIndex.clear();
    EXPECT_TRUE(byIndex.empty());
    EXPECT_FALSE(byIndex.byIndex());
}

} // namespace
} // namespace kestrim
