// The main window's controls and the four small dialogs: places, captions, hints, start states, colours, fonts,
// resizing, and dialogs that keep their contents between showings.
#include "support/ScriptedPorts.h"
#include "support/WindowQuery.h"
#include "ui/BusyLamp.h"
#include "ui/CantOpenNotice.h"
#include "ui/ConsoleView.h"
#include "ui/Dialogs.h"
#include "ui/EraseForm.h"
#include "ui/FileChoice.h"
#include "ui/MainWindow.h"
#include "ui/MessageForm.h"
#include "ui/OsccalForm.h"
#include "ui/SubForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Where a group box's client area starts inside the QGroupBox (the frame inset of the toolkit the layout was
// designed with).
const QPoint Inset(2, 15);
// Any non-empty hint.
const QString AnyHint = QStringLiteral("*");

// The branches are tried in turn, but the four classes are unrelated in Qt, so their order does
// not matter. Push, tool and radio buttons all go through QAbstractButton. A widget of another
// kind, such as a panel, a group box or the console, gives a null string, which compares equal to
// an empty expected caption; a group box's own title is therefore not looked at.
QString captionOf(const QWidget *w) {
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText();
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    return QString();
}

// The place of w in its parent's client area.
QRect placeOf(const QWidget *w) {
    // geometry() counts from the parent's outer corner, while the expected places inside a group
    // box count from its client area, so the inset is taken off. RadioButton1 of GroupBox1 really
    // sits at (10, 7) and is reported as (8, -8). The size is unchanged, and widgets in plain
    // panels keep their coordinates.
    QRect place = w->geometry();
    if (qobject_cast<const QGroupBox *>(w->parentWidget()))
        place.translate(-Inset);
    return place;
}

// True when every character of text gets a real glyph from font or its fallbacks (no empty boxes).
bool hasAllGlyphs(const QString &text, const QFont &font) {
    // The line gets no width, so the whole text is laid out on it without wrapping. Glyph runs
    // exist only after endLayout().
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        // Glyph index 0 is the font's "missing character" glyph, the empty box. Characters that a
        // fallback font supplies come in a separate run with that font's own indexes, so they
        // count as present.
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0)
                return false;
            ++glyphs;
        }
    }
    // Guards against a layout that yields too few glyphs or none, in which case the loop above
    // would have found nothing wrong. "送信" needs at least two glyphs. size() counts UTF-16 units,
    // so this suits texts with one glyph per unit, not ligatures or surrogate pairs. Empty text
    // passes.
    return glyphs >= text.size();
}

// Runs show (which opens a modal dialog) and calls whileShown with the dialog once it is the active modal widget.
void whileModal(const std::function<void()> &show, const std::function<void(QWidget *)> &whileShown) {
    // Stays false if show returns without a modal widget having been seen, which the check at the
    // end turns into a failure.
    bool done = false;
    QTimer poll;
    poll.setInterval(10);
    // The modal dialog runs its own event loop inside show(), and this timer fires in that loop.
    // The lambda holds references to locals of this function; that works because poll is a local
    // too and takes the connection with it when the function returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && !done) {
            // Both are set before whileShown runs: simulated keys and clicks can process events,
            // and another tick must not enter whileShown a second time.
            done = true;
            poll.stop();
            whileShown(modal);
            // A failed check inside whileShown returns early; the dialog must not stay open.
            if (QApplication::activeModalWidget() == modal)
                modal->close();
        }
    });
    // Must come before show(), which does not return until the dialog is closed. Ticks that find
    // no modal widget yet do nothing, and the next one tries again 10 ms later.
    poll.start();
    show();
    QVERIFY(done);
    // A failed check inside the whileShown lambda ends only that lambda. Asking for the test's
    // state here adds a second message that points to this helper; the calling test still goes on
    // with its next statement.
    QVERIFY(!QTest::currentTestFailed());
}

} // namespace

// All tests share one window and its dialogs, and Qt Test runs the slots in the order they are
// declared, so the order matters. Tests of start values, such as dialogControls and
// targetDeviceList, have to stand before dialogKeepsChoice and messageFitsDialog, which leave
// changed contents behind. Other tests that alter the window put it back before they end.
class TestLayout : public QObject {
    Q_OBJECT

private:
    // The window is given pointers to these two objects, so they are declared before it: members
    // are destroyed in reverse order, and the window would go first even if cleanupTestCase had
    // not released it.
    ScriptedPortSource m_ports;
    DeviceNotices m_notices;
    std::unique_ptr<MainWindow> m_window;
    // The origin for the places and colour points in this class. The window's controls sit in this
    // widget, while the dialogs lie outside it, although they reuse names such as GroupBox1 and
    // RadioButton1.
    QWidget *client() const { return m_window->centralWidget(); }

private slots:
    // The window is really shown, because later checks with isVisible() on its children would be
    // false for a hidden window whatever state the child itself was in. If it is not exposed in
    // time, the failure here keeps the test functions from running.
    void initTestCase() {
        m_window = std::make_unique<MainWindow>(&m_ports, &m_notices);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanupTestCase() { m_window.reset(); }

    void controls_data() {
        QTest::addColumn<QString>("parent"); // empty: the window's client area
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");

        // A null string stands for "no caption" and "no hint" alike; QCOMPARE treats it as equal
        // to an empty one, so a stray tooltip on such a control fails the test.
        const QString none;
        // The row's tag doubles as the control's object name, which controls() reads back to find
        // the widget. The values must be streamed in the order of the columns above and with
        // exactly their types. newRow copies the tag, so a name built in a temporary buffer is
        // fine.
        auto row = [](const char *name, const char *parent, QRect place, const QString &caption, const QString &hint,
                      bool enabled, bool checked = false) {
            QTest::newRow(name) << QString::fromLatin1(parent) << place << caption << hint << enabled << checked;
        };
        // Areas.
        row("Panel5", "", {216, 172, 433, 36}, none, none, true);
        row("Panel1", "", {221, 40, 428, 132}, none, none, true);
        row("Panel7", "", {440, 96, 217, 42}, none, none, true);
        row("Panel2", "", {7, 40, 118, 136}, none, none, true);
        row("StatusBar1", "", {0, 426, 655, 24}, none, none, true);
        row("Panel4", "", {132, 40, 90, 168}, none, none, true);
        row("Panel6", "", {321, 40, 328, 56}, none, none, true);
        row("GroupBox2", "Panel6", {8, 0, 314, 50}, none, none, true);
        row("Panel8", "", {448, 92, 201, 40}, none, none, true);
        row("Panel9", "", {550, 145, 93, 56}, none, none, true);
        // Larger than its panel on purpose of the layout: it spans x -2 to 95 and y -8 to 57 in a
        // panel of 93 by 56, so all four of its edges fall outside and Qt clips them. Panel9 is no
        // group box, so placeOf applies no inset to these numbers.
        row("GroupBox3", "Panel9", {-2, -8, 98, 66}, none, none, true);
        row("Memo", "", {0, 216, 655, 210}, none, none, true);
        // On the window.
        row("EditSend", "", {5, 8, 523, 23}, none, none, false);
        // The controls that send something to the box start disabled, while the port controls,
        // Clear Memo and Vpp start enabled. Adding a command button here means deciding which of
        // the two groups it belongs to.
        row("BtnSend", "", {536, 8, 75, 25}, QStringLiteral("送信"), none, false);
        row("Shape1", "", {620, 10, 20, 20}, none, none, true);
        row("BClearMemo", "", {14, 182, 74, 23}, QStringLiteral("Clear Memo"),
            QStringLiteral(
                "Clear the Memo below : \nin the memo , you see what is received\nfrom the opened serial port"),
            true);
        row("SpeedButton2", "", {96, 182, 23, 22}, QStringLiteral("Vpp"), none, true);
        // Port controls.
        row("BPortSettings", "Panel2", {8, 7, 104, 26}, QStringLiteral("Port Settings"),
            QStringLiteral("Open a dialog form \nfor serial port settings"), true);
        row("EditDevice", "Panel2", {8, 40, 102, 23}, none, none, true);
        row("BOpen", "Panel2", {8, 72, 104, 25}, QStringLiteral("Open"), QStringLiteral("Open the  above serial port "),
            true);
        row("BClose", "Panel2", {8, 104, 104, 25}, QStringLiteral("Close"), QStringLiteral("Close the serial port"),
            true);
        // Device commands.
        row("BtnID", "Panel4", {5, 8, 75, 25}, QStringLiteral("id"), QStringLiteral("Display device identification."),
            false);
        row("BtnErase", "Panel4", {5, 40, 75, 25}, QStringLiteral("erase"),
            QStringLiteral("Erase EEPROM, flash, id or flash at row for n rows."), false);
        row("BtnBlank", "Panel4", {5, 72, 75, 25}, QStringLiteral("blank"),
            QStringLiteral("Blank device (disable protection and bulk erase)."), false);
        row("BtnDump", "Panel4", {5, 104, 75, 25}, QStringLiteral("dump"),
            QStringLiteral("Dump device content (INHX32 format)."), false);
        row("BtnFlash", "Panel4", {5, 136, 75, 25}, QStringLiteral("flash"),
            QStringLiteral("Display all or n words of program flash content from address."), false);
        // Hex file commands and file choice.
        row("Panel3", "Panel1", {92, 0, 340, 63}, none, none, true);
        row("BtnProgram", "Panel1", {8, 8, 75, 25}, QStringLiteral("program"),
            QStringLiteral("Blank and program file.hex or stdin to flash (INHX32 format)."), false);
        row("BtnVerify", "Panel1", {8, 40, 75, 25}, QStringLiteral("verify"),
            QStringLiteral("Verify file.hex or stdin in flash (INHX32 format)."), false);
        row("BtnView", "Panel1", {8, 72, 75, 25}, QStringLiteral("view"),
            QStringLiteral("View file.hex or stdin (INHX32 format)."), false);
        row("GroupBox1", "Panel1", {88, 65, 120, 32}, none, none, true);
        // A negative y is valid within a group box, since its client area starts 15 pixels down:
        // -8 is the real y 7, still inside the box.
        row("RadioButton1", "GroupBox1", {8, -8, 37, 19}, QStringLiteral("Self"), none, false, false);
        row("RadioButton2", "GroupBox1", {56, -8, 53, 19}, QStringLiteral("Device"), none, false, true);
        row("SpeedButtonFileSel", "Panel1", {8, 104, 24, 24}, none, none, false);
        row("ComboBoxFile", "Panel1", {40, 104, 280, 23}, none, none, false);
        // Family choice.
        const char *families[] = {"p12", "p14", "n14", "p16", "n16", "p24", "p32"};
        // Gives RadioButton3 to RadioButton9, 42 pixels apart. The last one, i = 6, starts at 8 +
        // 252 = 260 and ends before 297, within the box's width of 314. Only the first family,
        // p12, is checked at start.
        for (int i = 0; i < 7; ++i) {
            const QByteArray name = "RadioButton" + QByteArray::number(i + 3);
            row(name.constData(), "GroupBox2", {8 + 42 * i, 0, 37, 19}, QString::fromLatin1(families[i]), none, false,
                i == 0);
        }
        // Target commands; the wording of two hints is free, but they must have one.
        row("BtnSelect", "Panel8", {8, 8, 56, 25}, QStringLiteral("select"), AnyHint, false);
        row("BtnLoader", "Panel8", {72, 8, 56, 25}, QStringLiteral("loader"),
            QStringLiteral("Output boot loader configuration."), false);
        row("BtnHelp", "Panel8", {136, 8, 56, 25}, QStringLiteral("help"), AnyHint, false);
        // Voltage mode choice.
        row("RadioButtonNone", "GroupBox3", {6, 6, 45, 19}, QStringLiteral("none"), none, false, true);
        row("RadioButtonLVP", "GroupBox3", {52, -4, 34, 19}, QStringLiteral("lvp"), none, false);
        row("RadioButtonHVP", "GroupBox3", {52, 20, 38, 19}, QStringLiteral("hvp"), none, false);
        // Display commands.
        row("BtnConfig", "Panel5", {5, 2, 56, 25}, QStringLiteral("config"),
            QStringLiteral("Display device configuration."), false);
        // Two pixels higher than its neighbours in the same row. Places are compared exactly, so
        // the difference has to be stated here.
        row("BtnExec", "Panel5", {72, 0, 56, 25}, QStringLiteral("exec"),
            QStringLiteral("Display all or n words of executive flash content from address."), false);
        row("BtnBoot", "Panel5", {139, 2, 56, 25}, QStringLiteral("boot"),
            QStringLiteral("Display all or n words of boot flash content from address."), false);
        row("BtnData", "Panel5", {208, 2, 56, 25}, QStringLiteral("data"),
            QStringLiteral("Display data EEPROM content."), false);
        row("BtnOsccal", "Panel5", {272, 2, 56, 25}, QStringLiteral("osccal"),
            QStringLiteral("Display oscillator calibration."), false);
    }

    // Runs once for each row of controls_data. The first failed comparison ends that row only; the
    // other rows are still checked.
    void controls() {
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);

        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The search covers the whole window and yields the first match. Since dialogs use some of
        // the same names, it is the parent and place comparisons below that show the intended
        // control was found.
        auto *w = m_window->findChild<QWidget *>(name);
        QVERIFY(w);
        if (parent.isEmpty())
            QCOMPARE(w->parentWidget(), client());
        else
            QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(placeOf(w), place);
        QCOMPARE(captionOf(w), caption);
        if (hint == AnyHint)
            QVERIFY(!w->toolTip().isEmpty());
        else
            QCOMPARE(w->toolTip(), hint);
        // isEnabled() is also false when a parent is disabled. Disabling a whole panel would
        // therefore show up in the rows of the enabled controls on it, such as BOpen on Panel2.
        QCOMPARE(w->isEnabled(), enabled);
        auto *button = qobject_cast<QAbstractButton *>(w);
        // Widgets that are not buttons come out as unchecked, which matches the default of the row
        // lambda, so one column serves all kinds of controls.
        QCOMPARE(button && button->isChecked(), checked);
    }

    // Tests, the layout and any inspector find a control by its name: each name is carried by one control only.
    void controlsCarryTheirNames() {
        // Lists UploadProgress as well, which has no row in controls_data because its place is
        // checked apart from the others. A new named control belongs in this list too.
        const QStringList names = {"Panel1",
                                   "Panel2",
                                   "Panel3",
                                   "Panel4",
                                   "Panel5",
                                   "Panel6",
                                   "Panel7",
                                   "Panel8",
                                   "Panel9",
                                   "GroupBox1",
                                   "GroupBox2",
                                   "GroupBox3",
                                   "EditSend",
                                   "EditDevice",
                                   "BtnSend",
                                   "BClearMemo",
                                   "BPortSettings",
                                   "BOpen",
                                   "BClose",
                                   "SpeedButton2",
                                   "SpeedButtonFileSel",
                                   "Shape1",
                                   "Memo",
                                   "StatusBar1",
                                   "UploadProgress",
                                   "BtnID",
                                   "BtnErase",
                                   "BtnBlank",
                                   "BtnDump",
                                   "BtnFlash",
                                   "BtnProgram",
                                   "BtnVerify",
                                   "BtnView",
                                   "RadioButton1",
                                   "RadioButton2",
                                   "ComboBoxFile",
                                   "RadioButton3",
                                   "RadioButton4",
                                   "RadioButton5",
                                   "RadioButton6",
                                   "RadioButton7",
                                   "RadioButton8",
                                   "RadioButton9",
                                   "BtnSelect",
                                   "BtnLoader",
                                   "BtnHelp",
                                   "RadioButtonNone",
                                   "RadioButtonLVP",
                                   "RadioButtonHVP",
                                   "BtnConfig",
                                   "BtnExec",
                                   "BtnBoot",
                                   "BtnData",
                                   "BtnOsccal"};
        for (const QString &name : names) {
            // The count is taken below client(), not the window, because the dialogs repeat names
            // such as RadioButton1. A missing control gives 0 and a doubled one 2, and both fail.
            // The next comparison then ties the findControl helper, on which the other tests lean,
            // to that single widget.
            QCOMPARE(client()->findChildren<QWidget *>(name).size(), 1);
            QCOMPARE(findControl(*m_window, name.toLatin1().constData()), client()->findChild<QWidget *>(name));
        }
    }

    void stackingOrder() {
        // Several areas overlap, so this order decides what can be seen and clicked. Panel8 lies
        // within the rectangle of Panel1 and on top of Panel7; were it lower in the stack, its
        // three buttons would be covered.
        const QStringList bottomToTop = {"Panel5",     "Panel1",   "Panel7",  "Panel2", "StatusBar1",
                                         "BClearMemo", "EditSend", "BtnSend", "Panel4", "SpeedButton2",
                                         "Panel6",     "Panel8",   "Panel9",  "Shape1", "Memo"};
        QStringList actual;
        // Qt keeps child widgets in stacking order, the topmost last, and moves them in this list
        // when they are raised or lowered. Children that are not in the expected list are skipped,
        // so helpers may be added freely, but a listed one that is absent makes the lists differ.
        for (QObject *child : client()->children()) {
            if (bottomToTop.contains(child->objectName()))
                actual << child->objectName();
        }
        QCOMPARE(actual, bottomToTop);
    }

    void radioButtonsAreNotClipped() {
        const auto buttons = client()->findChildren<QRadioButton *>();
        // Two in GroupBox1, seven families in GroupBox2 and three voltage modes in GroupBox3. The
        // number also keeps the loop below from passing on an empty list.
        QCOMPARE(buttons.size(), 12);
        for (QRadioButton *button : buttons) {
            // Every ancestor up to the client area is checked, not just the group box, because
            // GroupBox3 itself reaches past Panel9. RadioButtonHVP, for one, lies at x 52 to 89
            // and y 27 to 45 of Panel9 and so fits its 93 by 56.
            for (QWidget *area = button->parentWidget(); area != client(); area = area->parentWidget()) {
                const QRect inArea(button->mapTo(area, QPoint(0, 0)), button->size());
                QVERIFY2(area->rect().contains(inArea), qPrintable(button->objectName() + " in " + area->objectName()));
            }
        }
    }

    // What the screen shows at a point that no control covers: the area's colour, after stacking.
    void colours_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        // Taken from the live palette, so the rows for uncoloured areas hold under whatever style
        // or theme the test runs with.
        const QColor form = m_window->palette().color(QPalette::Window);
        const QColor moneyGreen(0xC0, 0xDC, 0xC0), lightPink(0xFF, 0xD8, 0xFF);
        const QColor lightYellow(0xFF, 0xFF, 0xAA), paleYellow(0xFF, 0xFF, 0xC6);
        // The points are in client coordinates and have to miss every control. The buttons of
        // Panel5 end above y 199, so y 204 shows the bare panel. When a control is moved, check
        // that its area's point is still uncovered.
        QTest::newRow("Panel5") << QPoint(300, 204) << moneyGreen;
        QTest::newRow("Panel4") << QPoint(135, 205) << moneyGreen;
        // A narrow gap: ComboBoxFile ends at x 540 and Panel9 begins at x 550, while Panel8 ends
        // above y 132 and Panel5 begins at y 172.
        QTest::newRow("Panel1") << QPoint(545, 160) << lightPink;
        // Written as a sum of origins: Panel1 at (221, 40), the group box at (88, 65) in it, then
        // (50, 28) inside the box, giving (359, 133). The radio buttons end at 25 in the box, so
        // 28 is just below them.
        QTest::newRow("GroupBox1") << QPoint(221 + 88 + 50, 65 + 40 + 28) << lightPink;
        // Panel3 starts at x 313 and Panel6 covers it from x 321, so only this strip of eight
        // columns shows it here.
        QTest::newRow("Panel3, form colour") << QPoint(316, 60) << form;
        // Left of Panel8, which starts at x 448, and below it as well, since it ends at y 131.
        // Here Panel7 is still visible above Panel1.
        QTest::newRow("Panel7, under Panel8") << QPoint(444, 135) << form;
        QTest::newRow("Panel8") << QPoint(645, 128) << paleYellow;
        QTest::newRow("Panel6") << QPoint(325, 60) << lightYellow;
        QTest::newRow("GroupBox2") << QPoint(500, 84) << paleYellow;
        // Both panels contain this point; the form colour proves that Panel9 is the upper one, as
        // moneyGreen would show through otherwise.
        QTest::newRow("Panel9, over Panel5") << QPoint(560, 195) << form;
        // The sum adds up panel, group box, inset and button origin to (419, 113). That is column
        // 52 of a button 53 wide, its last one, and its second row, where neither the indicator
        // nor the text gets in the way. The row below is built likewise for a button 34 wide.
        QTest::newRow("RadioButton2") << QPoint(221 + 88 + 2 + 56 + 52, 40 + 65 + 15 - 8 + 1) << moneyGreen;
        QTest::newRow("RadioButtonLVP") << QPoint(550 - 2 + 2 + 52 + 33, 145 - 8 + 15 - 4 + 1) << moneyGreen;
        QTest::newRow("Shape1, dark") << QPoint(630, 20) << form;
    }

    void colours() {
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        // grab() paints the client area together with its children, so a wrong stacking order
        // shows up here as a wrong colour.
        const QColor shown = client()->grab().toImage().pixelColor(at);
        // The style may tint the inside of a group box a little.
        const int distance = qMax(qAbs(shown.red() - colour.red()),
                                  qMax(qAbs(shown.green() - colour.green()), qAbs(shown.blue() - colour.blue())));
        // The distance is the largest difference in a single channel. A limit of 4 still tells the
        // closest pair apart: lightYellow and paleYellow differ by 0xC6 - 0xAA = 28 in blue.
        QVERIFY2(distance <= 4, qPrintable(shown.name() + " instead of " + colour.name()));
    }

    void busyLampShowsOrangeDisc() {
        // The lamp is a direct child of the client area, so its geometry can be used as a point in
        // the grabbed image without mapping. For the rectangle at (620, 10) of 20 by 20 the centre
        // is (629, 19).
        const QPoint centre = findControl<BusyLamp>(*m_window, "Shape1")->geometry().center();
        // Sampled before the lamp is lit and used as the reference for both the corner and the
        // switched-off state, so the test does not depend on the theme's form colour.
        const QColor dark = client()->grab().toImage().pixelColor(centre);
        findControl<BusyLamp>(*m_window, "Shape1")->setLit(true);
        QCOMPARE(client()->grab().toImage().pixelColor(centre), QColor(0xFF, 0xA5, 0x00));
        // A circle: the lamp's corners stay dark.
        QCOMPARE(
            client()->grab().toImage().pixelColor(findControl<BusyLamp>(*m_window, "Shape1")->geometry().topLeft()),
            dark);
        // Also needed for the tests that follow: windowAtStart expects the lamp to be off.
        findControl<BusyLamp>(*m_window, "Shape1")->setLit(false);
        QCOMPARE(client()->grab().toImage().pixelColor(centre), dark);
    }

    // Runs after the tests above on the same window, so it holds only as long as they leave no
    // trace in the status bar, lamp, console or file box.
    void windowAtStart() {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tallowin Ver.5.8"));
        QVERIFY(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The client area being as large as the window means that no menu bar, tool bar or status
        // bar of the main window takes space; StatusBar1 is an ordinary child of the client area
        // instead.
        QCOMPARE(client()->size(), QSize(655, 450));
        QCOMPARE(m_window->size(), QSize(655, 450));
        QCOMPARE(m_window->minimumSize(), QSize(655, 420));
        // Without a limit set, Qt's maximum is far above 2000. The check catches a window made
        // fixed in size, which would break consoleFollowsWindowSize.
        QVERIFY(m_window->maximumWidth() > 2000 && m_window->maximumHeight() > 2000);
        QVERIFY(!m_window->windowIcon().isNull());
        QCOMPARE(findControl<QStatusBar>(*m_window, "StatusBar1")->currentMessage(), QString());
        QVERIFY(!findControl<QProgressBar>(*m_window, "UploadProgress")->isVisible());
        QVERIFY(!findControl<BusyLamp>(*m_window, "Shape1")->isLit());
        // The console starts cleared: an empty first line, and the empty line where text will go.
        QCOMPARE(findControl<ConsoleView>(*m_window, "Memo")->shownText(), QStringLiteral("\n"));
        // The stored bytes and the shown text differ: the buffer holds a line feed and a carriage
        // return, and the view shows these as one line break between two empty lines.
        QCOMPARE(m_window->connection().console().text(), QByteArray("\n\r"));
        // A click on these two buttons thus leaves the keyboard focus where it was, for instance
        // in the field being typed in.
        QCOMPARE(findControl<QToolButton>(*m_window, "SpeedButton2")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(findControl<QToolButton>(*m_window, "SpeedButtonFileSel")->focusPolicy(), Qt::NoFocus);
        QVERIFY(!findControl<QToolButton>(*m_window, "SpeedButtonFileSel")->icon().isNull());
        QVERIFY(findControl<QComboBox>(*m_window, "ComboBoxFile")->isEditable());
        QCOMPARE(findControl<QComboBox>(*m_window, "ComboBoxFile")->count(), 0);
    }

    // The message and the bar must be visible together, so the text is read again after the bar
    // has been shown.
    void statusBarCarriesTextAndProgress() {
        findControl<QStatusBar>(*m_window, "StatusBar1")->showMessage(QStringLiteral("Port ttyUSB0 connected"));
        findControl<QProgressBar>(*m_window, "UploadProgress")->show();
        QCOMPARE(statusMessage(*m_window), QStringLiteral("Port ttyUSB0 connected"));
        QVERIFY(findControl<QProgressBar>(*m_window, "UploadProgress")->isVisible());
        // The bar belongs in the right half so that it leaves the message readable: with a width
        // of 655 its left edge has to be beyond 327.
        QVERIFY(findControl<QProgressBar>(*m_window, "UploadProgress")->geometry().left() >
                findControl<QStatusBar>(*m_window, "StatusBar1")->width() / 2);
        // Hides the bar and clears the text again for the tests that share the window.
        findControl<QProgressBar>(*m_window, "UploadProgress")->hide();
        findControl<QStatusBar>(*m_window, "StatusBar1")->clearMessage();
    }

    void openDialog() {
        // Made on its first use, not at start: its buttons' icons load every image format plugin.
        QVERIFY(!m_window->findChild<QFileDialog *>("OpenDialog1"));
        // This call creates the dialog without showing it, as the last check confirms. No earlier
        // test may call it, or the check above that the dialog does not exist yet would fail.
        QFileDialog *dialog = m_window->findChild<FileChoice *>("fileChoice")->openDialog();
        QCOMPARE(findControl<QFileDialog>(*m_window, "OpenDialog1"), dialog);
        QCOMPARE(dialog->parentWidget(), m_window.get());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open existing file"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // With this option Qt builds the dialog from its own widgets instead of handing over to
        // the platform's, so tests can reach and drive its parts.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(!dialog->isVisible());
    }

    void consoleFollowsWindowSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected"); // the client area after the window has kept its smallest size
        QTest::newRow("wider and taller") << QSize(900, 600) << QSize(900, 600);
        QTest::newRow("smallest") << QSize(655, 420) << QSize(655, 420);
        QTest::newRow("below smallest") << QSize(500, 300) << QSize(655, 420);
        // Besides being a case of its own, this last row brings the window back to its start size
        // for the tests that follow.
        QTest::newRow("back at start") << QSize(655, 450) << QSize(655, 450);
    }

    void consoleFollowsWindowSize() {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        m_window->resize(size);
        // Lets pending resize and layout events be handled before the places are read.
        QCoreApplication::processEvents();
        QCOMPARE(client()->size(), expected);
        // The console takes what is left between y 216 and the 24-pixel status bar. A height of
        // 600 gives 600 - 216 - 24 = 360, the minimum of 420 gives 180, and the start height of
        // 450 gives the 210 listed in controls_data.
        QCOMPARE(findControl<ConsoleView>(*m_window, "Memo")->geometry(),
                 QRect(0, 216, expected.width(), expected.height() - 216 - 24));
        QCOMPARE(findControl<QStatusBar>(*m_window, "StatusBar1")->geometry(),
                 QRect(0, expected.height() - 24, expected.width(), 24));
        // Two samples for the other controls, which keep their place and size whatever the
        // window's size.
        QCOMPARE(findControl<QPushButton>(*m_window, "BtnSend")->geometry(), QRect(536, 8, 75, 25));
        QCOMPARE(findControl<QWidget>(*m_window, "Panel9")->geometry(), QRect(550, 145, 93, 56));
    }

    void fonts() {
        // QFontInfo describes the font that was really picked, whereas QFont would merely repeat
        // what was asked for. A machine that lacks a suitable font therefore fails here.
        const QFontInfo console(findControl<ConsoleView>(*m_window, "Memo")->font());
        QCOMPARE(console.pixelSize(), 13);
        QVERIFY2(QFontDatabase::writingSystems(console.family()).contains(QFontDatabase::Japanese),
                 qPrintable(console.family()));
        const QFontMetrics metrics(findControl<ConsoleView>(*m_window, "Memo")->font());
        // The narrowest and the widest letter having the same advance is the sign of a fixed-pitch
        // font, which columns in the console depend on.
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));

        QCOMPARE(QFontInfo(findControl<QToolButton>(*m_window, "SpeedButton2")->font()).pixelSize(), 9);
        QCOMPARE(QFontInfo(findControl<QLineEdit>(*m_window, "EditDevice")->font()).pixelSize(), 12);
    }

    void japaneseTextHasGlyphs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QFont>("font");
        // Texts and fonts come from the live widgets where possible. For the console and
        // MessageForm the text is a sample, since neither holds Japanese text at start, but the
        // font is still the widget's own.
        QTest::newRow("BtnSend") << findControl<QPushButton>(*m_window, "BtnSend")->text()
                                 << findControl<QPushButton>(*m_window, "BtnSend")->font();
        QTest::newRow("console") << QStringLiteral("ファイルが存在しません。")
                                 << findControl<ConsoleView>(*m_window, "Memo")->font();
        QTest::newRow("SubForm Label1") << findDialog<SubForm>(*m_window)->findChild<QLabel *>("Label1")->text()
                                        << findDialog<SubForm>(*m_window)->findChild<QLabel *>("Label1")->font();
        QTest::newRow("MessageForm") << QStringLiteral("COMポートの接続を確認してください。")
                                     << findDialog<MessageForm>(*m_window)->findChild<QLabel *>("Label1")->font();
    }

    void japaneseTextHasGlyphs() {
        QFETCH(QString, text);
        QFETCH(QFont, font);
        QVERIFY(hasAllGlyphs(text, font));
    }

    void dialogs_data() {
        QTest::addColumn<QDialog *>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("okAt");
        // The cast is needed because a value's type must match its column exactly, and the column
        // is declared as QDialog *. The tag is the expected object name, which dialogs() compares.
        // The point is the corner of the OK button.
        QTest::newRow("SubForm") << static_cast<QDialog *>(findDialog<SubForm>(*m_window))
                                 << QStringLiteral("ターゲットデバイス") << QSize(315, 122) << QPoint(120, 72);
        QTest::newRow("EraseForm") << static_cast<QDialog *>(findDialog<EraseForm>(*m_window))
                                   << QStringLiteral("erase") << QSize(320, 141) << QPoint(120, 104);
        QTest::newRow("OsccalForm") << static_cast<QDialog *>(findDialog<OsccalForm>(*m_window))
                                    << QStringLiteral("OsccalForm") << QSize(320, 154) << QPoint(120, 104);
        QTest::newRow("MessageForm") << static_cast<QDialog *>(findDialog<MessageForm>(*m_window))
                                     << QStringLiteral("メッセージ") << QSize(286, 92) << QPoint(104, 48);
    }

    void dialogs() {
        QFETCH(QDialog *, dialog);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QPoint, okAt);
        QCOMPARE(dialog->objectName(), QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->size(), size);
        // Minimum and maximum equal to the size make the dialog impossible to resize.
        QCOMPARE(dialog->minimumSize(), size);
        QCOMPARE(dialog->maximumSize(), size);
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        QVERIFY(!dialog->isVisible());

        const auto buttons = dialog->findChildren<QPushButton *>();
        // With a single button, OK and the title bar are the only ways to close the dialog that it
        // offers with the mouse.
        QCOMPARE(buttons.size(), 1);
        QPushButton *ok = buttons.first();
        QCOMPARE(ok->objectName(), QStringLiteral("Button1"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->geometry(), QRect(okAt, QSize(75, 25)));
        // Qt makes push buttons in a dialog auto-default unless told otherwise, and Enter in a
        // text field would then press OK. Both flags have to be off; dialogKeepsChoice tries the
        // effect with a real key press.
        QVERIFY(!ok->isDefault());
        QVERIFY(!ok->autoDefault());
    }

    void dialogControls_data() {
        QTest::addColumn<QDialog *>("dialog");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("checked");
        auto *sub = static_cast<QDialog *>(findDialog<SubForm>(*m_window));
        auto *erase = static_cast<QDialog *>(findDialog<EraseForm>(*m_window));
        auto *osccal = static_cast<QDialog *>(findDialog<OsccalForm>(*m_window));
        auto *message = static_cast<QDialog *>(findDialog<MessageForm>(*m_window));
        // Names such as RadioButton1 and Edit1 occur in more than one dialog, so here the tag is
        // just a label and the object name has a column of its own.
        auto row = [](const char *tag, QDialog *dialog, const char *name, QRect place, const QString &caption,
                      bool checked = false) {
            QTest::newRow(tag) << dialog << QString::fromLatin1(name) << place << caption << checked;
        };
        row("sub Label1", sub, "Label1", {32, 28, 92, 15}, QStringLiteral("ターゲットデバイス："));
        row("sub ComboBox1", sub, "ComboBox1", {128, 24, 152, 23}, QString());
        row("erase GroupBox1", erase, "GroupBox1", {40, 16, 248, 80}, QString());
        // The captions and check marks in these rows are start values. They hold because no
        // earlier test has changed the dialogs.
        row("erase flash", erase, "RadioButton1", {8, 0, 45, 19}, QStringLiteral("flash"), true);
        row("erase id", erase, "RadioButton2", {72, 0, 30, 19}, QStringLiteral("id"));
        row("erase config", erase, "RadioButton3", {128, 0, 54, 19}, QStringLiteral("config"));
        row("erase eeprom", erase, "RadioButton4", {8, 28, 60, 19}, QStringLiteral("eeprom"));
        row("erase row", erase, "RadioButton5", {88, 28, 40, 19}, QStringLiteral("row"));
        // Places in a group box are relative to its client area. With the inset this field really
        // covers x 138 to 200 and y 43 to 65, inside the box of 248 by 80.
        row("erase Edit1", erase, "Edit1", {136, 28, 63, 23}, QStringLiteral("0"));
        row("osccal GroupBox1", osccal, "GroupBox1", {40, 24, 241, 64}, QString());
        row("osccal read", osccal, "RadioButton1", {15, 7, 43, 19}, QStringLiteral("read"), true);
        row("osccal write", osccal, "RadioButton2", {80, 7, 46, 19}, QStringLiteral("write"));
        row("osccal Edit1", osccal, "Edit1", {136, 7, 79, 23}, QStringLiteral("0"));
        // The message label sizes itself to its text; only its corner is fixed.
        row("message Label1", message, "Label1", {48, 16, -1, -1}, QStringLiteral("Label1"));
    }

    void dialogControls() {
        QFETCH(QDialog *, dialog);
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        QFETCH(bool, checked);
        auto *w = dialog->findChild<QWidget *>(name);
        QVERIFY(w);
        // A negative width marks a row whose size is left open; only the corner is compared then.
        if (place.width() < 0)
            QCOMPARE(placeOf(w).topLeft(), place.topLeft());
        else
            QCOMPARE(placeOf(w), place);
        QCOMPARE(captionOf(w), caption);
        QVERIFY(w->isEnabled());
        auto *button = qobject_cast<QAbstractButton *>(w);
        QCOMPARE(button && button->isChecked(), checked);
        // Applies to the number fields of the erase and osccal dialogs. The line edit inside the
        // device box is not reached, because the row names the combo box, which is not a QLineEdit
        // itself.
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            QVERIFY(edit->alignment().testFlag(Qt::AlignRight));
            QVERIFY(!edit->isReadOnly());
        }
        // Nothing in a dialog reaches past its group box or the dialog.
        QVERIFY(w->parentWidget()->rect().contains(w->geometry()));
    }

    void targetDeviceList() {
        SubForm *sub = findDialog<SubForm>(*m_window);
        QVERIFY(sub->findChild<QComboBox *>("ComboBox1")->isEditable());
        QStringList items;
        for (int i = 0; i < sub->findChild<QComboBox *>("ComboBox1")->count(); ++i)
            items << sub->findChild<QComboBox *>("ComboBox1")->itemText(i);
        // The order counts as well as the names. The box is editable, so a device that is not
        // listed can still be typed.
        const QStringList expected = {"PIC12F508", "PIC12F509", "PIC16F505", "PIC12F510", "PIC16F506", "PIC10F200",
                                      "PIC10F202", "PIC10F204", "PIC10F206", "PIC16F54",  "PIC16F57",  "PIC16F59",
                                      "PIC10F220", "PIC10F222", "PIC12F519", "PIC16F570", "PIC16F527", "PIC16F526"};
        QCOMPARE(items, expected);
        // A combo box selects its first item by itself when it is filled, so an index of -1 shows
        // that the selection was taken back: no device is preset, and deviceName() is empty until
        // one is chosen.
        QCOMPARE(sub->findChild<QComboBox *>("ComboBox1")->currentIndex(), -1);
        QCOMPARE(sub->deviceName(), QString());
    }

    void messageFitsDialog_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("コマンドが入力されていません。");
        // Four repeats make 76 characters, while from x 48 the dialog leaves 238 pixels, so the
        // text cannot stay on one line at a readable size.
        QTest::newRow("long") << QStringLiteral("COMポートの接続を確認してください。").repeated(4);
    }

    void messageFitsDialog() {
        QFETCH(QString, text);
        MessageForm *form = findDialog<MessageForm>(*m_window);
        form->setMessage(text);
        QCOMPARE(form->findChild<QLabel *>("Label1")->text(), text);
        QCOMPARE(form->findChild<QLabel *>("Label1")->pos(), QPoint(48, 16));
        QVERIFY(form->rect().contains(form->findChild<QLabel *>("Label1")->geometry()));
        // The label starts at y 16 and the button at y 48, which leaves 32 rows of pixels for the
        // text. A long message must fit there, because the dialog does not grow with it.
        QVERIFY(form->findChild<QLabel *>("Label1")->geometry().bottom() <
                form->findChild<QPushButton *>("Button1")->y());
        QCOMPARE(form->size(), QSize(286, 92));
    }

    // Shown, changed and closed (by OK or by the title bar), a dialog shows the same contents the next time.
    void dialogKeepsChoice() {
        // Each dialog is shown twice: the first showing changes it, the second finds the change
        // still there. Between them, the runs close it both with OK and with close(), which acts
        // like the title bar's button. The getters are read afterwards, when the dialog is hidden.
        SubForm *sub = findDialog<SubForm>(*m_window);
        whileModal([&] { showModalCentred(sub, m_window.get()); },
                   [&](QWidget *modal) {
                       QCOMPARE(modal, sub);
                       // Holds on the first showing, while the window has its start size again.
                       QCOMPARE(sub->geometry().center(), m_window->geometry().center());
                       sub->findChild<QComboBox *>("ComboBox1")->setCurrentText(QStringLiteral("PIC10F206"));
                       // No default button: Enter in the device box leaves the dialog open.
                       QTest::keyClick(sub->findChild<QComboBox *>("ComboBox1")->lineEdit(), Qt::Key_Return);
                       QVERIFY(sub->isVisible());
                       QTest::mouseClick(sub->findChild<QPushButton *>("Button1"), Qt::LeftButton);
                   });
        QVERIFY(!sub->isVisible());
        whileModal([&] { showModalCentred(sub, m_window.get()); },
                   [&](QWidget *) {
                       QCOMPARE(sub->findChild<QComboBox *>("ComboBox1")->currentText(), QStringLiteral("PIC10F206"));
                       sub->close();
                   });
        QCOMPARE(sub->deviceName(), QStringLiteral("PIC10F206"));
        // Enter in an editable combo box can add the text to the list. PIC10F206 is already
        // listed, and the count of 18 confirms that the list has not grown.
        QCOMPARE(sub->findChild<QComboBox *>("ComboBox1")->count(), 18);

        EraseForm *erase = findDialog<EraseForm>(*m_window);
        whileModal([&] { showModalCentred(erase, m_window.get()); },
                   [&](QWidget *modal) {
                       QCOMPARE(modal, erase);
                       // Clicks on the indicator: 5 pixels from the left edge and half way down
                       // the button's 19 pixels.
                       QTest::mouseClick(erase->findChild<QRadioButton *>("RadioButton4"), Qt::LeftButton, {},
                                         QPoint(5, 9));
                       erase->findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("5"));
                       erase->close();
                   });
        whileModal([&] { showModalCentred(erase, m_window.get()); },
                   [&](QWidget *) {
                       QVERIFY(erase->findChild<QRadioButton *>("RadioButton4")->isChecked());
                       // Choosing eeprom must have released flash, the option checked at start,
                       // and both states have to last until the second showing.
                       QVERIFY(!erase->findChild<QRadioButton *>("RadioButton1")->isChecked());
                       erase->findChild<QPushButton *>("Button1")->click();
                   });
        // The options count from zero, so RadioButton4 is 3. The row is handed out as text, just
        // as it was typed, and is kept even though eeprom rather than row is selected.
        QCOMPARE(erase->selectedOption(), 3);
        QCOMPARE(erase->rowText(), QStringLiteral("5"));

        OsccalForm *osccal = findDialog<OsccalForm>(*m_window);
        whileModal([&] { showModalCentred(osccal, m_window.get()); },
                   [&](QWidget *) {
                       osccal->findChild<QRadioButton *>("RadioButton2")->click();
                       osccal->findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("3400"));
                       osccal->findChild<QPushButton *>("Button1")->click();
                   });
        whileModal([&] { showModalCentred(osccal, m_window.get()); },
                   [&](QWidget *) {
                       QVERIFY(osccal->findChild<QRadioButton *>("RadioButton2")->isChecked());
                       osccal->findChild<QPushButton *>("Button1")->click();
                   });
        QVERIFY(osccal->writeSelected());
        // Compared after two showings, so it covers the field as well, of which the second showing
        // checks only the radio button.
        QCOMPARE(osccal->value(), QStringLiteral("3400"));
    }

    void cantOpenNoticeClosesByItself() {
        // Filled in while the notice is up and compared afterwards, because the box need not exist
        // any longer once the call returns. The start values differ from the expected ones for
        // text, icon, buttons and onTop, so a lambda that stopped early cannot pass unnoticed.
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool onTop = false;
        whileModal([&] { showCantOpenNotice(m_window.get(), 200); },
                   [&](QWidget *modal) {
                       auto *box = qobject_cast<QMessageBox *>(modal);
                       QVERIFY(box);
                       text = box->text();
                       title = box->windowTitle();
                       icon = box->icon();
                       buttons = box->standardButtons();
                       onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                   });
        // Reaching here means the notice closed without anyone pressing OK.
        QCOMPARE(text, QStringLiteral("Can't open"));
        QCOMPARE(title, QString());
        QCOMPARE(icon, QMessageBox::Critical);
        // The single enum value is wrapped into the flags type because QCOMPARE wants both sides
        // to be of the same type. Equality also means that there is no button besides OK.
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(onTop);
        // A modal widget left behind would keep blocking input to the main window.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
