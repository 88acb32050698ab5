// "Zyrkola – Film aufnehmen": a sweep of one of the main window's values (or two, along a line)
// from one value to another in N frames, each the picture the main window shows for its values
// (with its density, colours, added orbits and texts), written as WebM, MP4 or GIF at a chosen
// size and frame rate. The frames are computed off the window's thread; the progress shows in
// the dialog, Esc or "Abbrechen" stops, and a stopped or failed film leaves no file.
#pragma once

#include "Film.h"
#include "Pool.h"

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <memory>

class MainWindowLink;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class FilmDialog : public QDialog {
    Q_OBJECT
  public:
    // Starts with `value` from `from` to `to` (the Regler's range).
    FilmDialog(MainWindowLink& main, QWidget* parent, Value value, double from, double to);
    ~FilmDialog() override;

    // Records the film into `path` as the fields say; false, with the reason in the status, where
    // they are refused. The film is computed on; busy() says while.
    bool record(const QString& path);
    bool busy() const { return m_job.running(); }
    void stop();
    QString status() const;

    // The fields, for the tests.
    QComboBox* value;
    QComboBox* second;
    QLineEdit *from, *to, *secondFrom, *secondTo, *frames, *fps, *frameSize, *hold;
    QPushButton* recordButton;

  protected:
    void reject() override; // Esc: stops a film first, closes once none runs
    void closeEvent(QCloseEvent* e) override;

  private:
    // The sweep and the options from the fields; empty, or why they are refused.
    QString read(film::Sweep& s, film::Options& o) const;
    void poll();
    void setStatus(const QString& text);

    struct Progress {
        std::atomic<int> frames{0};
        QString failure; // written before the job ends
        QString note;    // of the frames whose orbit ended in a fault
    };
    MainWindowLink& m_main;
    std::vector<Value> m_values;
    QProgressBar* m_bar;
    QLabel* m_status;
    pool::Job m_job;
    std::shared_ptr<Progress> m_progress;
    QString m_path;
    int m_total = 0;
    QTimer m_timer;
};
