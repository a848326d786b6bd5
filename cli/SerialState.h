// The serial numbers of a batch, kept in a state file: the next number (or how far a list was taken) and every number
// issued with what became of it. The file is locked while a run uses it and replaced atomically on every change, so
// a number once taken is never issued again, whatever ends the run.
#pragma once

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// Where the numbers come from: a counter (START, STEP) or a list file, one number a line.
struct SerialSource {
    std::optional<quint64> start; // the counter's first number, used while the state file holds none
    quint64 step = 1;
    QString listPath; // set: numbers from this list instead of the counter
};

class SerialState {
public:
    // What became of an issued number.
    enum class Fate {
        Taken,      // issued to a round that has not streamed it yet
        Sent,       // its stream reached the box; the round has not ended
        Programmed, // the round passed
        Spoiled,    // its stream reached the box and the round failed
        Skipped,    // taken, never sent
    };
    // The word the state file, the records and the report give: "taken", "sent", "programmed", "spoiled", "skipped".
    static QString fateWord(Fate fate);
    // What a round leaves of its number.
    static Fate roundFate(bool passed, bool streamed);

    SerialState() = default;
    ~SerialState();
    SerialState(const SerialState &) = delete;
    SerialState &operator=(const SerialState &) = delete;

    // Locks the state file (path + ".lock", kept), reads it, or starts it from the source when it does not exist
    // or is empty, and reads the list. A number a run left taken is recorded as skipped, one it left sent as spoiled.
    // False with why when the file is in use by another run, is not a state file, or the list has a line that is not
    // a number.
    bool open(const QString &path, const SerialSource &source, QString *error);
    // Takes the next count numbers, each at most largest, and writes the state durably before it returns: they are
    // never issued again. Nothing, with why, when the list is exhausted, the counter ran past largest, a listed number
    // is larger than largest, or the file could not be written (stateFailed set); then no number is taken.
    std::optional<QList<quint64>> take(int count, quint64 largest, QString *error, bool *stateFailed = nullptr);
    // Whether take(count, largest) would give numbers now; false with why when not. Nothing is taken.
    bool available(int count, quint64 largest, QString *error) const;
    // Records what became of a number taken by this run; false with why when the file could not be written.
    bool mark(quint64 number, Fate fate, QString *error);
    // The numbers this run took and their fates, in the order taken (for the totals).
    QList<std::pair<quint64, Fate>> issuedThisRun() const;

private:
    bool save(QString *error);
    // The count numbers after next and listTaken, which are moved on past them; nothing, with why, as take says.
    std::optional<QList<quint64>> following(int count, quint64 largest, std::optional<quint64> &next,
                                            qsizetype &listTaken, QString *error) const;

    mutable std::mutex m_mutex;
    QString m_path;
    int m_lockFd = -1;
    SerialSource m_source;
    std::optional<quint64> m_next; // the counter's next number; nothing once it ran past 64 bits
    qsizetype m_listTaken = 0;     // how many numbers of the list were taken
    QList<quint64> m_list;
    QList<std::pair<quint64, Fate>> m_issued; // every number issued, in order
    qsizetype m_firstOfRun = 0;               // the first of m_issued this run took
};

struct CliStep;
struct SerialOption;

// The steps of a round with number written into the image of every local file they stream: the lines patched, the
// patched image checked as any file is, its SHA-256 and the number set on the step. Nothing, with "FILE: why", when
// the number does not fit its format, its place is not inside a file's data records or the patched image fails the
// check.
std::optional<QList<CliStep>> stepsWithSerial(const QList<CliStep> &steps, const SerialOption &serial, quint64 number,
                                              QString *error);
