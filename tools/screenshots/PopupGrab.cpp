/*
 * A 300 ms single-shot timer lets the popup open first. It then grabs that rectangle of the
 * primary screen, saves it only when a popup is active, and closes the popup; *saved must outlive
 * the timer.
 */
#include "tools/screenshots/PopupGrab.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

void GrabScreenWithPopup(int x, int y, int w, int h, const std::string& file, bool* saved) {
  QTimer::singleShot(300, [=] {
    QWidget* popup = QApplication::activePopupWidget();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, x, y, w, h);
    *saved = popup && screen.save(QString::fromStdString(file));
    if (popup) popup->close();
  });
}
