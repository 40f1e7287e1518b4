// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Swallows Enter and Escape anywhere in one window, after the widgets' own filters have seen
// them: the window closes only through its close box.
//
// The filter is installed on the window and on every widget as it joins the window's tree, so
// it is always the first filter a widget gets; filters installed later (the pages' key
// handling) run before it.
#include <QObject>
#include <QSet>

class QWidget;

namespace dp {

class EnterEscapeFilter : public QObject {
    Q_OBJECT
public:
    explicit EnterEscapeFilter(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QObject* object);
    QWidget* window_;
    QSet<QObject*> watched_;
};

}  // namespace dp
