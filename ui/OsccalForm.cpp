// The oscillator calibration dialog: read the value, or write the one typed.
#include "OsccalForm.h"

#include "Dialogs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

OsccalForm::OsccalForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "OsccalForm", tr("OsccalForm"), 320, 154);

    QGroupBox *box = frame(this, 40, 24, 241, 64);
    m_readRadio = dialogRadio(box, "RadioButton1", tr("read"), {15, 7, 43, 19});
    m_writeRadio = dialogRadio(box, "RadioButton2", tr("write"), {80, 7, 46, 19});
    // Reading is the start choice, so a dialog left untouched reports writeSelected() as false.
    m_readRadio->setChecked(true);
    m_valueEdit = numberEdit(box, {136, 7, 79, 23});

    okButton(this, 120, 104);
}

bool OsccalForm::writeSelected() const {
    return m_writeRadio->isChecked();
}

// Returns the text whichever radio is chosen, without parsing it; callers need writeSelected() to
// know whether it matters, and must handle an empty field.
QString OsccalForm::value() const {
    return m_valueEdit->text();
}
