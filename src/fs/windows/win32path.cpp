// The "\\?\" form in which the Windows files name every path to the system.

#include "win32path.h"

#include "win32.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace kestrim {

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The absolute form of a path without any prefix, "\" between components.
std::wstring absoluteText(const std::wstring& text)
{
    const auto driveAbsolute = [](const std::wstring& t) {
        return t.size() >= 3 && t[1] == L':' && isSeparator(t[2]);
    };
    if (driveAbsolute(text) || (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])))
        return text;
    // Relative, drive-relative ("C:x") or rooted on the current drive ("\x"):
    // the system knows the current folder of each drive.
    const wchar_t* const relative = text.empty() ? L"." : text.c_str();
    const DWORD needed = ::GetFullPathNameW(relative, 0, nullptr, nullptr);
    if (needed == 0)
        return text;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(relative, needed, full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    if (full.empty())
        return text;
    // GetFullPathNameW trims trailing dots and spaces of the last name; the
    // name itself stays as it was written.
    std::size_t cut = text.size();
    while (cut > 0 && !isSeparator(text[cut - 1]) && text[cut - 1] != L':')
        --cut;
    const std::wstring last = text.substr(cut);
    if (!last.empty() && last != L"." && last != L"..") {
        std::size_t start = full.size();
        while (start > 0 && !isSeparator(full[start - 1]))
            --start;
        full.replace(start, std::wstring::npos, last);
    }
    return full;
}

} // namespace

std::wstring SystemPath(const Path& path)
{
    const std::wstring& text = path.native();
    if (text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1])
        && (text[2] == L'?' || text[2] == L'.') && isSeparator(text[3]))
        return text;
    const std::wstring full = absoluteText(text);

    // The root that ".." never climbs above, and the rest split into names.
    std::wstring result;
    std::size_t rest;
    if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
        // \\server\share\...
        std::size_t server = 2;
        while (server < full.size() && !isSeparator(full[server]))
            ++server;
        std::size_t share = server + 1;
        while (share < full.size() && !isSeparator(full[share]))
            ++share;
        result = L"\\\\?\\UNC\\" + full.substr(2, server - 2);
        if (server < full.size())
            result += L"\\" + full.substr(server + 1, share - server - 1);
        rest = share;
    } else {
        result = L"\\\\?\\" + full.substr(0, 2);
        rest = 2;
    }
    const std::size_t rootLength = result.size();

    std::size_t i = rest;
    while (i < full.size()) {
        while (i < full.size() && isSeparator(full[i]))
            ++i;
        std::size_t end = i;
        while (end < full.size() && !isSeparator(full[end]))
            ++end;
        const std::wstring_view name(full.data() + i, end - i);
        if (name.empty() || name == L".") {
            // nothing
        } else if (name == L"..") {
            const std::size_t slash = result.rfind(L'\\');
            if (result.size() > rootLength)
                result.resize(std::max(slash, rootLength));
        } else {
            result += L'\\';
            result += name;
        }
        i = end;
    }
    if (result.size() == rootLength)
        result += L'\\'; // the root itself: "\\?\C:\"
    return result;
}

bool win32::HasTooLongName(const std::wstring& systemPath)
{
    std::size_t length = 0;
    for (const wchar_t c : systemPath) {
        length = c == L'\\' ? 0 : length + 1;
        if (length > win32::kLongestName)
            return true;
    }
    return false;
}

} // namespace kestrim
