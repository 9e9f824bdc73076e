#pragma once

#include <QString>

class QAbstractItemView;
class QComboBox;
class QHeaderView;
class QTableView;

// Widths taken from the texts a widget shows, in its own font and its style's margins, so that
// no text that carries data is cut whatever the font or the system's separators.

// The width a cell of the view needs to show text whole: the text, the margin the style leaves
// on each side of it, and the grid line of a table that draws one.
int CellWidthFor(const QAbstractItemView* view, const QString& text);
// The width a section of the header needs for its caption.
int SectionWidthFor(const QHeaderView* header, int section);
// Column 0 of the table as wide as its widest text (caption included), and the table at least
// as wide as the texts of all its columns need, so that the layout gives it the room rather
// than cutting the last column.
void FitColumnsToTexts(QTableView* table);
// The table at least as wide as all its columns need for their captions and texts (and a
// vertical scroll bar), whatever their resize mode, so that the layout gives it the room rather
// than hiding a column beyond a sideways scroll; a stretched last section falls back to what its
// texts need. Called again when its texts change.
void FitWidthToColumns(QTableView* table);
// From now on the open list of the drop-down is at least as wide as its widest entry, however
// it is filled: the style would otherwise open it as wide as the closed box, hiding the ends.
void KeepListAsWideAsEntries(QComboBox* box);
