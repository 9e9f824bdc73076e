#pragma once

#include "ui/dialogs/VerificationFiles.h"
#include "verification/Verification.h"

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class THistoryDatabase;

// One line of the drift chart: a nominal of the sub-range, and the error the final run of each
// verification found there (x: the verification's start in milliseconds since the epoch, as
// the date axis takes it; y: the error in the run's unit), oldest first.
struct TDriftLine {
    QString Name; // the nominal and its unit, "25 кПа"
    unsigned UnitCode = 0;
    double Nominal = 0;
    QList<QPointF> Points;
};

// The lines of these verifications, in the order of their units and nominals. A nominal
// measured both ways gives the error of larger size; skipped points give none.
std::vector<TDriftLine> DriftLines(const std::vector<TVerification>& verifications);

struct THistoryViewSetup {
    THistoryDatabase* History = nullptr; // open; not owned
    TVerificationFileTarget Files;       // the protocol's and the JSON's save dialogs
    std::string ConnectedSerial;         // listed first and chosen; empty when none
};

// The history of verifications: the modules known, the chosen module's verifications newest
// first, the protocol and the JSON of the chosen one made again from what the history holds,
// the drift of the errors over the verifications, and the Fund's export. Escape closes it.
class TfrmHistory : public QDialog {
    Q_OBJECT

public:
    explicit TfrmHistory(const THistoryViewSetup& setup, QWidget* parent = nullptr);
    ~TfrmHistory() override;

private:
    void FillModules();
    void ModuleChosen();
    void FillDrift(const std::vector<TVerification>& verifications);
    void UpdateButtons();
    // The chosen row's verification; false after a warning when it cannot be read.
    bool LoadChosen(TVerification& v);
    void ProtocolClicked();
    void JsonClicked();
    void ArshinClicked();

    THistoryViewSetup FSetup;
    QComboBox* FModules;
    QTableWidget* FList;
    QLabel* FEmpty;
    QPushButton* FProtocol;
    QPushButton* FJson;
    QPushButton* FArshin;
    QPushButton* FClose;
    QChartView* FChart;
};
