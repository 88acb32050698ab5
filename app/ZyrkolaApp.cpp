#include "ZyrkolaApp.h"

#include "Fpu.h"
#include "RunGuard.h"

#include <QFont>
#include <QMessageBox>

#include <exception>

namespace {
void errorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zyrkola"), text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}
} // namespace

void (*ZyrkolaApp::showError)(const QString& text) = errorBox;

ZyrkolaApp::ZyrkolaApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Zyrkola"));
    registerFontStandIns();
}

bool ZyrkolaApp::notify(QObject* receiver, QEvent* e) {
    // Every handler starts with clean floating-point flags, whatever ran before it.
    fpu::clear();
    bool result = true;
    ++m_depth;
    try {
        result = QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        fpu::clear();
        showError(QString::fromUtf8(ex.what()) + QLatin1Char('.'));
    }
    --m_depth;
    // Input that came during a run is handled once no handler runs any more.
    if (m_depth == 0) RunGuard::handOnHeldInput();
    return result;
}

void registerFontStandIns() {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}
