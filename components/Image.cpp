#include "components/Image.h"

#include "components/SystemColors.h"
#include "content/Errors.h"
#include "content/Picture.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <memory>

namespace pikora {

namespace {

[[noreturn]] void throwOutOfMemory()
{
    throw EOutOfMemory(std::string(texts::OutOfMemory));
}

} // namespace

QImage toImage(Bitmap&& bitmap)
{
    if (bitmap.isEmpty())
        return {};
    QImage image;
    if (bitmap.format == Bitmap::Format::Indexed8) {
        using Indices = decltype(bitmap.indices);
        auto indices = std::make_unique<Indices>(std::move(bitmap.indices));
        image = QImage(
            indices->data(), bitmap.width, bitmap.height, qsizetype(bitmap.stride), QImage::Format_Indexed8,
            [](void* p) { delete static_cast<Indices*>(p); }, indices.get());
        if (image.isNull())
            throwOutOfMemory();
        indices.release();
        image.setColorTable(QList<QRgb>(bitmap.colours.begin(), bitmap.colours.begin() + bitmap.colourCount));
        return image;
    }
    using Pixels = decltype(bitmap.pixels);
    auto pixels = std::make_unique<Pixels>(std::move(bitmap.pixels));
    image = QImage(
        reinterpret_cast<uchar*>(pixels->data()), bitmap.width, bitmap.height, qsizetype(bitmap.width) * 4,
        QImage::Format_RGB32, [](void* p) { delete static_cast<Pixels*>(p); }, pixels.get());
    // Qt answers a failed allocation with a null image, not an exception.
    if (image.isNull())
        throwOutOfMemory();
    pixels.release();
    return image;
}

QImage readBuiltInImage(const QString& path, const char* format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

TImage::TImage(QWidget* parent) : TControl(parent)
{
}

void TImage::setStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

void TImage::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    m_drawn.clear();
    m_hasPicture = !m_picture.isNull();
    update();
}

const QImage& TImage::Canvas()
{
    if (!m_hasPicture) {
        QImage empty(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        if (empty.isNull())
            throwOutOfMemory();
        empty.fill(clBtnFace());
        setPicture(std::move(empty));
    }
    return m_picture;
}

void TImage::LoadFromFile(const QString& fileName)
{
    setPicture(translateOutOfMemory([&] { return toImage(loadPicture(QFile::encodeName(fileName).toStdString())); }));
    m_description = fileName;
    m_hasPicture = true;
}

void TImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    // What is drawn is kept as it was drawn, at 32 bits: drawing it again is
    // a plain copy (filtering an indexed 640 x 400 picture from its colour
    // table took about 1 ms a draw instead of 0.2). The copy is never larger
    // than the component, whatever the picture's size; pictures never shown
    // (the frames, the world-view picture until it opens) get none.
    const QRect source = m_stretch ? m_picture.rect() : m_picture.rect() & rect();
    const QSize target = m_stretch ? size() : source.size();
    if (source.isEmpty() || target.isEmpty())
        return;
    QPainter painter(this);
    // Scene pictures are usually larger than the window: filter, don't drop pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& drawn = m_drawn.stretched(m_picture, source, target, devicePixelRatioF());
    if (!drawn.isNull())
        painter.drawImage(QPoint(0, 0), drawn);
    else // no memory for the copy: draw from the picture itself
        painter.drawImage(QRect(QPoint(0, 0), target), m_picture, source);
}

} // namespace pikora
