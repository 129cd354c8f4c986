#pragma once
// The History page's 日ごと view: rows of a day's 24 hours, each with a bar
// for every stay on that day (a short mark for a stay of one fill) and the
// hours without a fill crossed as in the heat map. Either one member's last
// days, newest at the top, or several members on one day, chosen with ← and
// →. Each row is a widget of its own, so that a screen reader reads its
// label as its name and its stays as its description; a bar's tip gives its
// stay. Drawn in logical coordinates, so it stays crisp at any scale.

#include "Stays.h"

#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

class QVBoxLayout;

class DayStaysRow : public QWidget {
    Q_OBJECT
public:
    explicit DayStaysRow(QWidget* parent = nullptr);

    // label and the texts are shown as plain text; face may be null.
    void Set(const QString& label, const QIcon& face, history::DayRow row, int labelWidth);
    const history::DayRow& Row() const { return m_row; }
    // The hours' band, right of the label.
    QRect TrackRect() const;
    // Where piece i is drawn; a mark is a few pixels wide.
    QRect PieceRect(std::size_t i) const;
    // The piece drawn under point, the latest when they overlap; -1 for none.
    int PieceAt(QPoint point) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_label;
    QIcon m_face;
    history::DayRow m_row;
    std::vector<QString> m_tips; // per piece
    int m_labelWidth = 0;
    QString m_shownLabel; // elided to m_shownRoom, made at the first paint
    int m_shownRoom = 0;
};

class DayStaysView : public QWidget {
    Q_OBJECT
public:
    explicit DayStaysView(QWidget* parent = nullptr);

    struct Member {
        std::string Number; // code page 932
        int Face = 0;
        history::DayRow Row;
    };

    // One member's days, newest first.
    void ShowDays(const std::string& number, std::vector<history::DayRow> days);
    // Several members on one day, in the list's order; more says that the
    // list has more selected than are drawn.
    void ShowMembers(const history::LocalDay& day, std::vector<Member> members, bool more, bool canBack, bool canForward);
    void Clear();

    // The rows shown, top to bottom.
    std::vector<DayStaysRow*> Rows() const;

    QToolButton* Back = nullptr;
    QToolButton* Forward = nullptr;
    QLabel* DayLabel = nullptr;
    QLabel* MoreNotice = nullptr;

signals:
    // ← (-1) or → (+1) was pressed.
    void DayStepped(int step);

private:
    void showRows(std::size_t count, int labelWidth);

    QWidget* m_bar = nullptr;
    QWidget* m_scale = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<DayStaysRow*> m_rows; // made as needed, kept
    std::size_t m_shown = 0;
};
