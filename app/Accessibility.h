#pragma once

class QLabel;

// Gives screen readers what the window's plain widgets cannot say by
// themselves: the main window is a window (not a filler), the busy bar is a
// busy progress bar, and each counter says what it counts. Installs the
// interfaces once per process; later calls do nothing.
void InstallAccessibleInterfaces();

// Makes Counter read as its caption followed by its value ("Number of
// playlists made: 12"), or the caption alone while it is blank. The caption
// also becomes the counter's label for assistive tools.
void DescribeCounter(QLabel* Counter, QLabel* Caption);
