/*
 * Runs the modal file dialogs and words file problems in German. askSave and askOpen set up a
 * dialog and hand it to ask, which gives it the name-only icons and returns one path or an empty
 * string. Both start in the folder kept by lastFolder, but neither changes it: the caller calls
 * remember once the file has really been saved or opened. report shows the text of problemText in
 * a box.
 */
#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace filedialogs {

namespace {

class NamesOnly : public QFileIconProvider {
  public:
    using QFileIconProvider::icon;
    // Needs the using line above: this override would otherwise hide the base class's
    // icon(IconType), which it calls.
    QIcon icon(const QFileInfo& info) const override {
        return icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                 : QAbstractFileIconProvider::File);
    }
    // MatchExtension judges by the name's ending and leaves the content unread, so a slow or
    // unreachable drive does not hold up the listing.
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Ordner");
        return QMimeDatabase()
            .mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)
            .comment();
    }
};

// Returned by reference so that remember can assign to it. The starting value is worked out once,
// at the first call: the pictures folder, or the home folder where there is no such location or it
// does not exist.
QString& lastFolder() {
    static QString folder = [] {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        return pictures.isEmpty() || !QDir(pictures).exists() ? QDir::homePath() : pictures;
    }();
    return folder;
}

QString ask(QFileDialog& dialog) {
    dialog.setIconProvider(namesOnly());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QFileIconProvider* namesOnly() {
    static NamesOnly provider;
    return &provider;
}

QString folder() {
    return lastFolder();
}

// Expects the path of a file, not of a folder: "/a/b/c.png" stores "/a/b", and "/a/b" would store
// "/a".
void remember(const QString& path) {
    lastFolder() = QFileInfo(path).absolutePath();
}

QString askSave(QWidget* parent, const QString& title, const QString& filter,
                const QString& suggestedName, const QString& suffix, QWidget* extra) {
    QFileDialog dialog(parent, title, folder(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    // The suffix is appended here, so suggestedName comes without one: "bild" with "png"
    // preselects "bild.png".
    dialog.selectFile(suggestedName + QLatin1Char('.') + suffix);
    if (!extra) return ask(dialog);
    // Beneath the dialog's own rows; given back to the caller afterwards.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Only Qt's own dialog has a layout to add to, hence the option above. The new row goes below
    // the last one and spans all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(extra, grid->rowCount(), 0, 1, grid->columnCount());
    const QString path = ask(dialog);
    // addWidget made the dialog the parent of extra, and the dialog is destroyed on return.
    // Without this line it would delete the caller's widget with it. Afterwards extra has no
    // parent, so the caller must delete it.
    extra->setParent(nullptr);
    return path;
}

QString askOpen(QWidget* parent, const QString& title, const QString& filter) {
    QFileDialog dialog(parent, title, folder(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return ask(dialog);
}

QString problemText(const QString& path, const settingsfile::Problem& problem) {
    using P = settingsfile::Problem;
    const QString name = QDir::toNativeSeparators(path);
    // Where a text has two places, both go into one arg call, which fills them in a single pass: a
    // file named "a%2.png" keeps its "%2" instead of having the detail put there.
    switch (problem.kind) {
    case P::None:
        break;
    case P::CannotOpen:
        return QStringLiteral("Die Datei „%1“ lässt sich nicht öffnen: %2")
            .arg(name, problem.detail);
    case P::NotRegular:
        return QStringLiteral("„%1“ ist keine gewöhnliche Datei.").arg(name);
    case P::TooLarge:
        return QStringLiteral("„%1“ ist zu groß für eine Einstellungsdatei (höchstens 1 MiB).")
            .arg(name);
    case P::NotSettings:
        return QStringLiteral("„%1“ ist weder eine Einstellungsdatei noch ein Bild von Zyrkola.")
            .arg(name);
    case P::Damaged:
        return QStringLiteral("Die Einstellungen in „%1“ sind beschädigt: „%2“ fehlt oder ist "
                              "kein Wert der richtigen Art.")
            .arg(name, problem.detail);
    case P::OutOfRange:
        return QStringLiteral("Die Einstellungen in „%1“ sind unbrauchbar: „%2“ liegt außerhalb "
                              "des erlaubten Bereichs.")
            .arg(name, problem.detail);
    case P::CannotWrite:
        return QStringLiteral("Die Datei „%1“ lässt sich nicht schreiben: %2")
            .arg(name, problem.detail);
    case P::BadFormula:
        return QStringLiteral("Die eigene Abbildung in „%1“ ist unbrauchbar: %2.")
            .arg(name, problem.detail);
    }
    // Reached for None, which breaks out of the switch: no problem, no text.
    return {};
}

// Returns true without a box where there is no problem, so a caller can pass the result on as its
// own success. Otherwise it returns only after the user has closed the box.
bool report(QWidget* parent, const QString& path, const settingsfile::Problem& problem) {
    if (!problem) return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zyrkola"), problemText(path, problem),
                    QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return false;
}

} // namespace filedialogs
