// Opaque character tiles of the console font: made once per character, colour pair and quarter-pixel start, then
// copied row by row into the screen line being painted.
#include "ConsoleGlyphTiles.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cstring>

namespace {
// Where a cell starts in device pixels: the whole pixel and the quarter-pixel step within it.
struct CellStart {
    int pixel;
    int phase;
};

CellStart cellStart(qreal x, int phases) {
    int pixel = qFloor(x);
    int phase = qRound((x - pixel) * phases);
    if (phase == phases) {
        ++pixel;
        phase = 0;
    }
    return {pixel, phase};
}
} // namespace

void ConsoleGlyphTiles::configure(const QFont &font, qreal charWidth, int lineHeight, int ascent,
                                  qreal devicePixelRatio) {
    if (font == m_font && charWidth == m_charWidth && lineHeight == m_lineHeight && ascent == m_ascent &&
        devicePixelRatio == m_ratio && m_tileWidth > 0)
        return;
    m_font = font;
    m_charWidth = charWidth;
    m_lineHeight = lineHeight;
    m_ascent = ascent;
    m_ratio = devicePixelRatio;
    m_tileWidth = qCeil(charWidth * devicePixelRatio) + 1;
    m_colours.clear();
}

ConsoleGlyphTiles::Colours &ConsoleGlyphTiles::coloursFor(const QColor &foreground, const QColor &background) {
    const QRgb fore = foreground.rgba();
    const QRgb back = background.rgba();
    for (Colours &colours : m_colours) {
        if (colours.foreground == fore && colours.background == back)
            return colours;
    }
    // A palette change brings new pairs; only the latest few are kept.
    if (m_colours.size() >= 4)
        m_colours.removeFirst();
    QImage atlas(m_tileWidth * Characters * Phases, qCeil(m_lineHeight * m_ratio), QImage::Format_RGB32);
    atlas.setDevicePixelRatio(m_ratio);
    atlas.fill(background);
    m_colours.append({fore, back, atlas, QList<bool>(Characters * Phases, false)});
    return m_colours.last();
}

const uchar *ConsoleGlyphTiles::tile(Colours &colours, char16_t character, int phase) {
    const int index = (character - 0x20) * Phases + phase;
    const int left = index * m_tileWidth;
    if (!colours.made[index]) {
        colours.made[index] = true;
        QPainter painter(&colours.atlas);
        const qreal cellLeft = left / m_ratio;
        painter.setClipRect(QRectF(cellLeft, 0, m_tileWidth / m_ratio, m_lineHeight));
        painter.setFont(m_font);
        painter.setPen(QColor::fromRgba(colours.foreground));
        painter.drawText(QPointF(cellLeft + qreal(phase) / Phases / m_ratio, m_ascent), QString(QChar(character)));
    }
    return colours.atlas.constBits() + left * sizeof(QRgb);
}

int ConsoleGlyphTiles::cellPixel(qreal originX, qsizetype column) const {
    return cellStart(originX * m_ratio + column * m_charWidth * m_ratio, Phases).pixel;
}

void ConsoleGlyphTiles::draw(QImage &line, QStringView text, qreal originX, qsizetype from, qsizetype to,
                             const QColor &foreground, const QColor &background) {
    if (from >= to || m_tileWidth <= 0)
        return;
    Colours &colours = coloursFor(foreground, background);
    const int rows = qMin(line.height(), colours.atlas.height());
    const qsizetype tileStride = colours.atlas.bytesPerLine();
    const qreal step = m_charWidth * m_ratio;
    const qreal origin = originX * m_ratio;
    // Rows are reached through the raw pixels: QImage::scanLine() checks for sharing on every call.
    uchar *const pixels = line.bits();
    const qsizetype stride = line.bytesPerLine();
    CellStart start = cellStart(origin + from * step, Phases);
    for (qsizetype column = from; column < to; ++column) {
        const CellStart next = cellStart(origin + (column + 1) * step, Phases);
        // The cell ends where the next begins: a glyph never reaches into its neighbour's cell.
        const int left = qMax(start.pixel, 0);
        const int right = std::min({next.pixel, start.pixel + m_tileWidth, int(line.width())});
        if (right > left) {
            const uchar *source =
                tile(colours, text[column].unicode(), start.phase) + (left - start.pixel) * sizeof(QRgb);
            uchar *target = pixels + left * sizeof(QRgb);
            const size_t bytes = size_t(right - left) * sizeof(QRgb);
            for (int y = 0; y < rows; ++y) {
                std::memcpy(target, source, bytes);
                source += tileStride;
                target += stride;
            }
        }
        start = next;
    }
}
