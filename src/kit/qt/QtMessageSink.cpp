/*
 * Builds one message box on the stack and blocks in its event loop until the user has closed it.
 */
#include "kit/qt/QtMessageSink.h"

#include <QMessageBox>
#include <QString>

namespace plat {

void CQtMessageSink::Show(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("MERVOX"), QString::fromStdString(text),
                    QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    CModalScope modal;
    box.exec();
}

}  // namespace plat
