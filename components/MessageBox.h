#pragma once

#include <QString>

class QMessageBox;

namespace pikora {

// A modal message with one OK button and no icon, captioned with the
// application title and centred on the screen. Enter and Escape close it.
void ShowMessage(const QString& text);

// Widens a box, if need be, so that a window manager's title bar has room
// for its whole caption, the title bar's buttons beside it.
void makeRoomForCaption(QMessageBox& box);

} // namespace pikora
