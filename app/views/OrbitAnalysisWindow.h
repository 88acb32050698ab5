// "Zyrkola – Bahnanalyse": what the orbit of the main window is (class, period, exponents, the
// checks of the exponents, the cycle with its multipliers) and how the estimates of the
// exponents settled along it. It follows the main window: each finished run is analysed again.
// The analysis runs on a thread of its own; Esc stops it, and the main window never waits.
#pragma once

#include "Analysis.h"
#include "Pool.h"
#include "Views.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class MainWindowLink;

// The running estimates of lambda1 and lambda2 against the step, the step axis logarithmic.
class EstimatesPlot : public QWidget {
  public:
    explicit EstimatesPlot(QWidget* parent = nullptr);
    void show(const std::vector<analysis::Estimate>& estimates);
    QSize sizeHint() const override { return {520, 240}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::vector<analysis::Estimate> m_estimates;
};

class QAction;

class OrbitAnalysisWindow : public QWidget {
    Q_OBJECT
  public:
    explicit OrbitAnalysisWindow(MainWindowLink& main);
    ~OrbitAnalysisWindow() override;

    QAction* helpAction;
    QAction* closeAction = nullptr; // F1: its keys

    // Analyses the main window's orbit as its settings are now.
    void analyseNow();
    // Its transient and steps, for a settings file; and those of a file, with an analysis.
    OrbitAnalysisView view() const;
    void showView(const OrbitAnalysisView& v);
    bool busy() const { return m_job.running(); }
    const analysis::Result* result() const { return m_result.get(); }
    QString text() const;
    // The sentence that says what the result means.
    QString readingText() const;
    const EstimatesPlot* plot() const { return m_plot; }
    QString status() const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    // A closed window computes nothing: its analysis is cancelled, and done again when it opens.
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void poll();
    void showResult();
    analysis::Options options() const;

    MainWindowLink& m_main;
    QLineEdit* m_transient;
    QLineEdit* m_steps;
    QLabel* m_text;
    EstimatesPlot* m_plot;
    QLabel* m_status;
    QTimer m_poll;
    pool::Job m_job;
    std::shared_ptr<analysis::Result> m_pending; // written by the job
    std::unique_ptr<analysis::Result> m_result;  // shown
    QString m_subject;                           // the map and its values, for the text
    QString m_reading;                           // the result in one sentence
    qint64 m_startedMs = 0;
    bool m_closedBusy = false;
};
