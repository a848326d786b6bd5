// Program on rebuild in the window: the "Auto" check box beside the file box. While it is on, each settled rewrite
// of the chosen local file runs "program" on it as a press of the program button would (the same inputs, streamed
// as temp.hex), without a press; each run and its result are noted beside the status text.
#pragma once

#include "box/AutoRerun.h"
#include "box/BoxConnection.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class FileChoice;
class FileNote;
class QCheckBox;
class QComboBox;
class QRadioButton;

class AutoProgram : public QObject {
    Q_OBJECT
public:
    // What the window lends: the inputs a press would use now; the device dialog for p12 (false when dismissed); a
    // file command run as a press runs it (nothing when the window was closed during it and is going away); what the
    // window shows of the file once a rewrite has been taken up (its summary, from the content that settled).
    struct Hooks {
        std::function<LineInputs()> inputs;
        std::function<bool()> askDevice;
        std::function<std::optional<FileOutcome>(const FileRequest &)> run;
        std::function<void(const QString &path, const TakenHexFile &content)> rewritten;
    };

    // checkBox is shown while "Self" is chosen, fileBox then ending short of it; choosing boxFile ("Device")
    // switches it off, hides it and gives the file box its whole width back.
    AutoProgram(BoxConnection &box, FileChoice &choice, QCheckBox *checkBox, QRadioButton *boxFile, QComboBox *fileBox,
                FileNote &note, Hooks hooks, QObject *parent = nullptr);

private:
    void showCheckBox(bool shown);
    void onToggled(bool on);
    // Another local file was chosen, through the dialog, handed over or typed into the file box: it is the one
    // watched from now (its content now counts as programmed).
    void onLocalFileChosen();
    void watchChosenFile();
    // A run may start as a press could: connected, nothing under way, no dialog waiting for the user.
    bool mayStart() const;
    // Streams content, the file as it settled, not the file as it stands now.
    void runOnce(const TakenHexFile &content);
    // The note on a finished run: programmed, the box's fault line, or why nothing was programmed.
    QString resultText(const FileOutcome &outcome, const QString &fileName, const QString &reply) const;

    BoxConnection &m_box;
    FileChoice &m_choice;
    QCheckBox *m_checkBox;
    QComboBox *m_fileBox;
    int m_fileBoxWidth; // its whole width, with "Device"
    FileNote &m_note;
    Hooks m_hooks;
    AutoRerun m_rerun;
    QString m_watchedPath; // the local file watched while Auto is on; empty while none is
    QString m_device;      // the p12 part named when Auto was switched on
    int m_runs = 0;        // automatic runs since Auto was switched on, for the notes
};
