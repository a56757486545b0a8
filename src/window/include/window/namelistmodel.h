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

    /// How many names there are, and the `index`th, in the order shown.
    virtual std::size_t nameCount() const = 0;
    virtual Path nameAt(std::size_t index) const = 0;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace kestrim
