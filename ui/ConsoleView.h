// The console widget: read-only, fixed-pitch Japanese font, text appended at the end with the caret kept in view.
#pragma once

#include <QPlainTextEdit>

class ConsoleView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ConsoleView(QWidget *parent = nullptr);

    // Appends display text ("\n" separates lines) at the end and scrolls the caret into view. Appends made in one
    // pass of the event loop are joined into one insert.
    void appendText(const QString &text);
    // Inserts what is pending now.
    void flushPending();
    // Empties the screen (the console holds one empty line afterwards).
    void clearAll();
    // Everything shown, pending text included (for tests).
    QString shownText();

private:
    QString m_pending;
    bool m_flushQueued = false;
};
