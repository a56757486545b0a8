#pragma once

#include "fs/fileservices.h"

#include <QAbstractListModel>

#include <vector>

namespace kestrim {

/// A list model over bare native names: each shows as its decoded text, and
/// its native bytes stay with it for whoever needs the name itself.
class NameListModel : public QAbstractListModel {
    Q_OBJECT
public:
    /// The native bytes of a name.
    static constexpr int NativeNameRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    /// The names, in the order shown.
    virtual const std::vector<Path>& names() const = 0;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace kestrim
