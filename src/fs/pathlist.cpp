#include "fs/pathlist.h"

#include <algorithm>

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
    // Room for many appends at once: one exactly the size of each would
    // copy the whole list every time.
    if (const std::size_t needed = ends_.size() + other.ends_.size(); needed > ends_.capacity())
        ends_.reserve(std::max(needed, 2 * ends_.capacity()));
    for (const std::size_t end : other.ends_)
        ends_.push_back(offset + end);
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
