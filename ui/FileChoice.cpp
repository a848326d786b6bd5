// The file choice: a local file through the file dialog, or the list of the box's files.
#include "FileChoice.h"

#include "DialogPopupGuard.h"
#include "box/BoxConnection.h"
#include "interim/AwaitJob.h"

#include <QCoreApplication>

#include <QComboBox>
#include <QFileDialog>
#include <QRadioButton>

FileChoice::FileChoice(BoxConnection &box, QRadioButton *localFile, QRadioButton *boxFile, QComboBox *fileBox,
                       QWidget *window, std::function<Family()> family, QObject *parent)
    : QObject(parent), m_box(box), m_localFile(localFile), m_boxFile(boxFile), m_fileBox(fileBox), m_window(window),
      m_family(std::move(family)) {
    connect(m_localFile, &QRadioButton::toggled, this, &FileChoice::onLocalFileChosen);
    connect(m_boxFile, &QRadioButton::toggled, this, &FileChoice::onBoxFileChosen);
}

bool FileChoice::local() const {
    return m_localFile->isChecked();
}

QString FileChoice::fileName() const {
    return m_fileBox->currentText();
}

void FileChoice::onLocalFileChosen() {
    if (m_localFile->isChecked())
        onFileChoiceClicked();
}

void FileChoice::onBoxFileChosen() {
    if (m_boxFile->isChecked())
        onFileChoiceClicked();
}

QFileDialog *FileChoice::openDialog() {
    if (!m_dialog) {
        m_dialog = new QFileDialog(m_window, QCoreApplication::translate("MainWindow", "Open existing file"));
        m_dialog->setObjectName(QStringLiteral("OpenDialog1"));
        m_dialog->setFileMode(QFileDialog::ExistingFile);
        // Qt's own dialog behaves the same on every desktop, and tests can drive it.
        m_dialog->setOption(QFileDialog::DontUseNativeDialog);
        new DialogPopupGuard(m_dialog);
    }
    return m_dialog;
}

void FileChoice::openLocalFile(const QString &path) {
    const QSignalBlocker noDialog(m_localFile);
    m_localFile->setChecked(true);
    m_fileBox->clear();
    m_fileBox->setEditText(path);
    m_box.chooseLocalFile(path);
    emit localFileChosen(path);
}

void FileChoice::onFileChoiceClicked() {
    if (!m_box.canStartExchange())
        return;
    m_box.chooseLocalFile(QString());
    if (m_localFile->isChecked()) {
        m_fileBox->clear();
        m_fileBox->setEditText(QString());
        QString fileName;
        if (openDialog()->exec() == QDialog::Accepted)
            fileName = m_dialog->selectedFiles().value(0);
        m_box.chooseLocalFile(fileName);
        m_fileBox->setEditText(fileName);
        if (!fileName.isEmpty())
            emit localFileChosen(fileName);
        return;
    }

    const std::optional<ListingOutcome> listed =
        awaitJob<ListingOutcome>(m_box, BoxJob::Listing, [&] { m_box.listFiles({m_family()}); });
    if (!listed || listed->end != ExchangeEnd::ReplyComplete)
        return; // no reply: the list and the text stay as they were
    const ListingOutcome &listing = *listed;
    const QString text = m_fileBox->currentText();
    m_fileBox->clear();
    m_fileBox->addItems(listing.names);
    if (listing.names.isEmpty())
        m_fileBox->setEditText(text);
    else
        m_fileBox->setCurrentIndex(0);
}
