// The main window: the input fields of the settings, the chooser with its presets, the run and
// overlay switches, the status and mouse-position labels, the paint area with the zoom frame,
// and the two text outputs.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace Ui {
class TForm1;
}
class QLineEdit;
class QLabel;

// State of the zoom frame and timing of the last run.
extern bool zoomActive;
extern std::int32_t zoomX1, zoomY1, zoomX2, zoomY2;
extern std::uint32_t startTicks, elapsedMs;

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1& controls() { return *ui; }

    void FormCreate();
    void ClearPaintBox();

    void Edit_xaExit();
    void Edit_xeExit();
    void Edit_yaExit();
    void Edit_yeExit();
    void Edit_xoExit();
    void Edit_yoExit();
    void Edit_aExit();
    void Edit_bExit();
    void Edit_cExit();
    void Edit_dExit();
    void Edit_nExit();

    void CheckBoxKOSClick();
    void CheckBoxRasterClick();
    [[noreturn]] void BeendenClick();
    void ComboBoxAttraktorenClick();

    void ButtonIteriereMouseDown();
    void ButtonIteriereClick();

    void PaintBox1MouseDown(Qt::MouseButton button, unsigned shift, int x, int y);
    void PaintBox1MouseMove(unsigned shift, int x, int y);
    void PaintBox1MouseUp(Qt::MouseButton button, unsigned shift, int x, int y);

    void ButtonIntervalleClick();
    void ButtonParameterClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void bindControls();
    void leaveReal(QLineEdit* edit, double& setting);
    void leaveInt(QLineEdit* edit, std::int32_t& setting);
    void takeFocusBack(QLineEdit* edit);
    void writeFields();
    void setStatus(QLabel* label, const QString& text);
    void drawZoomFrame();
    void setTextFont();
    void centreOnScreen();

    std::unique_ptr<Ui::TForm1> ui;
    std::array<std::pair<QLineEdit*, void (TForm1::*)()>, 11> m_leaveHandlers{};
    QObject* m_focusedEdit = nullptr;
    bool m_refocusing = false;
};
