/*
 * Helpers for the content-loading tests: they find committed fixtures, read them whole, view bytes
 * as unsigned, decode binary PPM images into opaque 32-bit pixels, and turn whatever a callable
 * throws into a prefixed string. Tests compare that string with the expected texts defined at the
 * end, so each expected text carries the same "read: ", "invalid: ", "open: " or "resources: "
 * prefix that errorOf adds.
 */
#pragma once
// Reading fixtures and naming errors, for the tests of content loading.

#include "content/Errors.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <typeinfo>
#include <vector>

namespace pikora::test {

// PIKORA_FIXTURES: the folder of committed fixtures, defined by the test.
inline QString fixturePath(const QString& name)
{
    // This only compiles when PIKORA_FIXTURES is a string literal, because the two literals are
    // joined at compile time.
    return QStringLiteral(PIKORA_FIXTURES "/") + name;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unreadable fixture ends the whole test run through qFatal rather than returning empty
    // bytes that a test might mistake for real content.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

inline std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xFFRRGGBB
    bool ok = false; // a well-formed binary PPM
};

inline Ppm parsePpm(const QByteArray& data)
{
    // Only maxval 255 is accepted, and only the first 32 bytes are searched. Because Latin-1 maps
    // each byte to one QChar, capturedLength(0) is also the byte offset of the pixels: "P6 2 1
    // 255\n" gives 11.
    static const QRegularExpression header(QStringLiteral("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s"));
    const auto match = header.match(QString::fromLatin1(data.left(32)));
    if (!match.hasMatch())
        return {};
    Ppm ppm;
    ppm.width = match.captured(1).toInt();
    ppm.height = match.captured(2).toInt();
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + match.capturedLength(0);
    // The pixel data must hold width×height×3 bytes, or the result is a default Ppm with ok false.
    // The product is widened before multiplying. For 2×1, 6 bytes are needed, and bytes 10 20 30
    // become 0xFF102030.
    if (data.size() - match.capturedLength(0) < qsizetype(ppm.width) * ppm.height * 3)
        return {};
    for (int i = 0; i < ppm.width * ppm.height; ++i, p += 3)
        ppm.pixels.push_back(0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    ppm.ok = true;
    return ppm;
}

inline Ppm readPpm(const QString& path)
{
    return parsePpm(readAll(path));
}

// "read: <text>", "invalid: <text>", "open: <text>", "resources: <text>" for
// the error that fn raises, "" when it raises none.
inline QString errorOf(const std::function<void()>& fn)
{
    // Exceptions outside these handlers propagate to the caller. A std::exception of any other
    // type becomes "unexpected <type>: <text>", so a comparison fails and names the type.
    try {
        fn();
    } catch (const pikora::EReadError& e) {
        return QStringLiteral("read: ") + QString::fromUtf8(e.what());
    } catch (const pikora::EInvalidGraphic& e) {
        return QStringLiteral("invalid: ") + QString::fromUtf8(e.what());
    } catch (const pikora::EFOpenError& e) {
        return QStringLiteral("open: ") + QString::fromUtf8(e.what());
    } catch (const pikora::EOutOfResources& e) {
        return QStringLiteral("resources: ") + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("unexpected %1: %2")
            .arg(QString::fromUtf8(typeid(e).name()), QString::fromUtf8(e.what()));
    }
    return {};
}

// The user's error texts, spelt out here rather than taken from the code.
inline const QString kStreamRead = QStringLiteral("read: ") + QString::fromUtf8("ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
inline const QString kInvalidBitmap = QStringLiteral("invalid: ") + QString::fromUtf8("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です");
inline const QString kMemoTooLarge
    = QStringLiteral("resources: ") + QString::fromUtf8("文字列の大きさが ﾒﾓ の制限を越えました");
inline QString cannotOpenText(const QString& name)
{
    return QStringLiteral("open: ") + QString::fromUtf8("ﾌｧｲﾙ %1 は開けません").arg(name);
}

} // namespace pikora::test
