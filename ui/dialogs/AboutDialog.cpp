/*
 * Sets up the about box from its designer form, fixes its size, paints the banner in code and
 * fills in the version and date that were compiled in as string literals.
 */
#include "ui/dialogs/AboutDialog.h"

#include "BaroskanVersion.h"

#include "ui_AboutDialog.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

// The banner: the series name on the maker's blue.
QPixmap MakeBanner(const QSize& size) {
    QPixmap banner(size);
    // A new pixmap has undefined content; the transparent fill lets the window show through
    // outside the rounded corners.
    banner.fill(Qt::transparent);
    QPainter painter(&banner);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0.0, QColor(0x0b, 0x3d, 0x91));
    gradient.setColorAt(1.0, QColor(0x3a, 0x8d, 0xde));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    // The text scales with the banner: a height of 50 gives 20-pixel letters.
    font.setPixelSize(size.height() * 2 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("РАНВИК-Велтон"));
    return banner;
}

} // namespace

QString ProgramFileVersion() {
    return QStringLiteral(BAROSKAN_FILE_VERSION);
}

QString ProgramBuildDate() {
    // The preprocessor fills in the date when this source file is compiled.
    return QStringLiteral(__DATE__);
}

TfrmAboutDlg::TfrmAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAboutDlg>()) {
    ui->setupUi(this);
    // The larger of the designed size and the layout's minimum wins, so wide texts still fit
    // although the operator cannot resize the box.
    setFixedSize(size().expandedTo(minimumSizeHint()));
    ui->img1->setPixmap(MakeBanner(ui->img1->minimumSize()));
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TfrmAboutDlg::~TfrmAboutDlg() = default;

void TfrmAboutDlg::FormCreate() {
    ui->lblVersion->setText(ProgramFileVersion());
    ui->lblDate->setText(ProgramBuildDate());
}
