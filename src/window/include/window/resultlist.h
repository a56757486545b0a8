#pragma once

#include "fs/pathlist.h"
#include "window/namelistmodel.h"

#include <vector>

namespace kestrim {

/// An ordered list of bare file names, kept in the order of appending, with a
/// tag naming the folder its files are copied from. It is the model behind a
/// result list view; names stay native and are decoded only when shown.
class ResultList : public NameListModel {
    Q_OBJECT
public:
    explicit ResultList(QObject* parent = nullptr);

    /// Replaces the whole content in one step.
    void setNames(PathList names);

    std::size_t count() const { return names_.size(); }
    Path name(std::size_t index) const { return names_[index]; }
    const PathList& names() const { return names_; }

    std::size_t nameCount() const override { return names_.size(); }
    Path nameAt(std::size_t index) const override { return names_[index]; }

    const Path& tag() const { return tag_; }
    void setTag(const Path& tag) { tag_ = tag; }

private:
    PathList names_;
    Path tag_;
};

} // namespace kestrim
