/*
 * Builds the Setting page's history group on a HistoryService held by reference, so the service
 * must outlive the group. The check box reads the recording flag once and writes every toggle
 * back. The clear button empties the history only after ConfirmClear agrees. The label is
 * rewritten by showState at construction and on each Changed signal from the service.
 */
#include "HistoryGroup.h"

#include <QDir>
#include <QLocale>
#include <QMessageBox>

HistoryGroup::HistoryGroup(HistoryService& history, QWidget* parent) : QGroupBox(tr("履歴"), parent), m_history(history)
{
    setObjectName(QStringLiteral("GroupBox3"));
    setAccessibleName(title());
    setGeometry(16, 136, 497, 89);

    Use = new QCheckBox(tr("オンライン履歴を記録する"), this);
    Use->setObjectName(QStringLiteral("HistoryUse"));
    Use->setAccessibleName(Use->text());
    Use->setGeometry(16, 20, 300, 17);
    // Set before the toggled connection exists, so this first value is not written back through
    // SetRecording.
    Use->setChecked(history.Recording());
    connect(Use, &QCheckBox::toggled, this, [this](bool on) { m_history.SetRecording(on); });

    ClearButton = new QPushButton(tr("履歴を消去"), this);
    ClearButton->setObjectName(QStringLiteral("HistoryClear"));
    ClearButton->setAccessibleName(ClearButton->text());
    ClearButton->setGeometry(384, 16, 97, 25);
    connect(ClearButton, &QPushButton::clicked, this, [this] {
        if (ConfirmClear())
            m_history.Clear();
    });

    FileLabel = new QLabel(this);
    FileLabel->setObjectName(QStringLiteral("HistoryFile"));
    FileLabel->setTextFormat(Qt::PlainText);
    FileLabel->setWordWrap(true);
    FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FileLabel->setGeometry(16, 44, 465, 40);
    connect(&m_history, &HistoryService::Changed, this, [this] { showState(); });
    showState();
}

bool HistoryGroup::ConfirmClear()
{
    QMessageBox box(QMessageBox::Question, tr("履歴を消去"), tr("記録したオンライン履歴をすべて消去しますか？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("HistoryClearQuestion"));
    // No is the default, so pressing Enter on the question keeps the history.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void HistoryGroup::showState()
{
    const QString fault = m_history.FaultText();
    const QString path = QDir::toNativeSeparators(QString::fromLocal8Bit(m_history.State().Path.c_str()));
    // A fault text replaces the path and size entirely; otherwise the native path is followed by
    // the size in the system locale's wording, inside full-width brackets.
    QString text = fault.isEmpty() ? tr("%1（%2）").arg(path, QLocale::system().formattedDataSize(m_history.State().FileSize)) : fault;
    FileLabel->setText(text);
    FileLabel->setAccessibleName(text);
}
