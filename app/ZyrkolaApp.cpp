#include "ZyrkolaApp.h"

#include "Fpu.h"
#include "Render.h"
#include "RunGuard.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

ZyrkolaApp::ZyrkolaApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("Zyrkola"));
    setApplicationName(QStringLiteral("Zyrkola"));
    // The window and the desktop entry belong together (docks show one entry with the icon).
    setDesktopFileName(QStringLiteral("io.github.zyrkola.Zyrkola"));
    render::registerFontStandIns();
}

bool ZyrkolaApp::notify(QObject* receiver, QEvent* e) {
    // Every handler starts with clean floating-point flags, whatever ran before it.
    fpu::clear();
    bool result = true;
    ++m_depth;
    try {
        result = QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        faults::showErrorOf(ex);
    }
    --m_depth;
    // Input that came during a run is handled once no handler runs any more.
    if (m_depth == 0) RunGuard::handOnHeldInput();
    return result;
}

bool ZyrkolaApp::installQtTranslations() {
    if (!m_qtTranslator) m_qtTranslator = new QTranslator(this);
    // The interface is German whatever the system's language; only the number format follows
    // the system.
    if (!m_qtTranslator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                              QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return installTranslator(m_qtTranslator);
}
