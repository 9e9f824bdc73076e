#pragma once

#include <QSize>
#include <QStringList>

class QLabel;

// A label that every reading rewrites (a live pressure, a count-down) is held at a fixed size.
// A label whose size may change asks its layouts for a new geometry at every new text, and the
// pass climbs to the tab widget, which then paints the whole page; a label of fixed size paints
// only itself. The size fits the widest of the texts it is expected to show (and the label's own
// minimum), and grows, once, for a wider text, so that no text is ever cut.

// Fixes the label's size to fit the widest of these texts.
void HoldLabelSize(QLabel* label, const QStringList& texts);
// Sets the text; a text wider or taller than the size held widens the size first.
void SetHeldText(QLabel* label, const QString& text);
// The size the label needs for one line of this text.
QSize LabelTextSize(const QLabel* label, const QString& text);
