// Name keys and normal forms on POSIX, where names are bytes that are
// usually UTF-8: through ICU.

#include "fs/asciitext.h"
#include "fs/namekey.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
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

const icu::Normalizer2* nfcInstance()
{
    static const icu::Normalizer2* const nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return nfc;
}

// The kana and the two combining marks of Japanese, voiced and semi-voiced,
// which a Mac's names hold apart: by the base's offset from kFirstKana, the
// composite of the base and each mark, or 0 where none.
constexpr char32_t kFirstKana = 0x3040;
constexpr char32_t kLastKana = 0x30FF;
constexpr char32_t kVoiced = 0x3099;
constexpr char32_t kSemiVoiced = 0x309A;

struct KanaComposites {
    char32_t of[kLastKana - kFirstKana + 1][2] = {};
};

// Asked of ICU once, so that the composites are Unicode's own.
const KanaComposites& kanaComposites(const icu::Normalizer2& nfc)
{
    static const KanaComposites table = [&] {
        KanaComposites made;
        for (char32_t base = kFirstKana; base <= kLastKana; ++base) {
            for (const char32_t mark : {kVoiced, kSemiVoiced}) {
                const UChar32 composite = nfc.composePair(UChar32(base), UChar32(mark));
                made.of[base - kFirstKana][mark - kVoiced] = composite < 0 ? 0 : char32_t(composite);
            }
        }
        return made;
    }();
    return table;
}

// Characters whose composed form is themselves and that compose with
// nothing but, for kana, the two marks: ASCII, kana, the common CJK
// ideographs, and full-width ASCII.
bool composesOnlyAsKana(char32_t c)
{
    return c < 0x80 || (c >= kFirstKana && c <= kLastKana) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xFF01 && c <= 0xFF5E);
}

// The composed form of a name written only in such characters (most
// Japanese names), without ICU's general composition, which takes most of
// the time of pairing a Mac's folder: true where the form differs from the
// name (kana followed by a mark that composes with it), false where the
// name is composed already, and nothing where the name holds any other
// character or is not UTF-8. The same as ICU's composition: both marks have
// the same combining class, so a mark that does not compose with the
// character before it blocks the marks that follow it. One pass over the
// name, which copies the text between two composites at once.
std::optional<bool> composedKana(std::string_view name, std::string& form)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::int32_t length = std::int32_t(name.size());
    const KanaComposites* composites = nullptr;
    // Built in a buffer of the thread's, which trades places with `form`:
    // a pairing of a Mac's folder composes every name, and allocates for
    // none once the buffers have grown.
    thread_local std::string out;
    // Once a mark composed, the form up to the name's text from `copied` is
    // in `out`.
    std::size_t copied = 0;
    bool changed = false;
    // The last character that a mark may compose with, and where it starts:
    // in the name, or in `out` where it is a composite; none after a mark
    // that stayed.
    char32_t last = 0;
    std::int32_t lastAt = -1;
    bool lastComposite = false;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !composesOnlyAsKana(char32_t(c)))
            return std::nullopt;
        const bool mark = c == UChar32(kVoiced) || c == UChar32(kSemiVoiced);
        if (!mark) {
            last = char32_t(c);
            lastAt = start;
            lastComposite = false;
            continue;
        }
        if (lastAt >= 0 && last >= kFirstKana && last <= kLastKana) {
            if (!composites) {
                const icu::Normalizer2* nfc = nfcInstance();
                if (!nfc)
                    return std::nullopt;
                composites = &kanaComposites(*nfc);
            }
            if (const char32_t composite =
                    composites->of[last - kFirstKana][c - UChar32(kVoiced)]) {
                if (!changed) {
                    out.clear();
                    out.reserve(name.size());
                    changed = true;
                }
                // The composite takes the place of the character it is made
                // of, with the text before it.
                if (lastComposite)
                    out.resize(std::size_t(lastAt));
                else
                    out.append(name.substr(copied, std::size_t(lastAt) - copied));
                lastAt = std::int32_t(out.size());
                lastComposite = true;
                std::uint8_t buffer[U8_MAX_LENGTH];
                std::int32_t n = 0;
                U8_APPEND_UNSAFE(buffer, n, composite);
                out.append(reinterpret_cast<const char*>(buffer), std::size_t(n));
                copied = std::size_t(i);
                last = composite;
                continue;
            }
        }
        lastAt = -1;
        lastComposite = false;
    }
    if (!changed)
        return false;
    out.append(name.substr(copied));
    form.swap(out);
    return true;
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

std::string CaseKey(NameText s)
{
    if (isAscii(s) || !isUtf8(s))
        return asciiFolded(s);
    std::string key;
    icu::StringByteSink<std::string> sink(&key, std::int32_t(s.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(0, icu::StringPiece(s.data(), std::int32_t(s.size())), sink, nullptr,
                           status);
    if (U_FAILURE(status))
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
    if (const std::optional<bool> changed = composedKana(name, form))
        return *changed;
    const icu::Normalizer2* nfc = nfcInstance();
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
