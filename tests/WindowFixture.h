// A fresh main window for each test, shown and active under the offscreen platform, with the
// program's module state reset as at process start. Modal boxes are answered by a timer.
#pragma once

#include "PaintArea.h"
#include "Settings.h"
#include "TForm1.h"
#include "ZyrkolaApp.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

class WindowTest : public ::testing::Test {
  protected:
    std::unique_ptr<TForm1> form;
    QStringList errors;   // texts the error box would have shown
    QStringList messages; // texts of other modal boxes, answered with OK

    static WindowTest*& current() {
        static WindowTest* self = nullptr;
        return self;
    }

    void SetUp() override {
        IterationSettings = Settings{};
        zoomActive = false;
        zoomX1 = zoomY1 = zoomX2 = zoomY2 = 0;
        current() = this;
        faults::showError = [](const QString& text) { current()->errors << text; };
        answerModals();
        // Every test starts as on a first start: no window's place kept.
        QSettings().clear();
        form = std::make_unique<TForm1>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
    }

    void TearDown() override {
        form.reset();
        QApplication::processEvents();
    }

    // Answers every modal message box that opens while the test runs.
    void answerModals() {
        auto* timer = new QTimer(qApp);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            if (current() != this) {
                timer->deleteLater();
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->accept();
            }
        });
        timer->start();
    }

    Ui::TForm1& ui() { return form->controls(); }
    PaintArea* paint() { return ui().PaintBox1; }
    gfx::Surface& surface() { return paint()->surface(); }

    // A user's pick of an entry from the opened list.
    void pick(int index) {
        ui().ComboBoxAttraktoren->setCurrentIndex(index);
        emit ui().ComboBoxAttraktoren->activated(index);
        QApplication::processEvents();
    }

    void typeInto(QLineEdit* edit, const QString& text) {
        edit->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }

    // A click of the run button from the keyboard: through the event loop, without a press.
    void runFromKeyboard() {
        form->controls().ButtonIteriere->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->controls().ButtonIteriere, Qt::Key_Space);
    }

    void tab() {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
    }

    // Mouse events with a full shift state, sent through the application like real ones.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(pos), paint()->mapToGlobal(QPointF(pos)), button, buttons,
                      mods);
        QApplication::sendEvent(paint(), &e);
    }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, b, b, p, mods);
    }
    void move(QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(QEvent::MouseMove, Qt::NoButton, held, p);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::MouseButtons still = {}) {
        mouse(QEvent::MouseButtonRelease, b, still, p);
    }
    void drag(QPoint from, QPoint to) {
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }

    int blackPixels() const {
        const QImage& img = form->controls().PaintBox1->surface().image();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == 0xFF000000u;
        return n;
    }
};
