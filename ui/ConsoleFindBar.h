// The console's find bar: the pattern, next and previous, the case toggle and how many matches there are.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

class ConsoleFindBar : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleFindBar(QWidget *parent = nullptr);

    QString pattern() const;
    Qt::CaseSensitivity caseSensitivity() const;
    // Puts the focus in the pattern field with its text selected, ready to be typed over.
    void focusPattern();
    // "3 of 12", "No matches", or nothing while the pattern is empty.
    void showCount(qsizetype current, qsizetype count);

signals:
    void patternChanged();
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_patternEdit;
    QToolButton *m_caseButton;
    QLabel *m_countLabel;
};
