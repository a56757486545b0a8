#pragma once

#include <QIcon>

namespace kestrim {

/// The program's own icon in every size it is drawn in, for its windows.
QIcon programIcon();

} // namespace kestrim
