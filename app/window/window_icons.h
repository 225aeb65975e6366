#pragma once
// The window's pictures, drawn at run time so that the program carries no image files.

#include <QColor>
#include <QIcon>

namespace tarvento::app {

// The program's icon (window and notification area): a power sign on a blue disc.
QIcon serverIcon();

// The start/stop button's picture: a power sign in the colour of the service's state.
QIcon powerIcon(const QColor& colour);

}  // namespace tarvento::app
