/*
 * Turns errors into the German text the user sees, through the replaceable showError for handlers
 * and as status text for finished jobs.
 */
#include "Faults.h"

#include "Memory.h"

#include <QMessageBox>

namespace faults {

namespace {
void errorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zyrkola"), text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}
} // namespace

void (*showError)(const QString& text) = errorBox;

void showErrorOf(const std::exception& e) {
    fpu::clear();
    // The what() of a bad_alloc is the standard library's own wording, so the German text stands
    // in for it.
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    showError(QString::fromUtf8(memory ? memory::NotEnough : e.what()) + QLatin1Char('.'));
}

// Cancelling is asked first: a job both cancelled and failed reads "Abgebrochen".
QString unfinished(const pool::Job& job) {
    if (job.cancelled()) return QStringLiteral("Abgebrochen");
    if (!job.failure().empty()) return QString::fromStdString(job.failure()) + QLatin1Char('.');
    return {};
}

} // namespace faults
