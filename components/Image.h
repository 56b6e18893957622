#pragma once
// A rectangle that holds at most one picture. Stretched, the picture fills
// the rectangle; otherwise it is drawn at its own size from the top-left
// corner and clipped. An empty picture draws nothing.

#include "components/Control.h"
#include "components/PictureCache.h"

#include <QImage>
#include <QString>

namespace pikora {

struct Bitmap;

// Wraps a decoded bitmap as a drawable image without copying its pixels.
// Throws EOutOfMemory when Qt cannot allocate the image's own record.
QImage toImage(Bitmap&& bitmap);

// Reads a picture built into the program or Qt, of a format Qt reads itself
// ("bmp", "png"). QImage's own loading first loads every image-format
// plug-in to ask whether it reads the format (half a megabyte of code, a
// millisecond); we know the format.
QImage readBuiltInImage(const QString& path, const char* format);

class TImage : public TControl {
    Q_OBJECT
    Q_PROPERTY(bool stretch READ Stretch WRITE setStretch)

public:
    explicit TImage(QWidget* parent = nullptr);

    bool Stretch() const { return m_stretch; }
    void setStretch(bool stretch);

    const QImage& Picture() const { return m_picture; }
    void setPicture(QImage picture);

    // The picture's drawing surface. A component without a picture is given
    // an empty one of its own size, in the button-face colour, and that is used
    // (EOutOfMemory when there is no memory for it).
    // An empty picture (from a 0-byte file) is a picture: it stays 0 x 0.
    const QImage& Canvas();

    // Reads the named content file; the old picture stays unless it succeeds.
    void LoadFromFile(const QString& fileName);

    // What the picture shows, in a word, for a screen reader: the file it
    // came from, or what the program says of a built-in one.
    QString Description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    PictureCache m_drawn; // what paintEvent draws: the picture as last drawn, at 32 bits
    QString m_description;
    bool m_stretch = false;
    bool m_hasPicture = false; // also true for an empty picture, which is a null QImage
};

} // namespace pikora
