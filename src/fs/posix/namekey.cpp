// Name keys and normal forms on POSIX, where names are bytes that are
// usually UTF-8: through ICU.

#include "fs/asciitext.h"
#include "fs/namekey.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kestrim {

namespace {

bool isAscii(std::string_view s)
{
    return IsAsciiText(s);
}

bool isUtf8(std::string_view s)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t length = std::int32_t(s.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string asciiFolded(std::string_view s)
{
    std::string folded(s);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

// `s` through `form`, or nothing when ICU cannot give it.
bool normalized(const icu::Normalizer2* (*instance)(UErrorCode&), std::string_view s,
                std::string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = instance(status);
    if (U_FAILURE(status) || !form)
        return false;
    out.clear();
    icu::StringByteSink<std::string> sink(&out, std::int32_t(s.size()));
    form->normalizeUTF8(0, icu::StringPiece(s.data(), std::int32_t(s.size())), sink, nullptr,
                        status);
    return U_SUCCESS(status);
}

} // namespace

std::string NameKey(NameText s)
{
    // NFKC with case folding leaves ASCII as it is, but for its capitals:
    // most names need no library call.
    if (isAscii(s) || !isUtf8(s))
        return asciiFolded(s);
    std::string key;
    if (!normalized(&icu::Normalizer2::getNFKCCasefoldInstance, s, key))
        return asciiFolded(s);
    return key;
}

bool IsUnicodeName(const Path& name)
{
    return isUtf8(name.native());
}

std::string NfcForm(NameText s)
{
    std::string form;
    if (!NfcFormOf(s, form))
        return std::string(s);
    return form;
}

bool NfcFormOf(std::string_view name, std::string& form)
{
    if (isAscii(name))
        return false;
    static const icu::Normalizer2* const nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    if (!nfc)
        return false;
    // Most names are composed already: a quick look over them first, which
    // takes bytes that are not UTF-8 as they are.
    UErrorCode status = U_ZERO_ERROR;
    const bool composed =
        nfc->isNormalizedUTF8(icu::StringPiece(name.data(), std::int32_t(name.size())), status);
    if (U_FAILURE(status) || composed || !isUtf8(name))
        return false;
    std::string out;
    if (!normalized(&icu::Normalizer2::getNFCInstance, name, out))
        return false;
    form = std::move(out);
    return true;
}

} // namespace kestrim
