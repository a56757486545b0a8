#pragma once

#include "fs/fileservices.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrim {

/// A list of paths in the order they were added, kept as one text with the
/// end of each: a path costs its characters and one number, where a `Path`
/// of a folder and a name also keeps each of its parts apart (some 300 bytes
/// for a path three folders deep). A comparison of two trees of a million
/// files lists a million paths. A path is made when it is asked for.
///
/// A list may instead hold names of a listing that outlives it, shared, by
/// their indices (`PathList(names)`, `pushIndex`): a name then costs one
/// 32-bit number, and the listing's names are held once however many lists
/// show them. Such a list keeps the listing; it turns into text of its own
/// when a path that is not the listing's is added to it.
class PathList {
public:
    using Native = std::basic_string_view<Path::value_type>;
    using value_type = Path;
    using size_type = std::size_t;

    /// Walks the paths, making each as it is reached.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Path;
        using difference_type = std::ptrdiff_t;
        using reference = Path;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const PathList* list, std::size_t index)
            : list_(list)
            , index_(index)
        {
        }

        Path operator*() const { return (*list_)[index_]; }
        Path operator[](difference_type n) const { return (*list_)[index_ + std::size_t(n)]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++index_; return old; }
        const_iterator& operator--() { --index_; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --index_; return old; }
        const_iterator& operator+=(difference_type n) { index_ += std::size_t(n); return *this; }
        const_iterator& operator-=(difference_type n) { index_ -= std::size_t(n); return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.index_ <=> b.index_;
        }

    private:
        const PathList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    PathList() = default;
    PathList(std::initializer_list<Path> paths)
    {
        for (const Path& path : paths)
            push_back(path);
    }
    explicit PathList(const std::vector<Path>& paths)
    {
        reserve(paths.size());
        for (const Path& path : paths)
            push_back(path);
    }
    /// An empty list of names of `names`, added by `pushIndex`.
    explicit PathList(std::shared_ptr<const std::vector<Path>> names)
        : base_(std::move(names))
    {
    }

    std::size_t size() const { return base_ ? indices_.size() : ends_.size(); }
    bool empty() const { return size() == 0; }

    /// The `index`th path's text, valid until the list changes.
    Native native(std::size_t index) const
    {
        if (base_)
            return Native((*base_)[indices_[index]].native());
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return Native(text_).substr(start, ends_[index] - start);
    }

    /// Whether the list holds names of a listing by index.
    bool byIndex() const { return base_ != nullptr; }
    /// Adds the `index`th name of the listing the list was made over.
    void pushIndex(std::uint32_t index) { indices_.push_back(index); }
    Path operator[](std::size_t index) const { return Path(Path::string_type(native(index))); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(const Path& path) { push_back(Native(path.native())); }
    void push_back(Native path)
    {
        if (base_)
            ownText();
        text_.append(path);
        ends_.push_back(text_.size());
    }
    /// Adds `folder`, the platform's separator and `name` as one path, as
    /// `JoinPath` joins them; `name` alone where `folder` is empty.
    void pushJoined(Native folder, Native name)
    {
        if (base_)
            ownText();
        if (!folder.empty()) {
            text_.append(folder);
            text_.push_back(Path::value_type(PathSeparator));
        }
        push_back(name);
    }

    /// Room for `count` paths more, of `characters` in all.
    void reserve(std::size_t count, std::size_t characters = 0)
    {
        if (base_) {
            indices_.reserve(indices_.size() + count);
            return;
        }
        ends_.reserve(ends_.size() + count);
        text_.reserve(text_.size() + characters);
    }

    /// Takes every path of `other` at its end; `other` is left empty.
    void append(PathList&& other);
    /// The same, each path joined under `folder` as `pushJoined` joins
    /// them.
    void appendUnder(Native folder, PathList&& other);

    /// The paths as a vector, made all at once.
    std::vector<Path> paths() const;

    /// The number of characters of every path together.
    std::size_t characters() const;
    /// How many characters it holds room for without growing.
    std::size_t characterCapacity() const { return text_.capacity(); }

    void clear()
    {
        text_ = {};
        ends_ = {};
        base_ = nullptr;
        indices_ = {};
    }

    /// The same paths in the same order, however each list holds them.
    friend bool operator==(const PathList& a, const PathList& b);

private:
    // Copies the names held by index into text of the list's own.
    void ownText();

    Path::string_type text_;
    std::vector<std::size_t> ends_;
    // Where set, the listing whose names the list holds, by index, instead
    // of text.
    std::shared_ptr<const std::vector<Path>> base_;
    std::vector<std::uint32_t> indices_;
};

} // namespace kestrim
