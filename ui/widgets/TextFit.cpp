/*
 * Measures texts in a widget's own font and turns the results, with style margins and frames, into
 * minimum widths for tables and drop-down lists. The list and FitColumnsToTexts build on the text
 * measures here, while FitWidthToColumns relies on Qt's size hints. Both table functions measure
 * once per call; the drop-down one ties itself to its model's signals and measures again at each
 * change.
 */
#include "ui/widgets/TextFit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace {

// The open list's width for the entries the drop-down holds now.
void FitList(QComboBox* box) {
    QAbstractItemView* list = box->view();
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) {
        // The box may show another column than the first, or a branch below a root index, so both
        // go into the lookup.
        const QModelIndex index = box->model()->index(i, box->modelColumn(), box->rootModelIndex());
        // The size hint covers what the text measure does not see, such as an icon or a delegate's
        // own padding.
        widest = std::max(
            {widest, CellWidthFor(list, box->itemText(i)), list->sizeHintForIndex(index).width()});
    }
    int width = widest + 2 * list->frameWidth();
    if (box->count() > box->maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // Computed afresh each time, so the minimum also shrinks once the widest entry is removed.
    list->setMinimumWidth(width);
}

} // namespace

int CellWidthFor(const QAbstractItemView* view, const QString& text) {
    // Qt's item delegate leaves the focus frame margin plus one pixel on each side of the text.
    // With a margin of 2, a text 40.2 pixels wide in a table with a grid needs 41 + 2 * 3 + 1 =
    // 48.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const auto* table = qobject_cast<const QTableView*>(view);
    const int grid = table && table->showGrid() ? 1 : 0;
    // The text is laid out in fractions of a pixel: a width rounded down would elide it.
    const int width = int(std::ceil(QFontMetricsF(view->font()).horizontalAdvance(text)));
    return width + 2 * margin + grid;
}

int SectionWidthFor(const QHeaderView* header, int section) {
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString caption =
        header->model() ? header->model()->headerData(section, header->orientation()).toString()
                        : QString();
    return int(std::ceil(QFontMetricsF(header->font()).horizontalAdvance(caption))) + 2 * margin;
}

// Reads every cell of the model, so the cost grows with rows times columns. The model must be set
// before the call, since it is used without a check.
void FitColumnsToTexts(QTableView* table) {
    const QAbstractItemModel* model = table->model();
    const QHeaderView* header = table->horizontalHeader();
    int total = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        int width = header->isHidden() ? 0 : SectionWidthFor(header, column);
        for (int row = 0; row < model->rowCount(); ++row)
            width =
                std::max(width, CellWidthFor(table, model->index(row, column).data().toString()));
        // Only column 0 is resized; the others keep their widths and count just towards the
        // table's minimum.
        if (column == 0)
            table->setColumnWidth(0, width);
        total += width;
    }
    if (table->verticalScrollBar()->isVisible())
        total += table->verticalScrollBar()->width();
    table->setMinimumWidth(total + 2 * table->frameWidth());
}

void FitWidthToColumns(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    // QTableView redeclares sizeHintForColumn as protected, so it is called through the base
    // class, where it is public; the table's override still runs.
    const QAbstractItemView* view = table;
    int width = 2 * table->frameWidth() +
                table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    int last = -1;
    int lastNeeds = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (!table->isColumnHidden(column)) {
            last = column;
            lastNeeds = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
            width += lastNeeds;
        }
    }
    // A stretched last section falls back to the size it had before it was stretched when room
    // is short: that size is made what its texts need, so that it does not push itself out of
    // sight.
    if (header->stretchLastSection() && last >= 0) {
        header->setStretchLastSection(false);
        header->resizeSection(last, lastNeeds);
        header->setStretchLastSection(true);
    }
    table->setMinimumWidth(width);
}

// The signals are those of the model the box has at this moment, so a model of its own has to be
// set first. With box as the context object, the connections end when the box is destroyed.
void KeepListAsWideAsEntries(QComboBox* box) {
    const auto fit = [box] { FitList(box); };
    QAbstractItemModel* model = box->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, box, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, box, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, box, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, box, fit);
    FitList(box);
}
