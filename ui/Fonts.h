// Fonts the windows ask for, with installed fixed-pitch or Japanese fallbacks where those are missing.
#pragma once

#include <QFont>

namespace Fonts {
// The console: "ＭＳ ゴシック" 13 px, fixed pitch, falling back to an installed fixed-pitch Japanese font.
QFont console();
// The "Vpp" button: "Yu Gothic UI" 9 px.
QFont vppButton();
// The settings dialog's labels and buttons ("メイリオ") and its combo boxes ("HGｺﾞｼｯｸM").
QFont meiryo(int pixelSize);
QFont hgGothicM(int pixelSize);
} // namespace Fonts
