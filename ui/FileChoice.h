// The file choice of the window: "Self" picks a local file to stream through the file dialog, "Device" lists the
// box's files into the file box.
#pragma once

#include "commands/Families.h"

#include <QObject>

#include <functional>

class BoxConnection;
class QComboBox;
class QFileDialog;
class QRadioButton;
class QWidget;

class FileChoice : public QObject {
    Q_OBJECT
public:
    // family tells which family's listing to ask for; the file dialog is made for window.
    FileChoice(BoxConnection &box, QRadioButton *localFile, QRadioButton *boxFile, QComboBox *fileBox, QWidget *window,
               std::function<Family()> family, QObject *parent = nullptr);

    // Whether a local file is chosen ("Self"), and the name in the file box.
    bool local() const;
    QString fileName() const;

    // The choice button (or a radio button turned on): the file dialog for "Self", else the box's listing.
    void onFileChoiceClicked();
    void onLocalFileChosen();
    void onBoxFileChosen();
    // A file handed over from outside becomes the chosen local file, without the dialog.
    void openLocalFile(const QString &path);

    // The file-open dialog (objectName OpenDialog1), made on first use: a start that never opens it does not pay for
    // it (its buttons' icons load every image format plugin).
    QFileDialog *openDialog();

signals:
    // A local file became the chosen one (through the dialog or handed over).
    void localFileChosen(const QString &path);

private:
    BoxConnection &m_box;
    QRadioButton *m_localFile;
    QRadioButton *m_boxFile;
    QComboBox *m_fileBox;
    QWidget *m_window;
    QFileDialog *m_dialog = nullptr;
    std::function<Family()> m_family;
};
