// Every text the tabs of the window show is whole at the window's default size and at its
// smallest: the header and item texts of the tables and lists fit their columns inside the
// visible part of the view, each drop-down's open list is as wide as its widest entry, and no
// label, group title or button text is cut. The tabs are filled as in the demo pictures.

#include "DemoTabs.h"
#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTreeView>

#include <QScopeGuard>

#include <functional>

namespace {

QString Name(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

QString Fault(const QWidget* widget, const QString& what, const QString& text, int needs, int has) {
    return QStringLiteral("%1 %2 \"%3\": needs %4 px, has %5")
        .arg(Name(widget), what, text)
        .arg(needs)
        .arg(has);
}

// What an item view leaves on each side of a cell's text.
int TextMargin(const QWidget* view) {
    return view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

QFontMetrics ItemMetrics(const QAbstractItemView* view, const QModelIndex& index) {
    const QVariant font = index.data(Qt::FontRole);
    return QFontMetrics(font.isValid() ? font.value<QFont>() : view->font());
}

// The width an item takes in its cell besides its text: the margins, a check box if it has one.
int ItemFrame(const QAbstractItemView* view, const QModelIndex& index) {
    int frame = 2 * TextMargin(view);
    if (index.data(Qt::CheckStateRole).isValid())
        frame += view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) +
                 2 * TextMargin(view);
    return frame;
}

// The width an item's text needs on one line in its cell.
int ItemNeeds(const QAbstractItemView* view, const QModelIndex& index) {
    return ItemMetrics(view, index).horizontalAdvance(index.data().toString()) +
           ItemFrame(view, index);
}

bool Wraps(const QAbstractItemView* view) {
    if (const auto* list = qobject_cast<const QListView*>(view))
        return list->wordWrap();
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return table->wordWrap();
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->wordWrap();
    return false;
}

// True when the horizontal range [left, left + width) lies inside [0, limit).
bool Inside(int left, int width, int limit) {
    return left >= 0 && left + width <= limit;
}

void CheckHeader(const QHeaderView* header, QStringList& faults) {
    if (!header || !header->isVisible())
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics metrics(header->font());
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text = header->model()->headerData(section, header->orientation()).toString();
        const int needs = metrics.horizontalAdvance(text) + 2 * margin;
        const int size = header->sectionSize(section);
        if (needs > size)
            faults << Fault(header->parentWidget(), QStringLiteral("header"), text, needs, size);
        else if (!Inside(header->sectionViewportPosition(section), size,
                         header->viewport()->width()))
            faults << Fault(header->parentWidget(), QStringLiteral("header out of view"), text,
                            header->sectionViewportPosition(section) + size,
                            header->viewport()->width());
    }
}

// Every item of the view (children too) fits its cell, and the cell lies inside the visible
// width: a text that must be scrolled to is as hidden as a cut one.
void CheckItems(const QAbstractItemView* view, QStringList& faults) {
    const QAbstractItemModel* model = view->model();
    const auto* table = qobject_cast<const QTableView*>(view);
    const int visible = view->viewport()->width();
    const std::function<void(const QModelIndex&)> check = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (table && table->isRowHidden(row))
                continue;
            for (int column = 0; column < model->columnCount(parent); ++column) {
                if (table && table->isColumnHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column, parent);
                const QString text = index.data().toString();
                const QRect cell = view->visualRect(index);
                if (text.isEmpty() || cell.isEmpty())
                    continue;
                const int needs = ItemNeeds(view, index);
                const QString what = QStringLiteral("row %1 column %2").arg(row).arg(column);
                if (Wraps(view)) {
                    // The lines the text takes in the part of its cell in view fit the cell.
                    const int width = std::min(cell.right() + 1, visible) -
                                      std::max(cell.left(), 0) - ItemFrame(view, index);
                    const QRect lines = ItemMetrics(view, index)
                                            .boundingRect(QRect(0, 0, width, cell.height() * 100),
                                                          Qt::TextWordWrap, text);
                    if (lines.width() > width)
                        faults << Fault(view, what + QStringLiteral(" wrapped"), text,
                                        lines.width(), width);
                    else if (lines.height() > cell.height())
                        faults << Fault(view, what + QStringLiteral(" lines"), text, lines.height(),
                                        cell.height());
                } else if (needs > cell.width()) {
                    faults << Fault(view, what, text, needs, cell.width());
                } else if (!Inside(cell.left(), needs, visible)) {
                    faults << Fault(view, what + QStringLiteral(" out of view"), text,
                                    cell.left() + needs, visible);
                }
            }
            check(model->index(row, 0, parent));
        }
    };
    check(view->rootIndex());
}

void CheckView(const QAbstractItemView* view, QStringList& faults) {
    if (const auto* table = qobject_cast<const QTableView*>(view))
        CheckHeader(table->horizontalHeader(), faults);
    else if (const auto* tree = qobject_cast<const QTreeView*>(view))
        CheckHeader(tree->header(), faults);
    CheckItems(view, faults);
}

void CheckLabel(const QLabel* label, QStringList& faults) {
    if (label->text().isEmpty())
        return;
    if (label->wordWrap()) {
        const int needs = label->heightForWidth(label->width());
        if (needs > label->height())
            faults << Fault(label, QStringLiteral("height"), label->text(), needs, label->height());
    } else {
        const QSize needs = label->sizeHint();
        if (needs.width() > label->width())
            faults << Fault(label, QStringLiteral("width"), label->text(), needs.width(),
                            label->width());
        if (label->minimumSizeHint().height() > label->height())
            faults << Fault(label, QStringLiteral("height"), label->text(),
                            label->minimumSizeHint().height(), label->height());
    }
}

// The title where the style draws it lies inside the box, and is at least as wide as the text.
void CheckGroupTitle(const QGroupBox* box, QStringList& faults) {
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int needs = box->fontMetrics().horizontalAdvance(box->title());
    if (title.width() < needs || !Inside(title.left(), title.width(), box->width()))
        faults << Fault(box, QStringLiteral("title"), box->title(),
                        std::max(needs, title.right() + 1), box->width());
}

void CheckButton(const QPushButton* button, QStringList& faults) {
    if (button->text().isEmpty())
        return;
    const QStyle* style = button->style();
    const int needs = button->fontMetrics().horizontalAdvance(button->text()) +
                      style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (needs > button->width())
        faults << Fault(button, QStringLiteral("caption"), button->text(), needs, button->width());
}

// Opens the drop-down as the operator does (F4) and checks each entry of the open list.
void CheckPopup(QComboBox* box, QStringList& faults) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
    QAbstractItemView* view = box->view();
    if (!WaitFor([view] { return view->isVisible(); }, 2000)) {
        faults << Name(box) + QStringLiteral(": the list does not open");
        return;
    }
    const int visible = view->viewport()->width();
    for (int i = 0; i < box->count(); ++i) {
        const QModelIndex index = box->model()->index(i, box->modelColumn(), box->rootModelIndex());
        const int needs = std::max(ItemNeeds(view, index), view->sizeHintForIndex(index).width());
        const QRect cell = view->visualRect(index);
        const int has = std::min(cell.right() + 1, visible) - std::max(cell.left(), 0);
        if (needs > has)
            faults << Fault(box, QStringLiteral("list entry"), box->itemText(i), needs, has);
    }
    QTest::keyClick(view, Qt::Key_Escape);
    if (!WaitFor([view] { return !view->isVisible(); }, 2000)) {
        faults << Name(box) + QStringLiteral(": the list does not close on Escape");
        box->hidePopup();
    }
}

// A widget that belongs to another's inner workings (the edit of a drop-down or a spin box).
bool Inner(const QWidget* widget) {
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    return false;
}

// Checks what is visible in root now; the enabled drop-downs are opened and named in opened.
void CheckShown(QWidget* root, QStringList& faults, QSet<QString>& opened) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || Inner(widget))
            continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(widget))
            CheckView(view, faults);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            CheckLabel(label, faults);
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            CheckGroupTitle(box, faults);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            CheckButton(button, faults);
        if (auto* combo = qobject_cast<QComboBox*>(widget);
            combo && combo->isEnabled() && combo->count() > 0) {
            CheckPopup(combo, faults);
            opened.insert(combo->objectName());
        }
    }
}

// The page as it is, and each page of the tab widgets inside it, chosen by a click on its tab.
void CheckPage(TWindowFixture& f, QWidget* page, QStringList& faults, QSet<QString>& opened) {
    CheckShown(page, faults, opened);
    CheckShown(f.Window->statusBar(), faults, opened);
    for (QTabWidget* inner : page->findChildren<QTabWidget*>()) {
        const int current = inner->currentIndex();
        for (int i = 0; i < inner->count(); ++i) {
            if (i == current)
                continue;
            QTest::mouseClick(inner->tabBar(), Qt::LeftButton, Qt::NoModifier,
                              inner->tabBar()->tabRect(i).center());
            QCOMPARE(inner->currentIndex(), i);
            CheckShown(inner->widget(i), faults, opened);
        }
        QTest::mouseClick(inner->tabBar(), Qt::LeftButton, Qt::NoModifier,
                          inner->tabBar()->tabRect(current).center());
    }
}

} // namespace

class TestReadableTexts : public QObject {
    Q_OBJECT

private slots:
    void eachTab_data();
    void eachTab();
};

void TestReadableTexts::eachTab_data() {
    QTest::addColumn<bool>("smallest");
    QTest::addColumn<QString>("style");
    QTest::newRow("default size") << false << QString();
    QTest::newRow("minimum size") << true << QString();
    // A style whose drop-downs open a plain list as wide as the closed box.
    QTest::newRow("default size, list drop-downs") << false << QStringLiteral("Windows");
}

void TestReadableTexts::eachTab() {
    QFETCH(bool, smallest);
    QFETCH(QString, style);
    const QString defaultStyle = QApplication::style()->name();
    if (!style.isEmpty()) {
        QVERIFY(QStyleFactory::keys().contains(style, Qt::CaseInsensitive));
        QApplication::setStyle(style);
    }
    const auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(defaultStyle); });
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    // Another style's menu bar may be higher than the one the window was sized with.
    w.resize(w.width(), w.height() + 450 - w.ClientSize().height());
    QCoreApplication::processEvents();
    QCOMPARE(w.ClientSize(), QSize(700, 450));
    if (smallest) {
        w.resize(w.minimumSize());
        QCoreApplication::processEvents();
        QCOMPARE(w.size(), w.minimumSize());
    }
    QStringList faults;
    QSet<QString> opened;
    // The connection's drop-downs can be opened only before the connection.
    f.SelectPort("SIM");
    CheckPage(f, f.Page("tsConnect"), faults, opened);
    QVERIFY(f.SearchAndConnect(0));
    QVERIFY(f.Prompts.Records.empty());

    TDemoTabs demo(f);
    for (const QString& name : f.VisiblePages()) {
        const QByteArray page = name.toLatin1();
        demo.StopMeasuring();
        if (QTest::currentTestFailed())
            return;
        f.ClickTab(page.constData());
        QCOMPARE(f.Pages()->currentWidget(), f.Page(page.constData()));
        // Before a run, while its settings can still be chosen, and again once it is filled.
        CheckPage(f, f.Page(page.constData()), faults, opened);
        demo.Fill(page);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        CheckPage(f, f.Page(page.constData()), faults, opened);
    }
    faults.removeDuplicates();
    // One line each: the whole list would be cut in the failure's message.
    for (const QString& fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts cut").arg(faults.size())));
    for (const QComboBox* box : w.findChildren<QComboBox*>())
        if (box->count() > 0)
            QVERIFY2(opened.contains(box->objectName()), qPrintable(box->objectName()));
}

BAROSKAN_GUI_TEST_MAIN(TestReadableTexts)
#include "tst_readabletexts.moc"
