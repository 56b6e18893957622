/*
 * Shows errors to the user: showCurrentException rethrows the exception being handled, picks a
 * text by its type and passes it to showErrorBox, which formats it with errorBoxText and runs an
 * application-modal QMessageBox over the active window until it is closed.
 */
#include "components/Dispatch.h"

#include "components/Application.h"
#include "components/MessageBox.h"
#include "content/Errors.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace pikora {

QString errorBoxText(const QString& text)
{
    return QString::fromStdString(pikora::errorBoxText(text.toStdString()));
}

void showErrorBox(const QString& text)
{
    QMessageBox box(
        QMessageBox::Critical, applicationTitle(), errorBoxText(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    makeRoomForCaption(box);
    box.exec();
}

void showCurrentException() noexcept
{
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            showErrorBox(QString::fromUtf8(texts::OutOfMemory.data(), qsizetype(texts::OutOfMemory.size())));
        } catch (const std::exception& e) {
            showErrorBox(QString::fromUtf8(e.what()));
        } catch (...) {
            // An exception of unknown type gives an empty text, which errorBoxText leaves without
            // a final ".".
            showErrorBox(QString());
        }
    } catch (...) {
        // Showing the box itself failed (out of memory, say): the handler's
        // error must still not escape into Qt.
        std::fputs("pikora: an error could not be shown\n", stderr);
    }
}

} // namespace pikora
