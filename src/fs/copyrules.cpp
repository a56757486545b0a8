#include "copyrules.h"

#include <random>

namespace kestrim {

namespace {

constexpr std::string_view kTemporaryPrefix = ".kestrim-";
constexpr std::size_t kTemporaryDigits = 8;
constexpr std::string_view kNameDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

} // namespace

Path::string_type NewTemporaryName()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    Path::string_type name(kTemporaryPrefix.begin(), kTemporaryPrefix.end());
    std::uint64_t bits = random();
    for (std::size_t i = 0; i < kTemporaryDigits; ++i, bits /= kNameDigits.size())
        name += Path::value_type(kNameDigits[bits % kNameDigits.size()]);
    return name;
}

bool IsTemporaryName(std::basic_string_view<Path::value_type> name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits)
        return false;
    for (std::size_t i = 0; i < kTemporaryPrefix.size(); ++i)
        if (name[i] != Path::value_type(kTemporaryPrefix[i]))
            return false;
    for (std::size_t i = kTemporaryPrefix.size(); i < name.size(); ++i)
        if (name[i] < 0x20 || name[i] > 0x7e
            || kNameDigits.find(char(name[i])) == std::string_view::npos)
            return false;
    return true;
}

} // namespace kestrim
