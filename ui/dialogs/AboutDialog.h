#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TfrmAboutDlg;
}

// The program's file version (the version resource's number) and the date of its build as the
// compiler gives it ("Jun 26 2020").
QString ProgramFileVersion();
QString ProgramBuildDate();

// The about box: what the program is, its file version and its build date.
class TfrmAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAboutDlg(QWidget* parent = nullptr);
    ~TfrmAboutDlg() override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TfrmAboutDlg> ui;
};
