#include "fs/pathlist.h"

namespace kestrim {

void PathList::append(PathList&& other)
{
    if (empty() && ends_.capacity() < other.size()) {
        *this = std::move(other);
        other.clear();
        return;
    }
    const std::size_t offset = text_.size();
    text_.append(other.text_);
    ends_.reserve(ends_.size() + other.ends_.size());
    for (const std::size_t end : other.ends_)
        ends_.push_back(offset + end);
    other.clear();
}

void PathList::appendUnder(Native folder, PathList&& other)
{
    if (folder.empty()) {
        append(std::move(other));
        return;
    }
    for (std::size_t i = 0; i < other.size(); ++i)
        pushJoined(folder, other.native(i));
    other.clear();
}

std::vector<Path> PathList::paths() const
{
    std::vector<Path> all;
    all.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        all.emplace_back(Path::string_type(native(i)));
    return all;
}

} // namespace kestrim
