// The fault table and the drawing of a scenario from a seed.
#include "BoxFaults.h"

#include "commands/HexRecords.h"

#include <csignal>

namespace {

// Bytes of line noise: no letter (they could spell a word of the box), no CR or LF (they could end a line or spell
// the prompt).
const QByteArray NoiseBytes = QByteArray("#%&+=@\x01\x07\x7f\xfe\xa0\x80", 12);

QByteArray noise(FaultDraw &draw, char alsoThis = 0) {
    QByteArray bytes;
    for (int i = draw.range(1, 6); i > 0; --i)
        bytes += alsoThis && draw.chance(40) ? alsoThis : NoiseBytes.at(draw.range(0, int(NoiseBytes.size()) - 1));
    return bytes;
}

// Error replies around and inside the names of the line sent: a file name that is part of an error word (a file
// named "led" and "failed"), a device name that starts one ("FA" and "FAILED"), a name that holds one
// ("error_led.hex") next to the word itself, and the part's name in front of "not found".
struct NamedError {
    const char *family;
    const char *device;
    const char *fileName;
    const char *reply;
};
const NamedError NamedErrors[] = {
    {"p14", "", "led", "Verify failed at 0x0010"},
    {"p12", "FA", "blink.hex", "FAILED at 0x0010"},
    {"p14", "", "error_led.hex", "error_led.hex: checksum error at 0x0008"},
    {"p12", "PIC12F508", "fail.hex", "PIC12F508 not found"},
    {"p16", "", "ail", "Program fail at 0x0004"},
};

// SIGINT (Ctrl+C), SIGTERM or SIGHUP (the terminal closed).
int drawSignal(FaultDraw &draw) {
    const int endings[] = {SIGINT, SIGTERM, SIGHUP};
    return endings[draw.range(0, 2)];
}

// A hex file of 1 to 8 data records and the end record.
QList<QByteArray> drawHexLines(FaultDraw &draw) {
    QList<QByteArray> lines;
    for (int line = 0, count = draw.range(1, 8); line < count; ++line) {
        QByteArray data;
        for (int i = draw.range(1, 16); i > 0; --i)
            data += char(draw.range(0, 255));
        lines << hexDataRecord(quint16(line * 16), data);
    }
    lines << hexEndRecord();
    return lines;
}

// The same file with a wrong checksum on its first record: it fails the hex check.
QList<QByteArray> brokenVersion(QList<QByteArray> lines) {
    const QByteArray &first = lines.first();
    lines.first() = hexRecord(HexRecordType::Data, quint16(first.mid(3, 4).toUInt(nullptr, 16)),
                              QByteArray::fromHex(first.mid(9, first.size() - 11)), 1);
    return lines;
}

// --loop on the given ports: rounds by Enter, typed during a round or after it, then the end of input.
void drawLoop(FaultPlan &p, FaultDraw &d) {
    p.mode = CliMode::Loop;
    int at = 0;
    for (int i = d.range(1, 2); i > 0; --i)
        p.enterAtMs << (at += d.range(0, 1200));
    p.endOfInputAtMs = at + d.range(0, 1200);
}

// --watch: rewrites in steps, by rename, with a pause mid-write, in a folder removed and made again, a version that
// fails the check and then the bytes before it again; the signal ends the watch. Half the watches stream without
// the check.
void drawWatch(FaultPlan &p, FaultDraw &d) {
    p.mode = CliMode::Watch;
    if (!p.words.contains(QStringLiteral("program")) && !p.words.contains(QStringLiteral("verify")))
        p.words = QStringList{QStringLiteral("program")};
    p.noCheck = d.chance(50);
    int at = d.range(700, 1400);
    QList<QByteArray> last = p.hexLines;
    if (!p.box.uploadRefuseAnnouncement && d.chance(40)) {
        // The first round fails on the box; once it is mended the user saves the same bytes again.
        p.box.uploadRefuseAnnouncement = true;
        p.healBoxAtMs = at - 200;
        p.fileChanges << FileChange{at, FileChange::Way::SameBytes, last};
        at += d.range(1300, 2000);
    }
    for (int i = d.range(1, 3); i > 0; --i) {
        const FileChange::Way ways[] = {FileChange::Way::Whole,         FileChange::Way::InSteps,
                                        FileChange::Way::PauseMidWrite, FileChange::Way::Rename,
                                        FileChange::Way::FolderRemade,  FileChange::Way::Broken};
        FileChange change{at, ways[d.range(0, 5)], drawHexLines(d)};
        if (change.way == FileChange::Way::Broken) {
            change.lines = brokenVersion(change.lines);
            p.fileChanges << change;
            // The same bytes as before the failed round, written again: a round of their own.
            at += d.range(1300, 2000);
            change = FileChange{at, FileChange::Way::Whole, last};
        }
        p.fileChanges << change;
        last = change.lines;
        at += d.range(1300, 2000);
    }
    p.interruptAfterMs = at + 1500;
    p.interruptSignal = SIGINT;
}

// An output that fails from its first write is met by a run, or by a loop or a watch that must start no further
// round.
void drawFailingOutputMode(FaultPlan &p, FaultDraw &d) {
    if (p.mode != CliMode::Once)
        return;
    const int mode = d.range(0, 2);
    if (mode == 1)
        drawLoop(p, d);
    else if (mode == 2)
        drawWatch(p, d);
}

// The table of fault kinds: name, command line only, whether the program must pass, its group, and what it does to
// the scenario.
const QList<FaultKind> Kinds{
    {"refused-announcement", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &) { p.box.uploadRefuseAnnouncement = true; }},
    {"refused-line", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) { p.box.uploadFailAfterLines = d.range(0, int(p.hexLines.size()) - 1); }},
    // A refusal after the end marker in the box's own words: no other verdict with it (one "in other words" would
    // make the box say it stored the file while it stored nothing, which no program can tell).
    {"refused-after-end-marker", Face::Both, false, "verdict",
     [](FaultPlan &p, FaultDraw &) { p.box.uploadRefuseAtEnd = true; }},
    {"short-silence", Face::Both, true, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.uploadSilenceAfterLines = d.range(0, int(p.hexLines.size()));
         p.box.uploadSilenceMs = d.range(150, 1500);
     }},
    {"silence-past-bound", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.uploadSilenceAfterLines = d.range(0, int(p.hexLines.size()));
         p.box.uploadSilenceMs = d.range(5200, 5800);
     }},
    {"single-bytes", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.chunkSize = 1;
         p.box.chunkDelayMs = d.range(0, 6);
     }},
    {"line-noise", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.lineNoise = true;
         p.box.noiseBefore = d.chance(50) ? noise(d) : QByteArray();
         p.box.noiseInside = d.chance(50) ? noise(d) : QByteArray();
         p.box.noiseAfter = d.chance(50) ? noise(d) : QByteArray();
     }},
    {"stray-mark", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.lineNoise = true;
         const int where = d.range(0, 2);
         (where == 0 ? p.box.noiseBefore : where == 1 ? p.box.noiseInside : p.box.noiseAfter) = noise(d, '~');
         (where == 0 ? p.box.noiseBefore : where == 1 ? p.box.noiseInside : p.box.noiseAfter) += '~';
     }},
    {"text-before-mark", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         const QByteArray texts[] = {"ok", "\r\n>", " ready ", "\x01"};
         p.box.uploadMarkPrefix = texts[d.range(0, 3)];
     }},
    {"late-banner", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.bannerDelayMs = d.range(120, 400);
         p.probeRetries = d.range(0, 1);
     }},
    {"banner-every-probe", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.bannerDelayMs = d.range(101, 190);
         p.probeRetries = d.range(2, 3);
     }},
    {"hang-up", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) { p.box.hangUpAfterBytes = d.range(0, 120 + 20 * int(p.hexLines.size())); }},
    {"slow-box", Face::Both, true, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.replyDelayMs = d.range(20, 500);
         p.box.uploadAnswerDelayMs = d.range(1, 40);
     }},
    {"no-echo", Face::Both, false, nullptr, [](FaultPlan &p, FaultDraw &) { p.box.echo = false; }},
    {"left-in-upload-mode", Face::Both, false, nullptr, [](FaultPlan &p, FaultDraw &) { p.leftInUploadMode = true; }},
    {"error-words-with-names", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         const NamedError &e = NamedErrors[d.range(0, int(std::size(NamedErrors)) - 1)];
         p.family = QString::fromLatin1(e.family);
         p.device = QString::fromLatin1(e.device);
         p.fileName = QString::fromLatin1(e.fileName);
         p.box.fileReply = e.reply;
     }},
    {"closed-standard-streams", Face::CommandLine, false, "stdout",
     [](FaultPlan &p, FaultDraw &) { p.closedStreams = true; }},
    {"interrupted", Face::CommandLine, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         // Ctrl+C, SIGTERM or SIGHUP at any moment of the run, most often while a slowly answered stream goes out.
         p.interruptAfterMs = d.range(30, 600);
         p.interruptSignal = drawSignal(d);
         p.box.uploadAnswerDelayMs = qMax(p.box.uploadAnswerDelayMs, d.range(20, 80));
     }},

    // The box's answer after the end marker.
    {"late-verdict", Face::Both, true, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         // A line end at once, the verdict once the box has written its flash.
         p.box.uploadEndLead = "\r\n";
         p.box.uploadEndVerdictDelayMs = d.range(300, 1500);
     }},
    {"late-refusal", Face::Both, false, "verdict",
     [](FaultPlan &p, FaultDraw &d) {
         p.box.uploadEndLead = "\r\n";
         p.box.uploadEndVerdictDelayMs = d.range(300, 1500);
         p.box.uploadRefuseAtEnd = true;
         const QByteArray texts[] = {"", "\r\nflash write failed at 0x0040\r\n", "\r\nerror: verify after write\r\n"};
         p.box.uploadEndVerdict = texts[d.range(0, 2)];
     }},
    {"verdict-in-other-words", Face::Both, true, "verdict",
     [](FaultPlan &p, FaultDraw &d) {
         const QByteArray texts[] = {"\r\ntemp.hex written: %1 lines, 0 errors\r\n", "\r\nOK %1\r\n",
                                     "\r\nsaved %1 records to temp.hex\r\n"};
         p.box.uploadEndVerdict = texts[d.range(0, 2)];
     }},
    {"fail-on-after-end-marker", Face::CommandLine, false, "verdict",
     [](FaultPlan &p, FaultDraw &) {
         // The user's own word for a failure, in the box's answer after the end marker.
         p.failOn = QStringLiteral("error|fail|not found|low");
         p.box.uploadEndVerdict = "\r\nstored temp.hex, %1 lines; Vpp low\r\n";
         p.endAnswerRefuses = true;
     }},
    {"count-mismatch", Face::Both, false, "verdict",
     [](FaultPlan &p, FaultDraw &d) {
         // The box says it stored one line fewer than went out, in its own words that name the count (a verdict in
         // other words may name none: "OK 5").
         p.box.uploadLoseLine = d.range(0, int(p.hexLines.size()) - 1);
         p.endAnswerRefuses = true;
     }},
    {"endless-chatter", Face::Both, false, nullptr,
     [](FaultPlan &p, FaultDraw &) {
         // A byte every 40 ms after the verdict until spoken to; the scenario makes it outlast the run's bound.
         p.box.uploadEndChatterMs = 1;
     }},

    // Faces and modes of the command line.
    {"gang", Face::CommandLine, true, nullptr, [](FaultPlan &p, FaultDraw &d) { p.gangSize = d.range(2, 3); }},
    {"loop-rounds", Face::CommandLine, true, "mode", drawLoop},
    {"watch-rewrites", Face::CommandLine, true, "mode", drawWatch},
    {"no-adapter-loop", Face::CommandLine, false, "mode",
     [](FaultPlan &p, FaultDraw &) { p.mode = CliMode::LoopNoAdapter; }},

    // Outputs.
    {"json-records", Face::CommandLine, true, nullptr, [](FaultPlan &p, FaultDraw &) { p.json = true; }},
    {"log-file", Face::CommandLine, true, "log", [](FaultPlan &p, FaultDraw &) { p.log = LogTarget::File; }},
    {"log-full-device", Face::CommandLine, false, "log",
     [](FaultPlan &p, FaultDraw &d) {
         p.log = LogTarget::FullDevice;
         drawFailingOutputMode(p, d);
     }},
    {"stdout-full-device", Face::CommandLine, false, "stdout",
     [](FaultPlan &p, FaultDraw &d) {
         p.stdoutFull = true;
         drawFailingOutputMode(p, d);
     }},
    {"log-fifo-without-reader", Face::CommandLine, false, "log",
     [](FaultPlan &p, FaultDraw &) { p.log = LogTarget::FifoNoReader; }},
    {"log-reader-stops", Face::CommandLine, false, "log",
     [](FaultPlan &p, FaultDraw &d) {
         p.log = LogTarget::StalledReader;
         p.interruptAfterMs = d.range(300, 2500);
         p.interruptSignal = drawSignal(d);
     }},
    {"stdout-reader-stops", Face::CommandLine, false, "stdout",
     [](FaultPlan &p, FaultDraw &d) {
         p.stdoutStalled = true;
         p.interruptAfterMs = d.range(300, 2500);
         p.interruptSignal = drawSignal(d);
     }},

    {"other-box-while-lost", Face::Core, true, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         // Between program and verify the port is lost; the user opens it again on another box under the same name
         // that holds an older temp.hex.
         p.words = QStringList{QStringLiteral("program"), QStringLiteral("verify")};
         p.otherBoxTempHex = drawHexLines(d);
     }},

    // The file, during a stream and between commands.
    {"file-changes", Face::CommandLine, false, nullptr,
     [](FaultPlan &p, FaultDraw &d) {
         if (p.words == QStringList{QStringLiteral("id")})
             p.words = QStringList{QStringLiteral("program"), QStringLiteral("verify")};
         int at = 0;
         for (int i = d.range(1, 2); i > 0; --i) {
             const FileChange::Way ways[] = {FileChange::Way::Whole, FileChange::Way::Rename, FileChange::Way::Truncate,
                                             FileChange::Way::Delete};
             FileChange::Way way = ways[d.range(0, 3)];
             // A watch without the check cannot tell a file cut and left standing past the settle time from one the
             // user saved so: it programs it, as asked. Such a watch meets the file rewritten instead.
             if (way == FileChange::Way::Truncate && p.mode == CliMode::Watch && p.noCheck)
                 way = FileChange::Way::Whole;
             p.fileChanges << FileChange{at += d.range(20, 700), way, drawHexLines(d)};
         }
     }},
};

// The formats the serial column writes: each holds every number a lane's history reaches (a counter's start below
// 10000 with steps up to 3, a list's numbers from 40000 up; under 65536), in 2 to 6 bytes of the image.
struct SerialFormatChoice {
    const char *name;
    int imageBytes;
};
const SerialFormatChoice SerialFormats[] = {
    {"le-2", 2}, {"be-3", 3}, {"ascii-5", 5}, {"bcd-3", 3}, {"retlw12-2", 4}, {"retlw14-2", 4}, {"retlw16-3", 6},
};

// The data bytes of a version's first record (every version's first record starts at address 0).
int firstRecordBytes(const QList<QByteArray> &lines) {
    return lines.isEmpty() ? 0 : int(lines.first().mid(1, 2).toUInt(nullptr, 16));
}

// The serial column, for a command line that programs with the check (--serial refuses --no-check): a format that
// fits inside the first record of every version the scenario writes, at a place inside it.
void drawSerialColumn(FaultPlan &plan) {
    FaultDraw draw(plan.seed ^ 0x53455249414C2D31ULL);
    if (!plan.commandLine || plan.noCheck || !plan.words.contains(QStringLiteral("program")) || !draw.chance(35))
        return;
    int room = firstRecordBytes(plan.hexLines);
    for (const FileChange &change : plan.fileChanges)
        room = qMin(room, firstRecordBytes(change.lines));
    QList<SerialFormatChoice> fitting;
    for (const SerialFormatChoice &format : SerialFormats) {
        if (format.imageBytes <= room)
            fitting << format;
    }
    if (fitting.isEmpty())
        return;
    const SerialFormatChoice &format = fitting.at(draw.range(0, int(fitting.size()) - 1));
    plan.serial.on = true;
    plan.serial.format = QString::fromLatin1(format.name);
    plan.serial.address = quint32(draw.range(0, room - format.imageBytes));
    plan.serial.start = quint64(draw.range(1, 9999));
    plan.serial.step = quint64(draw.range(1, 3));
    plan.serial.fromList = draw.chance(30);
}

} // namespace

quint64 FaultDraw::next() {
    quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int FaultDraw::range(int lo, int hi) {
    return lo + int(next() % quint64(hi - lo + 1));
}

const QList<FaultKind> &faultKinds() {
    return Kinds;
}

FaultPlan drawFaultPlan(quint64 seed) {
    FaultDraw draw(seed);
    FaultPlan plan;
    plan.seed = seed;
    plan.commandLine = draw.chance(60);
    plan.hexLines = drawHexLines(draw);
    const QStringList wordSets[] = {{"program"}, {"program", "verify"}, {"id", "verify"}, {"verify"}, {"id"}};
    plan.words = wordSets[draw.range(0, 4)];

    // One to three kinds, each at most once, in table order.
    QList<int> usable;
    for (int i = 0; i < Kinds.size(); ++i) {
        if (Kinds.at(i).face == Face::Both || (Kinds.at(i).face == Face::CommandLine) == plan.commandLine)
            usable << i;
    }
    QList<bool> chosen(Kinds.size(), false);
    for (int n = draw.range(1, 3); n > 0; --n)
        chosen[usable.at(draw.range(0, int(usable.size()) - 1))] = true;
    QStringList groups;
    for (int i = 0; i < Kinds.size(); ++i) {
        if (!chosen.at(i))
            continue;
        if (const char *group = Kinds.at(i).group) {
            if (groups.contains(QLatin1String(group)))
                continue;
            groups << QString::fromLatin1(group);
        }
        plan.kinds << QString::fromLatin1(Kinds.at(i).name);
        plan.passExpected = plan.passExpected && Kinds.at(i).passes;
        Kinds.at(i).apply(plan, draw);
    }
    plan.versions << plan.hexLines;
    for (const FileChange &change : plan.fileChanges) {
        if (change.way != FileChange::Way::Truncate && change.way != FileChange::Way::Delete &&
            !plan.versions.contains(change.lines))
            plan.versions << change.lines;
    }
    if (plan.family == u"p12" && plan.device.isEmpty())
        plan.device = QStringLiteral("PIC12F508");
    drawSerialColumn(plan);
    return plan;
}

QByteArray hexFileText(const QList<QByteArray> &lines) {
    return lines.join("\r\n") + "\r\n";
}

QString describeFaultPlan(const FaultPlan &plan) {
    static const char *const wayNames[] = {"whole",  "in-steps",   "pause-mid-write", "rename", "folder-remade",
                                           "broken", "same-bytes", "truncate",        "delete"};
    QStringList changes;
    for (const FileChange &change : plan.fileChanges)
        changes << QStringLiteral("%1 at %2 ms").arg(QLatin1String(wayNames[int(change.way)])).arg(change.atMs);
    const QString serial =
        !plan.serial.on ? QString()
        : plan.serial.fromList
            ? QStringLiteral(" --serial @%1:%2 from the list").arg(plan.serial.address).arg(plan.serial.format)
            : QStringLiteral(" --serial %1+%2@%3:%4")
                  .arg(plan.serial.start)
                  .arg(plan.serial.step)
                  .arg(plan.serial.address)
                  .arg(plan.serial.format);
    return QStringLiteral("seed %1, %2, faults %3, file %4 (%5 lines), family %6%7, runs: %8%9%11%10")
        .arg(plan.seed)
        .arg(plan.commandLine ? QStringLiteral("tallowin-cli") : QStringLiteral("connection core"))
        .arg(plan.kinds.join(QLatin1Char(',')), plan.fileName)
        .arg(plan.hexLines.size())
        .arg(plan.family, plan.device.isEmpty() ? QString() : QStringLiteral(" device ") + plan.device,
             plan.words.join(QLatin1Char(' ')), plan.noCheck ? QStringLiteral(" --no-check") : QString(),
             changes.isEmpty() ? QString() : QStringLiteral("; the file: ") + changes.join(QStringLiteral(", ")))
        .arg(serial);
}
