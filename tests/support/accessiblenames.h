#pragma once

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

// The button a line edit shows for one of its actions.
inline QWidget* actionButton(QAction* action)
{
    for (QObject* object : action->associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(object); widget && !qobject_cast<QLineEdit*>(widget))
            return widget;
    return nullptr;
}

// What a screen reader reads as each widget's name.
inline void expectAccessibleNames(std::initializer_list<std::pair<QWidget*, QString>> names)
{
    for (const auto& [widget, name] : names) {
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr) << name.toStdString();
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
    }
}
