// Every text the tabs of the window show is whole at the window's default size and at its
// smallest: the header and item texts of the tables and lists fit their columns inside the
// visible part of the view, each drop-down's open list is as wide as its widest entry, and no
// label, group title, button text or the text of a closed drop-down is cut, and no wrapped
// text leaves a sign alone on a line. The tabs are filled as in the demo pictures. The dialogs
// (the entry dialog in each use of the correction, the guided reading, the verification's
// details and history, the about box) are checked at their own sizes and at their smallest.

#include "DemoTabs.h"
#include "GuiTestUtil.h"
#include "VerifyFixture.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTextLayout>
#include <QTreeView>

#include <QScopeGuard>

#include <cmath>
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

QFont ItemFont(const QAbstractItemView* view, const QModelIndex& index) {
    const QVariant font = index.data(Qt::FontRole);
    return font.isValid() ? font.value<QFont>() : view->font();
}

// The text's width as it is laid out, fractions of a pixel rounded up.
int TextWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The width an item takes in its cell besides its text: the margins, a check box if it has one.
int ItemFrame(const QAbstractItemView* view, const QModelIndex& index) {
    int frame = 2 * TextMargin(view);
    if (index.data(Qt::CheckStateRole).isValid())
        frame += view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) +
                 2 * TextMargin(view);
    return frame;
}

// The width an item's text needs on one line in its cell: by its font, and by what the view
// itself asks for it.
int ItemNeeds(const QAbstractItemView* view, const QModelIndex& index) {
    return std::max(TextWidth(ItemFont(view, index), index.data().toString()) +
                        ItemFrame(view, index),
                    view->sizeHintForIndex(index).width());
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

// The part of the widget that the widgets holding it leave in sight, in its own coordinates: a
// widget wider than the room its parent has is cut at the parent's edge.
QRect ShownPart(const QWidget* widget) {
    QRect shown = widget->rect();
    for (const QWidget* p = widget; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        const QWidget* parent = p->parentWidget();
        shown &= QRect(widget->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return shown;
}

void CheckHeader(const QHeaderView* header, QStringList& faults) {
    if (!header || !header->isVisible())
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QRect shown = ShownPart(header->viewport());
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text = header->model()->headerData(section, header->orientation()).toString();
        const int needs = TextWidth(header->font(), text) + 2 * margin;
        const QRect place(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                          header->viewport()->height());
        if (needs > place.width())
            faults << Fault(header->parentWidget(), QStringLiteral("header"), text, needs,
                            place.width());
        else if (!shown.contains(place))
            faults << Fault(header->parentWidget(), QStringLiteral("header out of view"), text,
                            place.right() + 1, shown.right() + 1);
    }
}

// Every item of the view (children too) fits its cell, and the text lies in the part of the
// view in sight: a text that must be scrolled to sideways is as hidden as a cut one; rows below
// are taken as reachable while the view shows a scroll bar.
void CheckItems(const QAbstractItemView* view, QStringList& faults) {
    const QAbstractItemModel* model = view->model();
    const auto* table = qobject_cast<const QTableView*>(view);
    const QRect viewport = view->viewport()->rect();
    const QRect shown = ShownPart(view->viewport());
    const bool scrolls = view->verticalScrollBar()->isVisible();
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
                const QString what = QStringLiteral("row %1 column %2").arg(row).arg(column);
                if (scrolls && !viewport.contains(cell))
                    continue;
                QRect place = cell;
                if (Wraps(view)) {
                    // The lines the text takes in the part of its cell in sight fit the cell.
                    place = cell & shown;
                    const int width = place.width() - ItemFrame(view, index);
                    const QRect lines = QFontMetrics(ItemFont(view, index))
                                            .boundingRect(QRect(0, 0, width, cell.height() * 100),
                                                          Qt::TextWordWrap, text);
                    if (lines.width() > width)
                        faults << Fault(view, what + QStringLiteral(" wrapped"), text,
                                        lines.width(), width);
                    else if (lines.height() > place.height())
                        faults << Fault(view, what + QStringLiteral(" lines"), text, lines.height(),
                                        place.height());
                    continue;
                }
                const int needs = ItemNeeds(view, index);
                place.setWidth(needs);
                if (needs > cell.width())
                    faults << Fault(view, what, text, needs, cell.width());
                else if (!shown.contains(place))
                    faults << Fault(view, what + QStringLiteral(" out of view"), text,
                                    place.right() + 1, shown.right() + 1);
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

// The lines a word-wrapped plain text takes at the label's width: a line holding no letter and
// no digit (an arrow, a unit's sign) has been torn from the words it belongs to.
void CheckWrappedLines(const QLabel* label, QStringList& faults) {
    if (Qt::mightBeRichText(label->text()))
        return;
    QString text = label->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const int width = label->contentsRect().width() - 2 * label->margin();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength()).trimmed();
        if (!part.isEmpty() &&
            std::none_of(part.begin(), part.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            faults << Fault(label, QStringLiteral("line of its own for \"%1\" in").arg(part),
                            label->text(), 0, width);
    }
    layout.endLayout();
}

void CheckLabel(const QLabel* label, QStringList& faults) {
    if (label->text().isEmpty())
        return;
    const QRect shown = ShownPart(label);
    if (label->wordWrap()) {
        const int needs = label->heightForWidth(label->width());
        if (shown.width() < label->width())
            faults << Fault(label, QStringLiteral("width"), label->text(), label->width(),
                            shown.width());
        else if (needs > shown.height())
            faults << Fault(label, QStringLiteral("height"), label->text(), needs, shown.height());
        CheckWrappedLines(label, faults);
    } else {
        const QSize needs = label->sizeHint();
        if (needs.width() > shown.width())
            faults << Fault(label, QStringLiteral("width"), label->text(), needs.width(),
                            shown.width());
        if (label->minimumSizeHint().height() > shown.height())
            faults << Fault(label, QStringLiteral("height"), label->text(),
                            label->minimumSizeHint().height(), shown.height());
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
    const int needs = TextWidth(box->font(), box->title());
    const QRect shown = ShownPart(box);
    if (title.width() < needs || !shown.contains(title))
        faults << Fault(box, QStringLiteral("title"), box->title(),
                        std::max(needs, title.right() + 1), shown.right() + 1);
}

void CheckButton(const QPushButton* button, QStringList& faults) {
    if (button->text().isEmpty())
        return;
    const QStyle* style = button->style();
    const int needs = TextWidth(button->font(), button->text()) +
                      style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    const int shown = ShownPart(button).width();
    if (needs > shown)
        faults << Fault(button, QStringLiteral("caption"), button->text(), needs, shown);
}

// A check box or a radio button: its mark and the whole text in sight.
void CheckMarkedButton(const QAbstractButton* button, QStringList& faults) {
    if (button->text().isEmpty())
        return;
    const int needs = button->sizeHint().width();
    const int shown = ShownPart(button).width();
    if (needs > shown)
        faults << Fault(button, QStringLiteral("caption"), button->text(), needs, shown);
}

// The text a closed drop-down shows, in the part of the box the style leaves for it (an
// editable one's text in its edit).
void CheckClosedText(const QComboBox* box, QStringList& faults) {
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = text;
    option.iconSize = box->iconSize();
    option.subControls = QStyle::SC_All;
    QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                               QStyle::SC_ComboBoxEditField, box);
    field &= ShownPart(box);
    // The label is drawn a pixel in from each side of the field; an edit keeps its own margin.
    const int margin = box->isEditable() ? 2 * 2 : 2;
    const int needs = TextWidth(box->font(), text) + margin;
    if (needs > field.width())
        faults << Fault(box, QStringLiteral("shown text"), text, needs, field.width());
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
    const QRect shown = ShownPart(view->viewport());
    for (int i = 0; i < box->count(); ++i) {
        const QModelIndex index = box->model()->index(i, box->modelColumn(), box->rootModelIndex());
        const int needs = ItemNeeds(view, index);
        const QRect cell = view->visualRect(index);
        const int has =
            std::min(cell.right(), shown.right()) + 1 - std::max(cell.left(), shown.left());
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
        else if (auto* marked = qobject_cast<QAbstractButton*>(widget);
                 marked && (marked->inherits("QCheckBox") || marked->inherits("QRadioButton")))
            CheckMarkedButton(marked, faults);
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            CheckClosedText(combo, faults);
        if (auto* combo = qobject_cast<QComboBox*>(widget);
            combo && combo->isEnabled() && combo->count() > 0) {
            CheckPopup(combo, faults);
            opened.insert(combo->objectName());
        }
    }
}

// A dialog at the size it opens with, and again at the smallest its layout allows.
void CheckDialog(QDialog& dialog, QStringList& faults, QSet<QString>& opened, QStringList& seen) {
    seen << dialog.objectName();
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        faults << dialog.objectName() + QStringLiteral(" not shown");
    SettleLayouts();
    CheckShown(&dialog, faults, opened);
    dialog.resize(1, 1);
    SettleLayouts();
    CheckShown(&dialog, faults, opened);
}

// The page as it is, and each page of the tab widgets inside it, chosen by a click on its tab.
void CheckPage(TWindowFixture& f, QWidget* page, QStringList& faults, QSet<QString>& opened) {
    SettleLayouts();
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
            SettleLayouts();
            CheckShown(inner->widget(i), faults, opened);
        }
        QTest::mouseClick(inner->tabBar(), Qt::LeftButton, Qt::NoModifier,
                          inner->tabBar()->tabRect(current).center());
    }
}

} // namespace

class TestReadableTexts : public QObject {
    Q_OBJECT

private:
    // The user correction's dialogs while the measurement runs: the password, the choice of
    // operation, the guided correction's reading (cancelled there).
    static void CheckCorrectionDialogs(TWindowFixture& f, QStringList& faults,
                                       QSet<QString>& opened) {
        QStringList dialogs;
        f.Prompts.OnEnterValue = [&](TfrmEnteringValue& dialog) {
            CheckDialog(dialog, faults, opened, dialogs);
            dialogs.last() += QString::number(int(dialog.Mode()));
            auto* ok = dialog.findChild<QPushButton*>("btnEnter");
            if (dialog.Mode() == TfrmEnteringValue::emPassword)
                dialog.findChild<QLineEdit*>("edtValue")->setText(QStringLiteral("8317"));
            else if (dialog.Mode() == TfrmEnteringValue::emChoice) {
                // The zero offset's correction, then the guided method.
                dialog.findChild<QComboBox*>("cbbValue")->setCurrentIndex(0);
            } else {
                dialog.reject();
                dialog.hide();
                return false;
            }
            QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
            const bool accepted = dialog.result() == QDialog::Accepted;
            dialog.hide();
            return accepted;
        };
        f.Prompts.OnModal = [&](QDialog& dialog) {
            CheckDialog(dialog, faults, opened, dialogs);
            dialog.hide();
            return int(QDialog::Rejected);
        };
        f.Click("btnModCalibrate");
        f.Prompts.OnEnterValue = nullptr;
        f.Prompts.OnModal = nullptr;
        QCOMPARE(dialogs, (QStringList{"TfrmEnteringValue1", "TfrmEnteringValue2",
                                       "TfrmEnteringValue2", "frmSettledReading"}));
    }

private slots:
    void eachTab_data();
    void eachTab();
    void verificationRun_data();
    void verificationRun();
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
        if (page == "tsCheck")
            CheckCorrectionDialogs(f, faults, opened);
    }
    // The verification's dialogs: its details, the history (empty here) and the register of
    // standards; the about box.
    QStringList dialogs;
    f.Prompts.OnModal = [&](QDialog& dialog) {
        CheckDialog(dialog, faults, opened, dialogs);
        dialog.hide();
        return int(QDialog::Rejected);
    };
    f.Find<QAction>("actVerifyDetails")->trigger();
    f.Find<QAction>("actVerifyHistory")->trigger();
    f.Find<QAction>("actVerifyStandards")->trigger();
    f.Find<QAction>("actAboutApp")->trigger();
    QCOMPARE(dialogs, (QStringList{"frmVerificationDetails", "frmHistory", "frmStandards",
                                   "TfrmAboutDlg"}));

    faults.removeDuplicates();
    // One line each: the whole list would be cut in the failure's message.
    for (const QString& fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts cut").arg(faults.size())));
    for (const QComboBox* box : w.findChildren<QComboBox*>())
        if (box->count() > 0)
            QVERIFY2(opened.contains(box->objectName()), qPrintable(box->objectName()));
}

void TestReadableTexts::verificationRun_data() {
    QTest::addColumn<bool>("smallest");
    QTest::newRow("default size") << false;
    QTest::newRow("minimum size") << true;
}

// The verification tab after a run that failed: the table's figures, the verdict naming the
// worst point with its pass.
void TestReadableTexts::verificationRun() {
    QFETCH(bool, smallest);
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    if (smallest) {
        w.resize(w.minimumSize());
        QCoreApplication::processEvents();
        QCOMPARE(w.size(), w.minimumSize());
    }
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.RecordAll());
    QVERIFY(f.Find<QLabel>("lblVerifyVerdict")->text().startsWith(QStringLiteral("Не годен")));
    QStringList faults;
    QSet<QString> opened;
    CheckPage(f, f.Page("tsVerification"), faults, opened);
    for (const QString& fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts cut").arg(faults.size())));
}

BAROSKAN_GUI_TEST_MAIN(TestReadableTexts)
#include "tst_readabletexts.moc"
