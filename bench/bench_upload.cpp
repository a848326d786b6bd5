// Hex upload stream: lines per second and our own cost per line, and what a slow box costs us while we wait.
#include "BenchSupport.h"

#include "commands/HexUpload.h"
#include "commands/UploadHandshake.h"
#include "serial/SerialPort.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Bench;

namespace {

constexpr int FastLines = 2000;
constexpr int SlowLines = 100;
constexpr int SlowAnswerMs = 20;

QByteArray hexByte(int value)
{
    return QByteArray::number(value & 0xff, 16).toUpper().rightJustified(2, '0');
}

QByteArray record(int type, int address, const QByteArray &data)
{
    int sum = int(data.size()) + (address >> 8) + address + type;
    QByteArray line = ':' + hexByte(int(data.size())) + hexByte(address >> 8) + hexByte(address) + hexByte(type);
    for (const char byte : data) {
        line += hexByte(byte);
        sum += uchar(byte);
    }
    return line + hexByte(-sum) + "\r\n";
}

// An INHX32 file: the upper address record, `dataLines` records of 16 bytes, the end record.
QString writeHexFile(const QTemporaryDir &dir, int dataLines)
{
    const QString path = dir.filePath(QStringLiteral("bench-%1.hex").arg(dataLines));
    QByteArray text = record(4, 0, QByteArray("\0\0", 2));
    for (int i = 0; i < dataLines; ++i) {
        QByteArray data(16, Qt::Uninitialized);
        for (int b = 0; b < 16; ++b)
            data[b] = char((i * 16 + b) * 37);
        text += record(0, (i * 16) & 0xffff, data);
    }
    text += record(1, 0, {});
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

bool connectWindow(MainWindow &window, BoxSimulator &box)
{
    window.SerialOpen(box.portPath());
    return waitUntil([&] { return window.statusText().contains(QStringLiteral("connected")) && window.bannerSeen() &&
                                  window.control<QPushButton>("BOpen")->isEnabled(); },
                     5000);
}

// Answers the file-open dialog that the next file choice shows with path.
void answerFileDialog(const QString &path)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        // selectFile() alone may leave the name box empty while the dialog's file model still loads the folder.
        dialog->selectFile(path);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        // QFileDialog keeps accept() protected; through QDialog it still runs the file dialog's own checks.
        QDialog *plain = dialog;
        plain->accept();
        if (plain->isVisible())
            plain->reject();
    });
    poll->start();
}

// Chooses a local file the way the user does: "Self" (or the file button when Self is chosen) and the dialog.
bool chooseLocalFile(MainWindow &window, const QString &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The file button does nothing while an exchange runs or data came in less than two ticks ago.
        waitUntil([&] { return window.exchange().CanStartExchange(); }, 3000);
        answerFileDialog(path);
        if (window.control<QRadioButton>("RadioButton1")->isChecked())
            window.SpeedButtonFileSelClick();
        else
            window.control<QRadioButton>("RadioButton1")->setChecked(true);
        if (window.uploadState() == 1 && window.control<QComboBox>("ComboBoxFile")->currentText() == path)
            return true;
        std::printf("  (file choice attempt %d: upload state %d, file box \"%s\")\n", attempt + 1,
                    window.uploadState(), qPrintable(window.control<QComboBox>("ComboBoxFile")->currentText()));
    }
    return false;
}

// Readings taken when the lamp lights: once just before the stream, once when the command after it begins.
struct Mark {
    double wall, gui, process;
};

struct StreamFigures {
    double wall = 0, gui = 0, process = 0;
    bool ok = false;
};

StreamFigures programThroughWindow(MainWindow &window, BoxSimulator &box, int lines)
{
    StreamFigures figures;
    QList<Mark> marks;
    const QMetaObject::Connection hook =
        QObject::connect(&window.exchange(), &Exchange::busyChanged, &window, [&](bool lit) {
            if (lit)
                marks.append({wallNow(), threadCpu(), processCpu()});
        });
    box.clearReceived();
    window.BtnProgramClick();
    QObject::disconnect(hook);
    const int stored = int(box.storedTempHex().size());
    if (marks.size() < 2 || stored != lines) {
        std::printf("  FAILED: the box stored %d of %d lines\n", stored, lines);
        return figures;
    }
    figures.wall = marks[1].wall - marks[0].wall;
    figures.gui = marks[1].gui - marks[0].gui;
    figures.process = marks[1].process - marks[0].process;
    figures.ok = true;
    // Let the command's reply and its prompt come in before anything else starts.
    waitUntil([&] { return window.exchange().CanStartExchange(); }, 5000);
    return figures;
}

bool fastBox(MainWindow &window, BoxSimulator &box, const QTemporaryDir &dir)
{
    heading("upload, box answers every line at once (2,002 lines: 2,000 data records, address and end records)");
    const QString path = writeHexFile(dir, FastLines);
    if (!chooseLocalFile(window, path)) {
        std::printf("  FAILED: could not choose the local file\n");
        return false;
    }
    const int lines = FastLines + 2;
    const StreamFigures f = programThroughWindow(window, box, lines);
    if (!f.ok)
        return false;
    note("through the window: lines per second", lines / f.wall, "lines/s");
    note("  wall time per line (our side and the box's)", f.wall / lines * 1e6, "us");
    report("  GUI thread CPU per line (our side)", f.gui / lines * 1e6, "us", "< 100", f.gui / lines < 100e-6);
    note("  simulator thread CPU per line", (f.process - f.gui) / lines * 1e6, "us");
    note("  wall per line minus the simulator's CPU", (f.wall - (f.process - f.gui)) / lines * 1e6, "us");
    return true;
}

// The stream alone on a port of its own, without the window's progress bar, to tell the two costs apart.
bool bareStream(const QTemporaryDir &dir)
{
    BoxSimulator box;
    if (!box.start())
        return false;
    SerialPort port;
    port.setDevice(box.portPath());
    if (!port.open())
        return false;
    QList<QByteArray> lines;
    if (!readHexLines(writeHexFile(dir, FastLines), lines))
        return false;
    const double wall0 = wallNow();
    const double gui0 = threadCpu();
    const double process0 = processCpu();
    const HexUpload::Result result = HexUpload::run(port, Family::p14, lines).result;
    const double wall = wallNow() - wall0;
    const double gui = threadCpu() - gui0;
    const double process = processCpu() - process0;
    port.close();
    if (result != HexUpload::Result::Completed) {
        std::printf("  FAILED: the bare stream did not complete\n");
        return false;
    }
    const int n = int(lines.size());
    note("HexUpload::run alone: lines per second", n / wall, "lines/s");
    note("  its thread's CPU per line", gui / n * 1e6, "us");
    note("  simulator thread CPU per line", (process - gui) / n * 1e6, "us");
    return true;
}

bool slowBox(MainWindow &window, BoxSimulator &box, const QTemporaryDir &dir)
{
    heading("upload, box answers every line after 20 ms (102 lines)");
    BoxBehaviour slow;
    slow.uploadAnswerDelayMs = SlowAnswerMs;
    box.setBehaviour(slow);
    const QString path = writeHexFile(dir, SlowLines);
    if (!chooseLocalFile(window, path)) {
        std::printf("  FAILED: could not choose the local file\n");
        return false;
    }
    const int lines = SlowLines + 2;
    const StreamFigures f = programThroughWindow(window, box, lines);
    if (!f.ok)
        return false;
    note("stream duration", f.wall, "s");
    report("GUI thread CPU while waiting for the box", 100.0 * f.gui / f.wall, "% core", "< 5",
           100.0 * f.gui / f.wall < 5);
    note("whole process (simulator thread included)", 100.0 * f.process / f.wall, "% core");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    BenchWindow bench;
    MainWindow &window = bench.window;

    BoxSimulator box;
    if (!dir.isValid() || !box.start()) {
        std::printf("upload: no pseudo-terminal or temporary folder available\n");
        return 1;
    }
    if (!connectWindow(window, box)) {
        std::printf("upload: the window did not accept the port (status \"%s\")\n", qPrintable(window.statusText()));
        return 1;
    }
    // p14 needs no target device dialog; no voltage word.
    window.control<QRadioButton>("RadioButton4")->setChecked(true);
    idle(300);

    bool ok = fastBox(window, box, dir);
    ok = bareStream(dir) && ok;
    ok = slowBox(window, box, dir) && ok;
    return ok ? 0 : 1;
}
