#pragma once

#include "fs/fileservices.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace kestrim {

/// An ordered list of bare file names, kept in the order of appending, with a
/// tag naming the folder its files are copied from. It is the model behind a
/// result list view; names stay native and are decoded only when shown.
class ResultList : public QAbstractListModel {
    Q_OBJECT
public:
    /// The native bytes of a name, for Qt::UserRole.
    static constexpr int NativeNameRole = Qt::UserRole;

    explicit ResultList(QObject* parent = nullptr);

    void clear();
    void append(const Path& name);
    /// Replaces the whole content in one step.
    void setNames(std::vector<Path> names);

    std::size_t count() const { return names_.size(); }
    const Path& name(std::size_t index) const { return names_[index]; }
    const std::vector<Path>& names() const { return names_; }

    const Path& tag() const { return tag_; }
    void setTag(const Path& tag) { tag_ = tag; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Path> names_;
    Path tag_;
};

} // namespace kestrim
