// Hex upload against the physical limit: a 2,002-line upload over the simulated box's line paced at 57600 baud,
// through the window and through tallowin-cli, its time beside the wire time of every byte both ways; the same with
// a USB adapter's latency modelled; and the CPU the upload costs while it waits for the box.
#include "BenchSupport.h"

#include "commands/HexRecords.h"
#include "commands/UploadHandshake.h"
#include "tests/support/BoxConnectionPeer.h"
#include "tests/support/HexImage.h"
#include "tests/support/WindowQuery.h"
#include "tools/boxsim/BoxSimulator.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

using namespace Bench;

namespace {

constexpr int Baud = 57600;
constexpr double ByteSeconds = 10.0 / Baud; // start bit, 8 data bits, stop bit
constexpr int DataLines = 2000;
// With 1 ms of adapter latency: fewer lines keep the whole bench within two minutes.
constexpr int FastAdapterDataLines = 500;
// With 16 ms of adapter latency every line waits for its "~" that long: fewer lines keep the bench short, and the
// ratio hardly depends on the count.
constexpr int SlowAdapterDataLines = 200;
constexpr int SlowAnswerLines = 100;
constexpr int SlowAnswerMs = 20;

// An INHX32 file: the upper address record, `dataLines` records of 16 bytes, the end record. Its records, without
// line ends, go to *records.
QString writeHexFile(const QTemporaryDir &dir, const QString &name, int dataLines, QList<QByteArray> *records) {
    records->clear();
    records->append(hexExtendedLinearAddressRecord(0));
    for (int i = 0; i < dataLines; ++i) {
        QByteArray data(16, Qt::Uninitialized);
        for (int b = 0; b < 16; ++b)
            data[b] = char((i * 16 + b) * 37);
        records->append(hexDataRecord(quint16(i * 16), data));
    }
    records->append(hexEndRecord());
    const QByteArray text = hexFileText(*records);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

// Every byte of the upload on the wire, both ways: the announcement (4 bytes), each line with its LF and the end
// marker; from the box a "~" for the announcement and for each line, and its answer after the end marker (in the
// simulator's words). The box's own time is 0 in the simulator, so this is the least the upload can take.
double wireSeconds(const QList<QByteArray> &records) {
    qint64 bytes = 4 + 1;
    for (const QByteArray &line : records)
        bytes += line.size() + 1;
    bytes += 1 + records.size();
    bytes += QByteArray("\r\nstored temp.hex, " + QByteArray::number(records.size()) + " lines\r\n").size();
    return double(bytes) * ByteSeconds;
}

// CPU time of a process, every thread of it, from /proc (nanoseconds in schedstat).
double processRunTime(pid_t pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double total = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toDouble() * 1e-9;
    }
    return total;
}

double clockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Times an upload from the box's side, on a thread of its own since the window's stream holds the GUI thread: from
// when the program wrote the announcement to when it wrote the command line on temp.hex after the stream, each
// worked back from when its bytes reached the box. Reads the CPU clock it is given at both moments.
class UploadClock {
public:
    UploadClock(BoxSimulator &box, std::function<double()> cpu) : m_box(box), m_cpu(std::move(cpu)) {
        m_thread = std::thread([this] { watch(); });
    }
    ~UploadClock() { finish(); }

    void finish() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ok() const { return m_end > 0; }
    double seconds() const { return m_end - m_start; }
    double cpuShare() const { return 100.0 * (m_cpuEnd - m_cpuStart) / seconds(); }

private:
    void watch() {
        // 0x80 + family number, 0x10: the head of the announcement.
        const auto announced = [](const QByteArray &seen) {
            for (qsizetype i = 0; i + 1 < seen.size(); ++i) {
                if (uchar(seen[i]) >= 0x80 && seen[i + 1] == 0x10)
                    return i;
            }
            return qsizetype(-1);
        };
        while (!m_stop) {
            const QByteArray seen = m_box.received();
            const qsizetype head = announced(seen);
            if (head >= 0) {
                m_start = wallNow() - double(seen.size() - head) * ByteSeconds;
                m_cpuStart = m_cpu();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Looked at every 2 ms: each look copies what the box received. The last look comes after finish(): the
        // caller may have seen the line arrive and finished before this thread looked again.
        for (bool last = false; !last;) {
            last = m_stop;
            const QByteArray seen = m_box.received();
            const qsizetype name = seen.indexOf("temp.hex");
            if (name >= 0) {
                // The line starts right after the end marker.
                const qsizetype line = seen.lastIndexOf('~', name) + 1;
                m_end = wallNow() - double(seen.size() - line) * ByteSeconds;
                m_cpuEnd = m_cpu();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    BoxSimulator &m_box;
    std::function<double()> m_cpu;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    double m_start = 0, m_end = 0, m_cpuStart = 0, m_cpuEnd = 0;
};

struct Figures {
    double seconds = 0;
    double wire = 0;
    double cpuShare = 0;
    bool ok = false;
};

// ---- through the window ----

bool connectWindow(MainWindow &window, BoxSimulator &box) {
    window.openPort(box.portPath());
    return waitUntil(
        [&] {
            return statusMessage(window).contains(QStringLiteral("connected")) &&
                   window.connection().state() == ConnectionState::Connected &&
                   findControl<QPushButton>(window, "BOpen")->isEnabled();
        },
        5000);
}

// Answers the file-open dialog that the next file choice shows with path.
void answerFileDialog(const QString &path) {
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

// Chooses a local file the way the user does: "Self" (or the file button when Self is chosen) and the dialog. Each
// upload needs a file of its own: the window streams a file once and then uses the box's copy.
bool chooseLocalFile(MainWindow &window, const QString &path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The file button does nothing while an exchange runs or data came in less than two ticks ago.
        waitUntil([&] { return window.connection().canStartExchange(); }, 3000);
        answerFileDialog(path);
        if (findControl<QRadioButton>(window, "RadioButton1")->isChecked())
            findControl<QToolButton>(window, "SpeedButtonFileSel")->click();
        else
            findControl<QRadioButton>(window, "RadioButton1")->setChecked(true);
        if (BoxConnectionPeer::storedFile(window.connection()).state() == StoredFile::State::Chosen &&
            findControl<QComboBox>(window, "ComboBoxFile")->currentText() == path)
            return true;
    }
    std::printf("  FAILED: could not choose the local file %s\n", qPrintable(path));
    return false;
}

Figures uploadThroughWindow(MainWindow &window, BoxSimulator &box, const QString &path,
                            const QList<QByteArray> &records) {
    Figures figures;
    if (!chooseLocalFile(window, path))
        return figures;
    // The stream runs on the GUI thread: its CPU clock is the window's cost, the simulator's thread apart.
    clockid_t guiClock{};
    pthread_getcpuclockid(pthread_self(), &guiClock);
    box.clearReceived();
    UploadClock clock(box, [guiClock] { return clockSeconds(guiClock); });
    findControl<QPushButton>(window, "BtnProgram")->click();
    waitUntil([&] { return window.connection().canStartExchange(); }, 5000);
    clock.finish();
    const int stored = int(box.storedTempHex().size());
    if (!clock.ok() || stored != records.size()) {
        std::printf("  FAILED: through the window the box stored %d of %lld lines\n", stored,
                    qlonglong(records.size()));
        return figures;
    }
    return {clock.seconds(), wireSeconds(records), clock.cpuShare(), true};
}

// ---- through tallowin-cli ----

Figures uploadThroughCli(BoxSimulator &box, const QString &path, const QList<QByteArray> &records) {
    Figures figures;
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + "/../cli/tallowin-cli");
    const QByteArray port = QFile::encodeName(box.portPath());
    const QByteArray file = QFile::encodeName(path);
    const char *argv[] = {program.constData(), "--port",  port.constData(), "--family", "p14",
                          "--quiet",           "program", file.constData(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    box.clearReceived();
    const bool spawned =
        posix_spawn(&pid, program.constData(), &actions, nullptr, const_cast<char **>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        std::printf("  FAILED: could not start %s\n", program.constData());
        return figures;
    }
    UploadClock clock(box, [pid] { return processRunTime(pid); });
    int status = 0;
    ::waitpid(pid, &status, 0);
    clock.finish();
    const int stored = int(box.storedTempHex().size());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !clock.ok() || stored != records.size()) {
        std::printf("  FAILED: tallowin-cli ended with status %d, the box stored %d of %lld lines\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1, stored, qlonglong(records.size()));
        return figures;
    }
    return {clock.seconds(), wireSeconds(records), clock.cpuShare(), true};
}

// ---- the floor: the handshake alone ----

// The same bytes in the same order from a plain loop with no Qt and no checks: it writes each line the moment its
// "~" is read and the command line the moment the box's answer is in. What it takes over the wire time is the
// simulated line's and the pseudo-terminal's own delay, which no program on this line can avoid.
Figures uploadThroughPlainLoop(BoxSimulator &box, const QList<QByteArray> &records) {
    Figures figures;
    const int fd = ::open(QFile::encodeName(box.portPath()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return figures;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    const auto put = [fd](const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    };
    // Waits for what ends with `end`, at most 5 s; what came is kept for a failure's report.
    QByteArray seen;
    const auto await = [fd, &seen](const QByteArray &end) {
        seen.clear();
        char buffer[256];
        while (!seen.endsWith(end)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, n);
        }
        return true;
    };
    box.clearReceived();
    // The loop runs on this thread: its CPU clock is the loop's cost.
    clockid_t loopClock{};
    pthread_getcpuclockid(pthread_self(), &loopClock);
    UploadClock clock(box, [loopClock] { return clockSeconds(loopClock); });
    qsizetype linesSent = 0;
    bool ok = put(uploadAnnouncementHead(Family::p14)) && put(uploadAnnouncementTail()) && await("~");
    for (; ok && linesSent < records.size(); ++linesSent)
        ok = put(records[linesSent] + '\n') && (linesSent + 1 == records.size() || await("~"));
    ok = ok && put("~") && await(" lines\r\n") && put("p14 program temp.hex\n");
    // The clock stops once the command line has crossed to the box.
    ok = ok && box.waitForReceived("temp.hex", 2000);
    clock.finish();
    ::close(fd);
    if (!ok || !clock.ok() || box.storedTempHex().size() != records.size()) {
        std::printf("  FAILED: the plain loop's upload did not go through: %lld of %lld lines out, the box stored "
                    "%lld, clock %s, last seen \"%s\"\n",
                    qlonglong(linesSent), qlonglong(records.size()), qlonglong(box.storedTempHex().size()),
                    clock.ok() ? "ran" : "did not stop", seen.toHex(' ').right(120).constData());
        return figures;
    }
    return {clock.seconds(), wireSeconds(records), clock.cpuShare(), true};
}

BoxBehaviour pacedLine(int latencyMs) {
    BoxBehaviour behaviour;
    behaviour.baudRate = Baud;
    behaviour.adapterLatencyMs = latencyMs;
    return behaviour;
}

// False when the upload beat the wire: then the simulated line was not paced and no figure of it means anything.
bool reportRatio(const char *what, const Figures &f, bool withGoal) {
    // The clock looks every 1 to 2 ms at each end.
    if (f.seconds < f.wire - 0.005) {
        std::printf("  %s: FAILED: %.2f s against %.2f s on the wire, faster than the wire allows: the simulated "
                    "line was not paced\n",
                    what, f.seconds, f.wire);
        std::fflush(stdout);
        return false;
    }
    const double ratio = f.seconds / f.wire;
    if (withGoal)
        report(what, ratio, "x", "<= 1.03", ratio <= 1.03);
    else
        note(what, ratio, "x");
    std::printf("  %-52s %10.2f s against %.2f s on the wire\n", "  total", f.seconds, f.wire);
    std::fflush(stdout);
    return true;
}

// One latency setting through both faces; figures with goals only for the line without latency.
bool latencyRound(MainWindow &window, BoxSimulator &windowBox, BoxSimulator &cliBox, const QTemporaryDir &dir,
                  int latencyMs, int dataLines) {
    const int lines = dataLines + 2;
    if (latencyMs == 0)
        heading(qPrintable(QStringLiteral("upload of %1 lines at %2 baud, paced line, no adapter latency: total time / "
                                          "wire time (every byte both ways at 10 bits)")
                               .arg(lines)
                               .arg(Baud)));
    else
        heading(qPrintable(QStringLiteral("the same with %1 ms of adapter latency (%2 lines), for what low latency "
                                          "is worth")
                               .arg(latencyMs)
                               .arg(lines)));
    QList<QByteArray> records;
    bool ok = true;
    windowBox.setBehaviour(pacedLine(latencyMs));
    const QString windowFile = writeHexFile(dir, QStringLiteral("window-%1ms.hex").arg(latencyMs), dataLines, &records);
    const Figures throughWindow = uploadThroughWindow(window, windowBox, windowFile, records);
    windowBox.setBehaviour(BoxBehaviour());
    if (throughWindow.ok && reportRatio("through the window", throughWindow, latencyMs == 0)) {
        if (latencyMs == 0)
            report("  GUI thread CPU during the upload", throughWindow.cpuShare, "% core", "<= 1",
                   throughWindow.cpuShare <= 1);
    } else {
        ok = false;
    }

    cliBox.setBehaviour(pacedLine(latencyMs));
    const QString cliFile = writeHexFile(dir, QStringLiteral("cli-%1ms.hex").arg(latencyMs), dataLines, &records);
    const Figures cli = uploadThroughCli(cliBox, cliFile, records);
    if (cli.ok && reportRatio("through tallowin-cli", cli, latencyMs == 0)) {
        if (latencyMs == 0)
            report("  tallowin-cli process CPU during the upload", cli.cpuShare, "% core", "<= 1", cli.cpuShare <= 1);
    } else {
        ok = false;
    }

    if (latencyMs == 0) {
        const Figures floor = uploadThroughPlainLoop(cliBox, records);
        if (!floor.ok || !reportRatio("a plain loop on the same line, for its own delay", floor, false))
            ok = false;
        else
            note("  plain poll/read/write loop CPU, for reference", floor.cpuShare, "% core");
    }
    cliBox.setBehaviour(BoxBehaviour());
    return ok;
}

// A box that takes 20 ms over every line, on an unpaced line: the stream does nothing but wait.
bool slowBox(MainWindow &window, BoxSimulator &box, const QTemporaryDir &dir) {
    heading("upload to a box that answers every line after 20 ms (102 lines), window shown");
    BoxBehaviour slow;
    slow.uploadAnswerDelayMs = SlowAnswerMs;
    box.setBehaviour(slow);
    QList<QByteArray> records;
    const QString path = writeHexFile(dir, QStringLiteral("slow-box.hex"), SlowAnswerLines, &records);
    const Figures f = uploadThroughWindow(window, box, path, records);
    box.setBehaviour(BoxBehaviour());
    if (!f.ok)
        return false;
    note("stream duration", f.seconds, "s");
    report("GUI thread CPU while waiting for the box", f.cpuShare, "% core", "<= 1", f.cpuShare <= 1);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    BenchWindow bench;
    MainWindow &window = bench.window;

    BoxSimulator windowBox;
    BoxSimulator cliBox;
    if (!dir.isValid() || !windowBox.start() || !cliBox.start()) {
        std::printf("upload: no pseudo-terminal or temporary folder available\n");
        return 1;
    }
    if (!connectWindow(window, windowBox)) {
        std::printf("upload: the window did not accept the port (status \"%s\")\n", qPrintable(statusMessage(window)));
        return 1;
    }
    // p14 needs no target device dialog; no voltage word.
    findControl<QRadioButton>(window, "RadioButton4")->setChecked(true);
    idle(300);

    bool ok = latencyRound(window, windowBox, cliBox, dir, 0, DataLines);
    ok = latencyRound(window, windowBox, cliBox, dir, 1, FastAdapterDataLines) && ok;
    ok = latencyRound(window, windowBox, cliBox, dir, 16, SlowAdapterDataLines) && ok;
    ok = slowBox(window, windowBox, dir) && ok;
    return ok ? 0 : 1;
}
