// File names as bytes and as text, both ways without loss.
#include "NativeFileName.h"

namespace {

constexpr char16_t EscapeBase = 0xDC00; // U+DC80..U+DCFF carry the bytes 0x80..0xFF

bool isEscapedByte(char16_t unit) {
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence that starts at at, 0 when none does (the ranges of the Unicode
// standard's table of well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF).
int sequenceLength(const QByteArray &bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0; };
    const uchar lead = byte(at);
    const auto inRange = [&](qsizetype i, uchar low, uchar high) { return byte(i) >= low && byte(i) <= high; };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return inRange(at + 1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(at + 1, low, high) && inRange(at + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(at + 1, low, high) && inRange(at + 2, 0x80, 0xBF) && inRange(at + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

} // namespace

QString fileNameFromNative(const QByteArray &native) {
    QString name;
    qsizetype runStart = 0; // the well-formed run not yet added
    qsizetype at = 0;
    while (at < native.size()) {
        const int length = sequenceLength(native, at);
        if (length > 0) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(native.constData() + runStart, at - runStart);
        name += QChar(char16_t(EscapeBase + uchar(native.at(at))));
        runStart = ++at;
    }
    return name + QString::fromUtf8(native.constData() + runStart, native.size() - runStart);
}

QByteArray nativeFileName(const QString &name) {
    QByteArray native;
    qsizetype runStart = 0; // the text not yet added
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name.at(i);
        if (unit.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i; // a pair: text
            continue;
        }
        if (!isEscapedByte(unit.unicode()))
            continue;
        native += QStringView(name).sliced(runStart, i - runStart).toUtf8();
        native += char(unit.unicode() - EscapeBase);
        runStart = i + 1;
    }
    return native + QStringView(name).sliced(runStart).toUtf8();
}

bool holdsNonUtf8Bytes(const QString &name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name.at(i);
        if (unit.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        else if (isEscapedByte(unit.unicode()))
            return true;
    }
    return false;
}
