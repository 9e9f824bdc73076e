#pragma once

// What the GUI tests share: the application object with a recorded exception box, prompts that
// record every message and answer every question, a private settings file, and a wait for a
// condition bounded by a deadline (no sleeping: it blocks on events only).

#include "app/BaroskanApplication.h"
#include "app/MainWindow.h"
#include "props/AppSettings.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QPaintEvent>
#include <QRegion>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TPromptRecord {
    enum TKind { Warning, Information, OkCancel, EnterValue, Modal, SaveFile, Folder, Beep };
    TKind Kind;
    QString Text;
};

class TRecordingPrompts : public IUserPrompts {
public:
    void Warning(QWidget*, const QString& text) override {
        Records.push_back({TPromptRecord::Warning, text});
        if (OnMessage)
            OnMessage(TPromptRecord::Warning, text);
    }
    void Information(QWidget*, const QString& text) override {
        Records.push_back({TPromptRecord::Information, text});
        if (OnMessage)
            OnMessage(TPromptRecord::Information, text);
    }
    bool OkCancel(QWidget*, const QString& text) override {
        Records.push_back({TPromptRecord::OkCancel, text});
        if (OnMessage)
            OnMessage(TPromptRecord::OkCancel, text);
        if (OkCancelAnswers.empty())
            return true;
        const bool answer = OkCancelAnswers.front();
        OkCancelAnswers.pop_front();
        return answer;
    }
    bool EnterValue(TfrmEnteringValue& dialog) override {
        Records.push_back({TPromptRecord::EnterValue, dialog.Title()});
        return OnEnterValue ? OnEnterValue(dialog) : false;
    }
    int ShowModal(QDialog& dialog) override {
        Records.push_back({TPromptRecord::Modal, dialog.objectName()});
        return OnModal ? OnModal(dialog) : int(QDialog::Rejected);
    }
    // Records the dialog's name; answers with OnSaveFile, or cancels.
    bool SaveFileName(QWidget*, const TSaveFileRequest& request, QString& fileName) override {
        Records.push_back({TPromptRecord::SaveFile, request.Name});
        SaveRequests.push_back(request);
        return OnSaveFile ? OnSaveFile(request, fileName) : false;
    }
    // Records the title; answers with OnFolder, or cancels.
    bool ChooseFolder(QWidget*, const QString& title, const QString& folder,
                      QString& chosen) override {
        Records.push_back({TPromptRecord::Folder, title});
        FolderRequests << folder;
        return OnFolder ? OnFolder(folder, chosen) : false;
    }
    void Beep() override { Records.push_back({TPromptRecord::Beep, QString()}); }

    // The texts of the messages of one kind, in order.
    QStringList Texts(TPromptRecord::TKind kind) const {
        QStringList texts;
        for (const TPromptRecord& record : Records)
            if (record.Kind == kind)
                texts << record.Text;
        return texts;
    }

    std::vector<TPromptRecord> Records;
    std::deque<bool> OkCancelAnswers;
    std::function<bool(TfrmEnteringValue&)> OnEnterValue;
    std::function<int(QDialog&)> OnModal;
    // Runs while a message box is "open" (after it was recorded, before it is answered).
    std::function<void(TPromptRecord::TKind, const QString&)> OnMessage;
    std::vector<TSaveFileRequest> SaveRequests;
    std::function<bool(const TSaveFileRequest&, QString&)> OnSaveFile;
    QStringList FolderRequests;
    std::function<bool(const QString&, QString&)> OnFolder;
};

// Runs the event loop until the condition holds or the deadline passes; the completions of the
// worker thread wake it.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    QCoreApplication::processEvents();
    return true;
}

// The application settings in a file of their own for as long as the object lives.
class TTempSettings {
public:
    TTempSettings() : FPath(FDir.filePath(QStringLiteral("Baroskan.ini"))) {
        qputenv("BAROSKAN_SETTINGS_FILE", FPath.toLocal8Bit());
    }
    ~TTempSettings() { qunsetenv("BAROSKAN_SETTINGS_FILE"); }
    const QString& Path() const { return FPath; }
    void Write(const QByteArray& ini) const {
        QFile file(FPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(ini);
    }

private:
    QTemporaryDir FDir;
    QString FPath;
};

// The history of verifications in a file of its own for as long as the object lives, so that
// no test writes to the user's history.
class TTempHistory {
public:
    TTempHistory() : FPath(FDir.filePath(QStringLiteral("history.sqlite"))) {
        qputenv("BAROSKAN_HISTORY_FILE", FPath.toLocal8Bit());
    }
    ~TTempHistory() { qunsetenv("BAROSKAN_HISTORY_FILE"); }
    const QString& Path() const { return FPath; }
    QString Folder() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    QString FPath;
};

// Every value the settings file holds now, as the program loads them.
using TStringMap = std::map<std::string, std::string>;
inline TStringMap StoredSettings() {
    class TCollect : public IDataSetter {
    public:
        explicit TCollect(TStringMap& map) : FMap(map) {}
        void SetString(const std::string& key, const std::optional<std::string>& value) override {
            FMap[key] = value.value_or(std::string());
        }
        void SetInt(const std::string&, std::int32_t) override {}
        void SetFloat(const std::string&, float) override {}

    private:
        TStringMap& FMap;
    };
    TStringMap map;
    TCollect collect(map);
    LoadAppSettings(collect);
    return map;
}

// What the widgets of one window paint while the recorder lives: the union of the paint events
// regions in the window's coordinates, the widgets painted, and the widgets that asked for a
// layout pass.
class TPaintRecorder : public QObject {
public:
    explicit TPaintRecorder(QWidget* window) : FWindow(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TPaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The area of these widgets (those shown) in the window's coordinates.
    QRegion AreaOf(const QStringList& names) const {
        QRegion area;
        for (const QString& name : names) {
            const QWidget* widget = FWindow->findChild<QWidget*>(name);
            if (widget && widget->isVisible())
                area += QRect(widget->mapTo(FWindow, QPoint(0, 0)), widget->size());
        }
        return area;
    }

    QRegion Painted;
    QStringList PaintedWidgets;
    QStringList LayoutRequests;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != FWindow)
            return false;
        if (event->type() == QEvent::Paint) {
            Painted += static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(FWindow, QPoint(0, 0)));
            PaintedWidgets << widget->objectName();
        } else if (event->type() == QEvent::LayoutRequest) {
            LayoutRequests << widget->objectName();
        }
        return false;
    }

private:
    QWidget* FWindow;
};

// Texts shown by the application's exception box during the test.
inline QStringList& ShownExceptions() {
    static QStringList texts;
    return texts;
}

// A Qt Test main on the offscreen platform with the program's own application object, whose
// exception box is recorded instead of shown.
#define BAROSKAN_GUI_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        TBaroskanApplication app(argc, argv);                                                      \
        app.SetExceptionBox([](const QString& text) { ShownExceptions() << text; });               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
