// The simulated programmer box: a thread that reads what the program writes into a pseudo-terminal and answers
// like the box would, with the misbehaviours of BoxBehaviour on demand.
#include "BoxSimulator.h"

#include "BoxFaults.h"

#include "commands/HexRecords.h"

#include "Pty.h"
#include "SerialWire.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Takes one line (without its LF) off the front of input, or nothing while the line is not complete.
std::optional<QByteArray> takeLine(QByteArray &input) {
    const qsizetype end = input.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = input.left(end);
    input.remove(0, end + 1);
    return line;
}

using Clock = std::chrono::steady_clock;

// A sleeping thread wakes some tens of microseconds after its time. The last byte of what the box says (the "~" of
// an upload's round trip, a reply's prompt) is what the program waits for, so for it the box's thread wakes this
// much earlier and spins until it is due: the line adds no delay of its own to each round trip.
constexpr std::chrono::microseconds SpinAhead{200};

const QByteArray Banner = "\r\nPIC programmer box firmware 5.01\r\n\r\r";
const QByteArray Prompt = "\r\r";
const QList<QByteArray> Families{"p12", "p14", "n14", "p16", "n16", "p24", "p32"};
const QByteArray StoredHexName = "temp.hex";
// The pace of the box's chatter after an upload's verdict (the uploadEndChatterMs fault).
constexpr std::chrono::milliseconds ChatterInterval{40};

// A command line as the box reads it: "<family> [lvp |hvp ][select <device> ]<word> [argument]"; blanks may come
// two in a row.
struct BoxLine {
    QByteArray family;
    QByteArray mode = "auto";
    QByteArray device;
    QByteArray word;
    QByteArray argument;
};

BoxLine parseLine(const QByteArray &line) {
    const QList<QByteArray> parts = line.split(' ');
    BoxLine parsed;
    parsed.family = parts.at(0);
    qsizetype at = 1;
    if (at < parts.size() && (parts.at(at) == "lvp" || parts.at(at) == "hvp"))
        parsed.mode = parts.at(at++);
    if (at + 2 < parts.size() && parts.at(at) == "select") {
        parsed.device = parts.at(at + 1);
        at += 2;
    }
    while (at < parts.size() && parts.at(at).isEmpty())
        ++at;
    parsed.word = parts.value(at);
    parsed.argument = parts.mid(at + 1).join(' ');
    return parsed;
}

// A record as the box prints it: with its line end.
QByteArray printedRecord(const QByteArray &record) {
    return record + "\r\n";
}

QByteArray hexWords(int address, int count, const char *word) {
    QByteArray text;
    for (int row = 0; row < count; row += 8) {
        text += QByteArray::number(address + row, 16).toUpper().rightJustified(4, '0') + ':';
        for (int i = row; i < qMin(count, row + 8); ++i)
            text += ' ' + QByteArray(word);
        text += "\r\n";
    }
    return text;
}

// The wait before the "~" that follows lines lines of the upload (0: the announcement's).
int markDelayMs(int lines, const BoxBehaviour &b) {
    return b.uploadAnswerDelayMs + (lines == b.uploadSilenceAfterLines ? b.uploadSilenceMs : 0);
}

} // namespace

struct BoxSimulator::Impl {
    struct Request {
        enum class Kind { Send, HangUp, UploadMode, PowerCycle, NewLine };
        Kind kind;
        QByteArray bytes;
    };
    enum class Mode { Command, Announcement, Upload };

    Pty pty;
    std::thread thread;
    int wakeFd = -1;

    // Shared with the other threads, under mutex.
    mutable std::mutex mutex;
    std::condition_variable served;
    BoxBehaviour behaviour;
    QByteArray received;
    QList<WireRun> wireLog;
    // What reached the box and is not yet in the wire log: the box's unread input at its end.
    QByteArray unlogged;
    QList<QByteArray> storedTempHex;
    std::deque<Request> requests;
    quint64 requestsMade = 0;
    quint64 requestsServed = 0;
    bool stop = false;
    QList<BoxAct> acts;
    qint64 receivedSinceBehaviour = 0; // for the hangUpAfterBytes fault
    bool hungUp = false;
    std::atomic<bool> quiet{true};        // the box has nothing left to say
    std::atomic<qint64> longestLateNs{0}; // the latest a byte due to the program went out (see longestLateMs())
    std::atomic<bool> chatterOff{false};  // a behaviour without chatter was set: the chatter stops

    // The box's own state, touched by its thread only.
    SerialWire toBox;  // what the program wrote, on its way to the box
    SerialWire toHost; // what the box says, on its way to the program
    Clock::time_point lastDue{};
    QByteArray input;
    Mode mode = Mode::Command;
    QList<QByteArray> uploadLines;
    int uploadLinesTaken = 0; // hex lines of the stream answered with "~", the lost one included
    // The chatter after an upload's verdict: the next byte is due at chatterNext, none after chatterUntil.
    std::optional<Clock::time_point> chatterNext;
    Clock::time_point chatterUntil{};
    // An upload began and has not been stored whole: temp.hex is partial or stale until the next complete upload.
    bool uploadBroken = false;

    void run();
    void serveRequests();
    void deliverToBox(Clock::time_point now);
    std::chrono::nanoseconds timeUntilDue(Clock::time_point now) const;
    std::optional<Clock::time_point> lastByteDue() const;
    void take(const QByteArray &bytes, Clock::time_point at);
    void answerLine(QByteArray line, const BoxBehaviour &b, Clock::time_point at);
    QByteArray replyFor(const QByteArray &line, const BoxBehaviour &b);
    void noteAct(const BoxLine &line, const BoxBehaviour &b, bool inUploadMode);
    void hangUpLine();
    QByteArray listing(const BoxBehaviour &b) const;
    void schedule(const QByteArray &bytes, int delayMs, const BoxBehaviour &b, Clock::time_point at);
    void answerEndMarker(const BoxBehaviour &b, Clock::time_point at);
    void chatter(Clock::time_point now);
    void request(Request r);
    // Adds to the wire log; the caller holds the mutex.
    // The input the box has acted on goes into the wire log before what it says about it, so that the log does not
    // depend on how the program's writes were split on their way.
    void logActedOn(bool all = false) {
        const qsizetype acted = all ? unlogged.size() : unlogged.size() - input.size();
        logWire('>', unlogged.left(acted));
        unlogged.remove(0, acted);
    }
    void logWire(char direction, const QByteArray &bytes) {
        if (bytes.isEmpty() && direction != '!')
            return;
        if (!wireLog.isEmpty() && wireLog.last().direction == direction && direction != '!')
            wireLog.last().bytes += bytes;
        else
            wireLog.append({direction, bytes});
    }

    BoxBehaviour currentBehaviour() const {
        std::lock_guard lock(mutex);
        return behaviour;
    }
};

void BoxSimulator::Impl::run() {
    // The paced line sleeps until each byte is due; the default timer slack of 50 us would be added to every "~"
    // of an upload's round trips.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stop)
                return;
            toBox.setTiming(behaviour.baudRate, 0);
            toHost.setTiming(behaviour.baudRate, behaviour.adapterLatencyMs);
        }
        serveRequests();
        const Clock::time_point now = Clock::now();
        deliverToBox(now);
        chatter(now);
        if (const std::optional<Clock::time_point> firstDue = toHost.nextDue(); firstDue && *firstDue < now) {
            const qint64 lateNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *firstDue).count();
            if (lateNs > longestLateNs)
                longestLateNs = lateNs;
        }
        if (const QByteArray due = toHost.takeDue(now); !due.isEmpty())
            pty.write(due);

        if (const std::optional<Clock::time_point> last = lastByteDue(); last && *last - now <= SpinAhead) {
            while (Clock::now() < *last) {
            }
            continue;
        }
        quiet = !toHost.nextDue() && !toBox.nextDue() && !chatterNext;
        const std::chrono::nanoseconds wait = timeUntilDue(now);
        const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {pty.masterFd(), POLLIN, 0}};
        if (::ppoll(fds, 2, &timeout, nullptr) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            quint64 count;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(pty.masterFd(), buffer.data(), size_t(buffer.size()));
            // The program's write went into the pseudo-terminal at once; on the line it starts now.
            if (n > 0)
                toBox.send(buffer.left(n), Clock::now());
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // nobody on the line: do not spin
        }
    }
}

// Hands the box what has crossed the line by now, each byte at the time it arrived, so that the box's answers are
// timed from the arrival and not from when this thread got round to it.
void BoxSimulator::Impl::deliverToBox(Clock::time_point now) {
    for (std::optional<Clock::time_point> due = toBox.nextDue(); due && *due <= now; due = toBox.nextDue()) {
        QByteArray bytes = toBox.takeDue(*due);
        bool cut = false;
        {
            std::lock_guard lock(mutex);
            // The hang-up fault: the line goes away once the box has had its count of bytes.
            if (behaviour.hangUpAfterBytes >= 0 &&
                receivedSinceBehaviour + bytes.size() >= behaviour.hangUpAfterBytes) {
                bytes.truncate(qMax<qint64>(0, behaviour.hangUpAfterBytes - receivedSinceBehaviour));
                cut = true;
            }
            receivedSinceBehaviour += bytes.size();
            received += bytes;
            unlogged += bytes;
        }
        if (!bytes.isEmpty())
            chatterNext.reset(); // the box stops chattering when it is spoken to
        take(bytes, *due);
        if (cut) {
            hangUpLine();
            return;
        }
    }
}

// When the last byte of what the box says is due, if nothing else comes first.
std::optional<Clock::time_point> BoxSimulator::Impl::lastByteDue() const {
    const std::optional<Clock::time_point> hostDue = toHost.nextDue();
    const std::optional<Clock::time_point> boxDue = toBox.nextDue();
    if (!hostDue || !toHost.nextDueIsLast() || (boxDue && *boxDue < *hostDue))
        return std::nullopt;
    return hostDue;
}

std::chrono::nanoseconds BoxSimulator::Impl::timeUntilDue(Clock::time_point now) const {
    std::chrono::nanoseconds wait = std::chrono::milliseconds(200);
    std::optional<Clock::time_point> hostDue = toHost.nextDue();
    if (const std::optional<Clock::time_point> last = lastByteDue())
        hostDue = *last - SpinAhead; // woken early, spins until it is due
    for (const std::optional<Clock::time_point> due : {toBox.nextDue(), hostDue, chatterNext}) {
        if (due)
            wait = std::clamp<std::chrono::nanoseconds>(*due - now, std::chrono::nanoseconds(0), wait);
    }
    return wait;
}

void BoxSimulator::Impl::serveRequests() {
    std::unique_lock lock(mutex);
    while (!requests.empty()) {
        const Request r = requests.front();
        requests.pop_front();
        lock.unlock();
        switch (r.kind) {
        case Request::Kind::HangUp:
            hangUpLine();
            break;
        case Request::Kind::UploadMode:
            mode = Mode::Upload;
            uploadLines.clear();
            uploadLinesTaken = 0;
            uploadBroken = true;
            break;
        case Request::Kind::NewLine:
            pty.moveToNewPair();
            {
                std::lock_guard relock(mutex);
                hungUp = false;
            }
            [[fallthrough]];
        case Request::Kind::PowerCycle: {
            toBox.clear();
            toHost.clear();
            input.clear();
            {
                std::lock_guard relock(mutex);
                unlogged.clear();
            }
            mode = Mode::Command;
            uploadLines.clear();
            uploadLinesTaken = 0;
            uploadBroken = false;
            chatterNext.reset();
            lastDue = {};
            bool reopen = false;
            {
                std::lock_guard relock(mutex);
                storedTempHex.clear();
                reopen = hungUp;
                hungUp = false;
            }
            if (reopen)
                pty.open();
            else
                ::tcflush(pty.masterFd(), TCIOFLUSH);
            break;
        }
        case Request::Kind::Send: {
            {
                std::lock_guard relock(mutex);
                logActedOn();
                logWire('<', r.bytes);
            }
            const Clock::time_point now = Clock::now();
            toHost.send(r.bytes, now);
            if (const QByteArray due = toHost.takeDue(now); !due.isEmpty())
                pty.write(due);
            break;
        }
        }
        lock.lock();
        ++requestsServed;
    }
    served.notify_all();
}

void BoxSimulator::Impl::hangUpLine() {
    pty.hangUp();
    toBox.clear();
    toHost.clear();
    chatterNext.reset();
    std::lock_guard lock(mutex);
    hungUp = true;
    logActedOn(true);
    logWire('!', {});
}

void BoxSimulator::Impl::request(Request r) {
    std::unique_lock lock(mutex);
    if (!thread.joinable())
        return;
    requests.push_back(std::move(r));
    const quint64 ticket = ++requestsMade;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    served.wait(lock, [&] { return requestsServed >= ticket; });
}

void BoxSimulator::Impl::schedule(const QByteArray &bytes, int delayMs, const BoxBehaviour &b, Clock::time_point at) {
    {
        std::lock_guard lock(mutex);
        logActedOn();
        logWire('<', bytes);
    }
    // Replies keep their order: each starts after the previous one's last chunk.
    Clock::time_point due = std::max(at, lastDue) + std::chrono::milliseconds(delayMs);
    const qsizetype step = b.chunkSize > 0 ? b.chunkSize : bytes.size();
    for (qsizetype from = 0; from < bytes.size(); from += step) {
        toHost.send(bytes.mid(from, step), due);
        lastDue = due;
        due += std::chrono::milliseconds(b.chunkDelayMs);
    }
}

// Acts on bytes that reached the box at the time at.
void BoxSimulator::Impl::take(const QByteArray &bytes, Clock::time_point at) {
    const BoxBehaviour b = currentBehaviour();
    input += bytes;
    // What the box took without a word goes into the wire log as well.
    const auto logTaken = qScopeGuard([this] {
        std::lock_guard lock(mutex);
        logActedOn();
    });
    for (;;) {
        if (mode == Mode::Command) {
            if (!input.isEmpty() && uchar(input.at(0)) >= 0x80) {
                mode = Mode::Announcement;
                continue;
            }
            // An end marker that follows a line the box refused finds it back in command mode: dropped.
            if (input.startsWith('~')) {
                input.remove(0, 1);
                continue;
            }
            const std::optional<QByteArray> line = takeLine(input);
            if (!line)
                return;
            answerLine(*line, b, at);
        } else if (mode == Mode::Announcement) {
            // 0x80 + family, 0x10, then 0x00 0x00, possibly in separate writes.
            if (input.size() < 4)
                return;
            input.remove(0, 4);
            uploadBroken = true;
            if (b.uploadSilentAfterAnnouncement) {
                mode = Mode::Command;
                continue;
            }
            if (b.uploadRefuseAnnouncement) {
                mode = Mode::Command;
                schedule("\r\nupload error: no memory for temp.hex\r\n", 0, b, at);
                continue;
            }
            mode = Mode::Upload;
            uploadLines.clear();
            uploadLinesTaken = 0;
            schedule(b.uploadMarkPrefix + "~", markDelayMs(0, b), b, at);
        } else {
            // The end marker "~" comes alone, without a line feed; hex lines start with ':'.
            if (input.startsWith('~')) {
                input.remove(0, 1);
                mode = Mode::Command;
                answerEndMarker(b, at);
                continue;
            }
            const std::optional<QByteArray> line = takeLine(input);
            if (!line)
                return;
            if (uploadLinesTaken == b.uploadFailAfterLines) {
                mode = Mode::Command;
                schedule("\r\nchecksum error in line " + QByteArray::number(uploadLinesTaken + 1) + "\r\n", 0, b, at);
                continue;
            }
            // A command line naming temp.hex, taken as a hex line by a box that still waits for an upload's lines.
            if (!line->startsWith(':') && line->contains(StoredHexName))
                noteAct(parseLine(line->endsWith('\r') ? line->chopped(1) : *line), b, true);
            if (uploadLinesTaken != b.uploadLoseLine)
                uploadLines.append(*line);
            ++uploadLinesTaken;
            schedule(b.uploadMarkPrefix + "~", markDelayMs(uploadLinesTaken, b), b, at);
        }
    }
}

// The end marker reached the box: it stores the lines it kept (or refuses to) and says so, the lead at once and the
// verdict once its flash is written; then it may go on chattering.
void BoxSimulator::Impl::answerEndMarker(const BoxBehaviour &b, Clock::time_point at) {
    if (!b.uploadRefuseAtEnd) {
        uploadBroken = false;
        std::lock_guard lock(mutex);
        storedTempHex = uploadLines;
    }
    QByteArray verdict = b.uploadEndVerdict;
    if (verdict.isEmpty()) {
        verdict = b.uploadRefuseAtEnd ? QByteArray("\r\nerror: temp.hex not stored, write failed\r\n")
                                      : QByteArray("\r\nstored temp.hex, %1 lines\r\n");
    }
    verdict.replace("%1", QByteArray::number(b.uploadRefuseAtEnd ? 0 : uploadLines.size()));
    if (!b.uploadEndLead.isEmpty())
        schedule(b.uploadEndLead, 0, b, at);
    schedule(verdict, b.uploadEndVerdictDelayMs, b, at);
    if (b.uploadEndChatterMs > 0) {
        chatterNext = lastDue + ChatterInterval;
        chatterUntil = lastDue + std::chrono::milliseconds(b.uploadEndChatterMs);
    }
}

// Sends the chatter's bytes that are due by now.
void BoxSimulator::Impl::chatter(Clock::time_point now) {
    if (chatterOff.exchange(false))
        chatterNext.reset();
    while (chatterNext && *chatterNext <= now) {
        {
            std::lock_guard lock(mutex);
            logActedOn();
            logWire('<', ".");
        }
        toHost.send(".", *chatterNext);
        lastDue = *chatterNext;
        *chatterNext += ChatterInterval;
        if (*chatterNext > chatterUntil)
            chatterNext.reset();
    }
}

void BoxSimulator::Impl::answerLine(QByteArray line, const BoxBehaviour &b, Clock::time_point at) {
    chatterNext.reset(); // spoken to in the same write as the end marker
    if (line.endsWith('\r'))
        line.chop(1);
    if (line == "*") {
        if (b.sendBanner)
            schedule(Banner, b.bannerDelayMs, b, at);
        return;
    }
    if (b.silent)
        return;
    QByteArray words = replyFor(line, b);
    // Inside the reply, between two of its words: noise that splits a word would make it another word.
    words.insert(words.lastIndexOf(' ', words.size() / 2) + 1, b.noiseInside);
    QByteArray reply = b.noiseBefore + (b.echo ? line + "\r\n" : QByteArray()) + words;
    if (b.sendPrompt)
        reply += Prompt;
    schedule(reply + b.noiseAfter, b.replyDelayMs, b, at);
}

QByteArray BoxSimulator::Impl::listing(const BoxBehaviour &b) const {
    QByteArray text = "-----\r\n";
    for (int i = 0; i < b.files.size(); ++i)
        text += b.files.at(i).toUtf8() + '\t' + QByteArray::number(1234 + 317 * i) + "\r\n";
    return text + "-----\r\n";
}

void BoxSimulator::Impl::noteAct(const BoxLine &line, const BoxBehaviour &b, bool inUploadMode) {
    BoxAct act;
    act.family = line.family;
    act.device = line.device;
    act.word = line.word;
    act.file = line.argument;
    const bool isTemp = line.argument == StoredHexName;
    std::lock_guard lock(mutex);
    if (!inUploadMode) {
        act.held = isTemp ? !storedTempHex.isEmpty() : b.files.contains(QString::fromLatin1(line.argument));
        act.lines = isTemp ? storedTempHex : QList<QByteArray>();
        act.succeeded = act.held && (b.fileReply.isEmpty() || line.word == "view");
    }
    act.afterBrokenUpload = isTemp && (inUploadMode || uploadBroken);
    acts.append(act);
}

QByteArray BoxSimulator::Impl::replyFor(const QByteArray &line, const BoxBehaviour &b) {
    if (line.isEmpty())
        return {};
    const BoxLine parsed = parseLine(line);
    if (!Families.contains(parsed.family))
        return "unknown command: " + parsed.family + "\r\n";
    const QByteArray &mode = parsed.mode;
    const QByteArray device =
        !parsed.device.isEmpty() ? parsed.device : QByteArray(parsed.family == "p12" ? "PIC12F508" : "PIC16F1827");
    const QByteArray &word = parsed.word;
    const QByteArray &argument = parsed.argument;
    const QList<QByteArray> parts{parsed.family};

    if (word == "id")
        return "Device ID: 2B45 rev 5 (" + device + ")\r\n";
    if (word == "blank")
        return "Blank check (" + mode + ")... OK\r\n";
    if (word == "erase")
        return "Erasing " + argument + "... OK\r\n";
    if (word == "program" || word == "verify" || word == "view") {
        noteAct(parsed, b, false);
        QList<QByteArray> names;
        for (const QString &file : b.files)
            names.append(file.toUtf8());
        const bool isTemp = argument == "temp.hex";
        if (!names.contains(argument) && !(isTemp && !storedTempHex.isEmpty()))
            return "file not found: " + argument + "\r\n";
        if (word == "view")
            return isTemp ? storedTempHex.join("\r\n") + "\r\n"
                          : printedRecord(hexDataRecord(0, QByteArray(16, '\xFF')));
        if (!b.fileReply.isEmpty())
            return b.fileReply + "\r\n";
        return (word == "program" ? "Programming " : "Verifying ") + argument + "... OK\r\n";
    }
    if (word == "dump") {
        QByteArray text = printedRecord(hexExtendedLinearAddressRecord(0));
        for (quint16 address = 0; address < 0x40; address += 0x10)
            text += printedRecord(hexDataRecord(address, QByteArray::fromHex("FF3FFF3FFF3FFF3FFF3FFF3FFF3FFF3F")));
        return text + printedRecord(hexEndRecord());
    }
    if (word == "flash")
        return hexWords(0, 16, "3FFF");
    if (word == "data")
        return hexWords(0, 16, "FF");
    if (word == "config")
        return "Config: 3FFF 3FFF\r\n";
    if (word == "exec")
        return hexWords(0x8000, 8, "3FFF");
    if (word == "boot")
        return hexWords(0x8000, 4, "0000");
    if (word == "osccal")
        return argument.isEmpty() ? "OSCCAL: 0C1A\r\n" : "OSCCAL written: " + argument + "\r\n";
    if (word == "vpp")
        return "Vpp 8.9V\r\n";
    if (word == "loader")
        return "loader 1.20 for " + parts.at(0) + "\r\n";
    if (word == "select")
        return "PIC10F200 PIC10F202 PIC12F508 PIC12F509 PIC16F54 PIC16F57\r\n";
    if (word == "file")
        return listing(b);
    if (word == "help")
        return "id blank erase program verify view dump flash data config exec boot osccal vpp loader select file "
               "help\r\n";
    return "unknown command: " + word + "\r\n";
}

BoxSimulator::BoxSimulator() : d(std::make_unique<Impl>()) {}

BoxSimulator::~BoxSimulator() {
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->stop = true;
        }
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(d->wakeFd, &one, sizeof one);
        d->thread.join();
    }
    if (d->wakeFd >= 0)
        ::close(d->wakeFd);
}

bool BoxSimulator::start(const BoxBehaviour &behaviour) {
    if (d->thread.joinable() || !d->pty.open())
        return false;
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        return false;
    d->behaviour = behaviour;
    std::lock_guard lock(d->mutex);
    d->thread = std::thread([this] { d->run(); });
    return true;
}

QString BoxSimulator::portPath() const {
    return d->pty.slavePath();
}

void BoxSimulator::setBehaviour(const BoxBehaviour &behaviour) {
    std::lock_guard lock(d->mutex);
    d->behaviour = behaviour;
    d->receivedSinceBehaviour = 0;
    if (behaviour.uploadEndChatterMs == 0)
        d->chatterOff = true;
}

QList<BoxAct> BoxSimulator::acts() const {
    std::lock_guard lock(d->mutex);
    return d->acts;
}

void BoxSimulator::clearActs() {
    std::lock_guard lock(d->mutex);
    d->acts.clear();
    d->longestLateNs = 0;
}

qint64 BoxSimulator::longestLateMs() const {
    return d->longestLateNs / 1000000;
}

bool BoxSimulator::hungUp() const {
    std::lock_guard lock(d->mutex);
    return d->hungUp;
}

void BoxSimulator::leaveInUploadMode() {
    d->request({Impl::Request::Kind::UploadMode, {}});
}

void BoxSimulator::switchOffAndOn() {
    d->request({Impl::Request::Kind::PowerCycle, {}});
}

void BoxSimulator::holdTempHex(const QList<QByteArray> &lines) {
    std::lock_guard lock(d->mutex);
    d->storedTempHex = lines;
}

void BoxSimulator::moveToNewLine() {
    d->request({Impl::Request::Kind::NewLine, {}});
}

bool BoxSimulator::waitUntilQuiet(int msecs) const {
    const QDeadlineTimer deadline(msecs);
    while (!d->quiet) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

QList<BoxSimulator::WireRun> BoxSimulator::wireLog() const {
    std::lock_guard lock(d->mutex);
    return d->wireLog;
}

void BoxSimulator::clearWireLog() {
    std::lock_guard lock(d->mutex);
    d->wireLog.clear();
}

QByteArray BoxSimulator::received() const {
    std::lock_guard lock(d->mutex);
    return d->received;
}

void BoxSimulator::clearReceived() {
    std::lock_guard lock(d->mutex);
    d->received.clear();
}

QList<QByteArray> BoxSimulator::storedTempHex() const {
    std::lock_guard lock(d->mutex);
    return d->storedTempHex;
}

bool BoxSimulator::waitForReceived(const QByteArray &needle, int msecs) const {
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        if (received().contains(needle))
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void BoxSimulator::send(const QByteArray &bytes) {
    d->request({Impl::Request::Kind::Send, bytes});
}

void BoxSimulator::hangUp() {
    d->request({Impl::Request::Kind::HangUp, {}});
}
