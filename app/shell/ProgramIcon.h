#pragma once

#include <QIcon>

namespace tamarindle {

// The program's icon: the petal mark at the sizes desktops ask for, drawn
// once.
QIcon programIcon();

}  // namespace tamarindle
