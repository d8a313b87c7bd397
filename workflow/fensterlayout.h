#pragma once

#include <span>

class QLabel;
class QStatusBar;
class QWidget;

// The frame of the maintenance and walk-test windows.
namespace fensterlayout {

// A status bar of plain-text panels, stretched alike; notes go after them.
QStatusBar* statusLeiste(QWidget* parent, std::span<QLabel*> panels);
// The tool bar on top, grid and memo side by side (3:1), the status bar below.
void ordne(QWidget* window, QWidget* toolBar, QWidget* grid, QWidget* memo, QWidget* statusBar);

}  // namespace fensterlayout
