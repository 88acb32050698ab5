// Test main for everything that needs the GUI: one application object for all tests, under the
// offscreen platform unless another is named, with Qt's German texts as the program has them,
// and with the German number format the window's texts assume (ZYRKOLA_TEST_LOCALE names
// another locale for the tests that show what does not depend on it).
#include "ZyrkolaApp.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray locale = qEnvironmentVariableIsEmpty("ZYRKOLA_TEST_LOCALE")
                                  ? QByteArray("de_DE.UTF-8")
                                  : qgetenv("ZYRKOLA_TEST_LOCALE");
    qputenv("LC_ALL", locale);
    qputenv("LANG", locale);
    // The places of the windows go to a folder of this run's own, never to the user's settings
    // (nor to those of a test running beside).
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    ZyrkolaApp app(argc, argv);
    app.installQtTranslations();
    return RUN_ALL_TESTS();
}
