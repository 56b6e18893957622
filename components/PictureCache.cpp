#include "components/PictureCache.h"

#include <QPainter>

#include <algorithm>

namespace pikora {

const QImage& PictureCache::stretched(const QImage& source, const QRect& sourceRect, const QSize& size, qreal dpr)
{
    // The cache key changes whenever an image's pixels do.
    if (m_sourceKey != 0 && m_sourceKey == source.cacheKey() && m_sourceRect == sourceRect && m_size == size
        && m_dpr == dpr)
        return m_image;

    // Opaque pictures stay opaque, so the copy is drawn without blending.
    const bool alpha = source.hasAlphaChannel();
    QImage image(size * dpr, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    if (!image.isNull()) {
        if (alpha)
            image.fill(Qt::transparent);
        const int ratio = qRound(dpr);
        const bool wholeRatio = ratio >= 1 && qreal(ratio) == dpr;
        // An indexed picture stretched up is filtered from a 32-bit copy of
        // it: Qt filters that five times as fast, to the same pixels (it
        // rounds differently only when it shrinks one).
        const QSize device = image.size();
        const bool enlarged = device.width() >= sourceRect.width() && device.height() >= sourceRect.height();
        QImage copy;
        if (source.format() == QImage::Format_Indexed8 && !alpha && enlarged && wholeRatio)
            copy = source.copy(sourceRect).convertToFormat(QImage::Format_RGB32);
        const QImage& from = copy.isNull() ? source : copy;
        const QRect fromRect = copy.isNull() ? sourceRect : copy.rect();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect target(QPoint(0, 0), size);
        if (wholeRatio) {
            // In bands of fewer than 96 pixel rows: Qt hands a taller filtered
            // draw to a pool of threads, which it starts then (their stacks and
            // heaps, and on a busy machine a wait for a core, all for about a
            // millisecond of work). Each pixel is filtered as in one draw.
            const int band = std::max(1, 64 / ratio);
            for (int top = 0; top < size.height(); top += band) {
                painter.setClipRect(QRect(0, top, size.width(), band));
                painter.drawImage(target, from, fromRect);
            }
        } else {
            painter.drawImage(target, from, fromRect);
        }
    }
    m_image = std::move(image);
    m_sourceKey = source.cacheKey();
    m_sourceRect = sourceRect;
    m_size = size;
    m_dpr = dpr;
    return m_image;
}

void PictureCache::clear()
{
    m_image = QImage();
    m_sourceKey = 0;
}

} // namespace pikora
