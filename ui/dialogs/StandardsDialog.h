#pragma once

#include "verification/VerificationAdmin.h"

#include <QDialog>

#include <vector>

class IUserPrompts;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class THistoryDatabase;

// One entry of the register of reference standards, for adding or changing. OK checks it: what
// it lacks is named in one warning, the first such field gets the focus and the dialog stays
// open. Enter is OK, Escape cancels.
class TfrmStandardEdit : public QDialog {
    Q_OBJECT

public:
    explicit TfrmStandardEdit(QWidget* parent = nullptr, IUserPrompts* prompts = nullptr);

    void SetStandard(const TReferenceStandard& standard);
    const TReferenceStandard& Standard() const { return FStandard; } // after OK

    void accept() override;

private:
    IUserPrompts* FPrompts;
    TReferenceStandard FStandard;
    QLineEdit* FName;
    QLineEdit* FType;
    QComboBox* FCategory;
    QLineEdit* FNumber;
    QLineEdit* FSerial;
    QLineEdit* FRank;
    QLineEdit* FCertificate;
    QDateEdit* FValidUntil;
};

// The register of reference standards kept in the history: the entries with their validity (a
// standard whose verification has run out by today is marked), and adding, changing and taking
// out an entry. The entry's dialog is shown through the prompts. Escape closes it.
class TfrmStandards : public QDialog {
    Q_OBJECT

public:
    // history: open; not owned.
    TfrmStandards(THistoryDatabase* history, const TCalendarDate& today, IUserPrompts* prompts,
                  QWidget* parent = nullptr);

private:
    void Fill(std::int64_t chooseId = 0);
    void UpdateButtons();
    void AddClicked();
    void EditClicked();
    void RemoveClicked();
    // Stores the entry; false after a warning when the history would not take it.
    bool Store(TReferenceStandard& standard);

    THistoryDatabase* FHistory;
    TCalendarDate FToday;
    IUserPrompts* FPrompts;
    std::vector<TReferenceStandard> FStandards;
    QTableWidget* FList;
    QPushButton* FAdd;
    QPushButton* FEdit;
    QPushButton* FRemove;
    QPushButton* FClose;
};
