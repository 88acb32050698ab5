// The plot windows left by zooms, to go back and forth through them as a browser does.
#pragma once

#include <vector>

struct PlotWindow {
    double xa = 0, xe = 0, ya = 0, ye = 0;
};

class ZoomHistory {
  public:
    void clear();
    // A zoom leaves the window `left`; whatever lay ahead is dropped.
    void record(const PlotWindow& left);
    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    // The window to show instead of `current`; only when there is one.
    PlotWindow back(const PlotWindow& current);
    PlotWindow forward(const PlotWindow& current);

  private:
    std::vector<PlotWindow> m_back, m_forward;
};
