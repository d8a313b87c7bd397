/*
 * Builds the common window frame from widgets the caller supplies, and a status bar whose labels
 * it creates itself.
 */
#include "workflow/fensterlayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

namespace fensterlayout {

QStatusBar* statusLeiste(QWidget* parent, std::span<QLabel*> panels)
{
    auto* bar = new QStatusBar(parent);
    bar->setSizeGripEnabled(false);
    // Taken by reference: the new label is stored in the caller's pointer, replacing its old
    // value.
    for (QLabel*& label : panels) {
        label = new QLabel(bar);
        label->setTextFormat(Qt::PlainText);
        bar->addWidget(label, 1);
    }
    return bar;
}

void ordne(QWidget* window, QWidget* toolBar, QWidget* grid, QWidget* memo, QWidget* statusBar)
{
    auto* mitte = new QHBoxLayout;
    mitte->addWidget(grid, 3);
    mitte->addWidget(memo, 1);
    // The window must not have a layout yet, or Qt refuses this one.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addLayout(mitte, 1);
    layout->addWidget(statusBar);
}

}  // namespace fensterlayout
