// A saved listing of COUNT entries as a real tree gives them, written by the
// program's own writer: folders of a hundred files, every file with a size
// of its own, a time to the nanosecond within a year, and, with --hashes, a
// SHA-256 of its own (random bytes: a digest is as good as random). The
// sizes of the file, and of it compressed, tell what a format costs.
//
//     listingsize [--hashes] COUNT FILE
#include "listing/listingfile.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    using namespace kestrim;
    int arg = 1;
    const bool hashes = argc > 1 && std::string(argv[1]) == "--hashes";
    arg += hashes ? 1 : 0;
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: listingsize [--hashes] COUNT FILE\n");
        return 2;
    }
    const std::size_t count = std::strtoull(argv[arg], nullptr, 10);
    std::mt19937_64 random(46);
    SavedListing listing;
    listing.header = {.folder = "/home/user/photos", .recursive = true, .hashed = hashes,
                      .madeNs = 1'799'000'000'000'000'000};
    constexpr std::int64_t kYear = 365LL * 86400 * 1'000'000'000;
    const std::int64_t start = 1'767'225'600'000'000'000;
    char name[96];
    for (std::size_t k = 0; k < count; ++k) {
        if (k % 100 == 0) {
            std::snprintf(name, sizeof name, "%04zu/%06zu", k / 10000, k / 100);
            listing.add(Path(name).make_preferred(),
                        {.modifiedNs = start + std::int64_t(random() % std::uint64_t(kYear)),
                         .kind = FileInfo::Kind::Directory});
        }
        std::snprintf(name, sizeof name, "%04zu/%06zu/IMG_%07zu.JPG", k / 10000, k / 100, k);
        std::optional<Sha256Digest> digest;
        if (hashes) {
            Sha256Digest d;
            for (std::size_t i = 0; i < d.size(); i += 8) {
                const std::uint64_t bits = random();
                for (std::size_t j = 0; j < 8; ++j)
                    d[i + j] = std::uint8_t(bits >> (8 * j));
            }
            digest = d;
        }
        listing.add(Path(name).make_preferred(),
                    {.size = std::int64_t(1000 + random() % 8'000'000),
                     .modifiedNs = start + std::int64_t(random() % std::uint64_t(kYear))},
                    digest);
    }
    if (const Failure failure = WriteListingFile(argv[arg + 1], listing)) {
        std::fprintf(stderr, "listingsize: %s\n", failure.reason.message().c_str());
        return 1;
    }
    return 0;
}
