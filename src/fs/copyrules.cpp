#include "copyrules.h"

#include <cstdint>
#include <random>
#include <string_view>

namespace kestrim {

namespace {

// ".kestrim-", twenty random characters, "-", six characters of a check
// drawn from the random ones, ".tmp": 40 bytes whatever the target's name.
// The check is what tells a file a copy made from one a person named in a
// like form: a name typed or made by another program carries the right
// one about once in two thousand million.
constexpr std::string_view kTemporaryPrefix = ".kestrim-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomDigits = 20;
constexpr std::size_t kCheckDigits = 6;
constexpr std::size_t kTemporaryLength =
    kTemporaryPrefix.size() + kRandomDigits + 1 + kCheckDigits + kTemporarySuffix.size();
constexpr std::string_view kNameDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

using NameView = std::basic_string_view<Path::value_type>;

// The check of a random part: a hash of its characters (FNV-1a, then a
// finalising mix) under a constant of the program's own.
std::uint64_t checkOf(NameView random)
{
    std::uint64_t h = 0xcbf29ce484222325ull ^ 0x6b65737472696d31ull;
    for (const Path::value_type c : random) {
        h ^= std::uint64_t(c);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

void appendDigits(Path::string_type& name, std::uint64_t bits, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, bits /= kNameDigits.size())
        name += Path::value_type(kNameDigits[bits % kNameDigits.size()]);
}

bool hasText(NameView name, std::size_t at, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (name[at + i] != Path::value_type(text[i]))
            return false;
    return true;
}

} // namespace

Path::string_type NewTemporaryName()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    Path::string_type name(kTemporaryPrefix.begin(), kTemporaryPrefix.end());
    // 20 characters of 36 take about 103 bits: two draws.
    appendDigits(name, random(), kRandomDigits / 2);
    appendDigits(name, random(), kRandomDigits / 2);
    const std::uint64_t check =
        checkOf(NameView(name).substr(kTemporaryPrefix.size(), kRandomDigits));
    name += Path::value_type('-');
    appendDigits(name, check, kCheckDigits);
    name.append(kTemporarySuffix.begin(), kTemporarySuffix.end());
    return name;
}

bool IsTemporaryName(NameView name)
{
    if (name.size() != kTemporaryLength || !hasText(name, 0, kTemporaryPrefix))
        return false;
    const std::size_t dash = kTemporaryPrefix.size() + kRandomDigits;
    if (name[dash] != Path::value_type('-')
        || !hasText(name, dash + 1 + kCheckDigits, kTemporarySuffix))
        return false;
    for (std::size_t i = kTemporaryPrefix.size(); i < dash + 1 + kCheckDigits; ++i) {
        if (i == dash)
            continue;
        if (name[i] < 0x20 || name[i] > 0x7e
            || kNameDigits.find(char(name[i])) == std::string_view::npos)
            return false;
    }
    Path::string_type check;
    appendDigits(check, checkOf(name.substr(kTemporaryPrefix.size(), kRandomDigits)),
                 kCheckDigits);
    return name.substr(dash + 1, kCheckDigits) == NameView(check);
}

} // namespace kestrim
