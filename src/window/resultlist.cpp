#include "resultlist.h"

#include "nativetext.h"

namespace kestrim {

ResultList::ResultList(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ResultList::clear()
{
    beginResetModel();
    names_.clear();
    endResetModel();
}

void ResultList::append(const Path& name)
{
    const int row = int(names_.size());
    beginInsertRows({}, row, row);
    names_.push_back(name);
    endInsertRows();
}

void ResultList::setNames(std::vector<Path> names)
{
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

int ResultList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant ResultList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= names_.size())
        return {};
    const Path& name = names_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(name);
    case NativeNameRole:
        return QByteArray(name.native().data(), qsizetype(name.native().size()));
    default:
        return {};
    }
}

} // namespace kestrim
