// What the box holds of the local hex file the user chose: nothing chosen, chosen and still to be streamed, or
// stored on the box as temp.hex, with a digest of what was streamed so that a rebuilt file is streamed again, and
// the family the stream was announced for.
#pragma once

#include "commands/Families.h"

#include <QByteArray>
#include <QList>
#include <QString>

class StoredFile {
public:
    enum class State {
        None,   // no local file to act on: a press sends nothing
        Chosen, // a local file was chosen and must be streamed at the next press
        Stored, // the box holds it as temp.hex
    };

    State state() const { return m_state; }
    QString path() const { return m_path; }

    // No local file (a listing of the box's files, or a file dialog that returned no name).
    void clear();
    // A local file was chosen: the next press streams it, even when the same file was streamed before.
    void choose(const QString &path);

    // Whether a press for the family must stream the file whose lines are given: it was chosen and not yet
    // streamed, or it was stored but its lines have changed since (a rebuilt file, whatever its size or time stamp
    // say), or it was streamed for another family (the announcement names the family, and the box may keep what it
    // stored for one family apart from another's).
    bool needsStream(const QList<QByteArray> &lines, Family family) const;
    // The box now holds these lines as temp.hex, announced for the family.
    void streamed(const QList<QByteArray> &lines, Family family);
    // The stream ended before the box held the whole file: the next press streams it again.
    void streamFailed();
    // The port closed or opened: whatever is on the line now (the same box switched off and on, another box under
    // the same name) may hold another temp.hex or none, so the next press streams the file again.
    void lineChanged() { streamFailed(); }

    // The digest of what a stream of these lines sends.
    static QByteArray digest(const QList<QByteArray> &lines);

private:
    State m_state = State::None;
    QString m_path;
    QByteArray m_storedDigest;
    Family m_storedFamily = Family::p14;
};
