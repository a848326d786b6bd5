// Fonts the windows ask for: the wanted face first, then faces a Linux desktop has, so Japanese text never shows boxes.
#include "Fonts.h"

#include <QStringList>

namespace {

// Fixed-pitch faces with Japanese glyphs: the Windows face under its Latin name, then the free ones Debian ships
// (fonts-ipafont-gothic, fonts-noto-cjk).
const QStringList FixedPitchJapanese = {QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"),
                                        QStringLiteral("Noto Sans Mono CJK JP")};
// Proportional faces with Japanese glyphs, for captions and labels.
const QStringList ProportionalJapanese = {QStringLiteral("Meiryo"), QStringLiteral("IPAPGothic"),
                                          QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")};

QFont withFallbacks(const QStringList &wanted, const QStringList &fallbacks, int pixelSize) {
    QFont font;
    font.setFamilies(wanted + fallbacks);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

namespace Fonts {

QFont console() {
    QFont font = withFallbacks({QStringLiteral("ＭＳ ゴシック")}, FixedPitchJapanese, 13);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont vppButton() {
    return withFallbacks({QStringLiteral("Yu Gothic UI")}, ProportionalJapanese, 9);
}

QFont meiryo(int pixelSize) {
    return withFallbacks({QStringLiteral("メイリオ")}, ProportionalJapanese, pixelSize);
}

QFont hgGothicM(int pixelSize) {
    return withFallbacks({QStringLiteral("HGｺﾞｼｯｸM"), QStringLiteral("HGGothicM")}, ProportionalJapanese, pixelSize);
}

} // namespace Fonts
