#pragma once

#include "ui/dialogs/VerificationFiles.h"
#include "verification/Verification.h"

#include <QDialog>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TDriftChart;
class THistoryDatabase;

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
    void WarnUnread();
    void ModuleChosen();
    // The drift of the chosen verification's sub-range, in its unit.
    void FillDrift();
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
    TDriftChart* FChart;
    // The chosen module's verifications as loaded, and where each id's is among them.
    std::vector<TVerification> FLoaded;
    std::map<qint64, std::size_t> FLoadedIndex;
};
