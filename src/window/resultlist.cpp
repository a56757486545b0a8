/*
 * Replaces the names within a model reset, so that attached views reread them.
 */
#include "window/resultlist.h"

namespace kestrim {

ResultList::ResultList(QObject* parent)
    : NameListModel(parent)
{
}

void ResultList::setNames(PathList names)
{
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

} // namespace kestrim
