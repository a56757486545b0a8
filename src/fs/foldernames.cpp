#include "fs/foldernames.h"

#include "platform.h"

#include "fs/asciitext.h"
#include "fs/namekey.h"

#include <bit>
#include <cstring>
#include <functional>
#include <type_traits>

namespace kestrim {

void NameSet::add(View name)
{
    text_.append(name);
    ends_.push_back(text_.size());
}

NameSet::View NameSet::at(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return View(text_).substr(begin, ends_[index] - begin);
}

bool NameSet::allAscii() const
{
    return IsAsciiText(View(text_));
}

void NameSet::seal()
{
    slots_.assign(std::bit_ceil(ends_.size() * 2 + 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
        std::size_t slot = std::hash<View>()(at(i)) & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = std::uint32_t(i + 1);
    }
}

bool NameSet::contains(View name) const
{
    if (slots_.empty())
        return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<View>()(name) & mask; slots_[slot] != 0;
         slot = (slot + 1) & mask) {
        if (at(slots_[slot] - 1) == name)
            return true;
    }
    return false;
}

bool FolderNames::read(const Path& folder)
{
    folder_ = folder;
    read_ = false;
    names_ = {};
    mayBeLeftOut_.clear();
    platform::FolderLimits limits;
    const std::error_code reason =
        platform::ReadEveryName(folder, limits, [&](NameSet::View name, bool mayBeLeftOut) {
            if (mayBeLeftOut)
                mayBeLeftOut_.push_back(std::uint32_t(names_.size()));
            names_.add(name);
        });
    if (reason) {
        names_ = {};
        mayBeLeftOut_.clear();
        return false;
    }
    names_.seal();
    longestName_ = limits.longestName;
    longestPath_ = limits.longestPath;
    read_ = true;
    return true;
}

bool VisitNamesMayBeLeftOut(const Path& folder,
                            const std::function<void(NameSet::View)>& visit)
{
    platform::FolderLimits limits;
    return !platform::ReadEveryName(folder, limits, [&](NameSet::View name, bool mayBeLeftOut) {
        if (mayBeLeftOut)
            visit(name);
    });
}

bool FolderNames::worthReading(const Path& folder)
{
    return !platform::MissingNamesAreCheap(folder);
}

const NameSet& FolderNames::keys() const
{
    std::call_once(keysMade_, [&] {
        NameSet keys;
        for (std::size_t i = 0; i < names_.size(); ++i)
            keys.add(NameKey(names_.at(i)));
        keys.seal();
        keys_ = std::move(keys);
    });
    return keys_;
}

FolderNames::Holding FolderNames::holding(const Path& name) const
{
    if (!read_)
        return Holding::Maybe;
    const auto& text = name.native();
    if (names_.contains(text))
        return Holding::Exactly;
    // The system's own answer for a name or path it cannot take.
    if (text.size() > longestName_ || folder_.native().size() + 1 + text.size() >= longestPath_)
        return Holding::Maybe;
    // A name that is not text in Unicode is folded, on a file system with
    // a character set of its own (FAT with iocharset=iso8859-1, say), by
    // rules no key knows.
    if (MayStandUnlisted(name) || !IsUnicodeName(name))
        return Holding::Maybe;
    return keys().contains(NameKey(name)) ? Holding::Maybe : Holding::No;
}

bool MayStandUnlisted(const Path& name)
{
    using Char = Path::value_type;
    const auto& text = name.native();
    if (text.empty() || text == Path::string_type(1, Char('.'))
        || text == Path::string_type(2, Char('.')))
        return true;
    const Char last = text.back();
    if (last == Char('.') || last == Char(' '))
        return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        if (c == Char('/') || c == Char(PathSeparator))
            return true;
        if (c == Char('~') && i + 1 < text.size() && text[i + 1] >= Char('0')
            && text[i + 1] <= Char('9'))
            return true;
    }
    return false;
}

} // namespace kestrim
