// The erase options dialog: what the erase command clears, or which row.
#include "EraseForm.h"

#include "Dialogs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

EraseForm::EraseForm(QWidget *parent) : QDialog(parent) {
    setUpDialog(this, "EraseForm", tr("erase"), 320, 141);

    QGroupBox *box = frame(this, 40, 16, 248, 80);
    m_option[0] = dialogRadio(box, "RadioButton1", tr("flash"), {8, 0, 45, 19});
    m_option[1] = dialogRadio(box, "RadioButton2", tr("id"), {72, 0, 30, 19});
    m_option[2] = dialogRadio(box, "RadioButton3", tr("config"), {128, 0, 54, 19});
    m_option[3] = dialogRadio(box, "RadioButton4", tr("eeprom"), {8, 28, 60, 19});
    m_option[4] = dialogRadio(box, "RadioButton5", tr("row"), {88, 28, 40, 19});
    m_option[0]->setChecked(true);
    // The row count stands beside "row" and stays editable whichever option is selected.
    m_rowEdit = numberEdit(box, {136, 28, 63, 23});

    okButton(this, 120, 104);
}

int EraseForm::selectedOption() const {
    for (int i = 0; i < int(m_option.size()); ++i) {
        if (m_option[i]->isChecked())
            return i;
    }
    return 0;
}

QString EraseForm::rowText() const {
    return m_rowEdit->text();
}
