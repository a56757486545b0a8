// Name keys and normal forms on Windows, where names are UTF-16: through
// the system's own normalization and its file system's uppercasing.

#include "win32.h"

#include "fs/namekey.h"

#include <string>
#include <string_view>
#include <utility>

namespace kestrim {

namespace {

// `s` in `form`; false where the system cannot normalize it (a lone
// surrogate, say).
bool normalized(NORM_FORM form, std::wstring_view s, std::wstring& out)
{
    if (s.empty()) {
        out.clear();
        return true;
    }
    int size = ::NormalizeString(form, s.data(), int(s.size()), nullptr, 0);
    for (int attempt = 0; size > 0 && attempt < 8; ++attempt) {
        out.resize(std::size_t(size));
        const int written = ::NormalizeString(form, s.data(), int(s.size()), out.data(), size);
        if (written > 0) {
            out.resize(std::size_t(written));
            return true;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        // The answer is the better guess of the size needed.
        size = -written;
        if (size <= int(out.size()))
            size = int(out.size()) * 2;
    }
    return false;
}

// Uppercased by the rules the file system compares names by (not the
// linguistic ones of a language), as CompareStringOrdinal ignoring case.
std::wstring uppercased(std::wstring_view s)
{
    if (s.empty())
        return {};
    std::wstring out(s.size(), L'\0');
    const int written = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(),
                                        int(s.size()), out.data(), int(out.size()), nullptr,
                                        nullptr, 0);
    if (written <= 0) {
        // ASCII letters at least.
        out = std::wstring(s);
        for (wchar_t& c : out) {
            if (c >= L'a' && c <= L'z')
                c = wchar_t(c - L'a' + L'A');
        }
        return out;
    }
    out.resize(std::size_t(written));
    return out;
}

} // namespace

std::wstring NameKey(NameText name)
{
    // Uppercase first, so that every two names the file system holds for
    // one already meet; the normal form then adds what a share that
    // normalizes matches.
    const std::wstring upper = uppercased(name);
    std::wstring form;
    if (!normalized(NormalizationKC, upper, form))
        return upper;
    return uppercased(form);
}

std::wstring CaseKey(NameText name)
{
    return uppercased(name);
}

std::wstring NfcForm(NameText name)
{
    std::wstring form;
    if (!NfcFormOf(name, form))
        return std::wstring(name);
    return form;
}

bool IsUnicodeName(const Path&)
{
    return true;
}

bool NfcFormOf(std::wstring_view name, std::wstring& form)
{
    bool ascii = true;
    for (const wchar_t c : name)
        ascii = ascii && c < 0x80;
    // Most names are composed already: a quick look over them.
    if (ascii || ::IsNormalizedString(NormalizationC, name.data(), int(name.size())))
        return false;
    std::wstring out;
    if (!normalized(NormalizationC, name, out))
        return false;
    form = std::move(out);
    return true;
}

} // namespace kestrim
