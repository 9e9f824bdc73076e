#pragma once

#include "ui/dialogs/VerificationFiles.h"

#include <QDialog>
#include <QtGlobal>

#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class THistoryDatabase;

// "Выгрузка для ФГИС «Аршин»": the stored verifications of a range of days not exported yet
// (or all of them, when asked), each chosen by a tick, written into the Fund's upload files
// where the operator says (the save dialog names the first file; the folder is remembered with
// the verification's exports). An export that a verification's gaps refuse names each gap and
// writes nothing. Escape closes it.
class TfrmArshinExport : public QDialog {
    Q_OBJECT

public:
    // history: open; not owned. files: the prompts, the settings, the time.
    TfrmArshinExport(THistoryDatabase* history, const TVerificationFileTarget& files,
                     QWidget* parent = nullptr);

    // The verifications ticked, oldest first.
    std::vector<qint64> Chosen() const;

private:
    void Fill();
    void UpdateCount();
    void ExportClicked();

    THistoryDatabase* FHistory;
    TVerificationFileTarget FFiles;
    QDateEdit* FFrom;
    QDateEdit* FTo;
    QCheckBox* FAgain;
    QTableWidget* FList;
    QLabel* FCount;
    QPushButton* FExport;
    QPushButton* FClose;
};
