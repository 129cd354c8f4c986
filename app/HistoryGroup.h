#pragma once
// The Setting page's group "履歴": recording on or off, clearing with a
// confirmation, and where the file is and how big, or why there is none.

#include "HistoryService.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

class HistoryGroup : public QGroupBox {
    Q_OBJECT
public:
    HistoryGroup(HistoryService& history, QWidget* parent = nullptr);

    QCheckBox* Use = nullptr;
    QPushButton* ClearButton = nullptr;
    QLabel* FileLabel = nullptr;

    // Asks before the history is emptied; true when the user agreed.
    bool ConfirmClear();

private:
    void showState();

    HistoryService& m_history;
};
