#pragma once
// The History page's 書き出す…: asks for a file with the desktop's save
// dialog (a .csv name proposed, in the user's documents folder at first,
// then in the folder last written to), writes the stays of the members the
// page lists on a thread of its own (StaysExport), and shows a progress
// dialog that can cancel once the export has taken half a second. A file
// that could not be written, or a record that could not be read, is said in
// the error box, with the file's name and the reason. Nothing waits for the
// disk on the window's thread but the destructor, which cancels and waits.

#include "StaysExport.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

class HistoryExport : public QObject {
    Q_OBJECT
public:
    static constexpr int ShowAfterMilliseconds = 500;

    explicit HistoryExport(QWidget* parent);
    ~HistoryExport() override;

    // Asks for the file, then starts writing it; nothing when the dialog is
    // cancelled or an export is running.
    void Ask(const std::string& historyPath, std::vector<history::ExportMember> members);
    // Starts writing path; afterBatch runs on the export's thread after each
    // batch of lines (a test holds the export there).
    void Start(const std::string& historyPath, std::vector<history::ExportMember> members, const QString& path,
               std::function<void()> afterBatch = {});
    bool Running() const { return m_thread.joinable(); }

    // The running export's progress dialog; null when none runs.
    QProgressDialog* Progress() const { return m_progress; }

signals:
    void Started();
    // A StaysExport::Outcome.
    void Finished(int outcome);

private:
    void finished(const history::StaysExport::Result& result);
    QString failureText(const history::StaysExport::Result& result) const;

    QWidget* m_parent;
    QString m_folder; // where the dialog opens; the documents folder at first
    QString m_path;
    std::unique_ptr<history::StaysExport> m_export;
    std::thread m_thread;
    QPointer<QProgressDialog> m_progress;
    QProgressBar* m_bar = nullptr;
    QTimer m_poll;
};
