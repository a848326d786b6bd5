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

// The table of fault kinds: name, command line only, and what it does to the scenario.
const QList<FaultKind> Kinds{
    {"refused-announcement", false, [](FaultPlan &p, FaultDraw &) { p.box.uploadRefuseAnnouncement = true; }},
    {"refused-line", false,
     [](FaultPlan &p, FaultDraw &d) { p.box.uploadFailAfterLines = d.range(0, int(p.hexLines.size()) - 1); }},
    {"refused-after-end-marker", false, [](FaultPlan &p, FaultDraw &) { p.box.uploadRefuseAtEnd = true; }},
    {"short-silence", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.uploadSilenceAfterLines = d.range(0, int(p.hexLines.size()));
         p.box.uploadSilenceMs = d.range(150, 1500);
     }},
    {"silence-past-bound", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.uploadSilenceAfterLines = d.range(0, int(p.hexLines.size()));
         p.box.uploadSilenceMs = d.range(5200, 5800);
     }},
    {"single-bytes", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.chunkSize = 1;
         p.box.chunkDelayMs = d.range(0, 6);
     }},
    {"line-noise", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.lineNoise = true;
         p.box.noiseBefore = d.chance(50) ? noise(d) : QByteArray();
         p.box.noiseInside = d.chance(50) ? noise(d) : QByteArray();
         p.box.noiseAfter = d.chance(50) ? noise(d) : QByteArray();
     }},
    {"stray-mark", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.lineNoise = true;
         const int where = d.range(0, 2);
         (where == 0 ? p.box.noiseBefore : where == 1 ? p.box.noiseInside : p.box.noiseAfter) = noise(d, '~');
         (where == 0 ? p.box.noiseBefore : where == 1 ? p.box.noiseInside : p.box.noiseAfter) += '~';
     }},
    {"text-before-mark", false,
     [](FaultPlan &p, FaultDraw &d) {
         const QByteArray texts[] = {"ok", "\r\n>", " ready ", "\x01"};
         p.box.uploadMarkPrefix = texts[d.range(0, 3)];
     }},
    {"late-banner", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.bannerDelayMs = d.range(120, 400);
         p.probeRetries = d.range(0, 1);
     }},
    {"banner-every-probe", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.bannerDelayMs = d.range(101, 190);
         p.probeRetries = d.range(2, 3);
     }},
    {"hang-up", false,
     [](FaultPlan &p, FaultDraw &d) { p.box.hangUpAfterBytes = d.range(0, 120 + 20 * int(p.hexLines.size())); }},
    {"slow-box", false,
     [](FaultPlan &p, FaultDraw &d) {
         p.box.replyDelayMs = d.range(20, 500);
         p.box.uploadAnswerDelayMs = d.range(1, 40);
     }},
    {"no-echo", false, [](FaultPlan &p, FaultDraw &) { p.box.echo = false; }},
    {"left-in-upload-mode", false, [](FaultPlan &p, FaultDraw &) { p.leftInUploadMode = true; }},
    {"error-words-with-names", false,
     [](FaultPlan &p, FaultDraw &d) {
         const NamedError &e = NamedErrors[d.range(0, int(std::size(NamedErrors)) - 1)];
         p.family = QString::fromLatin1(e.family);
         p.device = QString::fromLatin1(e.device);
         p.fileName = QString::fromLatin1(e.fileName);
         p.box.fileReply = e.reply;
     }},
    {"closed-standard-streams", true, [](FaultPlan &p, FaultDraw &) { p.closedStreams = true; }},
    {"interrupted", true,
     [](FaultPlan &p, FaultDraw &d) {
         // Ctrl+C or SIGTERM at any moment of the run, most often while a slowly answered stream goes out.
         p.interruptAfterMs = d.range(30, 600);
         p.interruptSignal = d.chance(50) ? SIGINT : SIGTERM;
         p.box.uploadAnswerDelayMs = qMax(p.box.uploadAnswerDelayMs, d.range(20, 80));
     }},
};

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
    for (int line = 0, count = draw.range(1, 8); line < count; ++line) {
        QByteArray data;
        for (int i = draw.range(1, 16); i > 0; --i)
            data += char(draw.range(0, 255));
        plan.hexLines << hexDataRecord(quint16(line * 16), data);
    }
    plan.hexLines << hexEndRecord();
    const QStringList wordSets[] = {{"program"}, {"program", "verify"}, {"id", "verify"}, {"verify"}, {"id"}};
    plan.words = wordSets[draw.range(0, 4)];

    // One to three kinds, each at most once, in table order.
    QList<int> usable;
    for (int i = 0; i < Kinds.size(); ++i) {
        if (plan.commandLine || !Kinds.at(i).commandLineOnly)
            usable << i;
    }
    QList<bool> chosen(Kinds.size(), false);
    for (int n = draw.range(1, 3); n > 0; --n)
        chosen[usable.at(draw.range(0, int(usable.size()) - 1))] = true;
    for (int i = 0; i < Kinds.size(); ++i) {
        if (chosen.at(i)) {
            plan.kinds << QString::fromLatin1(Kinds.at(i).name);
            Kinds.at(i).apply(plan, draw);
        }
    }
    if (plan.family == u"p12" && plan.device.isEmpty())
        plan.device = QStringLiteral("PIC12F508");
    return plan;
}

QString describeFaultPlan(const FaultPlan &plan) {
    return QStringLiteral("seed %1, %2, faults %3, file %4 (%5 lines), family %6%7, runs: %8")
        .arg(plan.seed)
        .arg(plan.commandLine ? QStringLiteral("tallowin-cli") : QStringLiteral("connection core"))
        .arg(plan.kinds.join(QLatin1Char(',')), plan.fileName)
        .arg(plan.hexLines.size())
        .arg(plan.family, plan.device.isEmpty() ? QString() : QStringLiteral(" device ") + plan.device,
             plan.words.join(QLatin1Char(' ')));
}
