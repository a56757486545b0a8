#include "targetnames.h"

#include "fs/asciitext.h"
#include "fs/namekey.h"

#include <algorithm>
#include <utility>

namespace kestrim {

namespace {

using NameView = std::basic_string_view<Path::value_type>;

bool isAscii(NameView name)
{
    return IsAsciiText(name);
}

// The composed form of a name, allocating only for one that is not its own.
Path::string_type composedForm(NameView name)
{
    Path::string_type form;
    if (!NfcFormOf(name, form))
        form.assign(name);
    return form;
}

// A key that every name a folder may take for `name` shares: Windows and
// FAT drop dots and spaces at the end of a name, and NameKey folds case and
// composition as widely as any file system does.
Path::string_type looseKey(NameView name)
{
    using Char = Path::value_type;
    while (!name.empty() && (name.back() == Char('.') || name.back() == Char(' ')))
        name.remove_suffix(1);
    return NameKey(name);
}

} // namespace

TargetNames::TargetNames(const TreePath& folder, const std::vector<Path>& names,
                         SoleOfItsForm soleInSource)
    : folder_(folder)
    , soleInSource_(std::move(soleInSource))
{
    const bool anyComposable = std::any_of(names.begin(), names.end(), [](const Path& name) {
        return !isAscii(name.native());
    });
    if (!anyComposable || !held_.read(folder))
        return;
    const NameSet& held = held_.names();
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (!isAscii(held.at(i)))
            heldForms_.emplace(composedForm(held.at(i)), i);
    }
    if (heldForms_.empty())
        return;
    for (const Path& name : names) {
        if (!isAscii(name.native()))
            ++runForms_[composedForm(name.native())];
    }
}

Path TargetNames::targetOf(const Path& name) const
{
    const NameView text = name.native();
    if (heldForms_.empty() || isAscii(text) || held_.names().contains(text))
        return name;
    const Path::string_type form = composedForm(text);
    if (const auto run = runForms_.find(form); run != runForms_.end() && run->second > 1)
        return name;
    const auto [first, last] = heldForms_.equal_range(form);
    if (first == last || std::next(first) != last)
        return name;
    if (soleInSource_ && !soleInSource_(name))
        return name;
    return Path(Path::string_type(held_.names().at(first->second)));
}

bool TargetNames::replacesWritten(const Path& target)
{
    const NameView text = target.native();
    Path::string_type key = looseKey(text);
    std::vector<NameView> others;
    const auto [first, last] = written_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second != text)
            others.push_back(it->second);
    }
    if (!others.empty() && standsAfterAnother(target, others))
        return true;
    written_.emplace(std::move(key), text);
    return false;
}

bool TargetNames::standsAfterAnother(const Path& target,
                                     const std::vector<NameView>& others) const
{
    Failure failure;
    if (!QueryFile(JoinPath(folder_.joined(), target), failure).exists())
        return false; // a new name; a failed lookup is the copy's to report
    // Two names of one file: the folder lists it under one of them only.
    FolderNames now;
    if (!now.read(folder_) || !now.names().contains(target.native()))
        return true;
    return std::any_of(others.begin(), others.end(),
                       [&](NameView other) { return !now.names().contains(other); });
}

} // namespace kestrim
