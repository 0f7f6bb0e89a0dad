/*
 * Builds a fixed-size dialog with one text field and runs it modally. The constructor places the
 * controls in dialog units, and DoModal copies the stored text into the field, runs the loop and
 * copies the text back only on acceptance.
 */
#include "shell/GoToUrlDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "os/MessageBox.h"
#include "shell/DialogUnits.h"

CGoToUrlDlg::CGoToUrlDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Go To URL"));
    setObjectName(QStringLiteral("GoToUrl"));
    const QFont& dialogFont = font();
    // Sizes are in dialog units: the field (30 + 148) and Cancel (128 + 50) both end at 178, which
    // leaves a margin of 7 in the width of 185.
    setFixedSize(DialogUnitsToPixels(dialogFont, QSize(185, 92)));

    auto* label = new QLabel(QStringLiteral("URL"), this);
    label->setGeometry(DialogRect(dialogFont, 7, 14, 20, 10));

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(kUrlEditId));
    m_edit->setGeometry(DialogRect(dialogFont, 30, 12, 148, 13));
    label->setBuddy(m_edit);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_ok->setGeometry(DialogRect(dialogFont, 74, 70, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // press it instead of OK.
    m_cancel->setAutoDefault(false);
    m_cancel->setGeometry(DialogRect(dialogFont, 128, 70, 50, 14));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CGoToUrlDlg::DoModal() {
    m_edit->setText(QString::fromStdString(m_url));
    m_edit->selectAll();
    m_edit->setFocus();
    int result = QDialog::Rejected;
    {
        plat::CModalScope modal;
        result = exec();
    }
    if (result != QDialog::Accepted) {
        return false;
    }
    m_url = m_edit->text().toStdString();
    return true;
}
