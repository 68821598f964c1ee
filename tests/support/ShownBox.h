// The real message box while it is on screen: `show` brings it, `look` sees it, then it is closed.
#pragma once

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

inline void WhileBoxShown(const std::function<void()>& show, const std::function<void(QMessageBox&)>& look)
{
    bool seen = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
                seen = true;
                look(*box);
                box->done(QMessageBox::Ok);
            }
        }
    });
    closer.start(10);
    show();
    EXPECT_TRUE(seen) << "no box on screen";
}
