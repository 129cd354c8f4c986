/*
 * Runs a StaysExport on its own thread behind a window-modal progress dialog. Ask picks the file
 * with a save dialog and remembers its folder; Start builds the export, the dialog and the thread,
 * and a 100 ms timer copies the export's counts into the bar. The thread posts its result back to
 * this object's thread, where finished joins it, deletes the dialog and the export, emits Finished
 * and shows a message box on failure. While one export runs, both Ask and Start return at once.
 */
#include "HistoryExport.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstring>

using history::StaysExport;

HistoryExport::HistoryExport(QWidget* parent) : QObject(parent), m_parent(parent)
{
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (!m_export || !m_bar)
            return;
        // Counts are clamped to int; a total of 0 leaves the bar at its busy range of 0 to 0.
        const auto total = int(std::min<std::size_t>(m_export->Total(), INT_MAX));
        if (total > 0) {
            m_bar->setRange(0, total);
            m_bar->setValue(int(std::min<std::size_t>(m_export->Written(), std::size_t(total))));
        }
    });
}

HistoryExport::~HistoryExport()
{
    // Cancels and joins, so the thread never outlives the export it works on.
    if (m_thread.joinable()) {
        m_export->Cancel();
        m_thread.join();
    }
    delete m_progress;
}

void HistoryExport::Ask(const std::string& historyPath, std::vector<history::ExportMember> members)
{
    if (Running())
        return;
    // The first time, Documents, or the home folder when there is none.
    if (m_folder.isEmpty()) {
        m_folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
            m_folder = QDir::homePath();
    }
    QFileDialog dialog(m_parent, tr("履歴を書き出す"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(tr("CSV ファイル (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(m_folder);
    // The suggested name carries today's date in ISO form.
    dialog.selectFile(tr("履歴-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // Remembered for the next Ask.
    m_folder = QFileInfo(path).absolutePath();
    Start(historyPath, std::move(members), path);
}

void HistoryExport::Start(const std::string& historyPath, std::vector<history::ExportMember> members, const QString& path,
                          std::function<void()> afterBatch)
{
    if (Running())
        return;
    m_path = path;
    m_export = std::make_unique<StaysExport>(historyPath, std::move(members), QFile::encodeName(path).toStdString());
    m_export->AfterBatch = std::move(afterBatch);

    // The dialog's own bar is set directly: the dialog's setValue would run
    // the event loop inside the poll, and the end of the export with it.
    m_progress = new QProgressDialog(m_parent);
    m_progress->setObjectName(QStringLiteral("ExportProgress"));
    m_progress->setWindowTitle(tr("履歴を書き出す"));
    m_progress->setLabelText(tr("%1 に書き出しています…").arg(QDir::toNativeSeparators(path)));
    m_progress->setCancelButtonText(tr("キャンセル"));
    m_bar = new QProgressBar(m_progress);
    m_bar->setRange(0, 0);
    m_progress->setBar(m_bar);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setWindowModality(Qt::WindowModal);
    // The dialog stays hidden and is shown by the single shot only if the export is still running
    // then, so a quick export shows no dialog; the timer's context is the dialog, so the call is
    // dropped once it is deleted.
    m_progress->setMinimumDuration(ShowAfterMilliseconds);
    m_progress->hide();
    connect(m_progress, &QProgressDialog::canceled, this, [this] {
        if (m_export)
            m_export->Cancel();
    });
    QTimer::singleShot(ShowAfterMilliseconds, m_progress, [progress = m_progress, this] {
        if (Running())
            progress->show();
    });
    m_poll.start();

    // The thread holds a raw pointer; the export lives until finished resets it after the join.
    m_thread = std::thread([this, work = m_export.get()] {
        const StaysExport::Result result = work->Run();
        // Queued, so finished runs on this object's thread with its own copy of the result.
        QMetaObject::invokeMethod(this, [this, result] { finished(result); }, Qt::QueuedConnection);
    });
    emit Started();
}

void HistoryExport::finished(const StaysExport::Result& result)
{
    // The thread has already posted its result, so the join only waits for it to return.
    m_thread.join();
    m_poll.stop();
    // The bar is a child of the dialog and goes with it, so the poll must not reach it again.
    m_bar = nullptr;
    delete m_progress;
    m_export.reset();
    // Finished is emitted before any failure box, which would otherwise hold it back until closed.
    emit Finished(int(result.What));
    if (result.What == StaysExport::Outcome::NotWritten || result.What == StaysExport::Outcome::NotRead) {
        QMessageBox box(QMessageBox::Critical, tr("履歴を書き出す"), failureText(result), QMessageBox::Ok, m_parent);
        box.setObjectName(QStringLiteral("ExportFailure"));
        box.exec();
    }
}

QString HistoryExport::failureText(const StaysExport::Result& result) const
{
    const QString path = QDir::toNativeSeparators(m_path);
    // A failed read reports the export's own detail text instead of an errno reason.
    if (result.What == StaysExport::Outcome::NotRead)
        return tr("履歴を読めなかったので、%1 に書き出せませんでした（%2）。").arg(path, QString::fromUtf8(result.Detail.c_str()));
    QString reason;
    switch (result.Error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: reason = tr("ディスクがいっぱいか容量の上限に達しています。"); break;
    case EACCES:
    case EPERM: reason = tr("書き込みが許されていません。"); break;
    case EROFS: reason = tr("読み出し専用の場所です。"); break;
    case ENOENT:
    case ENOTDIR: reason = tr("フォルダーがありません。"); break;
    // Any other errno is described by strerror in the local encoding.
    default: reason = QString::fromLocal8Bit(std::strerror(result.Error)); break;
    }
    return tr("%1 に書き出せませんでした。%2").arg(path, reason);
}
