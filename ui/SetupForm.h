// The port settings dialog: the port, listed with the device behind it, and the line settings the port opens with.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <optional>

#include "serial/LineSettings.h"
#include "serial/PortSource.h" // BuildPortList, for the dialog's port list

class QGroupBox;
class QLabel;
class QPushButton;

class SerialPort;

// A combo box that reports when its list is about to open and after it has closed.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void dropDown(); // before the list opens
    void closeUp();  // after the list has closed and a clicked item has become the current one

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_open = false;
};

// What the settings dialog's OK hands back: the port name as the box shows it and the line settings.
struct PortChoice {
    QString device;
    LineSettings settings;
};

class SetupForm : public QDialog {
    Q_OBJECT
public:
    // Fills the lists at once: the port list from ports, the line settings from their tables.
    explicit SetupForm(const PortSource &ports, QWidget *parent = nullptr);

    // Where the group box's client area starts inside the box: below its title, which the box draws in
    // its own 16 px font. The controls' positions inside the box count from here.
    static constexpr QPoint GroupBoxInset{2, 20};

    // Shows device and settings in the boxes; a value that is one of a list's rows also becomes its current row.
    void setChoice(const QString &device, const LineSettings &settings);
    // What the boxes hold now: the port text as it stands, each line setting by its table's rule for typed text.
    PortChoice choice() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillLists(const PortSource &ports);
    // The port list opens empty and wide enough for its entries; closed, it leaves the bare port name.
    void onPortListOpening();
    void onPortListClosed();

    // Each control also carries its usual name as objectName, by which tests and inspectors find it.
    DropDownComboBox *m_portBox;              // ComComboBox1
    QComboBox *m_baudRateBox, *m_dataBitsBox; // ComComboBox2, ComComboBox3
    QComboBox *m_stopBitsBox, *m_parityBox;   // ComComboBox4, ComComboBox5
    QComboBox *m_flowControlBox;              // ComComboBox6
    QPushButton *m_okButton, *m_cancelButton; // Button1, Button2
};

// Shows a fresh settings dialog over `over` with device and current filled in, and ports listed. OK gives the
// choice; Cancel or closing the window gives nothing. The dialog touches no port: the caller applies the choice.
std::optional<PortChoice> askPortSettings(const QString &device, const LineSettings &current, const PortSource &ports,
                                          QWidget *over);
