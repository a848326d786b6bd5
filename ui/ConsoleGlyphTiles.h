// Opaque pictures of the console font's printable ASCII characters, one per character cell, copied into a screen
// line instead of blending each glyph anew at every repaint.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QStringView>

class ConsoleGlyphTiles {
public:
    // What the tiles look like, in device pixels where it matters. The tiles made so far are dropped when anything
    // differs from the last call.
    void configure(const QFont &font, qreal charWidth, int lineHeight, int ascent, qreal devicePixelRatio);

    // Paints columns [from, to) of text, printable ASCII only, into line (one screen line high, in device pixels),
    // column 0 starting at originX logical pixels, on background in foreground. Each character stays within its own
    // cell; the cells keep the font's (possibly fractional) advance, rounded down to whole device pixels.
    void draw(QImage &line, QStringView text, qreal originX, qsizetype from, qsizetype to, const QColor &foreground,
              const QColor &background);

    // Where the cell of column starts in a line, device pixels, column 0 starting at originX logical pixels; the
    // cells from one column to another cover every pixel between their starts.
    int cellPixel(qreal originX, qsizetype column) const;

private:
    // Cell starts are quantised to quarter pixels: the glyph drawn at each of those offsets within its tile.
    static constexpr int Phases = 4;
    static constexpr int Characters = 0x7f - 0x20;

    // One picture holds every tile of a colour pair side by side, so that a tile is found by arithmetic alone.
    struct Colours {
        QRgb foreground;
        QRgb background;
        QImage atlas;     // Characters x Phases tiles in a row, each m_tileWidth wide
        QList<bool> made; // which tiles are drawn yet
    };

    // The first pixel of a tile in its atlas, drawing it first if needed.
    const uchar *tile(Colours &colours, char16_t character, int phase);
    Colours &coloursFor(const QColor &foreground, const QColor &background);

    QFont m_font;
    qreal m_charWidth = 0;
    int m_lineHeight = 0;
    int m_ascent = 0;
    qreal m_ratio = 1;
    int m_tileWidth = 0;      // device pixels: one cell and the part of a pixel a quantised start may add
    QList<Colours> m_colours; // normal and selected text, as used
};
