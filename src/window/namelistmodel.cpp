/*
 * Answers a view's questions about rows and texts from nameCount() and nameAt(), which the
 * subclass supplies, so no name is stored here.
 */
#include "window/namelistmodel.h"

#include "qtpath/nativetext.h"

namespace kestrim {

int NameListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a name has no rows below it.
    return parent.isValid() ? 0 : int(nameCount());
}

QVariant NameListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= nameCount())
        return {};
    const Path name = nameAt(std::size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(name);
    case NativeNameRole:
        return nativeBytes(name);
    default:
        return {};
    }
}

} // namespace kestrim
