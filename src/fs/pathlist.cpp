/*
 * Joins, copies out and compares lists of path names held in one of two forms: indices into a
 * shared vector of paths, or one text with the end of each name. Appending keeps indices where
 * both lists share a base; ownText turns them into text where mixed forms must join.
 */
#include "fs/pathlist.h"

#include <algorithm>

namespace kestrim {

void PathList::append(PathList&& other)
{
    // Takes over the other's storage, unless both own their text and the room reserved here
    // suffices: that room is then kept and filled below.
    if (empty() && (base_ || other.base_ || ends_.capacity() < other.size())) {
        *this = std::move(other);
        other.clear();
        return;
    }
    if (base_ && base_ == other.base_) {
        indices_.insert(indices_.end(), other.indices_.begin(), other.indices_.end());
        other.clear();
        return;
    }
    if (base_)
        ownText();
    if (other.base_)
        other.ownText();
    const std::size_t offset = text_.size();
    text_.append(other.text_);
    // Room for many appends at once: one exactly the size of each would
    // copy the whole list every time.
    if (const std::size_t needed = ends_.size() + other.ends_.size(); needed > ends_.capacity())
        ends_.reserve(std::max(needed, 2 * ends_.capacity()));
    // Ends count from the start of the joined text: after 5 characters, an end of 3 becomes 8.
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

std::size_t PathList::characters() const
{
    if (!base_)
        return text_.size();
    std::size_t characters = 0;
    for (const std::uint32_t index : indices_)
        characters += (*base_)[index].native().size();
    return characters;
}

void PathList::ownText()
{
    // Held here so that the paths outlive the copying of their text below.
    const std::shared_ptr<const std::vector<Path>> base = std::move(base_);
    const std::vector<std::uint32_t> indices = std::move(indices_);
    base_ = nullptr;
    indices_ = {};
    text_.clear();
    ends_.clear();
    ends_.reserve(indices.size());
    for (const std::uint32_t index : indices)
        push_back(Native((*base)[index].native()));
}

// Compares names in order, whichever form each list has.
bool operator==(const PathList& a, const PathList& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.native(i) != b.native(i))
            return false;
    }
    return true;
}

} // namespace kestrim
