#include "ui/widgets/SteadyLabel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QVariant>

#include <algorithm>

QSize LabelTextSize(const QLabel* label, const QString& text) {
    const QFontMetrics metrics(label->font());
    // An empty label is still one line high: the layout keeps its row while it is empty.
    QSize size = metrics.size(Qt::TextSingleLine, text).expandedTo(QSize(0, metrics.height()));
    const QMargins margins = label->contentsMargins();
    const int room = 2 * label->margin() + std::max(label->indent(), 0);
    size += QSize(margins.left() + margins.right() + room, margins.top() + margins.bottom() + room);
    return size;
}

namespace {
// The minimum the label had before it was first held: a size held for wide texts is not kept
// as the floor for narrower ones.
const char OwnMinimum[] = "steadyLabelOwnMinimum";
} // namespace

void HoldLabelSize(QLabel* label, const QStringList& texts) {
    if (!label->property(OwnMinimum).isValid())
        label->setProperty(OwnMinimum, label->minimumSize());
    QSize size = label->property(OwnMinimum).toSize();
    for (const QString& text : texts)
        size = size.expandedTo(LabelTextSize(label, text));
    size = size.expandedTo(LabelTextSize(label, label->text()));
    if (label->minimumSize() == size && label->maximumSize() == size)
        return;
    label->setFixedSize(size);
    // A cell wider than the label places it as the label places its text, so that the text
    // stands where it stood while the label filled the cell.
    if (QWidget* parent = label->parentWidget(); parent && parent->layout()) {
        parent->layout()->setAlignment(label, (label->alignment() & Qt::AlignHorizontal_Mask) |
                                                  Qt::AlignVCenter);
    }
}

void SetHeldText(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    const QSize held = label->maximumSize();
    const QSize needed = LabelTextSize(label, text);
    if (needed.width() > held.width() || needed.height() > held.height())
        label->setFixedSize(held.expandedTo(needed));
    label->setText(text);
}
