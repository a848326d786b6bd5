// Program on rebuild: the check box's wiring, the runs and their notes. The settle and waiting rules are
// AutoRerun's; this file decides what a run sends and says.
#include "AutoProgram.h"

#include "FileChoice.h"
#include "FileNote.h"
#include "UploadFailureText.h"
#include "WindowTexts.h"
#include "commands/ErrorWords.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QSignalBlocker>

AutoProgram::AutoProgram(BoxConnection &box, FileChoice &choice, QCheckBox *checkBox, QRadioButton *boxFile,
                         QComboBox *fileBox, FileNote &note, Hooks hooks, QObject *parent)
    : QObject(parent), m_box(box), m_choice(choice), m_checkBox(checkBox), m_fileBox(fileBox),
      m_fileBoxWidth(fileBox->width()), m_note(note), m_hooks(std::move(hooks)),
      m_rerun([this] { return mayStart(); }, [this](const TakenHexFile &content) { runOnce(content); }) {
    showCheckBox(!boxFile->isChecked());
    connect(m_checkBox, &QCheckBox::toggled, this, &AutoProgram::onToggled);
    connect(&m_choice, &FileChoice::localFileChosen, this, &AutoProgram::onLocalFileChosen);
    // A path typed into the file box is the chosen file as much as one picked in the dialog (a press streams it).
    connect(m_fileBox, &QComboBox::currentTextChanged, this, &AutoProgram::onLocalFileChosen);
    // Followed through "Device", whose signals are never blocked ("Self" is set quietly when a file is handed over):
    // "Device" chosen switches Auto off and hides it.
    connect(boxFile, &QRadioButton::toggled, this, [this](bool onBox) {
        if (onBox)
            m_checkBox->setChecked(false);
        showCheckBox(!onBox);
    });
}

void AutoProgram::showCheckBox(bool shown) {
    constexpr int Gap = 4;
    m_checkBox->setVisible(shown);
    m_fileBox->resize(shown ? m_checkBox->x() - Gap - m_fileBox->x() : m_fileBoxWidth, m_fileBox->height());
}

void AutoProgram::onToggled(bool on) {
    m_rerun.stop();
    m_watchedPath.clear();
    m_device.clear();
    m_runs = 0;
    if (!on) {
        m_note.showText(tr("Auto: off"));
        return;
    }
    // A p12 line names the part: it is asked once, now, and every automatic run uses it.
    const LineInputs inputs = m_hooks.inputs();
    if (inputs.family == Family::p12) {
        if (!m_hooks.askDevice()) {
            const QSignalBlocker quiet(m_checkBox);
            m_checkBox->setChecked(false);
            return;
        }
        m_device = m_hooks.inputs().deviceName;
    }
    watchChosenFile();
}

void AutoProgram::onLocalFileChosen() {
    // The dialog's choice comes both as the file box's new text and as the choice: the file is watched once.
    if (m_checkBox->isChecked() && m_choice.fileName() != m_watchedPath)
        watchChosenFile();
}

void AutoProgram::watchChosenFile() {
    const QString path = m_choice.fileName();
    if (!m_choice.local() || path.isEmpty() || !QFileInfo(path).isFile()) {
        // No rebuild of the file chosen before is programmed in place of the one named now.
        m_rerun.stop();
        m_watchedPath.clear();
        m_note.showText(tr("Auto: choose a local file to watch"));
        return;
    }
    m_watchedPath = path;
    m_rerun.watch(path);
    m_note.showText(tr("Auto: %1 is programmed each time it is rewritten").arg(QFileInfo(path).fileName()), path);
}

bool AutoProgram::mayStart() const {
    // Only on a box that answered its probe: a run that met the probe would stream before the box was heard.
    return m_choice.local() && m_box.state() == ConnectionState::Connected && m_box.canStartExchange() &&
           !m_box.streaming() && QApplication::activeModalWidget() == nullptr;
}

void AutoProgram::runOnce(const TakenHexFile &content) {
    const QString path = m_watchedPath;
    const QString name = QFileInfo(path).fileName();
    const int run = ++m_runs;
    m_hooks.rewritten(path, content);
    LineInputs inputs = m_hooks.inputs();
    if (inputs.family == Family::p12) {
        // p12 chosen after Auto was switched on: its part is asked at this run, once.
        if (m_device.isEmpty()) {
            if (!m_hooks.askDevice()) {
                m_note.showText(tr("Auto %1: %2 not sent: no target device").arg(run).arg(name), path, true);
                return;
            }
            m_device = m_hooks.inputs().deviceName;
        }
        inputs.deviceName = m_device;
    }
    m_note.showText(tr("Auto %1: programming %2").arg(run).arg(name), path, true);
    const qsizetype consoleBefore = m_box.console().text().size();
    const std::optional<FileOutcome> outcome = m_hooks.run({QStringLiteral("program"), inputs, true, path, content});
    if (!outcome)
        return; // the window is closing
    const QByteArray &console = m_box.console().text();
    const QString reply = QString::fromLatin1(console.size() >= consoleBefore ? console.mid(consoleBefore) : console);
    const QString text = resultText(*outcome, name, reply);
    m_note.showText(tr("Auto %1: %2").arg(run).arg(text), text, true);
}

QString AutoProgram::resultText(const FileOutcome &outcome, const QString &fileName, const QString &reply) const {
    using Kind = FileOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Sent: {
        if (outcome.upload.fileLine == ExchangeEnd::TimedOut)
            return tr("%1 sent, the box's reply did not end").arg(fileName);
        if (outcome.upload.fileLine == ExchangeEnd::PortLost)
            return tr("%1 sent, then the port was lost").arg(fileName);
        // The reply repeats the names of the line (the file, the part): they do not count as faults.
        const QString fault = ErrorWords::firstFaultLine(reply, {fileName, QStringLiteral("temp.hex"), m_device});
        if (!fault.isEmpty())
            return tr("%1 failed: %2").arg(fileName, fault.trimmed());
        return tr("%1 programmed").arg(fileName);
    }
    case Kind::Unreadable:
    case Kind::NotHex: {
        // "PATH:LINE: what": the name is said already, the place in the file is what counts.
        QString problem = outcome.problem;
        const QString &path = m_watchedPath;
        if (problem.startsWith(path + QLatin1Char(':')))
            problem = problem.mid(path.size() + 1).trimmed();
        return tr("%1 not sent: %2").arg(fileName, problem);
    }
    case Kind::Empty:
        return tr("%1 not sent: %2").arg(fileName, Texts::text(Texts::FileEmpty));
    case Kind::StreamFailed:
        return tr("%1 not programmed: %2")
            .arg(fileName, uploadFailureMessage(outcome.upload, fileName, QStringLiteral("program")).simplified());
    case Kind::PortLost:
        return fileName + QStringLiteral(": ") + Texts::text(Texts::PortLost);
    }
    return QString();
}
