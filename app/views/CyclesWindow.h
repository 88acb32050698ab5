// "Zyrkola – Zyklen": every cycle of period 1 ... P of the main window's map and parameters
// within a region (the plot window unless typed), in a list, and over the main picture as
// markers; a row chosen marks that orbit and its points there, and for a saddle its stable and
// unstable manifolds grow (also for the saddle nearest a Shift+click on the main picture). The
// search and the growth run on a thread of their own; Esc stops them.
#pragma once

#include "Pool.h"
#include "Skeleton.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MainWindowLink;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class CyclesWindow : public QWidget {
    Q_OBJECT
  public:
    explicit CyclesWindow(MainWindowLink& main);

    QAction* closeAction = nullptr;
    QAction* helpAction = nullptr;

    // Searches with the region and the period as they stand.
    void searchNow();
    // On opening: the cycles shown again where they are of the main window's map and values,
    // else the region from its plot window and a new search.
    void refresh();
    // The manifolds of the chosen cycle.
    void growNow();
    // Working, or the work done but not yet shown.
    // What the window shows, for a settings file; and such a view shown: the search, and the
    // manifolds of its saddle once the cycles are found.
    CyclesView view() const;
    void showView(const CyclesView& v);
    bool busy() const { return m_job.running() || m_poll.isActive(); }
    const cycles::Found* found() const { return m_found.get(); }
    // The map and values the cycles shown are of.
    const Picture& of() const { return m_of; }
    const skeleton::Skeleton& shown() const { return *m_skeleton; }
    QTableWidget* table() const { return m_table; }
    QSpinBox* longest() const { return m_longest; }
    QString status() const;
    QString counts() const;
    QSize sizeHint() const override { return {880, 560}; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void poll();
    void showFound();
    void choose(int row);
    void publish();
    void takeRegion();
    void saveData();
    void savePicture();
    void followMain();
    // Runs the work on the window's job; `searching`: the cycles, else the manifolds.
    void startJob(const QString& doing, bool searching,
                  std::function<void(const std::atomic<bool>&)> work);
    static QString staleText();

    MainWindowLink& m_main;
    QSpinBox* m_longest;
    QLineEdit* m_region[4];
    QLineEdit* m_length;
    QPushButton* m_grow;
    QTableWidget* m_table;
    QLabel* m_counts;
    QLabel* m_status;
    QTimer m_poll;
    pool::Job m_job;
    // What the job works on, written by it.
    std::shared_ptr<cycles::Found> m_pendingFound;
    std::shared_ptr<std::vector<manifolds::Branch>> m_pendingBranches;
    bool m_searching = false;
    // The cycles shown and the map and parameters they are of.
    std::unique_ptr<cycles::Found> m_found;
    Picture m_of;
    std::shared_ptr<const skeleton::Skeleton> m_skeleton;
    qint64 m_startedMs = 0;
    // The saddle of a view shown, whose manifolds grow once the search has ended.
    std::optional<maps::Point> m_pendingSaddle;
};
