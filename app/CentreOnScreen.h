#pragma once

class QWidget;

// Moves a top-level window, at its final size, so that its middle is the
// middle of the primary screen's free area (a dialog's too, which Qt would
// otherwise place over its parent).
void CentreOnScreen(QWidget& Window);
