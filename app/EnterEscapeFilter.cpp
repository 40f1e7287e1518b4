// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EnterEscapeFilter.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace dp {

namespace {

bool IsEnterOrEscape(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape;
}

}  // namespace

EnterEscapeFilter::EnterEscapeFilter(QWidget* window) : QObject(window), window_(window) {
    Watch(window);
}

void EnterEscapeFilter::Watch(QObject* object) {
    // Installing twice would move this filter in front of ones installed after it.
    if (!object->isWidgetType() || watched_.contains(object)) return;
    watched_.insert(object);
    connect(object, &QObject::destroyed, this, [this](QObject* gone) { watched_.remove(gone); });
    object->installEventFilter(this);
    for (QObject* child : object->children()) Watch(child);
}

bool EnterEscapeFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        Watch(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Menus run their own keyboard navigation, and dialogs opened over the window have their own
    // Enter (OK) and Escape (Cancel).
    if (!widget || widget->window() != window_ || qobject_cast<QMenuBar*>(widget) ||
        qobject_cast<QMenu*>(widget))
        return false;
    return IsEnterOrEscape(*static_cast<QKeyEvent*>(event));
}

}  // namespace dp
