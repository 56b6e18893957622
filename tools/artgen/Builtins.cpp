/*
 * Produces the built-in artwork: a five-colour indexed title picture made from antialiased
 * lettering, a 64 × 64 indexed icon and an SVG of the same icon. The icon is drawn at eight times
 * its size, and each 8 × 8 block is then averaged into one palette pixel. Its geometry lives once
 * in kIcon, which both drawIcon and iconSvg read, so the raster and vector icons share every
 * coordinate. Colours are matched to the palette by a weighted squared RGB distance that never
 * picks the transparent entry.
 */
#include "Builtins.h"

#include "Paint.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace artgen {
namespace {

const QRgb kCyan = qRgb(0, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Icon geometry on a 64-unit grid, shared by the PNG and the SVG.
struct IconShape {
    // All coordinates and widths are in units of the 64-unit grid; the 512-pixel drawing scales
    // them by 8.
    QPointF faceCentre {32, 32.5};
    qreal faceRx = 25, faceRy = 29;
    qreal outline = 3;
    QPointF leftLens {21.5, 29}, rightLens {42.5, 29};
    qreal lensR = 8.5;
    qreal frame = 3;
    QLineF bridge {30, 28.5, 34, 28.5};
    QLineF leftTemple {13.5, 28, 8, 27};
    QLineF rightTemple {50.5, 28, 56, 27};
    qreal templeWidth = 2.5;
    qreal glintR = 2.2;
    QPointF glintOffset {-3.2, -3.2};
    QLineF mouth {26, 46.5, 38, 46.5};
    qreal mouthWidth = 3;
};
// One shared instance, so changing a field changes both the PNG and the SVG.
const IconShape kIcon;

// Draws back to front: the face, then the temples and bridge, then the lenses, whose fills cover
// the inner ends of those lines, then the glints, then the mouth.
void drawIcon(QPainter& p)
{
    const IconShape& s = kIcon;
    p.setPen(QPen(QColor(kBlack), s.outline));
    p.setBrush(QColor(kWhite));
    p.drawEllipse(s.faceCentre, s.faceRx, s.faceRy);

    p.setPen(QPen(QColor(kBlack), s.templeWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(s.leftTemple);
    p.drawLine(s.rightTemple);
    p.drawLine(s.bridge);

    p.setPen(QPen(QColor(kBlack), s.frame));
    p.setBrush(QColor(kCyan));
    p.drawEllipse(s.leftLens, s.lensR, s.lensR);
    p.drawEllipse(s.rightLens, s.lensR, s.lensR);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kWhite));
    p.drawEllipse(s.leftLens + s.glintOffset, s.glintR, s.glintR);
    p.drawEllipse(s.rightLens + s.glintOffset, s.glintR, s.glintR);

    // Flat caps on whole pixels keep the mouth a crisp black bar.
    p.setPen(QPen(QColor(kBlack), s.mouthWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(s.mouth);
}

int nearestOpaque(const std::vector<QRgb>& palette, QRgb c)
{
    // Starts at index 1, so the transparent entry 0 is never chosen; with fewer than two entries
    // the result is 1.
    int best = 1;
    int bestD = 1 << 30;
    for (std::size_t i = 1; i < palette.size(); ++i) {
        const int dr = qRed(c) - qRed(palette[i]);
        const int dg = qGreen(c) - qGreen(palette[i]);
        const int db = qBlue(c) - qBlue(palette[i]);
        // A weighted squared distance that counts green most and blue least; at most 9 × 255² =
        // 585225, far below the starting value of 1 << 30.
        const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    return best;
}

QString num(qreal v)
{
    // Up to six significant digits, so 32.5 prints as "32.5" and 25 as "25".
    return QString::number(v, 'g', 6);
}

} // namespace

IndexedImage titlePicture()
{
    constexpr int W = 300, H = 200;
    // Coverage of the letters, from the rasteriser's antialiasing; four
    // steps between cyan and black keep the edges smooth yet crisp.
    QImage mask(W, H, QImage::Format_Grayscale8);
    // Zero coverage means outside the letters.
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QPainterPath text = textPath(QStringLiteral("ルミカータ"), 100);
        const QRectF box = text.boundingRect();
        // Tall poster letters: the five glyphs fill the width, stretched
        // vertically to use the height of the picture.
        const qreal sx = 272.0 / box.width();
        const qreal sy = 118.0 / box.height();
        // placed receives the text path, the picture's centre and the two scale factors.
        const QPainterPath shape = placed(text, QPointF(W / 2.0, H / 2.0), sx, sy);
        // Stroking as well as filling adds 1.75 units around each glyph; square caps and mitre
        // joins keep the corners sharp.
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::white);
        p.drawPath(shape);
    }
    IndexedImage out;
    out.width = W;
    out.height = H;
    // Indices 0 to 4 run from cyan at no coverage to black at full coverage.
    out.palette = {kCyan, qRgb(0, 191, 191), qRgb(0, 128, 128), qRgb(0, 64, 64), kBlack};
    out.pixels.resize(std::size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        const uchar* line = mask.constScanLine(y);
        // Rounds coverage to five steps: 0 gives 0, 128 gives (512 + 127) / 255 = 2, and 255 gives
        // (1020 + 127) / 255 = 4.
        for (int x = 0; x < W; ++x)
            out.pixels[std::size_t(y) * W + std::size_t(x)] = std::uint8_t((line[x] * 4 + 127) / 255);
    }
    return out;
}

QImage iconPicture()
{
    constexpr int kSize = 64, kScale = 8;
    QImage big(kSize * kScale, kSize * kScale, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Scaling by 8 lets drawIcon keep its 64-unit coordinates while it paints 512 × 512
        // pixels.
        p.scale(kScale, kScale);
        drawIcon(p);
    }

    // Index 0 is the transparent ground. The others are opaque: black, white, cyan, three greys
    // and tints of cyan for antialiased edges.
    const std::vector<QRgb> palette = {
        qRgba(0, 0, 0, 0),
        kBlack,
        kWhite,
        kCyan,
        qRgb(64, 64, 64),
        qRgb(128, 128, 128),
        qRgb(192, 192, 192),
        qRgb(0, 64, 64),
        qRgb(0, 128, 128),
        qRgb(0, 192, 192),
        qRgb(128, 255, 255),
        qRgb(192, 255, 255),
    };
    QImage icon(kSize, kSize, QImage::Format_Indexed8);
    // setPixel below stores an index into this table.
    icon.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kScale; ++sy) {
                const auto* line = reinterpret_cast<const QRgb*>(big.constScanLine(y * kScale + sy));
                for (int sx = 0; sx < kScale; ++sx) {
                    const QRgb c = line[x * kScale + sx];
                    // Sums the premultiplied channels over the 64 samples of the block.
                    a += qAlpha(c);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                }
            }
            // Against a threshold of n × 128 = 8192 on the summed alpha, a pixel is kept only when
            // its average alpha is at least 128.
            constexpr int n = kScale * kScale;
            int index = 0;
            // A hard edge against the transparent ground: a pixel is either
            // part of the icon or not, like a classic 16-colour icon.
            if (a >= n * 128) {
                // Dividing the summed premultiplied values by the summed alpha gives the average
                // straight colour, rounded. A block half opaque black and half opaque white has a
                // = 16320 and r = 8160, and (8160 × 255 + 8160) / 16320 = 128, which is grey index
                // 5.
                const auto unpremultiply = [a](int v) { return std::min(255, (v * 255 + a / 2) / a); };
                index = nearestOpaque(palette, qRgb(unpremultiply(r), unpremultiply(g), unpremultiply(b)));
            }
            icon.setPixel(x, y, uint(index));
        }
    }
    return icon;
}

QByteArray iconSvg()
{
    const IconShape& s = kIcon;
    // Each helper emits one element; stroke colour and caps come from the enclosing group.
    auto line = [](const QLineF& l, qreal w) {
        return QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke-width=\"%5\"/>\n")
            .arg(num(l.x1()), num(l.y1()), num(l.x2()), num(l.y2()), num(w));
    };
    auto circle = [](QPointF c, qreal r) {
        return QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\"/>\n").arg(num(c.x()), num(c.y()), num(r));
    };
    QString svg;
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg += QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n");
    svg += QStringLiteral(" <title>ルミカータ</title>\n");
    svg += QStringLiteral(
        " <ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"%5\"/>\n")
               .arg(num(s.faceCentre.x()), num(s.faceCentre.y()), num(s.faceRx), num(s.faceRy), num(s.outline));
    // Round caps here and butt caps for the mouth match the QPen caps in drawIcon, and the bridge
    // takes the temple width there too.
    svg += QStringLiteral(" <g stroke=\"#000000\" stroke-linecap=\"round\" fill=\"none\">\n");
    svg += line(s.leftTemple, s.templeWidth) + line(s.rightTemple, s.templeWidth) + line(s.bridge, s.templeWidth);
    svg += QStringLiteral(" </g>\n");
    svg += QStringLiteral(" <g fill=\"#00ffff\" stroke=\"#000000\" stroke-width=\"%1\">\n").arg(num(s.frame));
    svg += circle(s.leftLens, s.lensR) + circle(s.rightLens, s.lensR);
    svg += QStringLiteral(" </g>\n");
    svg += QStringLiteral(" <g fill=\"#ffffff\" stroke=\"none\">\n");
    svg += circle(s.leftLens + s.glintOffset, s.glintR) + circle(s.rightLens + s.glintOffset, s.glintR);
    svg += QStringLiteral(" </g>\n");
    svg += QStringLiteral(" <g stroke=\"#000000\" stroke-linecap=\"butt\" fill=\"none\">\n");
    svg += line(s.mouth, s.mouthWidth);
    svg += QStringLiteral(" </g>\n");
    svg += QStringLiteral("</svg>\n");
    // UTF-8 matches the encoding declared on the first line and carries the title's Japanese text.
    return svg.toUtf8();
}

} // namespace artgen
